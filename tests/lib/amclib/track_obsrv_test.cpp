// Position and speed tracking observer: single steps with hand-computed results, saturation,
// wrap-around and NaN, the adapters, and convergence on a rotating angle in both directions
// through the wrap at pi.
#include "amclib/track_obsrv.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>

#include "adapters/sfb_track_a32af.h"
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
  AMCLIB_TRACK_OBSRV_T_FLT start;  // positionEst, speedEst, integState, integGain, propGain, thetaGain
  acc32_t positionError;
  acc32_t result;
  frac32_t positionEst;
  float speedEst;
  float integState;
};

TEST(TrackObsrv, SingleStepsGiveTheStatedResults) {
  const StepCase cases[] = {
      {"zero error and zero state: nothing moves", {0, 0, 0, 1, 1, 0.5f}, 0, 0, 0, 0.0f, 0.0f},
      {"integGain 0: speed = e * propGain = 0.5 * 2 = 1.0; s = 32768, g = 0.25 * 2^31, increment 2^29",
       {0, 0, 0, 0, 2, 0.25f}, 16384, 8192, 0x20000000, 1.0f, 0.0f},
      {"the integrator adds e * integGain before the proportional part: integ 0.5 + 0.25, speed 0.75 + 0.25",
       {0, 0, 0.5f, 1, 1, 0.5f}, 8192, 16384, 0x40000000, 1.0f, 0.75f},
      {"position wrap: 2^31 - 1 plus a positive increment turns from pi to -pi",
       {INT32_MAX, 0, 0, 0, 1, 0.5f}, 1, -32768, INT32_MIN + 0x7FFF, 0x1p-15f, 0.0f},
      {"negative wrap: -2^31 plus a negative increment turns from -pi to pi",
       {INT32_MIN, 0, 0, 0, 1, 0.5f}, -2, 32767, INT32_MAX - 0xFFFF, -0x1p-14f, 0.0f},
      {"speedEst >= 65536 saturates s at 2^31 - 1; with g = 2^14 the increment is (2^31 - 1) >> 1",
       {0, 0, 0, 0, 65536 * 2, 0x1p-17f}, 16384, 16383, 0x3FFFFFFF, 65536.0f, 0.0f},
      {"thetaGain >= 1 saturates g at 2^31 - 1: speed 0.5 advances by ((16384 * (2^31 - 1)) >> 15",
       {0, 0, 0, 0, 1, 1.0f}, 16384, 16383, 0x3FFFFFFF, 0.5f, 0.0f},
      {"thetaGain < -1 saturates g at -2^31: speed 0.5 moves back by exactly 0.5 of pi",
       {0, 0, 0, 0, 1, -2.0f}, 16384, -16384, -0x40000000, 0.5f, 0.0f},
      {"speed and gain truncate toward zero: -1e-5 * 32768 = -0.33 gives s = 0, no movement",
       {12345 << 16, 0, 0, 0, -0.01f, 0.5f}, 32, 12345, 12345 << 16, -0.01f / 1024, 0.0f},
      {"the result floors: a position one LSB below zero reads -1", {0, 0, 0, 0, 1, -0x1p-31f}, 32768, -1, -1,
       1.0f, 0.0f},
  };
  for (const StepCase& c : cases) {
    AMCLIB_TRACK_OBSRV_T_FLT o = c.start;
    const acc32_t r = AMCLIB_TrackObsrv_A32af(c.positionError, &o);
    EXPECT_EQ(r, c.result) << c.why;
    EXPECT_EQ(o.positionEst, c.positionEst) << ShowF32(o.positionEst) << "; " << c.why;
    EXPECT_EQ(Bits(o.speedEst), Bits(c.speedEst)) << ShowFlt(o.speedEst) << "; " << c.why;
    EXPECT_EQ(Bits(o.integState), Bits(c.integState)) << ShowFlt(o.integState) << "; " << c.why;
    EXPECT_EQ(Bits(o.integGain), Bits(c.start.integGain)) << "the step leaves the gains alone; " << c.why;
    EXPECT_EQ(Bits(o.propGain), Bits(c.start.propGain)) << c.why;
    EXPECT_EQ(Bits(o.thetaGain), Bits(c.start.thetaGain)) << c.why;
  }
}

TEST(TrackObsrv, ConstantErrorWithoutIntegralAdvancesByTheSameStepEachTime) {
  // e = 0.125 of pi, propGain 3: speed 0.375 every step; thetaGain 0.5: each step moves by
  // 0.1875 of pi = 0x18000000 in Q1.31, wrapping around the turn.
  AMCLIB_TRACK_OBSRV_T_FLT o{};
  AMCLIB_TrackObsrvInit_A32af(0, 0.0f, 3.0f, 0.5f, &o);
  std::uint32_t expected = 0;
  for (int k = 1; k <= 40; ++k) {
    expected += 0x18000000u;
    const acc32_t r = AMCLIB_TrackObsrv_A32af(4096, &o);
    ASSERT_EQ(Bits(o.speedEst), Bits(0.375f)) << k;
    ASSERT_EQ(o.positionEst, static_cast<std::int32_t>(expected)) << k;
    ASSERT_EQ(r, static_cast<std::int32_t>(expected) >> 16) << k;
  }
}

