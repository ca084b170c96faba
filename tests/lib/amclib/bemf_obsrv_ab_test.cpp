// Back-EMF observer in the alpha-beta frame, F16 and FLT: single steps with hand-computed
// results, the F16 saturations (error, integrators, prediction), the normalisation shifts and
// the reciprocal's limits, the current model and PI against exact wide-integer arithmetic,
// the unit vector against its exact direction, zero and non-finite float inputs, and the
// adapters.
#include "amclib/bemf_obsrv_ab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "adapters/sfb_bemf_ab_f16.h"
#include "adapters/sfb_bemf_ab_flt.h"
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

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr acc32_t kOneA32 = 32768;

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

std::string Describe(const AMCLIB_BEMF_OBSRV_AB_T_A32& o) {
  return "{bemf " + std::to_string(o.bemfEst.alpha) + " " + std::to_string(o.bemfEst.beta) + ", est " +
         std::to_string(o.currentEst.alpha) + " " + std::to_string(o.currentEst.beta) + ", integ " +
         std::to_string(o.ctrl.integStateAlpha) + " " + std::to_string(o.ctrl.integStateBeta) + ", gains " +
         std::to_string(o.ctrl.propGain) + " " + std::to_string(o.ctrl.integGain) + " " + std::to_string(o.iGain) + " " +
         std::to_string(o.uGain) + " " + std::to_string(o.wiGain) + " " + std::to_string(o.eGain) + "}";
}

// A record whose step gives bemf = integ state exactly: all gains zero, so the PI adds
// nothing and the prediction is 0.
AMCLIB_BEMF_OBSRV_AB_T_A32 HoldingF16(frac32_t bemfAlpha, frac32_t bemfBeta) {
  AMCLIB_BEMF_OBSRV_AB_T_A32 o{};
  o.ctrl.integStateAlpha = bemfAlpha;
  o.ctrl.integStateBeta = bemfBeta;
  return o;
}

void StepF16(AMCLIB_BEMF_OBSRV_AB_T_A32& o, frac16_t speed, frac16_t iAlpha = 0, frac16_t iBeta = 0,
             frac16_t uAlpha = 0, frac16_t uBeta = 0) {
  const GMCLIB_2COOR_ALBE_T_F16 current{iAlpha, iBeta};
  const GMCLIB_2COOR_ALBE_T_F16 voltage{uAlpha, uBeta};
  AMCLIB_PMSMBemfObsrvAB_F16(&current, &voltage, speed, &o);
}

// ----------------------------------------------------------------------------------------------
// F16: the back-EMF vector into sine and cosine
// ----------------------------------------------------------------------------------------------

struct SinCosCase {
  const char* why;
  frac32_t bemfAlpha, bemfBeta;
  frac16_t speed;
  frac16_t sin, cos;
};

