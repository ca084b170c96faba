// Single-precision arc tangents against double-precision atan and atan2: pinned results, every
// representable single around each range-reduction switch, a log-spaced sweep of the whole
// line, the four quadrants, the axes and diagonals, signed zeros and non-finite operands.
#include "gflib/atan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "value_print.h"

namespace {

using value_print::ShowFlt;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float FromBits(std::uint32_t b) { return std::bit_cast<float>(b); }

// Absolute error of the arc tangent of t against the exact one, in radians.
double AtanError(float t) {
  return std::fabs(static_cast<double>(GFLIB_Atan_FLT(t)) - std::atan(static_cast<double>(t)));
}

TEST(Atan, PinnedResults) {
  struct Case {
    float t;
    std::uint32_t bits;
    const char* why;
  };
  const Case cases[] = {
      {1.0f, 0x3F490FDBu, "atan(1) is pi/4 in float exactly: reduced to 1 - tan(pi/6) over 1 + tan(pi/6)"},
      {-1.0f, 0xBF490FDBu, "odd"},
      {0.0f, 0x00000000u, "+0"},
      {-0.0f, 0x80000000u, "-0 stays -0 (the absolute value negates only below zero)"},
      {kInf, 0x3FC90FDBu, "1 / inf = 0 after the inversion: pi/2"},
      {-kInf, 0xBFC90FDBu, "-pi/2"},
      {std::numeric_limits<float>::max(), 0x3FC90FDBu, "pi/2"},
      {std::numeric_limits<float>::denorm_min(), 0x00000001u, "the smallest subnormal is its own arc tangent"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(GFLIB_Atan_FLT(c.t)), c.bits) << ShowFlt(c.t) << " gives " << ShowFlt(GFLIB_Atan_FLT(c.t)) << ": " << c.why;
  }
  EXPECT_TRUE(std::isnan(GFLIB_Atan_FLT(kNaN)));
}

// Every representable single within 2^20 units in the last place of each point where the range
// reduction switches: tan(pi/12), 1 and tan(5 pi/12) (where 1 / |t| crosses tan(pi/12)), of
// both signs; and a log-spaced sweep of the whole line (every 509th bit pattern of each sign,
// which visits every binade evenly from the subnormals to the largest float).
TEST(Atan, AgreesWithDoubleAtanAcrossTheSwitchesAndTheWholeLine) {
  double worstNearSwitches = 0.0;
  float worstAt = 0.0f;
  for (const float center : {gflib_atan_detail::kTanTwelfthPi, 1.0f, 3.7320508f}) {
    const std::uint32_t c = Bits(center);
    for (std::uint32_t b = c - (1u << 20); b <= c + (1u << 20); ++b) {
      for (const float t : {FromBits(b), -FromBits(b)}) {
        const double e = AtanError(t);
        if (e > worstNearSwitches) {
          worstNearSwitches = e;
          worstAt = t;
        }
      }
    }
  }
  double worstLine = 0.0;
  for (std::uint32_t b = 0; b < 0x7F800000u; b += 509) {
    worstLine = std::max({worstLine, AtanError(FromBits(b)), AtanError(-FromBits(b))});
  }
  // Measured: 1.5791e-7 rad around the switches, at t = +-3.8263426 just above tan(5 pi/12),
  // where the inverted argument is not reduced again and the result (1.315) has an ulp of
  // 1.19e-7; 1.34e-7 on the log-spaced sweep. An exhaustive run over every positive single
  // finds the same worst point, so the steps stay within 1.58e-7, not within 1e-7.
  EXPECT_LE(worstNearSwitches, 1.58e-7) << "worst at " << ShowFlt(worstAt);
  EXPECT_LE(worstLine, 1.34e-7);
}

TEST(Atan2, PinnedQuadrantsAxesDiagonalsAndSignedZeros) {
  const float pi = gflib_atan_detail::kPi, halfPi = gflib_atan_detail::kHalfPi;
  const float quarterPi = gflib_atan_detail::kQuarterPi;
  struct Case {
    float y, x;
    float expected;
    const char* why;
  };
  const Case cases[] = {
      {0.0f, 0.0f, GFLIB_ATAN2_BOTH_ZERO, "both zero: the marker"},
      {-0.0f, 0.0f, GFLIB_ATAN2_BOTH_ZERO, "both zero whatever their signs"},
      {0.0f, -0.0f, GFLIB_ATAN2_BOTH_ZERO, "both zero whatever their signs"},
      {-0.0f, -0.0f, GFLIB_ATAN2_BOTH_ZERO, "both zero whatever their signs"},
      {0.0f, 2.0f, 0.0f, "positive x axis"},
      {-0.0f, 2.0f, 0.0f, "-0 on the positive x axis: the offset +0 plus atan(-0) = -0 is +0"},
      {0.0f, -2.0f, pi, "negative x axis: pi + atan(-0)"},
      {-0.0f, -2.0f, pi, "-0 is not below zero: pi as well (double atan2 gives -pi here)"},
      {3.0f, 0.0f, halfPi, "positive y axis"},
      {3.0f, -0.0f, halfPi, "positive y axis, x = -0"},
      {-3.0f, 0.0f, -halfPi, "negative y axis"},
      {5.0f, 5.0f, quarterPi, "first diagonal: exactly pi/4"},
      {-5.0f, -5.0f, -pi + quarterPi, "third quadrant diagonal: -pi + pi/4"},
      {5.0f, -5.0f, pi + (-quarterPi), "second quadrant diagonal: pi - pi/4"},
      {-5.0f, 5.0f, -quarterPi, "fourth quadrant diagonal"},
      {kInf, kInf, quarterPi, "equal infinities take the diagonal test"},
      {kInf, -kInf, pi + (-quarterPi), "opposite infinities too"},
      {kInf, 1.0f, halfPi, "an infinite ratio gives pi/2"},
      {1.0f, kInf, 0.0f, "a zero ratio gives 0"},
      {kNaN, 0.0f, halfPi, "NaN fails every test but x = 0: pi/2"},
  };
  for (const Case& c : cases) {
    const float got = GFLIB_Atan2_FLT(c.y, c.x);
    EXPECT_EQ(Bits(got), Bits(c.expected)) << "(" << c.y << ", " << c.x << ") gives " << ShowFlt(got) << ": " << c.why;
  }
  EXPECT_TRUE(std::isnan(GFLIB_Atan2_FLT(kNaN, 1.0f)));
  EXPECT_TRUE(std::isnan(GFLIB_Atan2_FLT(1.0f, kNaN)));
  EXPECT_TRUE(std::isnan(GFLIB_Atan2_FLT(kNaN, kNaN)));
  EXPECT_EQ(Bits(GFLIB_ATAN2_BOTH_ZERO), 0x4EFF8000u);
  EXPECT_EQ(GFLIB_ATAN2_BOTH_ZERO, 2143289344.0f);
}

// Directions all round the circle at many magnitudes, against double atan2: the difference,
// taken round the circle (so pi and -pi are the same direction), stays within the measured
// error of the two-quadrant arc tangent plus the rounding of the offset sum.
TEST(Atan2, AgreesWithDoubleAtan2AllRoundTheCircle) {
  double worst = 0.0;
  for (int k = 0; k < 1'000'000; ++k) {
    const double phi = -std::numbers::pi + 2.0 * std::numbers::pi * (k + 0.5) / 1'000'000;
    for (const double r : {1e-30, 1e-3, 1.0, 7.5, 1e30}) {
      const auto y = static_cast<float>(r * std::sin(phi));
      const auto x = static_cast<float>(r * std::cos(phi));
      const double exact = std::atan2(static_cast<double>(y), static_cast<double>(x));
      const double got = GFLIB_Atan2_FLT(y, x);
      ASSERT_LE(std::fabs(got), static_cast<double>(gflib_atan_detail::kPi)) << y << ", " << x;
      worst = std::max(worst, std::fabs(std::remainder(got - exact, 2.0 * std::numbers::pi)));
    }
  }
  // Measured: 2.91e-7 rad: in the second and third quadrants the offset sum +-pi + atan
  // rounds to the ulp of values near pi (2.4e-7) on top of the arc tangent's own error.
  EXPECT_LE(worst, 2.91e-7);
}

}  // namespace
