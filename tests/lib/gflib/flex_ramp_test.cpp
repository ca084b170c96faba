// Flexible ramp, F16 and FLT: the increment against exact arithmetic, worked sequences, closed
// forms of whole random ramps, edges, and the block adapters.
#include "gflib/flex_ramp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "adapters/sfb_flexramp_f16.h"
#include "adapters/sfb_flexramp_flt.h"
#include "ramp_support.h"
#include "tests/lib/mlib/sweep_support.h"
#include "value_print.h"

namespace {

using mlib_test::Int128;
using ramp_test::Bits;
using ramp_test::Field;
using ramp_test::kInf;
using ramp_test::kNaN;
using ramp_test::SameFloat;
using value_print::ShowA32;
using value_print::ShowF16;
using value_print::ShowF32;
using value_print::ShowFlt;

constexpr frac32_t kMax32 = std::numeric_limits<frac32_t>::max();
constexpr frac32_t kMin32 = std::numeric_limits<frac32_t>::min();

template <typename Ramp>
std::string Describe(const Ramp& r) {
  return ramp_test::Record({Field("rampValue", r.rampValue), Field("incr", r.incr), Field("target", r.target),
                            Field("samplePeriod", r.samplePeriod), Field("incrMax", r.incrMax),
                            Field("reachFlag", r.reachFlag)});
}

// ----------------------------------------------------------------------------------------------
// F16: worked sequences
// ----------------------------------------------------------------------------------------------

struct OutF16 {
  frac16_t out;
  flag16_t reachFlag;
};

struct RampF16 {
  const char* name;
  frac16_t initValue;
  acc32_t duration;
  frac16_t target;
  frac32_t samplePeriod;
  frac32_t incrMax;
  frac32_t incr;                // as init computes it
  std::vector<OutF16> outputs;  // the first steps
};

// Sample period 0.001 in F32 and duration 0.01 in A32 (328, which is 0.0100098).
constexpr frac32_t kPeriod1ms = 2147484;
constexpr acc32_t kDuration10ms = 328;

TEST(FlexRamp_F16, RampsGiveTheirIncrementAndOutputsStepByStep) {
  const RampF16 ramps[] = {
      // incr = 0.5 * 0.001 / 0.0100098 = 107269444.68 LSB, floored.
      {"0 to 0.5 in 0.01 at 0.001: ten steps on the way, the eleventh on the target",
       0, kDuration10ms, 16384, kPeriod1ms, kMax32, 107269444,
       {{1636, 0}, {3273, 0}, {4910, 0}, {6547, 0}, {8184, 0}, {9820, 0}, {11457, 0}, {13094, 0}, {14731, 0},
        {16368, 0}, {16384, 1}, {16384, 1}, {16384, 1}}},
      // The mirror: the exact -107269444.68 floors to -107269445; the outputs floor too.
      {"0.5 down to 0: the mirrored test ends it on the target",
       16384, kDuration10ms, 0, kPeriod1ms, kMax32, -107269445,
       {{14747, 0}, {13110, 0}, {11473, 0}, {9836, 0}, {8199, 0}, {6563, 0}, {4926, 0}, {3289, 0}, {1652, 0},
        {15, 0}, {0, 1}, {0, 1}}},
      {"incrMax below the increment: exactly incrMax per step, longer than the duration",
       0, kDuration10ms, 16384, kPeriod1ms, 0x04000000, 0x04000000,
       {{1024, 0}, {2048, 0}, {3072, 0}, {4096, 0}, {5120, 0}, {6144, 0}, {7168, 0}, {8192, 0}, {9216, 0},
        {10240, 0}, {11264, 0}, {12288, 0}, {13312, 0}, {14336, 0}, {15360, 0}, {16384, 1}}},
      {"target equal to the initial value: increment 0, the first step is on the target",
       -1234, kDuration10ms, -1234, kPeriod1ms, kMax32, 0, {{-1234, 1}, {-1234, 1}}},
      {"zero duration: the division saturates, the increment is incrMax toward the target",
       0, 0, 16384, kPeriod1ms, 0x10000000, 0x10000000,
       {{4096, 0}, {8192, 0}, {12288, 0}, {16384, 1}}},
      {"zero duration, falling: minus incrMax",
       0, 0, -16384, kPeriod1ms, 0x10000000, -0x10000000,
       {{-4096, 0}, {-8192, 0}, {-12288, 0}, {-16384, 1}}},
      {"zero duration and no incrMax: the saturated increment itself",
       0, 0, -16384, kPeriod1ms, kMax32, kMin32, {{-16384, 1}}},
      {"zero incrMax: increment 0, the first step jumps to the target",
       0, kDuration10ms, 16384, kPeriod1ms, 0, 0, {{16384, 1}}},
      {"negative incrMax: the limited increment points away, the first step jumps to the target",
       0, kDuration10ms, 16384, kPeriod1ms, -0x1000, -0x1000, {{16384, 1}}},
      {"incrMax -1.0 on a falling ramp: its negation saturates to +0x7FFFFFFF, away from the target",
       0, kDuration10ms, -16384, kPeriod1ms, kMin32, kMax32, {{-16384, 1}}},
      {"zero sample period: increment 0, the first step jumps to the target",
       0, kDuration10ms, 16384, 0, kMax32, 0, {{16384, 1}}},
      {"negative duration: the increment points away from the target, the first step jumps",
       0, -kDuration10ms, 16384, kPeriod1ms, kMax32, -107269445, {{16384, 1}}},
      {"from -1.0 to the largest value at once: the sum saturates and the target is output",
       -32768, 1, 32767, kMax32, kMax32, kMax32, {{-1, 0}, {32767, 1}}},
      // Half a period of 0.5 over a duration of 1.0: incr = -2^-16, half the target's distance.
      {"a slightly negative ramp value outputs -1 (floor), not 0",
       0, 32768, -1, 0x40000000, kMax32, -32768, {{-1, 0}, {-1, 1}, {-1, 1}}},
      // Duration 65536 (A32 0x7FFFFFFF) at a sample period of 2^-31: the exact increment is
      // about 2^-18 LSB and the shift count 44. The floor gives 0 rising and -1 falling.
      {"a rising ramp whose increment is below one LSB ends at its first step",
       0, kMax32, 16384, 1, kMax32, 0, {{16384, 1}}},
      {"a falling ramp whose increment is below one LSB crawls by one LSB per step",
       0, kMax32, -16384, 1, kMax32, -1, {{-1, 0}, {-1, 0}, {-1, 0}}},
      // Duration 2^-15 at a sample period of ~1.0: the shift count is -16, a saturating left shift.
      {"a shift count below zero saturates the increment",
       0, 1, 16384, kMax32, 0x20000000, 0x20000000, {{8192, 0}, {16384, 1}}},
  };
  for (const RampF16& c : ramps) {
    GFLIB_FLEXRAMP_T_F32 r{111, 222, 333, 444, 555, 1};
    GFLIB_FlexRampInit_F16(c.initValue, c.duration, c.target, &r, c.samplePeriod, c.incrMax);
    EXPECT_EQ(r.incr, c.incr) << c.name << ": " << Describe(r);
    EXPECT_EQ(r.rampValue, c.initValue * 65536) << c.name;
    EXPECT_EQ(r.target, c.target * 65536) << c.name;
    EXPECT_EQ(r.samplePeriod, c.samplePeriod) << c.name;
    EXPECT_EQ(r.incrMax, c.incrMax) << c.name;
    EXPECT_EQ(r.reachFlag, 0) << c.name;
    for (std::size_t k = 0; k < c.outputs.size(); ++k) {
      const frac16_t out = GFLIB_FlexRamp_F16(&r);
      EXPECT_EQ(out, c.outputs[k].out) << c.name << ", step " << k + 1 << ": " << ShowF16(out) << ", " << Describe(r);
      EXPECT_EQ(r.reachFlag, c.outputs[k].reachFlag) << c.name << ", step " << k + 1;
      EXPECT_EQ(r.rampValue >> 16, out) << c.name << ", step " << k + 1;
    }
  }
}

// ----------------------------------------------------------------------------------------------
// F16: the increment against exact arithmetic
// ----------------------------------------------------------------------------------------------
// The exact increment of a ramp from s (Q1.31) to tg (Q1.31) is e = (tg - s) * T / (D * 2^16)
// LSB, with T the F32 sample period and D the A32 duration. The computation divides the
// normalised operands (error of a few LSB out of at least 2^29), rounds the product with the
// half distance to an integer m (half an LSB) and shifts m right by c = nT - nD + 15 (floor, or
// a saturating left shift for c < 0). So for c >= 0 the result lies within 1 + K / 2^c of e,
// and for c < 0 within K * 2^-c, where K covers the division and rounding errors in units of m.
constexpr double kIncrementErrorK = 3.5;  // measured worst: 3.29

TEST(FlexRamp_F16, IncrementMatchesExactArithmeticWithinTheDivisionError) {
  std::mt19937_64 rng(0xF1E7);
  // Durations and periods of every magnitude, both signs.
  auto anyMagnitude = [&] {
    auto v = static_cast<std::int32_t>(rng() >> (32 + rng() % 32));
    return rng() % 2 ? v : -v;
  };
  double worst = 0;
  int saturated = 0, lowestCount = 99, highestCount = -99;
  constexpr int kCases = 400000;
  for (int i = 0; i < kCases; ++i) {
    const auto target = static_cast<frac16_t>(rng());
    // Retargeting starts from any Q1.31 value, init from an F16 one.
    const auto from = rng() % 2 ? static_cast<frac32_t>(rng()) : static_cast<frac32_t>(static_cast<frac16_t>(rng())) * 65536;
    const acc32_t duration = anyMagnitude();
    const frac32_t period = anyMagnitude();
    if (duration == 0 || period == 0) continue;
    const frac32_t inc = gflib_detail::RampIncrement(target, from, duration, period);

    // The increment is computed from half the distance, floor(from / 2): the exact value is
    // that of the distance 2 * (tg / 2 - floor(from / 2)).
    const Int128 halfDistance = Int128{target} * 32768 - mlib_test::FloorDiv(from, 2);
    const long double exact = static_cast<long double>(halfDistance * period) / (static_cast<long double>(duration) * 32768.0L);
    const int c = (MLIB_NormCount_F32(period) - 1) - MLIB_NormCount_F32(duration) + 15;
    lowestCount = std::min(lowestCount, c);
    highestCount = std::max(highestCount, c);
    const std::string where = "target " + ShowF16(target) + ", from " + ShowF32(from) + ", duration " +
                              ShowA32(duration) + ", period " + ShowF32(period) + ": inc " + ShowF32(inc);
    if (std::fabs(exact) >= 2147483648.0L + std::ldexp(kIncrementErrorK, -c)) {
      // Beyond the F32 range with margin: the shift saturates toward the exact value's sign.
      ASSERT_EQ(inc, exact > 0 ? kMax32 : kMin32) << where;
      ++saturated;
      continue;
    }
    if (std::fabs(exact) >= 2147483647.0L) continue;  // at the edge of the range: either may come out
    const long double error = std::fabs(static_cast<long double>(inc) - exact);
    const long double k = c >= 0 ? (error - 1.0L) * std::ldexp(1.0L, c) : error * std::ldexp(1.0L, c);
    ASSERT_LE(k, kIncrementErrorK) << where << ", exact " << static_cast<double>(exact) << ", shift count " << c;
    worst = std::max(worst, static_cast<double>(k));
  }
  EXPECT_GT(worst, 1.5);  // the sweep reaches the error it bounds
  EXPECT_GT(saturated, kCases / 100);
  // Shift counts from -17 (a saturating left shift) to 45 (beyond 31: the sign fill, 0 or -1,
  // the floor of an exact increment far below one LSB) are all met.
  EXPECT_EQ(lowestCount, -17);
  EXPECT_EQ(highestCount, 45);
}

// The division meets its normalised operands where the quotient comes closest to +-1.0: a
// sample period whose mantissa is all ones over a duration that is a power of two or just
// above. A quotient rounded up to +1.0 would wrap to -1.0 and turn the increment around. It
// does not: with the period normalised one bit short of the duration, |Tn| <= 2^30 <= |Dn|,
// and the quotient's error stays below the gap to +1.0 there. Swept over every such pair
// within 64 LSB of the corner and both signs.
TEST(FlexRamp_F16, IncrementKeepsItsDirectionWhereTheNormalisedQuotientComesClosestToOne) {
  int checked = 0;
  for (std::int32_t periodBelow = 1; periodBelow <= 64; ++periodBelow) {
    for (std::int32_t durationAbove = 0; durationAbove < 4096; ++durationAbove) {
      const frac32_t period = (1 << 30) - periodBelow;      // Tn = period (already normalised)
      const acc32_t duration = (1 << 30) + durationAbove;   // Dn = duration (nD = 0)
      for (const int sign : {1, -1}) {
        // Periods of either sign over a duration of either sign: the direction follows
        // sign(target - from) * sign(period) * sign(duration).
        for (const auto& [p, d] : {std::pair{period, duration}, std::pair{-period, -duration}, std::pair{-period, duration},
                                   std::pair{period, -duration}}) {
          const frac16_t target = static_cast<frac16_t>(sign * 32767);
          const frac32_t inc = gflib_detail::RampIncrement(target, 0, d, p);
          const int direction = sign * (p > 0 ? 1 : -1) * (d > 0 ? 1 : -1);
          // |exact| = 32767 * 2^15 * |p| / |d| / 2^15 is about 2^15, so the increment is far
          // from 0 and its sign is the direction.
          ASSERT_EQ(inc > 0 ? 1 : -1, direction) << "period " << ShowF32(p) << ", duration " << ShowA32(d) << ", target "
                                                 << target << ": inc " << ShowF32(inc);
          ++checked;
        }
      }
    }
  }
  EXPECT_EQ(checked, 64 * 4096 * 8);
}

// ----------------------------------------------------------------------------------------------
// F16: whole random ramps against their closed form
// ----------------------------------------------------------------------------------------------
// With s0 = rampValue and tg = target after init and inc = incr, step k outputs the upper half
// of s0 + k * inc with reachFlag 0 while that sum is short of tg in the direction of inc, and tg
// with reachFlag 1 from the first step N at which it is not. N = max(1, ceil((tg - s0) / inc))
// for inc != 0, and 1 for inc = 0.

TEST(FlexRamp_F16, RandomRampsFollowTheirClosedFormEndOnTargetAndNeverPassIt) {
  std::mt19937_64 rng(0xF1E8);
  auto f16 = [&]() -> frac16_t {
    switch (rng() % 8) {
      case 0: return 32767;
      case 1: return -32768;
      default: return static_cast<frac16_t>(rng());
    }
  };
  int ran = 0, rising = 0, falling = 0, limited = 0, endedAtOnce = 0;
  std::uint64_t steps = 0;
  constexpr int kCases = 6000;
  for (int i = 0; i < kCases; ++i) {
    const frac16_t initValue = f16();
    const frac16_t target = rng() % 16 == 0 ? initValue : f16();
    // Sample period of any magnitude, the duration a number of periods (1 to 4000) so that
    // the ramp runs a bounded number of steps; now and then a negative one of either.
    const auto period = static_cast<frac32_t>(1 + (rng() >> (34 + rng() % 20)));
    const double periods = std::exp(std::uniform_real_distribution<double>(0.0, std::log(4000.0))(rng));
    auto duration = static_cast<acc32_t>(std::min(2147483647.0, std::max(1.0, periods * period / 65536.0)));
    const frac32_t signedPeriod = rng() % 20 == 0 ? -period : period;
    if (rng() % 20 == 0) duration = -duration;
    const frac32_t incrMax = rng() % 4 == 0 ? static_cast<frac32_t>(rng() >> (33 + rng() % 12)) : kMax32;

    GFLIB_FLEXRAMP_T_F32 r{};
    GFLIB_FlexRampInit_F16(initValue, duration, target, &r, signedPeriod, incrMax);
    const Int128 s0 = r.rampValue, tg = r.target, inc = r.incr;
    const std::string where = "init " + ShowF16(initValue) + ", duration " + ShowA32(duration) + ", target " +
                              ShowF16(target) + ", period " + ShowF32(signedPeriod) + ", incrMax " + ShowF32(incrMax) +
                              ": " + Describe(r);
    // With a positive period and duration the increment heads for the target (or is 0), and
    // its magnitude is at most incrMax. The magnitude is tested saturated, |-1.0| = 0x7FFFFFFF,
    // so with incrMax 0x7FFFFFFF a falling increment of -1.0 stays: one LSB above the limit.
    if (signedPeriod > 0 && duration > 0) {
      ASSERT_TRUE(inc == 0 || (inc > 0) == (tg > s0)) << where;
      ASSERT_LE(inc < 0 ? -inc : inc, Int128{incrMax} + (inc == kMin32 && incrMax == kMax32 ? 1 : 0)) << where;
    }
    Int128 n = 1;
    if (inc != 0) n = std::max<Int128>(1, -mlib_test::FloorDiv(-(tg - s0), inc));  // ceil((tg - s0) / inc)
    if (n > 200000) continue;
    ++ran;
    rising += tg > s0 && inc > 0;
    falling += tg < s0 && inc < 0;
    limited += (inc < 0 ? -inc : inc) == incrMax;
    endedAtOnce += n == 1;
    for (Int128 k = 1; k <= n + 2; ++k) {
      const frac16_t out = GFLIB_FlexRamp_F16(&r);
      const bool onTheWay = k < n;
      const Int128 want = onTheWay ? s0 + k * inc : tg;
      ASSERT_EQ(r.rampValue, want) << where << ", step " << static_cast<long long>(k);
      ASSERT_EQ(out, static_cast<frac16_t>(want >> 16)) << where << ", step " << static_cast<long long>(k);
      ASSERT_EQ(r.reachFlag, onTheWay ? 0 : 1) << where << ", step " << static_cast<long long>(k);
      // Never past the target: the output lies between the initial value and the target.
      ASSERT_GE(out, std::min(initValue, target)) << where;
      ASSERT_LE(out, std::max(initValue, target)) << where;
      ++steps;
    }
  }
  EXPECT_GT(ran, kCases * 9 / 10);
  EXPECT_GT(rising, kCases / 4);
  EXPECT_GT(falling, kCases / 4);
  EXPECT_GT(limited, kCases / 20);
  EXPECT_GT(endedAtOnce, kCases / 20);
  EXPECT_GT(steps, 1000000u);
}

// ----------------------------------------------------------------------------------------------
// F16: retarget
// ----------------------------------------------------------------------------------------------

TEST(FlexRamp_F16, RetargetRecomputesTheIncrementFromWhereTheRampStands) {
  GFLIB_FLEXRAMP_T_F32 r{};
  GFLIB_FlexRampInit_F16(0, kDuration10ms, 16384, &r, kPeriod1ms, kMax32);
  for (int k = 0; k < 11; ++k) GFLIB_FlexRamp_F16(&r);
  ASSERT_EQ(r.reachFlag, 1);
  // From 0.5 back to -0.25 within 0.02 (655): exactly -0.75 * 2^31 * 2147484 / 2^31 / (655 /
  // 2^15) = -80574911.1 LSB; the division's error lands on -80574911.
  GFLIB_FlexRampRetarget_F16(-8192, 655, &r);
  EXPECT_EQ(r.rampValue, 1073741824) << Describe(r);  // left where it stood
  EXPECT_EQ(r.target, -8192 * 65536);
  EXPECT_EQ(r.reachFlag, 0);
  EXPECT_EQ(r.incr, -80574911) << Describe(r);
  EXPECT_EQ(r.samplePeriod, kPeriod1ms);
  EXPECT_EQ(r.incrMax, kMax32);
  EXPECT_EQ(GFLIB_FlexRamp_F16(&r), 15154);  // (2^30 - 80572339) >> 16

  // Mid-ramp the ramp value has low bits: half the distance floors them.
  GFLIB_FlexRampInit_F16(0, kDuration10ms, 16384, &r, kPeriod1ms, 0x1234567);
  GFLIB_FlexRamp_F16(&r);
  GFLIB_FlexRamp_F16(&r);
  ASSERT_EQ(r.rampValue, 2 * 0x1234567);
  GFLIB_FlexRampRetarget_F16(-32768, kDuration10ms, &r);
  EXPECT_EQ(r.incr, -0x1234567) << "limited by the record's incrMax";
  EXPECT_EQ(r.rampValue, 2 * 0x1234567);
}

// ----------------------------------------------------------------------------------------------
// FLT
// ----------------------------------------------------------------------------------------------

struct OutFLT {
  float out;
  flag16_t reachFlag;
};

struct RampFLT {
  const char* name;
  float initValue, duration, target, samplePeriod, incrMax;
  float incr;
  std::vector<OutFLT> outputs;
};

TEST(FlexRamp_FLT, RampsGiveTheirIncrementAndOutputsStepByStep) {
  const RampFLT ramps[] = {
      {"0 to 1 in quarters: exact steps, the fourth on the target", 0.0f, 1.0f, 1.0f, 0.25f, 10.0f, 0.25f,
       {{0.25f, 0}, {0.5f, 0}, {0.75f, 0}, {1.0f, 1}, {1.0f, 1}}},
      {"1 down to -1 by halves", 1.0f, 2.0f, -1.0f, 0.5f, 10.0f, -0.5f, {{0.5f, 0}, {0.0f, 0}, {-0.5f, 0}, {-1.0f, 1}}},
      // (1 * 1) / 3 rounds to 0x1.555556p-2; twice that plus once more rounds to 1.0 exactly.
      {"thirds: the third sum rounds onto the target", 0.0f, 3.0f, 1.0f, 1.0f, 10.0f, 0x1.555556p-2f,
       {{0x1.555556p-2f, 0}, {0x1.555556p-1f, 0}, {1.0f, 1}}},
      // (0.5 * 0.001) / 0.01 = 0x1.99999cp-5; nine sums short of 0.5, the tenth reaches it.
      {"0 to 0.5 in 0.01 at 0.001", 0.0f, 0.01f, 0.5f, 0.001f, 1.0f, 0x1.99999cp-5f,
       {{0x1.99999cp-5f, 0}, {0x1.99999cp-4f, 0}, {0x1.333334p-3f, 0}, {0x1.99999cp-3f, 0}, {0x1.000002p-2f, 0},
        {0x1.333336p-2f, 0}, {0x1.66666ap-2f, 0}, {0x1.99999ep-2f, 0}, {0x1.ccccd2p-2f, 0}, {0.5f, 1}}},
      {"incrMax below the increment: incrMax per step", 0.0f, 1.0f, 1.0f, 1.0f, 0.375f, 0.375f,
       {{0.375f, 0}, {0.75f, 0}, {1.0f, 1}}},
      {"falling with incrMax: minus incrMax", 0.0f, 1.0f, -1.0f, 1.0f, 0.375f, -0.375f,
       {{-0.375f, 0}, {-0.75f, 0}, {-1.0f, 1}}},
      {"target equal to the initial value: increment 0, on the target at once", 2.0f, 1.0f, 2.0f, 0.1f, 1.0f, 0.0f,
       {{2.0f, 1}}},
      {"zero duration: an infinite increment, limited to incrMax", 0.0f, 0.0f, 1.0f, 0.1f, 0.5f, 0.5f,
       {{0.5f, 0}, {1.0f, 1}}},
      {"zero duration, falling: minus incrMax", 0.0f, 0.0f, -1.0f, 0.1f, 0.5f, -0.5f, {{-0.5f, 0}, {-1.0f, 1}}},
      {"zero duration and zero distance: the increment is NaN and the first step lands on the target", 3.0f, 0.0f,
       3.0f, 0.1f, 0.5f, kNaN, {{3.0f, 1}, {3.0f, 1}}},
      {"zero duration and an infinite incrMax: the first step passes the target and stops on it", 0.0f, 0.0f, 1.0f,
       0.1f, kInf, kInf, {{1.0f, 1}}},
      {"infinite duration: increment 0, on the target at once", 0.0f, kInf, 1.0f, 0.1f, 0.5f, 0.0f, {{1.0f, 1}}},
      {"zero incrMax: increment 0, on the target at once", 0.0f, 1.0f, 1.0f, 0.25f, 0.0f, 0.0f, {{1.0f, 1}}},
      {"negative incrMax: the limited increment points away, on the target at once", 0.0f, 1.0f, 1.0f, 0.25f, -0.5f,
       -0.5f, {{1.0f, 1}}},
      {"NaN incrMax limits nothing", 0.0f, 1.0f, 1.0f, 0.5f, kNaN, 0.5f, {{0.5f, 0}, {1.0f, 1}}},
      {"NaN target: a NaN increment, the NaN target is output with reachFlag 1", 0.0f, 1.0f, kNaN, 0.5f, 1.0f, kNaN,
       {{kNaN, 1}}},
      {"NaN initial value: the NaN sum fails both tests, the target is output", kNaN, 1.0f, 1.0f, 0.5f, 1.0f, kNaN,
       {{1.0f, 1}, {1.0f, 1}}},
      {"negative duration: the increment points away, on the target at once", 0.0f, -1.0f, 1.0f, 0.25f, 10.0f,
       -0.25f, {{1.0f, 1}}},
      // 1e-6 is below half a unit in the last place of 1000 (6.1e-5): every sum rounds back to
      // 1000, which is short of the target, so the ramp never arrives.
      {"an increment absorbed by the addition leaves the ramp where it is for ever", 1000.0f, 1.0f, 1001.0f, 1e-6f,
       1.0f, 1e-6f, {{1000.0f, 0}, {1000.0f, 0}, {1000.0f, 0}}},
  };
  for (const RampFLT& c : ramps) {
    GFLIB_FLEXRAMP_T_FLT r{9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 1};
    GFLIB_FlexRampInit_FLT(c.initValue, c.duration, c.target, &r, c.samplePeriod, c.incrMax);
    EXPECT_TRUE(SameFloat(r.incr, c.incr)) << c.name << ": " << Describe(r) << ", want incr " << ShowFlt(c.incr);
    EXPECT_TRUE(SameFloat(r.rampValue, c.initValue)) << c.name;
    EXPECT_TRUE(SameFloat(r.target, c.target)) << c.name;
    EXPECT_TRUE(SameFloat(r.samplePeriod, c.samplePeriod)) << c.name;
    EXPECT_TRUE(SameFloat(r.incrMax, c.incrMax)) << c.name;
    EXPECT_EQ(r.reachFlag, 0) << c.name;
    for (std::size_t k = 0; k < c.outputs.size(); ++k) {
      const float out = GFLIB_FlexRamp_FLT(&r);
      EXPECT_TRUE(SameFloat(out, c.outputs[k].out))
          << c.name << ", step " << k + 1 << ": " << ShowFlt(out) << " want " << ShowFlt(c.outputs[k].out);
      EXPECT_TRUE(SameFloat(r.rampValue, out)) << c.name << ", step " << k + 1;
      EXPECT_EQ(r.reachFlag, c.outputs[k].reachFlag) << c.name << ", step " << k + 1;
    }
  }
}

// Random float ramps, both directions and signs: each step moves toward the target, never past
// it, and the ramp ends exactly on it within the number of steps the increment implies (plus a
// little for rounding). The one exception the steps allow: an increment that the addition
// absorbs (the sum rounds back to the ramp value) leaves the ramp short of the target for ever.
TEST(FlexRamp_FLT, RandomRampsEndExactlyOnTargetAndNeverPassIt) {
  std::mt19937_64 rng(0xF1E9);
  auto value = [&] {
    const float v = std::ldexp(std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng), static_cast<int>(rng() % 14) - 4);
    return rng() % 16 == 0 ? 0.0f : v;
  };
  int reached = 0, absorbed = 0, rising = 0, falling = 0;
  constexpr int kCases = 6000;
  for (int i = 0; i < kCases; ++i) {
    const float initValue = value();
    float target = rng() % 16 == 0 ? initValue : value();
    // Now and then a target very close to the initial value (2^-13 to 2^-20 of it away): over
    // many periods the increment falls below half a unit in the last place of the ramp value.
    if (rng() % 16 == 0) target = initValue + std::ldexp(initValue, -13 - static_cast<int>(rng() % 8));
    const float period = std::ldexp(1.0f + static_cast<float>(rng() % 1000) / 1000.0f, -static_cast<int>(rng() % 20));
    const float periods = std::exp(std::uniform_real_distribution<float>(0.0f, std::log(3000.0f))(rng));
    const float duration = periods * period;
    const float incrMax = rng() % 4 == 0 ? std::ldexp(1.0f, -static_cast<int>(rng() % 10)) : kInf;
    GFLIB_FLEXRAMP_T_FLT r{};
    GFLIB_FlexRampInit_FLT(initValue, duration, target, &r, period, incrMax);
    const std::string where = "init " + ShowFlt(initValue) + ", duration " + ShowFlt(duration) + ", target " +
                              ShowFlt(target) + ", period " + ShowFlt(period) + ", incrMax " + ShowFlt(incrMax) + ": " +
                              Describe(r);
    ASSERT_TRUE(r.incr == 0.0f || (r.incr > 0.0f) == (target > initValue)) << where;
    rising += r.incr > 0.0f;
    falling += r.incr < 0.0f;
    // Each sum rounds by at most half a unit in the last place of the larger end, which may
    // shorten every step by that much.
    const float largerEnd = std::max(std::fabs(initValue), std::fabs(target));
    const double halfUlp = largerEnd == 0.0f ? 0.0 : std::ldexp(1.0, std::ilogb(largerEnd) - 24);
    const double shortest = std::fabs(static_cast<double>(r.incr)) - halfUlp;
    const double bound = r.incr == 0.0f ? 1.0
                         : shortest <= 0.0 ? 1e6
                                           : std::min(1e6, std::ceil(std::fabs(static_cast<double>(target) - initValue) / shortest) + 2);
    const float lo = std::min(initValue, target), hi = std::max(initValue, target);
    float before = r.rampValue;
    bool done = false;
    for (int k = 1; k <= bound && !done; ++k) {
      const float out = GFLIB_FlexRamp_FLT(&r);
      ASSERT_GE(out, lo) << where << ", step " << k;
      ASSERT_LE(out, hi) << where << ", step " << k;
      ASSERT_EQ(r.reachFlag, out == target ? 1 : 0) << where << ", step " << k;
      if (out == target) {
        ++reached;
        done = true;
      } else if (out == before) {
        // Absorbed: the sum rounded back to the ramp value; it stays there.
        ASSERT_EQ(GFLIB_FlexRamp_FLT(&r), before) << where;
        ++absorbed;
        done = true;
      }
      before = out;
    }
    ASSERT_TRUE(done) << where << ": neither on the target nor held after " << bound << " steps";
    if (r.reachFlag == 1) {
      ASSERT_EQ(GFLIB_FlexRamp_FLT(&r), target) << where << ": holds the target";
      ASSERT_EQ(r.reachFlag, 1);
    }
  }
  EXPECT_GT(reached, kCases * 9 / 10);
  EXPECT_GT(absorbed, 0);  // the sweep meets the exception it allows
  EXPECT_GT(rising, kCases / 3);
  EXPECT_GT(falling, kCases / 3);
}