TEST(BemfObsrvAB_F16, NormalisationShiftsReciprocalLimitsAndDirection) {
  const SinCosCase cases[] = {
      {"zero vector: root 0, reciprocal 2^31 - 1, products 0", 0, 0, 0, 0, 0},
      {"(2^30, 0): no shift, no halving, root 16384, k = 65536: sin 32768 saturates to 32767", 1 << 30, 0, 100,
       32767, 0},
      {"(-1, 0): both counts 31, a becomes -2^31, halved to -2^30: sin -32768", -1, 0, 100, -32768, 0},
      {"(-1, 0) turning backwards: -32768 negated saturates to 32767", -1, 0, -100, 32767, 0},
      {"(-2^31, 0): |-2^31| counts as 2^31 - 1 above the limit, halved", INT32_MIN, 0, 1, -32768, 0},
      {"just at the limit 0x5A827999: not halved, root 23170, k = 46341", 0x5A827999, 0, 1, 32767, 0},
      {"one above the limit: halved, root 11585, k = 92683, still saturating", 0x5A82799A, 0, 1, 32767, 0},
      {"(1, 1) is shifted up by 30: sin = cos = 23170 (0.7071), cos negated for w >= 0", 1, 1, 0, 23170, -23170},
      {"(-1, -1): both become -2^31, halved: -23171 each (floored), cos negated", -1, -1, 1, -23171, 23171},
      {"(3, 4) scaled by 2^28: (0.6, 0.8) as 19660, 26214", 3, 4, 1, 19660, -26214},
      {"(3, 4) turning backwards: sin negated", 3, 4, -1, -19660, 26214},
      {"speed 0 counts as forward: cos negated", 0, 1 << 30, 0, 0, -32767},
      {"the smaller count sets the shift: (2^30, -1) keeps b = -1, which floors to -3", 1 << 30, -1, 1, 32767, 3},
      {"both at full scale: halved to 2^30 - 1 each", INT32_MAX, INT32_MAX, -1, -23169, 23169},
  };
  for (const SinCosCase& c : cases) {
    AMCLIB_BEMF_OBSRV_AB_T_A32 o = HoldingF16(c.bemfAlpha, c.bemfBeta);
    StepF16(o, c.speed);
    const std::string where = std::string(c.why) + ": bemf " + ShowF32(c.bemfAlpha) + ", " + ShowF32(c.bemfBeta);
    EXPECT_EQ(o.bemfEst.alpha, c.bemfAlpha) << where;
    EXPECT_EQ(o.bemfEst.beta, c.bemfBeta) << where;
    EXPECT_EQ(o.sinCosEst.sin, c.sin) << ShowF16(o.sinCosEst.sin) << "; " << where;
    EXPECT_EQ(o.sinCosEst.cos, c.cos) << ShowF16(o.sinCosEst.cos) << "; " << where;
  }
}

// The unit vector against the exact direction of (a, b), over random vectors of every
// magnitude: the shifts, the split squares, the bitwise root and the truncating reciprocal
// keep it within a few LSB of 32768 a / |v| and 32768 b / |v| (saturated to the F16 range).
TEST(BemfObsrvAB_F16, UnitVectorIsWithinTheMeasuredErrorOfTheExactDirection) {
  OperandStream gen(0xAB16);
  double worst = 0.0;
  for (int i = 0; i < 1'000'000; ++i) {
    const frac32_t a = gen.Any32(), b = gen.Any32();
    if (a == 0 && b == 0) continue;
    AMCLIB_BEMF_OBSRV_AB_T_A32 o = HoldingF16(a, b);
    StepF16(o, -1);  // backwards: sin' is negated, cos' kept
    const double length = std::hypot(static_cast<double>(a), static_cast<double>(b));
    const double sinExact = std::clamp(-32768.0 * a / length, -32768.0, 32767.0);
    const double cosExact = std::clamp(32768.0 * b / length, -32768.0, 32767.0);
    const double error = std::max(std::fabs(o.sinCosEst.sin - sinExact), std::fabs(o.sinCosEst.cos - cosExact));
    worst = std::max(worst, error);
  }
  // Measured: 6.28 LSB, for vectors halved by the limit test (the root has only 14 significant
  // bits there, so the reciprocal is off by up to 1 part in 11585).
  EXPECT_LE(worst, 6.3);
}

// ----------------------------------------------------------------------------------------------
// F16: the current model and its PI
// ----------------------------------------------------------------------------------------------

TEST(BemfObsrvAB_F16, CurrentErrorSaturatesInsteadOfWrapping) {
  // Measured -1.0 against a prediction of 2^31 - 1: the true difference is below -1.0, so the
  // error is -2^31. With integGain 1.0 and propGain 1.0 both the integrator and bemf saturate
  // at -2^31 (a wrapped error of +1 LSB would have given +1 LSB each).
  AMCLIB_BEMF_OBSRV_AB_T_A32 o{};
  AMCLIB_PMSMBemfObsrvABInit_F16(&o, kOneA32, kOneA32, 0, 0, 0, 0);
  o.currentEst = {INT32_MAX, INT32_MIN};
  StepF16(o, 0, -32768, 32767);
  EXPECT_EQ(o.ctrl.integStateAlpha, INT32_MIN);
  EXPECT_EQ(o.bemfEst.alpha, INT32_MIN);
  // Beta: 32767 << 16 minus -2^31 is far above 1.0: +2^31 - 1 for both.
  EXPECT_EQ(o.ctrl.integStateBeta, INT32_MAX);
  EXPECT_EQ(o.bemfEst.beta, INT32_MAX);
}

