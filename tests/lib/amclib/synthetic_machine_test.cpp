// The observers on a synthetic permanent-magnet machine (synthetic_machine.h): rotor angle and
// speed known, currents and voltages satisfying the observers' own current model. Each runs a
// few thousand steps in both directions of rotation while the rotor angle wraps through +-pi
// dozens of times; after settling, the estimated angle and speed stay within the measured
// bounds asserted below. This is what shows that the observers are right as a whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "amclib/angle_track_obsrv.h"
#include "amclib/bemf_obsrv_ab.h"
#include "amclib/bemf_obsrv_dq.h"
#include "adapters/sfb_angletrack_a32ff.h"
#include "amclib/track_obsrv.h"
#include "rotating_angle.h"
#include "synthetic_machine.h"

namespace {

using amclib_test::AngleDifference;
using amclib_test::Frame;
using amclib_test::MachineModel;
using amclib_test::Pair;

constexpr int kSteps = 4000;
constexpr int kSettle = 1500;
constexpr double kPi = std::numbers::pi;

// PI gains of the back-EMF observers (per unit), for a current loop that settles in a few
// steps: eGain * propGain ~ 0.9, eGain * integGain ~ 0.25.
constexpr double kPropGain = 1.9, kIntegGain = 0.5;

// Worst errors after settling.
struct Worst {
  double angle = 0.0;  // rad
  double speed = 0.0;  // per unit
  void Add(int step, double angleError, double speedError) {
    if (step < kSettle) return;
    angle = std::max(angle, std::fabs(angleError));
    speed = std::max(speed, std::fabs(speedError));
  }
};

// Angle tracking observer gains for a loop bandwidth of about 0.05 rad per step, with the
// speed in units such that thetaGain * speed * pi is the angle per step.
constexpr float kAtoThetaGain = 1.0f / 1024;
const float kAtoErrorGain = static_cast<float>(0.0025 / (kPi / 1024));
constexpr float kAtoLeadGain = 28.0f / 1024;

double AtoSpeedPerUnit(const AMCLIB_ANGLE_TRACK_OBSRV_T_FLT& o, const MachineModel& m) {
  return static_cast<double>(o.speedEst) * kAtoThetaGain * kPi / m.radiansPerStep;
}

frac16_t ToF16(double v) { return static_cast<frac16_t>(std::clamp(std::lround(v * 32768.0), -32768L, 32767L)); }
acc32_t ToA32(double v) { return static_cast<acc32_t>(std::lround(v * 32768.0)); }

// ----------------------------------------------------------------------------------------------
// Alpha-beta observers: the sine-cosine estimate, and the speed from an angle tracking
// observer that follows it
// ----------------------------------------------------------------------------------------------

struct AlphaBetaRun {
  Worst estimate;  // the observer's angle against the rotor's; the length of its pair against 1
  Worst tracked;   // the angle tracking observer's angle and speed
};

// The machine in the stationary frame at per-unit speed w, each step's current and voltage
// handed to `observe`, which runs the observer and returns its sine-cosine pair as floats; an
// angle tracking observer follows that pair.
template <typename Observe>
AlphaBetaRun RunAlphaBeta(const MachineModel& m, double w, Observe observe) {
  AMCLIB_ANGLE_TRACK_OBSRV_T_FLT ato{};
  AMCLIB_AngleTrackObsrvInit_w_A32(0, &ato, kAtoErrorGain, kAtoLeadGain, kAtoThetaGain);
  AlphaBetaRun run;
  for (int k = 0; k < kSteps; ++k) {
    const double theta = amclib_test::RotorAngle(m, 1.0, w, k);
    const double next = amclib_test::RotorAngle(m, 1.0, w, k + 1);
    const Pair i = amclib_test::StatorCurrent(theta, k);
    const Pair u = m.VoltageFor(Frame::Stationary, i, amclib_test::StatorCurrent(next, k + 1), w, m.EmfTerm(theta, w));
    const GMCLIB_2COOR_SINCOS_T_FLT sinCos = observe(i, u);
    run.estimate.Add(k, AngleDifference(std::atan2(sinCos.sin, sinCos.cos), theta),
                     std::hypot(sinCos.sin, sinCos.cos) - 1.0);
    const acc32_t tracked = AMCLIB_AngleTrackObsrv_A32ff(&sinCos, &ato);
    run.tracked.Add(k, AngleDifference(tracked * kPi / 32768, theta), AtoSpeedPerUnit(ato, m) - w);
  }
  return run;
}

// The estimate lags the rotor by a constant angle that grows with the speed: the PI
// controllers follow a back-EMF that turns by w * 0.2 rad every step. Measured lags: 0.01465
// rad at |w| = 0.3 (0.06 rad per step), 0.00498 rad at |w| = 0.12; the pair's length stays
// within 3e-7 of 1. The angle tracking observer, whose estimate comes out of the previous
// step's pair, follows within 0.0454 / 0.0191 rad (about three quarters of a step) and
// measures the speed to 2.4e-6 per unit.
struct AlphaBetaBounds {
  double w;
  double angle, tracked, speed;
};
constexpr AlphaBetaBounds kAlphaBetaBounds[] = {{0.3, 0.0147, 0.0455, 2.4e-6},
                                                {-0.3, 0.0147, 0.0455, 2.4e-6},
                                                {0.12, 0.0050, 0.0191, 2.4e-6},
                                                {-0.12, 0.0050, 0.0191, 2.4e-6}};

TEST(ObserversOnASyntheticMachine, AlphaBetaFloatObserverFollowsTheRotorAngle) {
  for (const AlphaBetaBounds& b : kAlphaBetaBounds) {
    MachineModel m;
    AMCLIB_BEMF_OBSRV_AB_T_FLT o{};
    AMCLIB_PMSMBemfObsrvABInit_FLT(&o, kPropGain, kIntegGain, static_cast<float>(m.iGain), static_cast<float>(m.uGain),
                                   static_cast<float>(m.wiGain), static_cast<float>(m.eGain));
    // The machine runs on the coefficients and the speed exactly as the observer holds them.
    m.iGain = o.iGain, m.uGain = o.uGain, m.wiGain = o.wiGain, m.eGain = o.eGain;
    const auto speed = static_cast<float>(b.w);
    const AlphaBetaRun run = RunAlphaBeta(m, speed, [&](Pair i, Pair u) {
      const GMCLIB_2COOR_ALBE_T_FLT current{static_cast<float>(i.first), static_cast<float>(i.second)};
      const GMCLIB_2COOR_ALBE_T_FLT voltage{static_cast<float>(u.first), static_cast<float>(u.second)};
      AMCLIB_PMSMBemfObsrvAB_FLT(&current, &voltage, speed, &o);
      return o.sinCosEst;
    });
    EXPECT_LE(run.estimate.angle, b.angle) << "w " << b.w;
    EXPECT_LE(run.estimate.speed, 3e-7) << "w " << b.w;
    EXPECT_LE(run.tracked.angle, b.tracked) << "w " << b.w;
    EXPECT_LE(run.tracked.speed, b.speed) << "w " << b.w;
  }
}

// The same machine through the 16-bit observer: currents and voltages rounded to F16, the
// coefficients to A32. Measured: the lag as in single precision within 0.001 rad, the pair's
// length within 2e-4 of 1 (its LSB is 3e-5), the tracked speed within 2.4e-5 per unit.
TEST(ObserversOnASyntheticMachine, AlphaBetaFixedPointObserverFollowsTheRotorAngle) {
  for (const AlphaBetaBounds& b : kAlphaBetaBounds) {
    MachineModel m;
    AMCLIB_BEMF_OBSRV_AB_T_A32 o{};
    AMCLIB_PMSMBemfObsrvABInit_F16(&o, ToA32(kPropGain), ToA32(kIntegGain), ToA32(m.iGain), ToA32(m.uGain),
                                   ToA32(m.wiGain), ToA32(m.eGain));
    m.iGain = o.iGain / 32768.0, m.uGain = o.uGain / 32768.0, m.wiGain = o.wiGain / 32768.0, m.eGain = o.eGain / 32768.0;
    const frac16_t speed = ToF16(b.w);
    const AlphaBetaRun run = RunAlphaBeta(m, speed / 32768.0, [&](Pair i, Pair u) {
      const GMCLIB_2COOR_ALBE_T_F16 current{ToF16(i.first), ToF16(i.second)};
      const GMCLIB_2COOR_ALBE_T_F16 voltage{ToF16(u.first), ToF16(u.second)};
      AMCLIB_PMSMBemfObsrvAB_F16(&current, &voltage, speed, &o);
      return GMCLIB_2COOR_SINCOS_T_FLT{o.sinCosEst.sin / 32768.0f, o.sinCosEst.cos / 32768.0f};
    });
    EXPECT_LE(run.estimate.angle, b.angle + 0.001) << "w " << b.w;
    EXPECT_LE(run.estimate.speed, 2e-4) << "w " << b.w;
    EXPECT_LE(run.tracked.angle, b.tracked + 0.001) << "w " << b.w;
    EXPECT_LE(run.tracked.speed, 10 * b.speed) << "w " << b.w;
  }
}

// ----------------------------------------------------------------------------------------------
// d-q observer: in a frame the rotor leads by a fixed angle, and closed-loop with the tracking
// observer supplying the frame and the speed
// ----------------------------------------------------------------------------------------------

TEST(ObserversOnASyntheticMachine, DqObserverMeasuresTheAngleByWhichTheRotorLeadsItsFrame) {
  for (const double w : {0.3, -0.3}) {
    for (const double delta : {0.0, 0.5, -1.0, 2.5, -2.9, 3.1, -3.1}) {
      MachineModel m;
      AMCLIB_BEMF_OBSRV_DQ_T_FLT o{};
      AMCLIB_PMSMBemfObsrvDQInit_A32fff(&o, kPropGain, kIntegGain, static_cast<float>(m.iGain), static_cast<float>(m.uGain),
                                        static_cast<float>(m.wiGain), static_cast<float>(m.eGain));
      m.iGain = o.iGain, m.uGain = o.uGain, m.wiGain = o.wiGain, m.eGain = o.eGain;
      const auto speed = static_cast<float>(w);
      const Pair emf = m.EmfTerm(delta, speed);
      Worst worst;
      for (int k = 0; k < kSteps; ++k) {
        const Pair i = amclib_test::StatorCurrent(delta, k);
        const Pair u = m.VoltageFor(Frame::Rotating, i, amclib_test::StatorCurrent(delta, k + 1), speed, emf);
        const GMCLIB_2COOR_DQ_T_FLT current{static_cast<float>(i.first), static_cast<float>(i.second)};
        const GMCLIB_2COOR_DQ_T_FLT voltage{static_cast<float>(u.first), static_cast<float>(u.second)};
        const acc32_t angleError = AMCLIB_PMSMBemfObsrvDQ_A32fff(&current, &voltage, speed, &o);
        worst.Add(k, AngleDifference(angleError * kPi / 32768, delta), 0.0);
      }
      // Measured: within 9.1e-5 rad, under one code (pi / 32768 = 9.6e-5 rad): the current
      // model is exact here, so only the truncation to a code and the rounding remain.
      EXPECT_LE(worst.angle, kPi / 32768) << "w " << w << ", delta " << delta;
    }
  }
}

TEST(ObserversOnASyntheticMachine, DqObserverWithTrackingObserverLocksOntoTheRotor) {
  constexpr float kThetaGain = 1.0f / 64;  // speed 1.0 moves the frame by pi / 64 per step
  constexpr float kTrackProp = 0.07f / kThetaGain, kTrackInteg = 0.0025f / kThetaGain;
  for (const double w : {0.3, -0.3, 0.12, -0.12}) {
    MachineModel m;
    AMCLIB_BEMF_OBSRV_DQ_T_FLT o{};
    AMCLIB_PMSMBemfObsrvDQInit_A32fff(&o, kPropGain, kIntegGain, static_cast<float>(m.iGain), static_cast<float>(m.uGain),
                                      static_cast<float>(m.wiGain), static_cast<float>(m.eGain));
    m.iGain = o.iGain, m.uGain = o.uGain, m.wiGain = o.wiGain, m.eGain = o.eGain;
    // Start-up as a drive does it: the direction of rotation and a rough speed are known (80 %
    // of the true one), the angle is 0.4 rad off, and for the first 50 steps the frame turns
    // open-loop at that speed while the back-EMF observer settles; then the loop closes.
    const double startSpeed = 0.8 * w;
    AMCLIB_TRACK_OBSRV_T_FLT track{};
    AMCLIB_TrackObsrvInit_A32af(amclib_test::AngleCode(1.0 - 0.4), kTrackInteg, kTrackProp, kThetaGain, &track);
    track.integState = static_cast<float>(startSpeed * m.radiansPerStep / (kThetaGain * kPi));
    acc32_t frame = track.positionEst >> 16;        // estimated rotor angle, the frame of the d-q observer
    auto frameSpeed = static_cast<float>(startSpeed);  // its speed, per unit, as the d-q observer is told
    Worst worst;
    int wraps = 0;
    for (int k = 0; k < kSteps; ++k) {
      const double theta = amclib_test::RotorAngle(m, 1.0, w, k);
      const double delta = AngleDifference(theta, frame * kPi / 32768);
      // Currents regulated in the estimated frame; the voltage from the model, with the
      // coupling of the speed the observer is told and the back-EMF of the true rotor.
      const Pair i = amclib_test::StatorCurrent(0.0, k);
      const Pair u = m.VoltageFor(Frame::Rotating, i, amclib_test::StatorCurrent(0.0, k + 1), frameSpeed,
                                  m.EmfTerm(delta, w));
      const GMCLIB_2COOR_DQ_T_FLT current{static_cast<float>(i.first), static_cast<float>(i.second)};
      const GMCLIB_2COOR_DQ_T_FLT voltage{static_cast<float>(u.first), static_cast<float>(u.second)};
      const acc32_t angleError = AMCLIB_PMSMBemfObsrvDQ_A32fff(&current, &voltage, frameSpeed, &o);
      const acc32_t next = AMCLIB_TrackObsrv_A32af(k < 50 ? 0 : angleError, &track);
      wraps += std::abs(next - frame) > 32768;  // the frame turned from pi to -pi or back
      frame = next;
      frameSpeed = static_cast<float>(track.speedEst * kThetaGain * kPi / m.radiansPerStep);
      worst.Add(k, delta, frameSpeed - w);
    }
    // Measured: the frame follows the rotor within 1.004e-4 rad (about one code of the A32
    // position that sets the frame) and the speed within 4.2e-5 per unit.
    EXPECT_GE(wraps, 10) << "w " << w;
    EXPECT_LE(worst.angle, 1.005e-4) << "w " << w;
    EXPECT_LE(worst.speed, 4.2e-5) << "w " << w;
  }
}

}  // namespace
