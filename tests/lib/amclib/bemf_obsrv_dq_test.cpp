// Back-EMF observer in the d-q frame: the angle of the back-EMF vector for each direction of
// rotation, the both-zero and NaN angles, the current model with the rotating frame's coupling
// signs, the angle against double-precision atan2 over random vectors, and the adapters.
#include "amclib/bemf_obsrv_dq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "adapters/sfb_bemf_dq_a32fff.h"
#include "tests/lib/mlib/sweep_support.h"
#include "value_print.h"

namespace {

using mlib_test::OperandStream;
using value_print::ShowFlt;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// One step of an observer without gains whose integrators hold (d, q): with zero current the
// PI adds 0 * 0 to them, so the back-EMF estimate is (d, q) itself, infinities and NaN
// included, and each case chooses the vector directly.
acc32_t AngleOfBemf(float d, float q, float speed) {
  AMCLIB_BEMF_OBSRV_DQ_T_FLT o{};
  o.ctrl.integStateD = d;
  o.ctrl.integStateQ = q;
  const GMCLIB_2COOR_DQ_T_FLT current{0, 0}, voltage{0, 0};
  const acc32_t r = AMCLIB_PMSMBemfObsrvDQ_A32fff(&current, &voltage, speed, &o);
  EXPECT_EQ(Bits(o.bemfEst.d), Bits(d));
  EXPECT_EQ(Bits(o.bemfEst.q), Bits(q));
  EXPECT_EQ(o.angleError, r);
  return r;
}

struct AngleCase {
  const char* why;
  float d, q, speed;  // the back-EMF estimate and the speed
  acc32_t angleError;
};

void ExpectAngles(const std::vector<AngleCase>& cases) {
  for (const AngleCase& c : cases) {
    EXPECT_EQ(AngleOfBemf(c.d, c.q, c.speed), c.angleError) << c.why;
  }
}

TEST(BemfObsrvDQ, AngleOfTheBackEmfVectorByDirection) {
  ExpectAngles({
      {"zero vector: the both-zero marker gives 0", 0, 0, 100, 0},
      {"w >= 0, (0, b): x = -b, y = 0, offset pi plus atan(-0): pi = 32768", 0, 2, 100, 32768},
      {"w >= 0, (b, -b): x = b = y: pi/4 = 8192", 2, -2, 100, 8192},
      {"w < 0, (b, 0): y = -b, x = 0: -pi/2 = -16384", 2, 0, -100, -16384},
      {"w = 0 counts as forward: (b, 0) gives y = b, x = -0: pi/2", 2, 0, 0, 16384},
      {"w < 0, (0, b): y = -0, x = b: -0 angle, 0", 0, 2, -1, 0},
      {"w >= 0, (b, b): x = -b, y = b: y = -x, pi - pi/4 = 24576", 2, 2, 1, 24576},
      {"w >= 0, (-b, b): y = x = -b: -pi + pi/4 = -24576", -2, 2, 1, -24576},
      {"a rotor slightly ahead: (sin 0.1, cos 0.1) gives 0.1 rad = 1043 codes (truncated)",
       static_cast<float>(std::sin(0.1)), static_cast<float>(-std::cos(0.1)), 5, 1043},
      {"the same backwards: the vector turns with w", static_cast<float>(-std::sin(0.1)), static_cast<float>(std::cos(0.1)),
       -5, 1043},
      {"just past -pi: -pi + 1e-5 rad (0.1 code) truncates to -32767", -1e-5f, 1, 1, -32767},
      {"huge components keep their direction: (1e30, -1e30) is pi/4", 1e30f, -1e30f, 1, 8192},
      {"infinite (inf, inf) forward: y = inf, x = -inf, y = -x: 3 pi/4", kInf, kInf, 1, 24576},
  });
}

// A NaN angle has no integer value: it converts to 0, the library's rule for every NaN that
// reaches a float-to-fixed conversion. NaN fails every comparison of the arc tangent except
// that a zero x still selects pi/2.
TEST(BemfObsrvDQ, NaNAngleGivesZeroAndNonFiniteInputsDoNotTrap) {
  ExpectAngles({
      {"NaN in both components", kNaN, kNaN, 1, 0},
      {"NaN d with a finite q: y / x is NaN", kNaN, 3, 1, 0},
      {"finite d with a NaN q", 3, kNaN, -1, 0},
      {"NaN d with a zero q: x = -0 takes the x = 0 branch, pi/2", kNaN, 0, 1, 16384},
      {"inf against a finite value forward: y = inf, x = -3, pi + atan(-inf) = pi/2", kInf, 3, 1, 16384},
  });
  // A NaN speed reaches the predictions through the cross term and, one step later, the angle.
  AMCLIB_BEMF_OBSRV_DQ_T_FLT o{};
  AMCLIB_PMSMBemfObsrvDQInit_A32fff(&o, 1, 0.5f, 0.9f, 0.1f, 0.1f, 0.1f);
  const GMCLIB_2COOR_DQ_T_FLT current{1, 2}, voltage{3, 4};
  EXPECT_NE(AMCLIB_PMSMBemfObsrvDQ_A32fff(&current, &voltage, kNaN, &o), 0);
  EXPECT_TRUE(std::isnan(o.currentEst.d) && std::isnan(o.currentEst.q));
  EXPECT_EQ(AMCLIB_PMSMBemfObsrvDQ_A32fff(&current, &voltage, 1, &o), 0);
  EXPECT_TRUE(std::isnan(o.bemfEst.d) && std::isnan(o.bemfEst.q));
}

TEST(BemfObsrvDQ, CurrentModelUsesTheRotatingFrameCouplingSigns) {
  // Gains: propGain 1, integGain 0.5, iGain 0.5, uGain 0.25, wiGain 2, eGain 0.125.
  // err (0.5, 3); integ (0.5, 2); bemf (1, 5); c = 6;
  // d ((0.25 + 1) + 6 * 2) + 0.125 = 13.375; q ((-0.5 + 2) - 6 * 1) + 0.625 = -3.875.
  AMCLIB_BEMF_OBSRV_DQ_T_FLT o{{0, 0}, {0.5f, -1}, {0.25f, 0.5f, 1, 0.5f}, 0.5f, 0.25f, 2, 0.125f, 77};
  const GMCLIB_2COOR_DQ_T_FLT current{1, 2}, voltage{4, 8};
  const acc32_t r = AMCLIB_PMSMBemfObsrvDQ_A32fff(&current, &voltage, 3, &o);
  EXPECT_EQ(o.bemfEst.d, 1.0f);
  EXPECT_EQ(o.bemfEst.q, 5.0f);
  EXPECT_EQ(o.ctrl.integStateD, 0.5f);
  EXPECT_EQ(o.ctrl.integStateQ, 2.0f);
  EXPECT_EQ(o.currentEst.d, 13.375f);
  EXPECT_EQ(o.currentEst.q, -3.875f);
  // Forward: atan2(1, -5) = pi - atan(0.2) = 2.9441971 rad, 30709.8 codes, truncated.
  EXPECT_EQ(r, 30709);
  EXPECT_EQ(o.angleError, 30709);
}

// The angle over random back-EMF vectors (components of every magnitude, so many directions
// lie close to the axes) against the exact angle in codes: the single-precision arc tangent
// (within 2.91e-7 rad, 0.003 code) and the rounded scaling keep it within one code of the
// exact 32768 angle / pi truncated toward zero. Near an axis the float angle can land on the
// other side of a code boundary: float pi/2 lies above the real one.
TEST(BemfObsrvDQ, AngleIsWithinOneCodeOfTheExactAngleTruncated) {
  OperandStream gen(0xD9A7);
  for (int i = 0; i < 1'000'000; ++i) {
    const auto component = [&gen] {
      const double m = std::ldexp(1.0 + static_cast<double>(gen.Next64() >> 11) * 0x1p-53, static_cast<int>(gen.Next64() % 41) - 20);
      return static_cast<float>(gen.Next64() & 1 ? -m : m);
    };
    const float d = component(), q = component(), speed = gen.Next64() & 1 ? 1.0f : -1.0f;
    const double y = speed < 0 ? -d : d, x = speed < 0 ? q : -q;
    const double exact = std::trunc(std::atan2(y, x) * 32768.0 / std::numbers::pi);
    const acc32_t got = AngleOfBemf(d, q, speed);
    ASSERT_LE(std::fabs(got - exact), 1.0) << ShowFlt(d) << ", " << ShowFlt(q) << ", w " << speed;
  }
}

TEST(BemfObsrvDQ, InitStoresTheCoefficientsAndClearsPredictionAndIntegratorsOnly) {
  AMCLIB_BEMF_OBSRV_DQ_T_FLT o{{1, 2}, {3, 4}, {5, 6, 7, 8}, 9, 10, 11, 12, 13};
  AMCLIB_PMSMBemfObsrvDQInit_A32fff(&o, 21, 22, 23, 24, 25, 26);
  EXPECT_EQ(o.bemfEst.d, 1.0f);
  EXPECT_EQ(o.bemfEst.q, 2.0f);
  EXPECT_EQ(Bits(o.currentEst.d), 0u);
  EXPECT_EQ(Bits(o.currentEst.q), 0u);
  EXPECT_EQ(Bits(o.ctrl.integStateD), 0u);
  EXPECT_EQ(Bits(o.ctrl.integStateQ), 0u);
  EXPECT_EQ(o.ctrl.propGain, 21.0f);
  EXPECT_EQ(o.ctrl.integGain, 22.0f);
  EXPECT_EQ(o.iGain, 23.0f);
  EXPECT_EQ(o.uGain, 24.0f);
  EXPECT_EQ(o.wiGain, 25.0f);
  EXPECT_EQ(o.eGain, 26.0f);
  EXPECT_EQ(o.angleError, 13);
}

TEST(BemfObsrvDQAdapters, InitTakesTheSixParametersInOrderAndTheStepWritesSevenOutputs) {
  AMCLIB_BEMF_OBSRV_DQ_T_FLT o{};
  AMCLIB_PMSMBemfObsrvDQInit_w_A32fff(&o, 1, 0.5f, 0.5f, 0.25f, 2, 0.125f);
  o.currentEst = {0.5f, -1};
  o.ctrl.integStateD = 0.25f;
  o.ctrl.integStateQ = 0.5f;
  acc32_t angle = 0;
  float estD, estQ, integD, integQ, bemfD, bemfQ;
  AMCLIB_PMSMBemfObsrvDQ_w_A32fff(3, 1, 2, 4, 8, &o, &angle, &estD, &estQ, &integD, &integQ, &bemfD, &bemfQ);
  EXPECT_EQ(angle, 30709);
  EXPECT_EQ(estD, 13.375f);
  EXPECT_EQ(estQ, -3.875f);
  EXPECT_EQ(integD, 0.5f);
  EXPECT_EQ(integQ, 2.0f);
  EXPECT_EQ(bemfD, 1.0f);
  EXPECT_EQ(bemfQ, 5.0f);
}

}  // namespace