TEST(BemfObsrvAB_F16, WithoutModelTheIntegratorsGrowByTheirGainUntilTheySaturate) {
  // iGain = uGain = wiGain = eGain = 0: the prediction stays 0, the error stays i << 16 and
  // each integrator grows by (integGain * err) >> 15 per step: 0.25 * 0.5 = 2^28 and
  // 0.25 * -0.375 = -0.09375 = -201326592.
  AMCLIB_BEMF_OBSRV_AB_T_A32 o{};
  AMCLIB_PMSMBemfObsrvABInit_F16(&o, 0, kOneA32 / 4, 0, 0, 0, 0);
  std::int64_t alpha = 0, beta = 0;
  for (int k = 1; k <= 30; ++k) {
    StepF16(o, 1000, 16384, -12288, 5000, -5000);
    alpha = std::min<std::int64_t>(alpha + (1 << 28), INT32_MAX);
    beta = std::max<std::int64_t>(beta - 201326592, INT32_MIN);
    ASSERT_EQ(o.currentEst.alpha, 0) << k;
    ASSERT_EQ(o.ctrl.integStateAlpha, alpha) << k;
    ASSERT_EQ(o.ctrl.integStateBeta, beta) << k;
    ASSERT_EQ(o.bemfEst.alpha, alpha) << k;  // propGain 0: bemf is the integrator
  }
  EXPECT_EQ(o.ctrl.integStateAlpha, INT32_MAX);
  EXPECT_EQ(o.ctrl.integStateBeta, INT32_MIN);
}

TEST(BemfObsrvAB_F16, PredictionAddsTheFourTermsWithTheCrossCouplingSignsOfTheStationaryFrame) {
  // iGain 0.5, uGain 0.25, wiGain 1.0, eGain 0.125, PI gains 0: bemf = integ state.
  AMCLIB_BEMF_OBSRV_AB_T_A32 o{};
  AMCLIB_PMSMBemfObsrvABInit_F16(&o, 0, 0, kOneA32 / 2, kOneA32 / 4, kOneA32, kOneA32 / 8);
  o.currentEst = {1 << 29, -(1 << 29)};                             // 0.25, -0.25
  o.ctrl.integStateAlpha = 1 << 30;                                 // bemf 0.5
  o.ctrl.integStateBeta = -(1 << 30);                               // bemf -0.5
  StepF16(o, 8192, 16384, -8192, 4096, 2048);                       // w 0.25, i (0.5, -0.25), u (0.125, 0.0625)
  // The factor 2 of the cross term only turns the Q2.30 product i * w into Q1.31:
  // alpha: 0.5 * 0.25 + 0.25 * 0.125 - 1 * (-0.25 * 0.25) + 0.125 * 0.5 = 0.28125
  // beta:  0.5 * -0.25 + 0.25 * 0.0625 + 1 * (0.5 * 0.25) + 0.125 * -0.5 = -0.046875
  EXPECT_EQ(o.currentEst.alpha, 0x24000000) << ShowF32(o.currentEst.alpha);
  EXPECT_EQ(o.currentEst.beta, -0x06000000) << ShowF32(o.currentEst.beta);
}

