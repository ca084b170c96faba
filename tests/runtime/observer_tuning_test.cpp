// The tuning rules of the two tracking observers, checked against the real modules: gains
// computed from a wanted natural frequency ωn and damping ζ at a sample time Ts must make the
// sampled, fixed-point loop respond like the continuous second-order loop they come from.
//
// Both loops, linearised for a small angle error e (sin e ≈ e), are type-2 loops with the
// characteristic polynomial s² + 2ζωn s + ωn²:
//   angle tracking observer: K = pi·thetaGain·errorGain/Ts², lead time τ = Ts·leadGain/thetaGain,
//     s² + Kτ s + K, so errorGain = ωn²·Ts²/(pi·thetaGain), leadGain = 2ζ·thetaGain/(ωn·Ts);
//   tracking observer: a PI on the position error in units of pi rad, the position advancing
//     thetaGain·speedEst (units of pi rad) per step, so integGain = ωn²·Ts²/thetaGain,
//     propGain = 2ζ·ωn·Ts/thetaGain.
// The speed estimate of either, in rad/s, is pi·thetaGain·speedEst/Ts.
#include "runtime/engineering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace sfb::runtime {
namespace {

constexpr double kPi = std::numbers::pi;
// One A32 angle unit in radians (pi = 32768).
constexpr double kRadiansPerCode = kPi / 32768.0;

enum class Observer { Tracking, AngleTracking };

struct Tuning {
  double wn;         // natural frequency, rad/s
  double zeta;       // damping
  double ts;         // sample time, s
  double thetaGain;  // position increment per step, in units of pi rad, at speedEst = 1
};

std::string text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// The gains of the tuning rules, by parameter name.
std::vector<GivenParameter> gains(Observer observer, const Tuning& t) {
  const double wnTs = t.wn * t.ts;
  if (observer == Observer::AngleTracking) {
    return {{"initAngle", "0"},
            {"errorGain", text(wnTs * wnTs / (kPi * t.thetaGain))},
            {"leadGain", text(2 * t.zeta * t.thetaGain / wnTs)},
            {"thetaGain", text(t.thetaGain)},
            {"unused", "0"}};
  }
  return {{"initPosition", "0"},
          {"integGain", text(wnTs * wnTs / t.thetaGain)},
          {"propGain", text(2 * t.zeta * wnTs / t.thetaGain)},
          {"thetaGain", text(t.thetaGain)},
          {"unused", "0"}};
}

// Either observer in a loop that follows a true angle: the angle tracking observer takes its
// sine and cosine; the tracking observer takes the position error between the true angle and
// its own last output, as an A32 angle, which closes its loop here.
class TrackingLoop {
 public:
  TrackingLoop(Observer observer, const Tuning& tuning)
      : observer_(observer),
        tuning_(tuning),
        block_(EngineeringBlock::open(observer == Observer::AngleTracking ? "sfb_angletrack_a32ff" : "sfb_track_a32af",
                                      gains(observer, tuning), {false, false, SFB_MODULE_DIR})) {}

  // One step on the true angle (rad); returns the speed estimate in rad/s.
  double step(double angle) {
    double outputs[4] = {};
    if (observer_ == Observer::AngleTracking) {
      const double inputs[2] = {std::sin(angle), std::cos(angle)};
      error_ = wrap(angle - estimate_ * kRadiansPerCode);
      block_->step(inputs, outputs);
    } else {
      const auto truth = static_cast<std::int64_t>(std::llround(angle / kRadiansPerCode));
      // The error as the A32 angle of the difference, wrapped to one turn.
      const double code = static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>((truth - estimate_) & 0xFFFF)));
      error_ = code * kRadiansPerCode;
      block_->step(&code, outputs);
    }
    estimate_ = static_cast<std::int64_t>(outputs[0]);
    return kPi * tuning_.thetaGain * outputs[1] / tuning_.ts;
  }

  // The angle error the last step worked on (rad): the true angle less the estimate of the
  // step before, the error the loop drives to its steady state.
  double error() const { return error_; }

 private:
  static double wrap(double a) { return std::remainder(a, 2 * kPi); }

  Observer observer_;
  Tuning tuning_;
  std::unique_ptr<EngineeringBlock> block_;
  std::int64_t estimate_ = 0;  // the last estimated angle, A32
  double error_ = 0;
};

// The speed estimate's response to a unit speed step of the continuous loop, sampled every
// dt: (b1·s + ωn²)/(s² + 2ζωn s + ωn²), b1 = 2ζωn for the tracking observer (its speed is the
// derivative of the estimated position, which follows through the loop's zero) and 0 for the
// angle tracking observer (its speed is the integrator ahead of the lead term). Integrated
// with fourth-order Runge-Kutta on a step a hundred times finer than dt.
std::vector<double> continuousSpeedStep(Observer observer, double wn, double zeta, double dt, std::size_t samples) {
  const double b1 = observer == Observer::Tracking ? 2 * zeta * wn : 0.0;
  const int substeps = 100;
  const double h = dt / substeps;
  const auto derivative = [&](double x1, double x2, double& d1, double& d2) {
    d1 = x2;
    d2 = 1.0 - wn * wn * x1 - 2 * zeta * wn * x2;
  };
  std::vector<double> y;
  double x1 = 0, x2 = 0;
  for (std::size_t k = 0; k < samples; ++k) {
    for (int i = 0; i < substeps; ++i) {
      double a1, a2, b1d, b2d, c1, c2, d1, d2;
      derivative(x1, x2, a1, a2);
      derivative(x1 + h / 2 * a1, x2 + h / 2 * a2, b1d, b2d);
      derivative(x1 + h / 2 * b1d, x2 + h / 2 * b2d, c1, c2);
      derivative(x1 + h * c1, x2 + h * c2, d1, d2);
      x1 += h / 6 * (a1 + 2 * b1d + 2 * c1 + d1);
      x2 += h / 6 * (a2 + 2 * b2d + 2 * c2 + d2);
    }
    y.push_back(wn * wn * x1 + b1 * x2);
  }
  return y;
}

