// Sine, cosine and tangent of an A32 angle: pinned bit patterns, wrap-around, symmetry, a
// bit-exact stepwise reference and accuracy against the exact functions, each over every one of
// the 65536 distinct angles.
#include "gflib/trig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "adapters/sfb_cos_flta.h"
#include "adapters/sfb_sin_flta.h"
#include "adapters/sfb_tan_flta.h"
#include "value_print.h"

namespace {

using TrigFn = float (*)(acc32_t);

struct NamedFn {
  const char* name;
  TrigFn fn;
  double (*exact)(double);  // the exact function in double precision
};

constexpr NamedFn kSin{"sin", GFLIB_Sin_FLTa, [](double x) { return std::sin(x); }};
constexpr NamedFn kCos{"cos", GFLIB_Cos_FLTa, [](double x) { return std::cos(x); }};
constexpr NamedFn kTan{"tan", GFLIB_Tan_FLTa, [](double x) { return std::tan(x); }};

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

using value_print::ShowFlt;

// Exact angle of the 16-bit code n in radians (1.0 = pi, so n * pi / 32768), in double.
double Radians(int n) { return static_cast<double>(n) * std::numbers::pi / 32768.0; }

constexpr int kCodeMin = -32768;
constexpr int kCodeEnd = 32768;  // one past the last code

// Known results at the landmarks of the range reduction (quadrant edges, -pi, the pole guard);
// each is one fixed sequence of single-precision operations, so they are checked bit for bit.
TEST(Trig, PinnedResultsAreBitExact) {
  struct Case {
    NamedFn f;
    acc32_t angle;
    std::uint32_t bits;
    const char* why;
  };
  const Case cases[] = {
      {kSin, 0, 0x00000000u, "sin(0) is exactly +0"},
      {kSin, 16384, 0x3F800004u, "sin(pi/2) = 1.0000005: the polynomial overshoots 1 by 4 ulp"},
      {kSin, -16384, 0xBF800004u, "sine is odd"},
      {kSin, -32768, 0x33BBBBE1u, "sin(-pi) = +8.742041e-8: the reduced argument is minus the excess of float pi, then the sign flips"},
      {kSin, 8192, 0x3F350507u, "sin(pi/4) = 0.70710796"},
      {kSin, 73728, 0x3F350507u, "pi/4 plus one full turn wraps to pi/4"},
      {kCos, 0, 0x3F800004u, "cos(0) = 1.0000005, the same overshoot as sin(pi/2)"},
      {kCos, 16384, 0xB33BBBE1u, "cos(pi/2) = -4.3710205e-8: the reduced argument is minus half the excess of float pi"},
      {kCos, -16384, 0xB33BBBE1u, "cosine is even"},
      {kCos, -32768, 0xBF800004u, "cos(-pi) = -1.0000005"},
      {kCos, 8192, 0x3F350506u, "cos(pi/4) = 0.7071079, one ulp below the sine of the same angle"},
      {kTan, 0, 0x00000000u, "tan(0) is exactly +0"},
      {kTan, 8192, 0x3F800001u, "tan(pi/4) = 1.0000001"},
      {kTan, 73728, 0x3F800001u, "wrap: one full turn more gives the same tangent"},
      {kTan, 16383, 0x527B35D7u, "just below pi/2: pole guard, +D/1e-9 = +2.6973502e11"},
      {kTan, 16384, 0xD27B35D7u, "pi/2: s rounds to 2.0, t is minus the excess of float pi, the guard substitutes -1e-9"},
      {kTan, -16384, 0x527B35D7u, "-pi/2: the mirror of pi/2 through the final sign flip"},
      {kTan, -32768, 0x00000000u, "tan(-pi): s = 4, t = 0, -0 negated back to +0"},
  };
  for (const Case& c : cases) {
    const float got = c.f.fn(c.angle);
    EXPECT_EQ(Bits(got), c.bits) << c.f.name << "(" << c.angle << "): got " << ShowFlt(got) << ", expected "
                                 << ShowFlt(std::bit_cast<float>(c.bits)) << " - " << c.why;
  }
}

// Only the low 16 bits of the A32 angle count: adding any number of full turns (65536 codes)
// leaves every result bit-identical, including at the extremes of the 32-bit range.
TEST(Trig, AngleWrapsModuloOneTurn) {
  const std::int64_t turns[] = {1, -1, 7, -32768, 32767};
  for (const NamedFn& f : {kSin, kCos, kTan}) {
    for (int n = kCodeMin; n < kCodeEnd; ++n) {
      const std::uint32_t base = Bits(f.fn(n));
      for (std::int64_t t : turns) {
        // The conversion to 32 bits is modular, so the low 16 bits stay those of n.
        const auto angle = static_cast<acc32_t>(n + t * 65536);
        if (Bits(f.fn(angle)) != base) {
          ADD_FAILURE() << f.name << "(" << angle << ") differs from " << f.name << "(" << n << ")";
          return;
        }
      }
    }
  }
}

// The folding works on |x| and restores the sign at the end, and -n * (pi/32768) is exactly
// the negation of n * (pi/32768), so sine and tangent are exactly odd and cosine exactly even
// for every code that has a negative partner (all except -32768).
TEST(Trig, SymmetryIsBitExact) {
  for (int n = 1; n < kCodeEnd; ++n) {
    ASSERT_EQ(Bits(GFLIB_Sin_FLTa(-n)), Bits(GFLIB_Sin_FLTa(n)) ^ 0x80000000u) << "sin, n = " << n;
    ASSERT_EQ(Bits(GFLIB_Cos_FLTa(-n)), Bits(GFLIB_Cos_FLTa(n))) << "cos, n = " << n;
    ASSERT_EQ(Bits(GFLIB_Tan_FLTa(-n)), Bits(GFLIB_Tan_FLTa(n)) ^ 0x80000000u) << "tan, n = " << n;
  }
}

// Sine and cosine against the exact functions over every angle. Measured worst case:
// 2.3823e-6 for the sine (n = -15297), 2.3891e-6 for the cosine (n = -31708).
TEST(Trig, SineAndCosineWithinAbsoluteBoundOverAllAngles) {
  constexpr double kBound = 2.4e-6;
  for (const NamedFn& f : {kSin, kCos}) {
    double worst = 0.0;
    int worstCode = 0;
    for (int n = kCodeMin; n < kCodeEnd; ++n) {
      const double err = std::fabs(static_cast<double>(f.fn(n)) - f.exact(Radians(n)));
      if (err > worst) {
        worst = err;
        worstCode = n;
      }
    }
    EXPECT_LE(worst, kBound) << f.name << " worst at n = " << worstCode << ": " << ShowFlt(f.fn(worstCode));
  }
}

// Tangent against the exact function over every angle, by region. The error is dominated by
// the rounding of s = |x| * 4/pi (about 1e-7 absolute): near the poles the cotangent form
// divides by a small reduced argument, so the relative error grows as 1/distance; near +-pi
// the tangent itself goes to zero while the absolute error stays, so only an absolute bound
// makes sense there.
//   within 3 codes of +-pi/2:   the guard result +-2.6973502e11 (bit-exact, see below)
//   4..255 codes from +-pi/2:   relative error <= 7.7e-4 / distance (measured 7.611e-4 / d)
//   within 511 codes of +-pi:   absolute error <= 1.9e-7 (measured 1.8863e-7)
//   everywhere else:            relative error <= 3.8e-6 (measured 3.7099e-6, n = -32254)
// For comparison, excluding only 128 codes around the poles and 512 around +-pi the relative
// error reaches 5.77e-6; excluding 128 around the poles and 256 around +-pi, 7.50e-6.
TEST(Trig, TangentAccuracyByRegionOverAllAngles) {
  constexpr double kNearPoleRelTimesDistance = 7.7e-4;
  constexpr double kNearPiAbs = 1.9e-7;
  constexpr double kFarRel = 3.8e-6;
  constexpr std::uint32_t kGuardMagnitude = 0x527B35D7u;  // 2.6973502e11 = D(t) / 1e-9

  for (int n = kCodeMin; n < kCodeEnd; ++n) {
    const int absCode = n < 0 ? -n : n;
    const int poleDistance = absCode > 16384 ? absCode - 16384 : 16384 - absCode;
    const int piDistance = 32768 - absCode;
    const float got = GFLIB_Tan_FLTa(n);
    const double exact = kTan.exact(Radians(n));
    const double err = std::fabs(static_cast<double>(got) - exact);

    if (poleDistance <= 3) {
      // The guarded numerator gives a finite value; its sign follows the reduced angle, which
      // changes sign at pi/2 itself (s rounds to exactly 2 there).
      const bool positive = (n > 0) != (absCode >= 16384);
      ASSERT_EQ(Bits(got), kGuardMagnitude | (positive ? 0u : 0x80000000u)) << "n = " << n << ": " << ShowFlt(got);
    } else if (poleDistance < 256) {
      ASSERT_LE(err / std::fabs(exact), kNearPoleRelTimesDistance / poleDistance)
          << "n = " << n << ": " << ShowFlt(got) << ", exact " << exact;
    } else if (piDistance < 512) {
      ASSERT_LE(err, kNearPiAbs) << "n = " << n << ": " << ShowFlt(got) << ", exact " << exact;
    } else if (n == 0) {
      ASSERT_EQ(Bits(got), 0u);
    } else {
      ASSERT_LE(err / std::fabs(exact), kFarRel) << "n = " << n << ": " << ShowFlt(got) << ", exact " << exact;
    }
  }
}

// The guard replaces a cotangent numerator below 0.1 in magnitude; four codes from the pole
// the numerator is above 0.1 and the plain rational result (close to the exact 2607.6) returns.
TEST(Trig, TangentPoleGuardCoversThreeCodesEachSide) {
  EXPECT_NEAR(GFLIB_Tan_FLTa(16384 - 4), 2607.6, 1.0);
  EXPECT_NEAR(GFLIB_Tan_FLTa(16384 + 4), -2607.6, 1.0);
  EXPECT_EQ(Bits(GFLIB_Tan_FLTa(16384 - 3)), 0x527B35D7u);
  EXPECT_EQ(Bits(GFLIB_Tan_FLTa(16384 + 3)), 0xD27B35D7u);
}

// ----------------------------------------------------------------------------------------------
// Stepwise reference: every step of the evaluation written out as its own operation, computed
// in double and rounded to float after each step. Double carries more than twice the float
// precision, so each rounded step is the correctly rounded single-precision operation; the
// reference thus fixes the order of the steps without relying on how float expressions compile.
// Constants are restated here from their bit patterns.
// ----------------------------------------------------------------------------------------------
namespace stepwise {

float C(std::uint32_t bits) { return std::bit_cast<float>(bits); }
float Mul(float a, float b) { return static_cast<float>(static_cast<double>(a) * b); }
float Add(float a, float b) { return static_cast<float>(static_cast<double>(a) + b); }
float Sub(float a, float b) { return static_cast<float>(static_cast<double>(a) - b); }
float Div(float a, float b) { return static_cast<float>(static_cast<double>(a) / b); }
float Flip(float a) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(a) ^ 0x80000000u); }

