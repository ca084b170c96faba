// Third-order IIR filter, F16 and FLT: the saturation, truncation and summation-order cases,
// the 16-bit filter against exact wide-integer arithmetic and the float filter against double
// precision, over random coefficients and inputs, and the block adapters.
#include "gdflib/filter_iir3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "adapters/sfb_iir3_f16.h"
#include "adapters/sfb_iir3_flt.h"
#include "tests/lib/mlib/sweep_support.h"
#include "value_print.h"

namespace {

using mlib_test::FloorDiv;
using mlib_test::Int128;
using mlib_test::OperandStream;
using mlib_test::Saturate32;
using value_print::ShowF16;
using value_print::ShowF32;
using value_print::ShowFlt;

constexpr std::int32_t kOne = 1 << 29;  // 1.0 as a Q3.29 coefficient
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Float results are compared by bit pattern so that +0 and -0 count as different, which plain
// float equality would not do.
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Writes the seven coefficients, the output history and the input history, newest first, for
// failure messages; the init tests also compare this string exactly, so its format is part of
// those checks.
std::string Describe(const GDFLIB_FILTER_IIR3_T_F32& f) {
  const auto& c = f.coeffs;
  return "{b " + std::to_string(c.coefB0) + " " + std::to_string(c.coefB1) + " " + std::to_string(c.coefB2) + " " +
         std::to_string(c.coefB3) + ", a " + std::to_string(c.coefA1) + " " + std::to_string(c.coefA2) + " " +
         std::to_string(c.coefA3) + ", y " + std::to_string(f.outHistory[0]) + " " + std::to_string(f.outHistory[1]) +
         " " + std::to_string(f.outHistory[2]) + ", x " + std::to_string(f.inHistory[0]) + " " +
         std::to_string(f.inHistory[1]) + " " + std::to_string(f.inHistory[2]) + "}";
}

// ----------------------------------------------------------------------------------------------
// F16: listed cases, each one step from a given record
// ----------------------------------------------------------------------------------------------

struct CaseF16 {
  // Printed with each failing check.
  const char* why;
  // The filter record before the single step.
  GDFLIB_FILTER_IIR3_T_F32 start;
  frac16_t x;
  frac16_t out;
  // Expected 32-bit output, the value the output history also keeps.
  frac32_t fullOut;
};

// In the 16-bit step, acc = b0 x + b1 x1 + b2 x2 + b3 x3 + sum of (a_k y_k >> 16), then fullOut =
// acc >> 13 saturated to 32 bits and out = fullOut >> 16. For example, 1.0 times 16384 is 2^29 *
// 2^14 = 2^43, >> 13 gives 0x40000000, >> 16 gives 16384.
TEST(FilterIIR3_F16, SaturationAndTruncationCases) {
  const CaseF16 cases[] = {
      {"b0 = 1.0 alone passes the input through: 16384 becomes 0x40000000 and 16384",
       {{kOne, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 16384, 16384, 0x40000000},
      {"b0 almost 4.0 on 32767: acc >> 13 exceeds 2^31 - 1 and saturates",
       {{0x7FFFFFFF, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 32767, 32767, 0x7FFFFFFF},
      {"b0 almost 4.0 on -32768 saturates at -2^31",
       {{0x7FFFFFFF, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, -32768, -32768, INT32_MIN},
      {"b0 = -4.0 on -32768: +4.0 saturates positive",
       {{INT32_MIN, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, -32768, 32767, 0x7FFFFFFF},
      {"pure integrator a1 = 1.0 holds y1 = 1: (2^29 * 1) >> 16 = 8192, >> 13 = 1",
       {{0, 0, 0, 0, kOne, 0, 0}, {1, 0, 0}, {0, 0, 0}}, 0, 0, 1},
      {"pure integrator holds y1 = -1",
       {{0, 0, 0, 0, kOne, 0, 0}, {-1, 0, 0}, {0, 0, 0}}, 0, -1, -1},
      {"each feedback product floors on its own: 0.5 * 1 LSB three times gives 3 * floor(4096) >> 13 = 1",
       {{0, 0, 0, 0, kOne / 2, kOne / 2, kOne / 2}, {1, 1, 1}, {0, 0, 0}}, 0, 0, 1},
      {"a tiny feedback product floors to -1 before the sum: (1 * -1) >> 16 = -1, then >> 13 = -1",
       {{0, 0, 0, 0, 1, 0, 0}, {-1, 0, 0}, {0, 0, 0}}, 0, -1, -1},
      {"the same product on +1 floors to 0",
       {{0, 0, 0, 0, 1, 0, 0}, {1, 0, 0}, {0, 0, 0}}, 0, 0, 0},
      {"negative results truncate toward minus infinity in the F16 output: y = -1 gives -1",
       {{1 << 13, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, -1, -1, -1},
      {"feed-forward terms are not shifted before the sum: three products of 2^13 make y = 3",
       {{0, 1 << 13, 1 << 13, 1 << 13, 0, 0, 0}, {0, 0, 0}, {1, 1, 1}}, 0, 0, 3},
      {"the feedback sum saturates too: three times 4 * 0x7FFFFFFF",
       {{0, 0, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, {0, 0, 0}}, 0,
       32767, 0x7FFFFFFF},
      {"the largest acc of all (every term at its extreme) does not overflow 64 bits",
       {{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MIN, INT32_MIN, INT32_MIN},
        {-32768, -32768, -32768}},
       -32768, 32767, 0x7FFFFFFF},
  };
  for (const CaseF16& c : cases) {
    GDFLIB_FILTER_IIR3_T_F32 f = c.start;
    // Sentinels that no case expects, so an output the step fails to write shows up as a mismatch.
    frac16_t out = 0x5555, newestIn = 0x5555;
    frac32_t fullOut = 0x55555555;
    GDFLIB_FilterIIR3_F16(c.x, &f, &out, &newestIn, &fullOut);
    // The starting record and input go into every message, so a failing case can be replayed from
    // the message alone.
    const std::string where = std::string(c.why) + "; from " + Describe(c.start) + " x " + ShowF16(c.x);
    EXPECT_EQ(out, c.out) << ShowF16(out) << "; " << where;
    EXPECT_EQ(fullOut, c.fullOut) << ShowF32(fullOut) << "; " << where;
    EXPECT_EQ(newestIn, c.x) << where;
    // The histories shift by one; the (saturated) output is what the output history keeps.
    EXPECT_EQ(f.outHistory[0], c.fullOut) << where;
    EXPECT_EQ(f.outHistory[1], c.start.outHistory[0]) << where;
    EXPECT_EQ(f.outHistory[2], c.start.outHistory[1]) << where;
    EXPECT_EQ(f.inHistory[0], c.x) << where;
    EXPECT_EQ(f.inHistory[1], c.start.inHistory[0]) << where;
    EXPECT_EQ(f.inHistory[2], c.start.inHistory[1]) << where;
    using Coefficients = std::array<std::int32_t, 7>;
    EXPECT_EQ(std::bit_cast<Coefficients>(f.coeffs), std::bit_cast<Coefficients>(c.start.coeffs))
        << "the step never writes the coefficients; " << where;
  }
}

TEST(FilterIIR3_F16, InitClearsTheHistoriesAndTheFirstStepsBuildUpFromThem) {
  // Nonzero everywhere, so the check below shows that init overwrote every coefficient and cleared
  // both histories.
  GDFLIB_FILTER_IIR3_T_F32 f{{1, 2, 3, 4, 5, 6, 7}, {11, 12, 13}, {21, 22, 23}};
  // b0 = 0.5, b1 = 0.25, a1 = 0.5; everything else 0.
  GDFLIB_FilterIIR3Init_F16(&f, kOne / 2, kOne / 4, 0, 0, kOne / 2, 0, 0);
  // kOne / 2 = 2^28 = 268435456 and kOne / 4 = 2^27 = 134217728; the string also shows the
  // argument order b0, b1, b2, b3, a1, a2, a3.
  EXPECT_EQ(Describe(f), "{b 268435456 134217728 0 0, a 268435456 0 0, y 0 0 0, x 0 0 0}");
  frac16_t out, newestIn;
  frac32_t fullOut;
  // First output is b0 * x alone: 0.5 * 0.5 = 0.25.
  GDFLIB_FilterIIR3_F16(16384, &f, &out, &newestIn, &fullOut);
  // 2^28 * 16384 = 2^42, >> 13 = 2^29 = 0x20000000, which is 0.25 in Q1.31; >> 16 gives 8192.
  EXPECT_EQ(fullOut, 0x20000000);
  EXPECT_EQ(out, 8192);
  // Second adds b1 * x(first) and a1 * y(first): 0.5 * 0 + 0.25 * 0.5 + 0.5 * 0.25 = 0.25.
  GDFLIB_FilterIIR3_F16(0, &f, &out, &newestIn, &fullOut);
  // b1 x1 = 2^27 * 2^14 = 2^41 and (a1 y1) >> 16 = (2^28 * 2^29) >> 16 = 2^41; their sum 2^42 >>
  // 13 is again 2^29.
  EXPECT_EQ(fullOut, 0x20000000);
  EXPECT_EQ(newestIn, 0);
  EXPECT_EQ(f.inHistory[1], 16384);
  EXPECT_EQ(f.outHistory[1], 0x20000000);
}

// ----------------------------------------------------------------------------------------------
// F16 against exact wide-integer arithmetic
// ----------------------------------------------------------------------------------------------

// The recurrence in 128-bit integers with floor divisions instead of shifts.
struct ExactIIR3 {
  // Feed-forward coefficients b0 to b3.
  std::array<Int128, 4> b;
  // Feedback coefficients a1 to a3.
  std::array<Int128, 3> a;
  // Past outputs, newest first, as stored after saturation.
  std::array<Int128, 3> y{};
  // Past inputs, newest first.
  std::array<Int128, 3> x{};

  // Floor division by 2^16 and 2^13 gives the same result as an arithmetic right shift, including
  // on negative values. In 128 bits no sum can overflow: each term is at most about 2^46 in
  // magnitude, so saturation is applied only to the true value.
  Int128 Step(std::int16_t in) {
    Int128 acc = b[0] * in;
    // Only the feedback products are floored, and each one is floored before it is added; the
    // feed-forward products enter the sum unshifted, matching the listed cases.
    for (int k = 0; k < 3; ++k) acc += b[k + 1] * x[k] + FloorDiv(a[k] * y[k], Int128{1} << 16);
    const Int128 out = Saturate32(FloorDiv(acc, Int128{1} << 13));
    x = {in, x[0], x[1]};
    y = {out, y[0], y[1]};
    return out;
  }
};

TEST(FilterIIR3_F16, RandomCoefficientsAndInputsMatchExactArithmetic) {
  // A fixed seed, so a failing run and step number can be found again.
  OperandStream gen(0x11E3);
  long saturatedSteps = 0, steps = 0;
  for (int run = 0; run < 4000; ++run) {
    // Half of the runs use small coefficients (|value| < 1/8 each, mostly stable filters that
    // stay in range), the others any 32-bit coefficient (mostly saturating).
    const bool small = run % 2 == 0;
    // Any32() >> 5 keeps |v| below 2^26, which is 0.125 in Q3.29.
    auto coefficient = [&] { return small ? gen.Any32() >> 5 : gen.Any32(); };
    std::array<std::int32_t, 7> c{};
    for (auto& v : c) v = coefficient();
    GDFLIB_FILTER_IIR3_T_F32 f{};
    GDFLIB_FilterIIR3Init_F16(&f, c[0], c[1], c[2], c[3], c[4], c[5], c[6]);
    // The exact model gets the same seven coefficients, split into b0 to b3 and a1 to a3, and
    // starts from zero histories, as init leaves the filter.
    ExactIIR3 exact{{c[0], c[1], c[2], c[3]}, {c[4], c[5], c[6]}};
    for (int k = 0; k < 100; ++k, ++steps) {
      const std::int16_t x = gen.Any16();
      frac16_t out, newestIn;
      frac32_t fullOut;
      GDFLIB_FilterIIR3_F16(x, &f, &out, &newestIn, &fullOut);
      const Int128 want = exact.Step(x);
      // A step counts as saturated when the exact result sits at either 32-bit limit.
      saturatedSteps += want == INT32_MAX || want == INT32_MIN;
      ASSERT_EQ(fullOut, want) << "run " << run << " step " << k << " " << Describe(f);
      // The 16-bit output must be the upper half of the 32-bit one, floored.
      ASSERT_EQ(out, FloorDiv(want, Int128{1} << 16)) << "run " << run << " step " << k;
      ASSERT_EQ(newestIn, x);
    }
  }
  // Both regimes are reached: saturating steps and steps in range.
  EXPECT_GT(saturatedSteps, steps / 10);
  EXPECT_LT(saturatedSteps, steps * 9 / 10);
}

// ----------------------------------------------------------------------------------------------
// FLT
// ----------------------------------------------------------------------------------------------

struct CaseFLT {
  const char* why;
  GDFLIB_FILTER_IIR3_T_FLT start;
  float x;
  // The expected result as a bit pattern, so the sign of a zero is checked; for NaN only NaN-ness
  // is checked below.
  std::uint32_t outBits;
};

TEST(FilterIIR3_FLT, SummationOrderZeroAndNonFiniteCases) {
  const CaseFLT cases[] = {
      {"b0 x = 1e8, b1 x1 = -1e8 and b2 x2 = 1: the large terms cancel first, so the 1 survives",
       {{1e8f, -1e8f, 1.0f, 0, 0, 0, 0}, {0, 0, 0}, {1, 1, 0}}, 1.0f, Bits(1.0f)},
      {"the feedback terms come after the feed-forward ones: 1 + 1e8 - 1e8 loses the 1",
       {{1.0f, 0, 0, 0, 1e8f, -1e8f, 0}, {1, 1, 0}, {0, 0, 0}}, 1.0f, Bits(0.0f)},
      {"each product rounds before its sum (no fused multiply-add)",
       {{1.0f + 0x1p-12f, 0, 0, 0, -1.0f, 0, 0}, {1.0f + 0x1p-11f, 0, 0}, {0, 0, 0}}, 1.0f + 0x1p-12f,
       Bits(0.0f)},
      {"all zero: +0", {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0.0f, Bits(0.0f)},
      {"a negative zero input times a positive b0 gives -0, and -0 + 0 products give +0",
       {{1, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, -0.0f, Bits(0.0f)},
      {"-0 with every other product -0 too stays -0",
       {{1, 0, 0, 0, 0, 0, 0}, {-0.0f, -0.0f, -0.0f}, {-0.0f, -0.0f, -0.0f}}, -0.0f, 0x80000000u},
      {"an infinite input passes through a positive b0", {{2, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, kInf,
       Bits(kInf)},
      {"an infinite input times a zero coefficient is NaN", {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, kInf,
       Bits(kNaN)},
      {"opposite infinities in the history give NaN", {{0, 0, 0, 0, 1, 1, 0}, {kInf, -kInf, 0}, {0, 0, 0}}, 0.0f,
       Bits(kNaN)},
      {"a large but finite sum overflows to infinity", {{3e38f, 0, 0, 0, 3e38f, 0, 0}, {1, 0, 0}, {0, 0, 0}}, 1.0f,
       Bits(kInf)},
  };
  for (const CaseFLT& c : cases) {
    GDFLIB_FILTER_IIR3_T_FLT f = c.start;
    // Sentinels, as in the F16 cases.
    float out = 7.0f, newestIn = 7.0f, fullOut = 7.0f;
    GDFLIB_FilterIIR3_FLT(c.x, &f, &out, &newestIn, &fullOut);
    // A NaN's sign and payload bits are not pinned down here, so any NaN is accepted.
    const bool nan = std::isnan(std::bit_cast<float>(c.outBits));
    if (nan) {
      EXPECT_TRUE(std::isnan(out)) << c.why << ": " << ShowFlt(out);
    } else {
      EXPECT_EQ(Bits(out), c.outBits) << c.why << ": " << ShowFlt(out);
    }
    // In the float filter the full output and the output are the same value.
    EXPECT_EQ(Bits(fullOut), Bits(out)) << c.why;
    EXPECT_EQ(Bits(f.outHistory[0]), Bits(out)) << c.why;
    EXPECT_EQ(Bits(f.outHistory[1]), Bits(c.start.outHistory[0])) << c.why;
    EXPECT_EQ(Bits(f.outHistory[2]), Bits(c.start.outHistory[1])) << c.why;
    EXPECT_EQ(Bits(newestIn), Bits(c.x)) << c.why;
    EXPECT_EQ(Bits(f.inHistory[0]), Bits(c.x)) << c.why;
    EXPECT_EQ(Bits(f.inHistory[1]), Bits(c.start.inHistory[0])) << c.why;
    EXPECT_EQ(Bits(f.inHistory[2]), Bits(c.start.inHistory[1])) << c.why;
  }
}

TEST(FilterIIR3_FLT, UnstableCoefficientsGrowToInfinityWithoutTrapping) {
  GDFLIB_FILTER_IIR3_T_FLT f{};
  // From a first output of 1, each zero-input step doubles the output, so step n gives 2^(n-1).
  GDFLIB_FilterIIR3Init_FLT(&f, 1.0f, 0, 0, 0, 2.0f, 0, 0);  // y(n) = x(n) + 2 y(n-1)
  float out = 0, newestIn, fullOut;
  GDFLIB_FilterIIR3_FLT(1.0f, &f, &out, &newestIn, &fullOut);
  int steps = 1;
  // The cap of 1000 ends the loop even if the output never becomes infinite; the checks below then
  // fail.
  while (!std::isinf(out) && steps < 1000) {
    GDFLIB_FilterIIR3_FLT(0.0f, &f, &out, &newestIn, &fullOut);
    ++steps;
  }
  EXPECT_EQ(out, kInf);
  // Step 128 gives 2^127 and step 129 gives 2^128, which exceeds the float range and becomes
  // +infinity.
  EXPECT_EQ(steps, 129);  // 2^127 is the largest power of two below the overflow
}

// Each FLT step against the same step in double precision, from the same stored values: the
// double products of floats are exact and their double sum is within 2^-50 relative of exact,
// so the difference is the float code's rounding alone. Every product and each of the six sums
// rounds once (relative 2^-24 each), so the error is bounded by a few units of
// 2^-24 * sum of |terms|; the worst measured factor is asserted.
TEST(FilterIIR3_FLT, RandomCoefficientsAndInputsAgreeWithDoubleWithinTheMeasuredBound) {
  OperandStream gen(0xF11E);
  auto uniform = [&gen](double lo, double hi) {
    // The top 53 bits of Next64 give a double in [0, 1), which is scaled to [lo, hi) and then
    // rounded to float, so every operand is an exact float.
    return static_cast<float>(lo + (hi - lo) * static_cast<double>(gen.Next64() >> 11) * 0x1p-53);
  };
  double worstFactor = 0.0;
  for (int run = 0; run < 20000; ++run) {
    GDFLIB_FILTER_IIR3_T_FLT f{};
    // The feedback coefficients are drawn from narrower ranges than the feed-forward ones; the
    // finiteness assertion below depends on the outputs staying finite over each 50-step run.
    GDFLIB_FilterIIR3Init_FLT(&f, uniform(-2, 2), uniform(-2, 2), uniform(-2, 2), uniform(-2, 2), uniform(-1, 1),
                              uniform(-0.5, 0.5), uniform(-0.25, 0.25));
    for (int k = 0; k < 50; ++k) {
      const float x = uniform(-1000, 1000);
      const auto& c = f.coeffs;
      // The terms must be formed before the step, because the step shifts the histories they read.
      const double terms[7] = {double{c.coefB0} * x,
                               double{c.coefB1} * f.inHistory[0],
                               double{c.coefB2} * f.inHistory[1],
                               double{c.coefB3} * f.inHistory[2],
                               double{c.coefA1} * f.outHistory[0],
                               double{c.coefA2} * f.outHistory[1],
                               double{c.coefA3} * f.outHistory[2]};
      // The double sum adds the terms in the same order as the listed cases show the float code
      // does, feed-forward first; magnitude is the scale of the bound.
      double sum = 0.0, magnitude = 0.0;
      for (double t : terms) {
        sum += t;
        magnitude += std::fabs(t);
      }
      float out, newestIn, fullOut;
      GDFLIB_FilterIIR3_FLT(x, &f, &out, &newestIn, &fullOut);
      ASSERT_TRUE(std::isfinite(out)) << "run " << run << " step " << k;
      // The error is measured in units of 2^-24 times the sum of |terms|; steps where every term
      // is zero are skipped to avoid dividing by zero.
      if (magnitude > 0.0) worstFactor = std::max(worstFactor, std::fabs(out - sum) / (magnitude * 0x1p-24));
    }
  }
  // Measured over these 10^6 steps: 3.647 units of 2^-24 * sum |terms|. The a priori bound for
  // 7 rounded products and 6 rounded sums is 7; twenty times more steps reach 4.52.
  EXPECT_LE(worstFactor, 3.65);
  // A factor of at most 1 would mean no step ever showed more than one rounding, so the sweep
  // would not be exercising the bound.
  EXPECT_GT(worstFactor, 1.0);  // the sweep does reach cases where roundings accumulate
}

// ----------------------------------------------------------------------------------------------
// Adapters
// ----------------------------------------------------------------------------------------------

TEST(FilterIIR3Adapters, InitTakesTheParametersInOrderAndTheStepWritesItsThreeOutputs) {
  // Filled with 9s, so the checks show which fields each init overwrites.
  GDFLIB_FILTER_IIR3_T_F32 f{{9, 9, 9, 9, 9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
  GDFLIB_FilterIIR3Init_w_F16(&f, 1, 2, 3, 4, 5, 6, 7);
  EXPECT_EQ(Describe(f), "{b 1 2 3 4, a 5 6 7, y 0 0 0, x 0 0 0}");
  // b0 = 1.0 alone makes the next step a pass-through.
  GDFLIB_FilterIIR3Init_w_F16(&f, kOne, 0, 0, 0, 0, 0, 0);
  frac16_t out, newestIn;
  frac32_t fullOut;
  GDFLIB_FilterIIR3_w_F16(-12345, &f, &out, &newestIn, &fullOut);
  EXPECT_EQ(out, -12345);
  EXPECT_EQ(newestIn, -12345);
  // 2^29 * -12345 >> 13 = -12345 * 2^16, and its upper half is -12345 again.
  EXPECT_EQ(fullOut, -12345 * 65536);

  GDFLIB_FILTER_IIR3_T_FLT g{{9, 9, 9, 9, 9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
  GDFLIB_FilterIIR3Init_w_FLT(&g, 1, 2, 3, 4, 5, 6, 7);
  EXPECT_EQ(g.coeffs.coefB3, 4.0f);
  EXPECT_EQ(g.coeffs.coefA3, 7.0f);
  EXPECT_EQ(g.outHistory[2], 0.0f);
  EXPECT_EQ(g.inHistory[0], 0.0f);
  float fo, fn, ff;
  // The histories were just cleared, so only b0 x = 1 * 0.5 contributes.
  GDFLIB_FilterIIR3_w_FLT(0.5f, &g, &fo, &fn, &ff);
  EXPECT_EQ(fo, 0.5f);
  EXPECT_EQ(fn, 0.5f);
  EXPECT_EQ(ff, 0.5f);
}

}  // namespace
