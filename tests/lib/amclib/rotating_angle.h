#pragma once
// A rotor angle turning at constant speed, in double precision, and the angle codes the
// observers speak (A32 angles, 32768 = pi, wrapped to one turn), for the convergence tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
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

}  // namespace amclib_test