float Radians(int n) { return Mul(static_cast<float>(n), C(0x38C90FDBu)); }

float Poly(float a) {
  const float b = Mul(a, a);
  const float u = Add(Mul(C(0xB941DCB9u), b), C(0x3C082EA2u));
  const float v = Add(Mul(b, u), C(0xBE2AA7C0u));
  const float w = Mul(b, v);
  return Add(Mul(w, a), a);
}

float Sin(int n) {
  const float x = Radians(n);
  float a = x < 0.0f ? Flip(x) : x;
  if (a > C(0x3FC90FDBu)) a = Sub(Sub(C(0x40490FDBu), a), C(0x33BBBBE1u));
  const float r = Poly(a);
  return x < 0.0f ? Flip(r) : r;
}

float Cos(int n) {
  const float x = Radians(n);
  const float a = x < 0.0f ? Sub(Add(x, C(0x3FC90FDBu)), C(0x333BBBE1u)) : Sub(Sub(C(0x3FC90FDBu), x), C(0x333BBBE1u));
  return Poly(a);
}

float Numerator(float t) {
  const float q = Mul(t, t);
  return Mul(Add(Mul(C(0xC1487654u), q), C(0x4353D970u)), t);
}

float Denominator(float t) {
  const float q = Mul(t, t);
  return Add(Mul(Add(C(0xC28ED43Du), q), q), C(0x4386DE15u));
}

