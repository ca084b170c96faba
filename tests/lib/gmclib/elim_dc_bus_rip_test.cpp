// DC-bus ripple elimination: scaling by sqrt(3) / bus voltage, saturation to F16, the zero and
// non-finite bus voltages, and the block adapter.
#include "gmclib/elim_dc_bus_rip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "adapters/sfb_dcripple_f16ff.h"
#include "value_print.h"

namespace {

const float kSqrt3 = std::bit_cast<float>(0x3FDDB3D7u);  // 1.7320508
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using value_print::ShowF16;
using value_print::ShowFlt;

struct Case {
  const char* why;
  float dcBus, alpha, beta;
  frac16_t wantAlpha, wantBeta;
};

TEST(ElimDcBusRipFOC_F16ff, ScalesSaturatesAndHandlesDegenerateBus) {
  const Case cases[] = {
      {"bus = sqrt(3): k is exactly 1; 1.0 saturates, -1.0 scales to exactly -32768", kSqrt3, 1.0f, -1.0f, 32767,
       -32768},
      {"bus 2 V, 1 V: 0.8660254 * 32768 = 28377.9 truncates to 28377, toward zero for both signs", 2.0f, 1.0f, -1.0f,
       28377, -28377},
      {"tiny results truncate toward zero, not down", 2.0f * kSqrt3, 1e-5f, -1e-5f, 0, 0},
      {"just inside full scale: truncation gives 32767 and -32767, not the saturation value -32768",
       2.0f * kSqrt3, 1.99999f, -1.99999f, 32767, -32767},
      {"a small bus voltage makes k large: both components saturate", 0.5f, 0.5f, -0.5f, 32767, -32768},
      {"a negative bus voltage reverses the signs", -2.0f, 1.0f, -1.0f, -28377, 28377},
      {"zero bus: k = +inf, non-zero components saturate with the sign of the product", 0.0f, 1e-30f, -1e-30f,
       32767, -32768},
      {"negative zero bus: k = -inf, the signs reverse", -0.0f, 1e-30f, -1e-30f, -32768, 32767},
      {"zero bus with a zero component: 0 * inf is NaN, which gives 0 (no modulation)", 0.0f, 0.0f, 3.0f, 0, 32767},
      {"NaN bus voltage: both components 0", kNaN, 1.0f, -1.0f, 0, 0},
      {"NaN in one component affects only that component", 2.0f, kNaN, 1.0f, 0, 28377},
      {"infinite bus: k = 0, finite components give 0, an infinite one NaN and so 0", kInf, 100.0f, kInf, 0, 0},
      {"infinite command on a normal bus saturates", 24.0f, kInf, -kInf, 32767, -32768},
  };
  for (const Case& c : cases) {
    const GMCLIB_2COOR_ALBE_T_FLT voltage{c.alpha, c.beta};
    GMCLIB_2COOR_ALBE_T_F16 result{0x1111, 0x2222};
    GMCLIB_ElimDcBusRipFOC_F16ff(c.dcBus, &voltage, &result);
    const std::string where = std::string(c.why) + ": bus " + ShowFlt(c.dcBus) + ", alpha " + ShowFlt(c.alpha) +
                              ", beta " + ShowFlt(c.beta);
    EXPECT_EQ(result.alpha, c.wantAlpha) << "alpha " << ShowF16(result.alpha) << "; " << where;
    EXPECT_EQ(result.beta, c.wantBeta) << "beta " << ShowF16(result.beta) << "; " << where;
  }
}

// Every result against two independent formulations:
// - the stepwise one, bit-exact: k = sqrt(3) / bus, then component * k, each step computed in
//   double and rounded to float (double has more than twice the float precision, so each step
//   is the correctly rounded float operation), then saturated and truncated toward zero;
// - the exact modulation index sqrt(3) * v / bus in double: the two float roundings move the
//   scaled value by at most 2^-8 of one output step, so the result is the truncated exact index
//   or, right at a step boundary, its neighbour.
frac16_t StepwiseReference(float dcBus, float component) {
  const float k = static_cast<float>(static_cast<double>(kSqrt3) / dcBus);
  const float scaled = static_cast<float>(static_cast<double>(component) * k);
  if (scaled >= 1.0f) return 32767;
  if (scaled < -1.0f) return -32768;
  return static_cast<frac16_t>(std::trunc(static_cast<double>(scaled) * 32768.0));
}

TEST(ElimDcBusRipFOC_F16ff, MatchesStepwiseAndExactIndexOverRandomSweep) {
  std::mt19937 rng(20240611u);
  std::uniform_real_distribution<float> bus(5.0f, 600.0f);
  std::uniform_real_distribution<float> fraction(-1.2f, 1.2f);
  int unsaturated = 0;
  for (int i = 0; i < 100000; ++i) {
    const float dc = bus(rng);
    // Commands up to 1.2 times the largest linear one (bus / sqrt(3)), so both saturations occur.
    const GMCLIB_2COOR_ALBE_T_FLT v{fraction(rng) * dc / kSqrt3, fraction(rng) * dc / kSqrt3};
    GMCLIB_2COOR_ALBE_T_F16 r{};
    GMCLIB_ElimDcBusRipFOC_F16ff(dc, &v, &r);
    for (const std::pair<float, frac16_t>& p : {std::pair{v.alpha, r.alpha}, std::pair{v.beta, r.beta}}) {
      const float component = p.first;
      const frac16_t got = p.second;
      // Messages are built only on failure (this loop runs 200000 times under the sanitizers too).
      auto where = [&] { return "bus " + ShowFlt(dc) + ", component " + ShowFlt(component) + " -> " + ShowF16(got); };
      ASSERT_EQ(got, StepwiseReference(dc, component)) << where();
      const double exact = std::sqrt(3.0) * static_cast<double>(component) / static_cast<double>(dc) * 32768.0;
      const double want = std::clamp(std::trunc(exact), -32768.0, 32767.0);
      ASSERT_LE(std::fabs(got - want), 1.0) << where() << ", exact index " << exact;
      unsaturated += (got != 32767 && got != -32768) ? 1 : 0;
    }
  }
  EXPECT_GT(unsaturated, 100000);  // most of the 200000 components lie inside the range
}

// The adapter packs the two command voltages into a pair and unpacks the result in the same
// order (alpha to output 1, beta to output 2).
TEST(ElimDcBusRipFOC_F16ff, AdapterKeepsAlphaAndBetaApart) {
  frac16_t outAlpha = 0x1111;
  frac16_t outBeta = 0x2222;
  GMCLIB_ElimDcBusRipFOC_w_F16ff(2.0f * kSqrt3, 0.5f, -1.0f, &outAlpha, &outBeta);
  EXPECT_EQ(outAlpha, 8192);    // 0.5 * 0.5
  EXPECT_EQ(outBeta, -16384);   // -1.0 * 0.5
  GMCLIB_ElimDcBusRipFOC_w_F16ff(0.0f, 0.0f, 1.0f, &outAlpha, &outBeta);
  EXPECT_EQ(outAlpha, 0);
  EXPECT_EQ(outBeta, 32767);
}

}  // namespace