TEST(TrackObsrv, InitKeepsTheLow16BitsOfThePositionAndClearsSpeedAndIntegrator) {
  struct Case {
    acc32_t initPosition;
    frac32_t positionEst;
  };
  const Case cases[] = {
      {0, 0},
      {16384, 0x40000000},
      {32768, INT32_MIN},  // pi becomes -pi
      {-32768, INT32_MIN},
      {32767, 0x7FFF0000},
      {65536 + 100, 100 << 16},  // one full turn more
      {INT32_MIN + 5, 5 << 16},
  };
  for (const Case& c : cases) {
    AMCLIB_TRACK_OBSRV_T_FLT o{7, 1.5f, -2.5f, 0, 0, 0};
    AMCLIB_TrackObsrvInit_A32af(c.initPosition, 0.25f, 0.5f, 0.75f, &o);
    EXPECT_EQ(o.positionEst, c.positionEst) << c.initPosition;
    EXPECT_EQ(Bits(o.speedEst), 0u);
    EXPECT_EQ(Bits(o.integState), 0u);
    EXPECT_EQ(o.integGain, 0.25f);
    EXPECT_EQ(o.propGain, 0.5f);
    EXPECT_EQ(o.thetaGain, 0.75f);
  }
}

// A NaN reaching the float-to-fixed conversions converts to 0, the library's one rule for
// NaN: the position holds where it is.
TEST(TrackObsrv, NaNSpeedOrGainHoldsThePosition) {
  struct Case {
    const char* why;
    AMCLIB_TRACK_OBSRV_T_FLT start;
    bool speedIsNaN;
  };
  const Case cases[] = {
      {"NaN integral gain makes the speed NaN", {0x12340000, 0, 0, kNaN, 1, 0.5f}, true},
      {"NaN integrator state", {0x12340000, 0, kNaN, 0, 1, 0.5f}, true},
      {"infinite gains on a zero error: 0 * inf is NaN", {0x12340000, 0, 0, kInf, kInf, 0.5f}, true},
      {"NaN thetaGain: the speed is finite, the gain converts to 0", {0x12340000, 0, 0, 0, 1, kNaN}, false},
  };
  for (const Case& c : cases) {
    AMCLIB_TRACK_OBSRV_T_FLT o = c.start;
    const acc32_t positionError = c.start.integGain == kInf ? 0 : 1000;
    EXPECT_EQ(AMCLIB_TrackObsrv_A32af(positionError, &o), 0x1234) << c.why;
    EXPECT_EQ(o.positionEst, 0x12340000) << c.why;
    EXPECT_EQ(std::isnan(o.speedEst), c.speedIsNaN) << c.why;
  }
}

TEST(TrackObsrvAdapters, InitTakesParametersInOrderAndStepWritesPositionSpeedAndIntegrator) {
  AMCLIB_TRACK_OBSRV_T_FLT o{};
  AMCLIB_TrackObsrvInit_w_A32af(&o, 8192, 0.5f, 2.0f, 0.25f);
  EXPECT_EQ(o.positionEst, 0x20000000);
  EXPECT_EQ(o.integGain, 0.5f);
  EXPECT_EQ(o.propGain, 2.0f);
  EXPECT_EQ(o.thetaGain, 0.25f);
  acc32_t position = 0;
  float speed = 0, integ = 0;
  AMCLIB_TrackObsrv_w_A32af(16384, &o, &position, &speed, &integ, 12345);
  // integ = 0.5 * 0.5 = 0.25, speed = 0.25 + 0.5 * 2 = 1.25; increment 1.25 * 0.25 = 0.3125 of pi.
  EXPECT_EQ(integ, 0.25f);
  EXPECT_EQ(speed, 1.25f);
  EXPECT_EQ(position, 8192 + 10240);
}

// Convergence on a rotating angle: the observer is fed, each step, the error between the true
// angle and its previous estimate, the way the d-q back-EMF observer measures it in the frame
// of the last estimate. With a second-order loop of bandwidth about 0.05 rad per step, the
// error settles to quantisation noise and the speed estimate to the true speed, for either
// direction of rotation, while the angle wraps from pi to -pi (or back) several times.
TEST(TrackObsrv, ConvergesToARotatingAngleInBothDirectionsThroughTheWrap) {
  constexpr float kThetaGain = 1.0f / 64;  // speed 1.0 moves by pi / 64 per step
  // Loop gains in units of pi per step: proportional 0.07, integral 0.0025.
  constexpr float kPropGain = 0.07f / kThetaGain, kIntegGain = 0.0025f / kThetaGain;
  for (const double omega : {0.01, -0.01, 0.0437, -0.0437}) {  // rad per step
    AMCLIB_TRACK_OBSRV_T_FLT o{};
    AMCLIB_TrackObsrvInit_A32af(0, kIntegGain, kPropGain, kThetaGain, &o);
    const auto settled = amclib_test::TrackRotatingAngle(2.0, omega, [&o](double, acc32_t error) {
      const acc32_t estimate = AMCLIB_TrackObsrv_A32af(error, &o);
      return amclib_test::Estimate{estimate, static_cast<double>(o.speedEst) * kThetaGain * std::numbers::pi};
    });
    EXPECT_GE(settled.wraps, 2) << "omega " << omega;
    // Measured: once settled the fed error stays within 1 code (pi / 32768) and the speed
    // within 7.8e-6 rad per step (the truncation of the speed to A32 and the loop's dither).
    EXPECT_LE(settled.worstAngleCodes, 1) << "omega " << omega;
    EXPECT_LE(settled.worstSpeed, 8e-6) << "omega " << omega;
  }
}

}  // namespace