// Coefficients of 2^30 and more lie outside the intended range, and there the sum of the four
// 64-bit products of the prediction can leave 64 bits. It is scaled back exactly instead, so
// the prediction saturates where a wrapped 64-bit sum would have given nonsense.
TEST(BemfObsrvAB_F16, PredictionSaturatesWhereTheSumOfItsProductsLeaves64Bits) {
  // Every coefficient -65536.0 (raw -2^31) against operands of -1.0: four products of +2^62,
  // whose sum 2^64 wraps to exactly 0 in 64 bits.
  AMCLIB_BEMF_OBSRV_AB_T_A32 o{};
  AMCLIB_PMSMBemfObsrvABInit_F16(&o, 0, 0, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN);
  o.currentEst = {INT32_MIN, INT32_MIN};
  o.ctrl.integStateAlpha = INT32_MIN;  // bemf alpha -1.0 (the PI gains are 0)
  o.ctrl.integStateBeta = INT32_MIN;
  // w = i_beta = -1.0: i_beta * w = 2^30, and -2 * wiGain * 2^30 = +2^62; u_alpha = -1.0.
  StepF16(o, -32768, 0, -32768, -32768, 0);
  EXPECT_EQ(o.bemfEst.alpha, INT32_MIN);
  EXPECT_EQ(o.currentEst.alpha, INT32_MAX) << ShowF32(o.currentEst.alpha);
  // Beta: +2 * wiGain * (0 * w) = 0, u_beta = 0: 2^62 + 2^62 scaled back, saturated too.
  EXPECT_EQ(o.currentEst.beta, INT32_MAX) << ShowF32(o.currentEst.beta);
}

// The whole current model and PI of one step against the same arithmetic in 128-bit integers
// with floor divisions, over random records (coefficients of every magnitude, including the
// large ones whose 64-bit sum would overflow) and random inputs.
TEST(BemfObsrvAB_F16, RandomStepsMatchExactWideIntegerArithmetic) {
  OperandStream gen(0xAB64);
  long saturatedPredictions = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    AMCLIB_BEMF_OBSRV_AB_T_A32 o{};
    o.currentEst = {gen.Any32(), gen.Any32()};
    o.ctrl = {gen.Any32(), gen.Any32(), gen.Any32(), gen.Any32()};
    o.iGain = gen.Any32();
    o.uGain = gen.Any32();
    o.wiGain = gen.Any32();
    o.eGain = gen.Any32();
    const AMCLIB_BEMF_OBSRV_AB_T_A32 start = o;
    const frac16_t speed = gen.Any16(), ia = gen.Any16(), ib = gen.Any16(), ua = gen.Any16(), ub = gen.Any16();
    StepF16(o, speed, ia, ib, ua, ub);

    auto pi = [&](frac16_t current, frac32_t estimate, frac32_t integState, frac32_t& bemf) {
      const Int128 err = Saturate32(Int128{current} * 65536 - estimate);
      const Int128 integ = integState + FloorDiv(start.ctrl.integGain * err, 1 << 15);
      bemf = Saturate32(integ + FloorDiv(start.ctrl.propGain * err, 1 << 15));
      return Saturate32(integ);
    };
    frac32_t bemfA, bemfB;
    const frac32_t integA = pi(ia, start.currentEst.alpha, start.ctrl.integStateAlpha, bemfA);
    const frac32_t integB = pi(ib, start.currentEst.beta, start.ctrl.integStateBeta, bemfB);
    auto predict = [&](frac16_t u, Int128 cross, frac32_t estimate, frac32_t bemf) {
      const Int128 sum = Int128{start.uGain} * u * 65536 + cross + Int128{start.iGain} * estimate + Int128{start.eGain} * bemf;
      return Saturate32(FloorDiv(sum, 1 << 15));
    };
    const frac32_t predA = predict(ua, -2 * Int128{start.wiGain} * ib * speed, start.currentEst.alpha, bemfA);
    const frac32_t predB = predict(ub, 2 * Int128{start.wiGain} * ia * speed, start.currentEst.beta, bemfB);
    saturatedPredictions += predA == INT32_MAX || predA == INT32_MIN;

    ASSERT_EQ(o.ctrl.integStateAlpha, integA) << Describe(start);
    ASSERT_EQ(o.ctrl.integStateBeta, integB) << Describe(start);
    ASSERT_EQ(o.bemfEst.alpha, bemfA) << Describe(start);
    ASSERT_EQ(o.bemfEst.beta, bemfB) << Describe(start);
    ASSERT_EQ(o.currentEst.alpha, predA) << Describe(start) << " w " << speed << " i " << ia << " " << ib << " u " << ua;
    ASSERT_EQ(o.currentEst.beta, predB) << Describe(start) << " w " << speed << " i " << ia << " " << ib << " u " << ub;
    ASSERT_EQ(o.ctrl.propGain, start.ctrl.propGain);
    ASSERT_EQ(o.eGain, start.eGain);
  }
  EXPECT_GT(saturatedPredictions, 1000);
}