// ----------------------------------------------------------------------------------------------
// Block adapters
// ----------------------------------------------------------------------------------------------

TEST(FlexRampAdapters, InitAndStepRunTheLibraryAndIgnoreTheTrailingParameter) {
  GFLIB_FLEXRAMP_T_F32 viaAdapter{}, direct{};
  GFLIB_FlexRampInit_w_F16(0, kDuration10ms, 16384, &viaAdapter, kPeriod1ms, kMax32);
  GFLIB_FlexRampInit_F16(0, kDuration10ms, 16384, &direct, kPeriod1ms, kMax32);
  for (const std::int32_t p6 : {0, -1, kMax32, kMin32, 12345}) {
    frac16_t out = 0;
    GFLIB_FlexRamp_w_F16(&viaAdapter, &out, p6);
    EXPECT_EQ(out, GFLIB_FlexRamp_F16(&direct)) << "p6 " << p6;
    EXPECT_EQ(viaAdapter.rampValue, direct.rampValue);
    EXPECT_EQ(viaAdapter.reachFlag, direct.reachFlag);
  }

  GFLIB_FLEXRAMP_T_FLT floatAdapter{}, floatDirect{};
  GFLIB_FlexRampInit_w_FLT(0.0f, 1.0f, 1.0f, &floatAdapter, 0.25f, 10.0f);
  GFLIB_FlexRampInit_FLT(0.0f, 1.0f, 1.0f, &floatDirect, 0.25f, 10.0f);
  for (const std::int32_t p6 : {0, -1, kMax32, kMin32, 12345}) {
    float out = 0.0f;
    GFLIB_FlexRamp_w_FLT(&floatAdapter, &out, p6);
    EXPECT_EQ(Bits(out), Bits(GFLIB_FlexRamp_FLT(&floatDirect))) << "p6 " << p6;
    EXPECT_EQ(floatAdapter.reachFlag, floatDirect.reachFlag);
  }
}

}  // namespace