float Tan(int n) {
  const float x = Radians(n);
  const float s = Mul(x < 0.0f ? Flip(x) : x, C(0x3FA2F983u));
  float r;
  if (s >= 3.0f) {
    const float t = Sub(4.0f, s);
    r = Div(Flip(Numerator(t)), Denominator(t));
  } else if (s >= 1.0f) {
    const float t = Sub(Sub(2.0f, s), C(0x33BBBBE1u));
    float num = Numerator(t);
    if (num < C(0x3DCCCCCDu)) {
      if (num >= 0.0f) {
        num = C(0x3089705Fu);
      } else if (num > C(0xBDCCCCCDu)) {
        num = C(0xB089705Fu);
      }
    }
    r = Div(Denominator(t), num);
  } else {
    r = Div(Numerator(s), Denominator(s));
  }
  return x < 0.0f ? Flip(r) : r;
}

}  // namespace stepwise

TEST(Trig, EveryAngleMatchesStepwiseReferenceBitExactly) {
  struct Case {
    NamedFn f;
    float (*reference)(int);
  };
  const Case cases[] = {{kSin, stepwise::Sin}, {kCos, stepwise::Cos}, {kTan, stepwise::Tan}};
  for (const Case& c : cases) {
    for (int n = kCodeMin; n < kCodeEnd; ++n) {
      const float got = c.f.fn(n);
      const float want = c.reference(n);
      ASSERT_EQ(Bits(got), Bits(want)) << c.f.name << "(" << n << "): got " << ShowFlt(got) << ", stepwise "
                                       << ShowFlt(want);
    }
  }
}