TEST(BemfObsrvAB_F16, InitStoresTheCoefficientsAndClearsPredictionAndIntegratorsOnly) {
  AMCLIB_BEMF_OBSRV_AB_T_A32 o{{1, 2}, {3, 4}, {5, 6, 7, 8}, 9, 10, 11, 12, {13, 14}};
  AMCLIB_PMSMBemfObsrvABInit_F16(&o, 21, 22, 23, 24, 25, 26);
  EXPECT_EQ(Describe(o), "{bemf 1 2, est 0 0, integ 0 0, gains 21 22 23 24 25 26}");
  EXPECT_EQ(o.sinCosEst.sin, 13);
  EXPECT_EQ(o.sinCosEst.cos, 14);
}

// ----------------------------------------------------------------------------------------------
// FLT
// ----------------------------------------------------------------------------------------------

struct CaseFLT {
  const char* why;
  AMCLIB_BEMF_OBSRV_AB_T_FLT start;
  GMCLIB_2COOR_ALBE_T_FLT current, voltage;
  float speed;
  GMCLIB_2COOR_ALBE_T_FLT bemf, prediction;  // NaN: any NaN
  std::uint32_t sinBits, cosBits;            // kAnyNaN: any NaN; kUnchecked: not checked here
};

constexpr std::uint32_t kAnyNaN = 0x7FC00000u;
constexpr std::uint32_t kUnchecked = 0xFFFFFFFFu;

