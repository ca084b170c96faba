#pragma once
// A rotor angle turning at constant speed, in double precision, and the angle codes the
// observers speak (A32 angles, 32768 = pi, wrapped to one turn), for the convergence tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

namespace amclib_test {

// The angle after each step, wrapped to [-pi, pi).
struct RotatingAngle {
  double angle;  // rad
  double omega;  // rad per step

  double Step() {
    angle = std::remainder(angle + omega, 2.0 * std::numbers::pi);
    return angle;
  }
};

// An angle in radians as the nearest 16-bit angle code (32768 = pi), wrapped to one turn.
inline std::int32_t AngleCode(double radians) {
  const auto code = static_cast<std::int64_t>(std::llround(radians * 32768.0 / std::numbers::pi));
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(code));
}

// a - b for angle codes, wrapped to one turn: the shorter way round.
inline std::int32_t AngleCodeDifference(std::int32_t a, std::int32_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b));
}

// The worst angle error (in codes) and speed error seen after a settling time.
struct ErrorAfterSettling {
  int settleSteps;
  std::int32_t worstAngleCodes = 0;
  double worstSpeed = 0.0;

  explicit ErrorAfterSettling(int settle) : settleSteps(settle) {}
  void Add(int step, std::int32_t angleCodes, double speedError) {
    if (step < settleSteps) return;
    worstAngleCodes = std::max(worstAngleCodes, angleCodes < 0 ? -angleCodes : angleCodes);
    worstSpeed = std::max(worstSpeed, std::fabs(speedError));
  }
};

struct TrackingResult {
  std::int32_t worstAngleCodes;  // after settling
  double worstSpeed;             // rad per step, after settling
  int wraps;                     // turns of the estimate from pi to -pi or back
};

// 4000 steps of an angle turning at omega rad per step from `start`. Each step
// observe(angle, error) gets the true angle and the error of the previous estimate against it
// (in codes: what the observer's loop nulls), runs the observer and returns its new estimate
// (an angle code) and its speed estimate in rad per step. Errors count after 1000 steps.
struct Estimate {
  std::int32_t angle;
  double speed;
};
template <typename Observe>
TrackingResult TrackRotatingAngle(double start, double omega, Observe observe) {
  RotatingAngle truth{start, omega};
  ErrorAfterSettling settled(1000);
  std::int32_t estimate = 0;
  int wraps = 0;
  for (int k = 0; k < 4000; ++k) {
    const double angle = truth.Step();
    const std::int32_t error = AngleCodeDifference(AngleCode(angle), estimate);
    const Estimate next = observe(angle, error);
    wraps += std::abs(next.angle - estimate) > 32768;
    estimate = next.angle;
    settled.Add(k, error, next.speed - omega);
  }
  return {settled.worstAngleCodes, settled.worstSpeed, wraps};
}

}  // namespace amclib_test