// The block adapters write exactly the library result to the output sample.
TEST(TrigAdapters, WriteTheLibraryResult) {
  using Adapter = void (*)(acc32_t, float*);
  struct Case {
    const char* name;
    Adapter adapter;
    TrigFn fn;
  };
  const Case cases[] = {{"sin", GFLIB_Sin_w_FLTa, GFLIB_Sin_FLTa},
                        {"cos", GFLIB_Cos_w_FLTa, GFLIB_Cos_FLTa},
                        {"tan", GFLIB_Tan_w_FLTa, GFLIB_Tan_FLTa}};
  const acc32_t angles[] = {0, 8192, 16384, -32768, 73728, std::numeric_limits<acc32_t>::min(),
                            std::numeric_limits<acc32_t>::max()};
  for (const Case& c : cases) {
    for (acc32_t angle : angles) {
      float out = std::numeric_limits<float>::quiet_NaN();
      c.adapter(angle, &out);
      EXPECT_EQ(Bits(out), Bits(c.fn(angle))) << c.name << " adapter, angle " << angle;
    }
  }
}

// The functions are constexpr: the results are available at compile time and agree with the
// run-time ones (checked bit-exactly above).
static_assert(std::bit_cast<std::uint32_t>(GFLIB_Sin_FLTa(16384)) == 0x3F800004u);
static_assert(std::bit_cast<std::uint32_t>(GFLIB_Tan_FLTa(16384)) == 0xD27B35D7u);

}  // namespace