TEST(BemfObsrvAB_FLT, SingleStepsGiveWhatTheStepsGive) {
  // Gains: propGain 1, integGain 0.5, iGain 0.5, uGain 0.25, wiGain 2, eGain 0.125.
  const AMCLIB_BEMF_OBSRV_AB_T_FLT model{{0, 0}, {0.5f, -1}, {0.25f, 0.5f, 1, 0.5f}, 0.5f, 0.25f, 2, 0.125f, {0, 0}};
  const AMCLIB_BEMF_OBSRV_AB_T_FLT holding{{0, 0}, {0, 0}, {0, 2, 0, 0}, 0, 0, 0, 0, {0, 0}};  // bemf = (0, 2)
  const AMCLIB_BEMF_OBSRV_AB_T_FLT cancelling{{0, 0}, {1e8f, 0}, {0, 0, 0, 0}, 1, 1, 1e8f, 0, {0, 0}};
  const AMCLIB_BEMF_OBSRV_AB_T_FLT unitGains{{0, 0}, {0, 0}, {0, 0, 1, 1}, 0, 0, 0, 0, {0, 0}};
  const CaseFLT cases[] = {
      {"all zero: bemf 0, m = 0, g = inf, 0 * inf is a NaN pair", {}, {0, 0}, {0, 0}, 0, {0, 0}, {0, 0}, kAnyNaN,
       kAnyNaN},
      // err (0.5, 3); integ (0.5, 2); bemf (1, 5); c = 6;
      // alpha ((0.25 + 1) - 2 * 6) + 0.125 = -10.625; beta ((-0.5 + 2) + 1 * 6) + 0.625 = 8.125.
      {"PI, model and the stationary frame's coupling signs", model, {1, 2}, {4, 8}, 3, {1, 5}, {-10.625f, 8.125f},
       kUnchecked, kUnchecked},
      {"bemf (0, 2): m = 2 exactly, g = 0.5, unit (0, 1), cos flipped for w >= 0", holding, {0, 0}, {0, 0}, 0,
       {0, 2}, {0, 0}, 0x00000000u, Bits(-1.0f)},
      {"turning backwards flips the sign bit of sin: +0 becomes -0", holding, {0, 0}, {0, 0}, -1, {0, 2}, {0, 0},
       0x80000000u, Bits(1.0f)},
      {"the grouping ((A + B) - C) + D: 1e8 + 1 rounds to 1e8 before the cross term cancels it", cancelling,
       {0, 1}, {1, 0}, 1, {0, 0}, {0, 0}, kAnyNaN, kAnyNaN},
      {"an infinite current: bemf inf, inf * 0 predictions NaN, the root of inf NaN (inf / inf)", unitGains,
       {kInf, 0}, {0, 0}, 1, {kInf, 0}, {kNaN, kNaN}, kAnyNaN, kAnyNaN},
      {"a NaN speed reaches the predictions through the cross term; NaN < 0 is false, so cos is flipped", model,
       {1, 2}, {4, 8}, kNaN, {1, 5}, {kNaN, kNaN}, kUnchecked, kUnchecked},
  };
  for (const CaseFLT& c : cases) {
    AMCLIB_BEMF_OBSRV_AB_T_FLT o = c.start;
    AMCLIB_PMSMBemfObsrvAB_FLT(&c.current, &c.voltage, c.speed, &o);
    auto same = [](float got, float want) { return std::isnan(want) ? std::isnan(got) : Bits(got) == Bits(want); };
    EXPECT_TRUE(same(o.bemfEst.alpha, c.bemf.alpha)) << ShowFlt(o.bemfEst.alpha) << "; " << c.why;
    EXPECT_TRUE(same(o.bemfEst.beta, c.bemf.beta)) << ShowFlt(o.bemfEst.beta) << "; " << c.why;
    EXPECT_TRUE(same(o.currentEst.alpha, c.prediction.alpha)) << ShowFlt(o.currentEst.alpha) << "; " << c.why;
    EXPECT_TRUE(same(o.currentEst.beta, c.prediction.beta)) << ShowFlt(o.currentEst.beta) << "; " << c.why;
    if (c.sinBits != kUnchecked) {
      EXPECT_TRUE(same(o.sinCosEst.sin, std::bit_cast<float>(c.sinBits))) << ShowFlt(o.sinCosEst.sin) << "; " << c.why;
      EXPECT_TRUE(same(o.sinCosEst.cos, std::bit_cast<float>(c.cosBits))) << ShowFlt(o.sinCosEst.cos) << "; " << c.why;
    }
  }
}

// The unit vector against the exact direction of the back-EMF over random vectors of every
// magnitude: the approximate root and the reciprocal keep it within a few units of 2^-24.
TEST(BemfObsrvAB_FLT, UnitVectorIsWithinTheMeasuredErrorOfTheExactDirection) {
  OperandStream gen(0xAB32);
  double worst = 0.0;
  for (int i = 0; i < 1'000'000; ++i) {
    // Components from 2^-40 to 2^40 of either sign, so the sum of squares stays normal.
    const auto component = [&gen] {
      const double m = std::ldexp(1.0 + static_cast<double>(gen.Next64() >> 11) * 0x1p-53, static_cast<int>(gen.Next64() % 81) - 40);
      return static_cast<float>(gen.Next64() & 1 ? -m : m);
    };
    AMCLIB_BEMF_OBSRV_AB_T_FLT o{};
    o.ctrl.integStateAlpha = component();
    o.ctrl.integStateBeta = component();
    const GMCLIB_2COOR_ALBE_T_FLT zero{0, 0};
    AMCLIB_PMSMBemfObsrvAB_FLT(&zero, &zero, 1.0f, &o);
    const double a = o.bemfEst.alpha, b = o.bemfEst.beta, length = std::hypot(a, b);
    const double error = std::max(std::fabs(o.sinCosEst.sin - a / length), std::fabs(o.sinCosEst.cos + b / length));
    worst = std::max(worst, error);
  }
  // Measured: 1.65e-6, from the root approximation (its Newton steps approach from above).
  EXPECT_LE(worst, 1.66e-6);
}