// What a step response shows of its loop: its overshoot (fraction of the step) and the time
// it first reaches half the step.
struct StepFigures {
  double overshoot;
  double halfTime;
};

StepFigures figuresOf(const std::vector<double>& y, double dt) {
  StepFigures f{*std::max_element(y.begin(), y.end()) - 1.0, 0.0};
  for (std::size_t k = 1; k < y.size(); ++k) {
    if (y[k] >= 0.5) {
      f.halfTime = dt * (static_cast<double>(k - 1) + (0.5 - y[k - 1]) / (y[k] - y[k - 1]));
      break;
    }
  }
  return f;
}

struct Case {
  const char* name;
  Observer observer;
  double zeta;
  // The overshoot of the continuous loop's speed step response, in closed form: without a
  // zero e^(-pi·ζ/√(1-ζ²)), none at ζ = 1; with the tracking observer's zero
  // -e^(-ζφ/√(1-ζ²))·(cos φ - ζ/√(1-ζ²)·sin φ), φ = atan2(2ζ√(1-ζ²), 2ζ²-1), and e^-2 at ζ = 1.
  double knownOvershoot;
};

const Case kCases[] = {
    {"angle tracking, zeta 0.7", Observer::AngleTracking, 0.7, 0.045988},
    {"angle tracking, zeta 1", Observer::AngleTracking, 1.0, 0.0},
    {"tracking, zeta 0.7", Observer::Tracking, 0.7, 0.210285},
    {"tracking, zeta 1", Observer::Tracking, 1.0, 0.135335},
};

// 50 Hz of bandwidth at 10 kHz; thetaGain 1/32 (exact in A32 and Q1.31) makes speedEst = 1 a
// speed of pi/32 rad per step, 982 rad/s.
Tuning tuning(double zeta) { return {2 * kPi * 50, zeta, 1e-4, 1.0 / 32}; }

// A speed step: the true angle turns at a constant speed from step 0 on, the observer starting
// at rest. Tolerances: the sampled loop differs from the continuous one by terms of the order
// of ωn·Ts = 0.031; near ζ = 0.7 an overshoot within 0.01 of the continuous figure is a
// damping within about ±0.025 of the wanted one, the same order. Each step compares the new
// sample with the estimate of the step before, so the sampled response may trail the
// continuous one by up to a step: the half-step time is held to one Ts (under 10 % of it).
// A gain off by a factor of 2 or pi moves ωn or ζ by √2 or more, which moves the overshoot by
// 0.04 or more or the half-step time by 20 % or more.
TEST(ObserverTuning, SpeedStepResponseMatchesTheContinuousLoop) {
  const double speed = 50;  // rad/s: the largest angle error, about 0.46·speed/ωn, is 0.07 rad
  const std::size_t steps = 600;
  for (const Case& c : kCases) {
    const Tuning t = tuning(c.zeta);
    TrackingLoop loop(c.observer, t);
    std::vector<double> response;
    for (std::size_t k = 0; k < steps; ++k) response.push_back(loop.step(speed * t.ts * static_cast<double>(k)) / speed);
    const StepFigures simulated = figuresOf(response, t.ts);
    const StepFigures continuous = figuresOf(continuousSpeedStep(c.observer, t.wn, t.zeta, t.ts, steps), t.ts);
    // The reference loop itself first: its overshoot is the closed-form figure.
    EXPECT_NEAR(continuous.overshoot, c.knownOvershoot, 1e-4) << c.name;
    EXPECT_NEAR(simulated.overshoot, continuous.overshoot, 0.01) << c.name;
    EXPECT_NEAR(simulated.halfTime, continuous.halfTime, t.ts) << c.name;
  }
}

// A constant acceleration α: a type-2 loop follows it with a steady angle lag α/ωn² (the speed
// integrator must grow by α·Ts per step, which takes that error through its gain). The lag is
// exact in the sampled loop too; what remains is the sine's curvature in the angle tracking
// observer (asin 0.05 exceeds 0.05 by 0.04 %) and the A32 angle's quantisation (9.6e-5 rad,
// averaged over 500 steps), well inside 0.5 %.
TEST(ObserverTuning, AccelerationLagIsAccelerationOverNaturalFrequencySquared) {
  for (const Case& c : kCases) {
    const Tuning t = tuning(c.zeta);
    const double lag = 0.05;  // rad
    const double accel = lag * t.wn * t.wn;
    TrackingLoop loop(c.observer, t);
    const int steps = 2000;  // 0.2 s, about ten times the loop's settling time; the speed ends at 987 rad/s
    const int averaged = 500;
    double sum = 0;
    for (int k = 0; k < steps; ++k) {
      const double time = t.ts * k;
      loop.step(0.5 * accel * time * time);
      if (k >= steps - averaged) sum += loop.error();
    }
    EXPECT_NEAR(sum / averaged, lag, 0.005 * lag) << c.name;
  }
}

}  // namespace
}  // namespace sfb::runtime
