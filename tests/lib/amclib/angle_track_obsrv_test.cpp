// Angle tracking observer: single steps with hand-computed results, the position wrap and the
// saturating conversions, NaN, the adapters, and convergence on a rotating sine-cosine pair in
// both directions through the wrap at pi.
#include "amclib/angle_track_obsrv.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>

#include "adapters/sfb_angletrack_a32ff.h"
#include "gflib/trig.h"
#include "rotating_angle.h"
#include "value_print.h"

namespace {

using value_print::ShowF32;
using value_print::ShowFlt;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

struct StepCase {
  const char* why;
  // speedEst, positionInteg, positionEst, sinEst, cosEst, errorGain, leadGain, thetaGain
  AMCLIB_ANGLE_TRACK_OBSRV_T_FLT start;
  GMCLIB_2COOR_SINCOS_T_FLT measured;
  acc32_t result;
  frac32_t positionInteg;
  frac32_t positionEst;
  float speedEst;  // NaN: any NaN
};

TEST(AngleTrackObsrv, SingleStepsGiveTheStatedResults) {
  const float cos0 = GFLIB_Cos_FLTa(0);  // 1.0000005
  const StepCase cases[] = {
      {"measured angle 0 on an estimate of 0: no error, nothing moves",
       {0, 0, 0, 0, cos0, 1, 0.5f, 0.25f}, {0, 1}, 0, 0, 0, 0.0f},
      {"e = 0.25 * 1 - 0.9 * 0; speed 0.25 * 2 + 0.5 = 1.0; kt = 16384 gives 2^30, kl = 8192 adds 2^29",
       {0.5f, 0, 0, 0, 1, 2, 0.25f, 0.5f}, {0.25f, 0.9f}, 24576, 0x40000000, 0x60000000, 1.0f},
      {"the lead term is not integrated: the integrator keeps its own value",
       {1.0f, 0x10000000, 0x70000000, 0, 1, 0, 0.5f, 0}, {0, 1}, 0x5000, 0x10000000, 0x50000000, 1.0f},
      {"crossing pi: 0x7FFF0000 plus 2^16 wraps to -2^31, the output jumps from 32767 to -32768",
       {1.0f, 0x7FFF0000, 0x7FFF0000, 0, -1, 0, 0, 0x1p-15f}, {0, -1}, -32768, INT32_MIN, INT32_MIN, 1.0f},
      {"speed 70000 saturates s at 2^31 - 1: 2 * (1 * s) wraps to -2, 2 * (32768 * s) to -65536",
       {70000.0f, 0, 0, 0, 1, 0, 1.0f, 0x1p-15f}, {0, 1}, -2, -2, -65538, 70000.0f},
      {"gains at or beyond 65536 saturate too: kt = 2^31 - 1 times s = 1",
       {0x1p-15f, 0, 0, 0, 1, 0, 0, 1e6f}, {0, 1}, -1, -2, -2, 0x1p-15f},
      {"speed and gains truncate toward zero: 0.9 / 32768 gives s = 0",
       {0.9f / 32768, 0x1234, 0x5678, 0, 1, 0, 1, 1}, {0, 1}, 0, 0x1234, 0x1234, 0.9f / 32768},
      {"negative speed moves backwards, floored: -1 / 32768 with kt = 1 gives -2 in Q1.31",
       {-0x1p-15f, 0, 0, 0, 1, 0, 0, 0x1p-15f}, {0, 1}, -1, -2, -2, -0x1p-15f},
      {"NaN measured sine: speed NaN converts to 0, the position holds",
       {0.5f, 0x12340000, 0x12340000, 0, 1, 1, 0.5f, 0.5f}, {kNaN, 1}, 0x1234, 0x12340000, 0x12340000, kNaN},
      {"NaN thetaGain converts to 0: the integrator holds, the lead still applies",
       {1.0f, 0x12340000, 0x12340000, 0, 1, 0, 0.25f, kNaN}, {0, 1}, 0x1234 + 0x2000, 0x12340000, 0x32340000, 1.0f},
      {"an infinite measured sine drives the speed to infinity, which saturates instead of NaN",
       {0, 0, 0, 0, 1, 1, 0, 0x1p-15f}, {kInf, 1}, -1, -2, -2, kInf},
  };
  for (const StepCase& c : cases) {
    AMCLIB_ANGLE_TRACK_OBSRV_T_FLT o = c.start;
    const acc32_t r = AMCLIB_AngleTrackObsrv_A32ff(&c.measured, &o);
    EXPECT_EQ(r, c.result) << c.why;
    EXPECT_EQ(o.positionInteg, c.positionInteg) << ShowF32(o.positionInteg) << "; " << c.why;
    EXPECT_EQ(o.positionEst, c.positionEst) << ShowF32(o.positionEst) << "; " << c.why;
    if (std::isnan(c.speedEst)) {
      EXPECT_TRUE(std::isnan(o.speedEst)) << c.why;
    } else {
      EXPECT_EQ(Bits(o.speedEst), Bits(c.speedEst)) << ShowFlt(o.speedEst) << "; " << c.why;
    }
    EXPECT_EQ(Bits(o.sinEst), Bits(GFLIB_Sin_FLTa(r))) << c.why;
    EXPECT_EQ(Bits(o.cosEst), Bits(GFLIB_Cos_FLTa(r))) << c.why;
    EXPECT_EQ(Bits(o.errorGain), Bits(c.start.errorGain)) << "the step leaves the gains alone; " << c.why;
    EXPECT_EQ(Bits(o.leadGain), Bits(c.start.leadGain)) << c.why;
    EXPECT_EQ(Bits(o.thetaGain), Bits(c.start.thetaGain)) << c.why;
  }
}

TEST(AngleTrackObsrv, ZeroErrorGainKeepsTheSpeedAndAdvancesByAConstantStep) {
  // speed 0.75, thetaGain 0.25: kt * s = 8192 * 24576, doubled = 0x18000000 per step.
  AMCLIB_ANGLE_TRACK_OBSRV_T_FLT o{0.75f, 0, 0, 0, 0, 0, 0, 0.25f};
  std::uint32_t expected = 0;
  for (int k = 1; k <= 40; ++k) {
    expected += 0x18000000u;
    const GMCLIB_2COOR_SINCOS_T_FLT measured{0.3f, -0.2f};
    const acc32_t r = AMCLIB_AngleTrackObsrv_A32ff(&measured, &o);
    ASSERT_EQ(Bits(o.speedEst), Bits(0.75f)) << k;
    ASSERT_EQ(o.positionInteg, static_cast<std::int32_t>(expected)) << k;
    ASSERT_EQ(r, static_cast<std::int32_t>(expected) >> 16) << k;
  }
}

TEST(AngleTrackObsrv, InitSetsPositionAndItsSineCosineFromTheLow16BitsAndKeepsTheGains) {
  struct Case {
    acc32_t initPosition;
    acc32_t n;
    std::uint32_t sinBits, cosBits;
  };
  const Case cases[] = {
      {0, 0, 0x00000000u, 0x3F800004u},
      {16384, 16384, 0x3F800004u, 0xB33BBBE1u},  // pi/2: sin 1.0000005
      {32768, -32768, 0x33BBBBE1u, 0xBF800004u},  // pi wraps to -pi
      {-32768, -32768, 0x33BBBBE1u, 0xBF800004u},
      {65536 + 8192, 8192, 0x3F350507u, 0x3F350506u},  // pi/4 plus a full turn
  };
  for (const Case& c : cases) {
    AMCLIB_ANGLE_TRACK_OBSRV_T_FLT o{3.0f, 7, 9, 5, 5, 0.25f, 0.5f, 0.75f};
    AMCLIB_AngleTrackObsrvInit_A32(c.initPosition, &o);
    EXPECT_EQ(o.positionInteg, c.n * 65536) << c.initPosition;
    EXPECT_EQ(o.positionEst, c.n * 65536) << c.initPosition;
    EXPECT_EQ(Bits(o.speedEst), 0u);
    EXPECT_EQ(Bits(o.sinEst), c.sinBits) << c.initPosition;
    EXPECT_EQ(Bits(o.cosEst), c.cosBits) << c.initPosition;
    EXPECT_EQ(o.errorGain, 0.25f);
    EXPECT_EQ(o.leadGain, 0.5f);
    EXPECT_EQ(o.thetaGain, 0.75f);
  }
}

TEST(AngleTrackObsrvAdapters, InitStoresTheGainsThenStartsAtP1AndStepWritesFourOutputs) {
  AMCLIB_ANGLE_TRACK_OBSRV_T_FLT o{};
  AMCLIB_AngleTrackObsrvInit_w_A32(16384, &o, 2.0f, 0.25f, 0.5f);
  EXPECT_EQ(o.errorGain, 2.0f);
  EXPECT_EQ(o.leadGain, 0.25f);
  EXPECT_EQ(o.thetaGain, 0.5f);
  EXPECT_EQ(o.positionInteg, 0x40000000);
  acc32_t angle = 0;
  float speed = 0, sinEst = 0, cosEst = 0;
  // With zero gains the step reproduces the initial angle.
  AMCLIB_ANGLE_TRACK_OBSRV_T_FLT still{};
  AMCLIB_AngleTrackObsrvInit_w_A32(16384, &still, 0, 0, 0);
  AMCLIB_AngleTrackObsrv_w_A32ff(0.0f, 1.0f, &still, &angle, &speed, &sinEst, &cosEst, 999);
  EXPECT_EQ(angle, 16384);
  EXPECT_EQ(speed, 0.0f);
  EXPECT_EQ(Bits(sinEst), Bits(GFLIB_Sin_FLTa(16384)));
  EXPECT_EQ(Bits(cosEst), Bits(GFLIB_Cos_FLTa(16384)));
  // Measured pair pointing at 0 against an estimate of pi/2: e = 0 * cos - 1 * sin = -1.0000005.
  AMCLIB_AngleTrackObsrv_w_A32ff(0.0f, 1.0f, &o, &angle, &speed, &sinEst, &cosEst, 0);
  EXPECT_EQ(Bits(speed), Bits(-2.0f * GFLIB_Sin_FLTa(16384)));
  EXPECT_EQ(angle, o.positionEst >> 16);
  EXPECT_EQ(Bits(sinEst), Bits(o.sinEst));
  EXPECT_EQ(Bits(cosEst), Bits(o.cosEst));
}

// Convergence on a rotating sine-cosine pair (single-precision sine and cosine of the true
// angle). The loop is tuned to an integral gain of 0.0025 and a proportional (lead) gain of
// 0.07 in radians per step; the error it nulls is the true angle against its previous estimate.
// It settles to within quantisation and the speed estimate to the true speed, for either
// direction, while the angle wraps several times.
TEST(AngleTrackObsrv, ConvergesToARotatingAngleInBothDirectionsThroughTheWrap) {
  constexpr float kThetaGain = 1.0f / 1024;  // kt = 32: speed 1.0 moves by pi / 1024 per step
  const float kErrorGain = static_cast<float>(0.0025 / (std::numbers::pi / 1024));
  constexpr float kLeadGain = 28.0f / 1024;  // lead / theta = 28 steps of the speed
  for (const double omega : {0.01, -0.01, 0.0437, -0.0437}) {
    AMCLIB_ANGLE_TRACK_OBSRV_T_FLT o{};
    AMCLIB_AngleTrackObsrvInit_w_A32(0, &o, kErrorGain, kLeadGain, kThetaGain);
    const auto settled = amclib_test::TrackRotatingAngle(-2.5, omega, [&o](double angle, acc32_t) {
      const GMCLIB_2COOR_SINCOS_T_FLT measured{static_cast<float>(std::sin(angle)), static_cast<float>(std::cos(angle))};
      const acc32_t estimate = AMCLIB_AngleTrackObsrv_A32ff(&measured, &o);
      return amclib_test::Estimate{estimate, static_cast<double>(o.speedEst) * kThetaGain * std::numbers::pi};
    });
    EXPECT_GE(settled.wraps, 2) << "omega " << omega;
    // Measured: once settled the error stays within 1 code (pi / 32768) and the speed within
    // 3.6e-7 rad per step.
    EXPECT_LE(settled.worstAngleCodes, 1) << "omega " << omega;
    EXPECT_LE(settled.worstSpeed, 4e-7) << "omega " << omega;
  }
}

}  // namespace