TEST(BemfObsrvAB_FLT, InitStoresTheCoefficientsAndClearsPredictionAndIntegratorsOnly) {
  AMCLIB_BEMF_OBSRV_AB_T_FLT o{{1, 2}, {3, 4}, {5, 6, 7, 8}, 9, 10, 11, 12, {13, 14}};
  AMCLIB_PMSMBemfObsrvABInit_FLT(&o, 21, 22, 23, 24, 25, 26);
  const AMCLIB_BEMF_OBSRV_AB_T_FLT want{{1, 2}, {0, 0}, {0, 0, 21, 22}, 23, 24, 25, 26, {13, 14}};
  EXPECT_EQ((std::bit_cast<std::array<std::uint32_t, 14>>(o)), (std::bit_cast<std::array<std::uint32_t, 14>>(want)));
}

// ----------------------------------------------------------------------------------------------
// Adapters
// ----------------------------------------------------------------------------------------------

TEST(BemfObsrvABAdapters, InitTakesTheSixParametersInOrderAndTheStepWritesSixOutputs) {
  AMCLIB_BEMF_OBSRV_AB_T_A32 f{};
  AMCLIB_PMSMBemfObsrvABInit_w_F16(&f, 1, 2, 3, 4, 5, 6);
  EXPECT_EQ(Describe(f), "{bemf 0 0, est 0 0, integ 0 0, gains 1 2 3 4 5 6}");
  AMCLIB_PMSMBemfObsrvABInit_w_F16(&f, kOneA32, kOneA32 / 2, kOneA32 / 2, kOneA32 / 4, 0, kOneA32 / 8);
  frac16_t sinEst, cosEst;
  frac32_t estA, estB, integA, integB;
  AMCLIB_PMSMBemfObsrvAB_w_F16(-1, 16384, -8192, 4096, 2048, &f, &sinEst, &cosEst, &estA, &estB, &integA, &integB);
  EXPECT_EQ(sinEst, f.sinCosEst.sin);
  EXPECT_EQ(cosEst, f.sinCosEst.cos);
  EXPECT_EQ(estA, f.currentEst.alpha);
  EXPECT_EQ(estB, f.currentEst.beta);
  EXPECT_EQ(integA, 1 << 29);  // 0.5 * 0.5
  EXPECT_EQ(integB, -(1 << 28));
  EXPECT_EQ(integA, f.ctrl.integStateAlpha);
  EXPECT_EQ(integB, f.ctrl.integStateBeta);
  // bemf (0.75, -0.375) turning backwards: sin negated, cos kept; both negative.
  EXPECT_EQ(f.bemfEst.alpha, 0x60000000);
  EXPECT_EQ(f.bemfEst.beta, -0x30000000);
  EXPECT_LT(sinEst, -29000);
  EXPECT_LT(cosEst, -14000);

  AMCLIB_BEMF_OBSRV_AB_T_FLT g{};
  AMCLIB_PMSMBemfObsrvABInit_w_FLT(&g, 1, 2, 3, 4, 5, 6);
  EXPECT_EQ(g.ctrl.propGain, 1.0f);
  EXPECT_EQ(g.ctrl.integGain, 2.0f);
  EXPECT_EQ(g.iGain, 3.0f);
  EXPECT_EQ(g.uGain, 4.0f);
  EXPECT_EQ(g.wiGain, 5.0f);
  EXPECT_EQ(g.eGain, 6.0f);
  AMCLIB_PMSMBemfObsrvABInit_w_FLT(&g, 0, 0, 0, 0, 0, 0);
  g.ctrl.integStateBeta = 2;
  float s, c, ea, eb, ia, ib;
  AMCLIB_PMSMBemfObsrvAB_w_FLT(-1, 0, 0, 0, 0, &g, &s, &c, &ea, &eb, &ia, &ib);
  EXPECT_EQ(Bits(s), 0x80000000u);
  EXPECT_EQ(c, 1.0f);
  EXPECT_EQ(ea, 0.0f);
  EXPECT_EQ(eb, 0.0f);
  EXPECT_EQ(ia, 0.0f);
  EXPECT_EQ(ib, 2.0f);
}

}  // namespace
