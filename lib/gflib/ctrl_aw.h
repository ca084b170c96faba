#pragma once
// The anti-windup scheme every controller of the family shares (PI, PID, beta IP, beta IPD):
//
//   - trapezoidal integration of the integrator input: I(k) = I(k-1) + Ki * (in(k) + in(k-1)) / 2;
//   - the integral is clamped to [lowerLimit, upperLimit] before it is stored;
//   - the sum of the integral and the other paths is clamped to the same limits, and
//     limitFlag = 1 reports that it was (reaching a limit exactly counts);
//   - a non-zero stopIntegFlag freezes the integrator input for the step: the input of that
//     step is integrated as 0 and remembered as 0, so only the previous input is integrated
//     once more; the other paths still act on the real error;
//   - the limit tests run in a fixed order, upper first, so limits given the wrong way round
//     (lowerLimit > upperLimit) select whichever limit the order reaches; nothing is reported.
//
// The controllers differ only in what they feed this core: the integrator input and the sum of
// their other paths (proportional, weighted proportional, derivative). Every function here is
// generic over the controller record, which names its fields alike in every controller.
#include <cstdint>

#include "mlib/primitives.h"
#include "mlib/types.h"

namespace gflib_detail {

// The integrator input of a step: the error, or 0 while integration is frozen.
template <typename T>
constexpr T IntegratorInput(T error, std::int16_t stopIntegFlag) noexcept {
  return stopIntegFlag != 0 ? T{0} : error;
}

// Init of every controller: the integral starts at initValue, the previous integrator input at
// 0. Gains, limits, the setpoint weight and limitFlag keep their values.
template <typename Record>
constexpr void ResetIntegrator_F16(frac16_t initValue, Record* ctrl) noexcept {
  ctrl->integState = MLIB_Convert_F32s(initValue);  // exact: initValue << 16
  ctrl->prevError = 0;
}
template <typename Record>
constexpr void ResetIntegrator_FLT(float initValue, Record* ctrl) noexcept {
  ctrl->integState = initValue;
  ctrl->prevError = 0.0f;
}

// ----------------------------------------------------------------------------------------------
// 16-bit fractional controllers
// ----------------------------------------------------------------------------------------------
// Every path is a signed 64-bit raw integer in units of 2^-30 (an F16 raw value times 2^15):
// integral within the limits, |proportional| <= 2^46, |derivative| < 2^47, so neither a path
// nor their sum can overflow and nothing saturates except the two clamps to the limits.
// Every >> is arithmetic, i.e. rounds toward minus infinity.

// The clamp to [lo, hi]: upper test first, both inclusive. Sets *clamped when a limit is taken.
constexpr std::int64_t ClampToLimits_F16(std::int64_t v, std::int64_t hi, std::int64_t lo, flag16_t* clamped) noexcept {
  if (v >= hi) {
    *clamped = 1;
    return hi;
  }
  if (v <= lo) {
    *clamped = 1;
    return lo;
  }
  return v;
}

// One anti-windup step. integIn is the step's integrator input (already 0 when frozen);
// otherPaths the sum of the controller's other paths in units of 2^-30.
//   integ = ((integIn + prevError) * integGain >> 1) + (integState >> 1)   (both halvings floor)
//   integ clamped to the limits, stored as integState = integ * 2 (Q1.31, always even)
//   u     = integ + otherPaths, clamped to the limits, limitFlag = 1 when clamped
//   result u >> 15 (floor), prevError = integIn
template <typename Record>
constexpr frac16_t AntiWindupStep_F16(frac16_t integIn, std::int64_t otherPaths, Record* ctrl) noexcept {
  const std::int64_t sum = std::int64_t{integIn} + ctrl->prevError;  // exact, 17 bits
  const std::int64_t integUnclamped =
      ((sum * ctrl->integGain) >> 1) + MLIB_ShiftRight_F32(ctrl->integState, 1);

  // Limits in units of 2^-30 (F16 raw * 2^15); a multiplication keeps negative limits well defined.
  const std::int64_t hi = std::int64_t{ctrl->upperLimit} * 32768;
  const std::int64_t lo = std::int64_t{ctrl->lowerLimit} * 32768;

  flag16_t integralClamped = 0;  // the integral's clamp is not reported
  const std::int64_t integ = ClampToLimits_F16(integUnclamped, hi, lo, &integralClamped);
  // integ is one of the limits or strictly between them, so it lies in [-2^30, 2^30 - 2^15]
  // and integ * 2 fits the 32-bit state.
  ctrl->integState = static_cast<frac32_t>(integ * 2);

  flag16_t flag = 0;
  const std::int64_t u = ClampToLimits_F16(integ + otherPaths, hi, lo, &flag);

  ctrl->prevError = integIn;
  ctrl->limitFlag = flag;
  // u is a limit or between the limits, so u >> 15 fits 16 bits.
  return static_cast<frac16_t>(u >> 15);
}

// The proportional path of the PI and PID controllers: error * propGain in units of 2^-30,
// exact (|error * propGain| <= 2^46). The error is the unfrozen one.
template <typename Record>
constexpr std::int64_t ProportionalPath_F16(frac16_t error, const Record* ctrl) noexcept {
  return std::int64_t{error} * ctrl->propGain;
}

// The derivative path of the PID and beta IPD controllers: derivGain * (derivInput -
// prevDerivInput) in units of 2^-30. The difference is exact in 17 bits (-1.0 to just below
// 1.0 gives 65535 raw); it is neither filtered nor limited, only the sum of the paths is.
// Remembers derivInput for the next step.
template <typename Record>
constexpr std::int64_t DerivativePath_F16(frac16_t derivInput, Record* ctrl) noexcept {
  const std::int64_t difference = std::int64_t{derivInput} - ctrl->prevDerivInput;
  ctrl->prevDerivInput = derivInput;
  return difference * ctrl->derivGain;
}

// ----------------------------------------------------------------------------------------------
// Single-precision controllers
// ----------------------------------------------------------------------------------------------
// Each operation is one rounded single-precision operation in the order written, never fused.
// No saturation beyond the clamps. A NaN fails every comparison, so it is neither clamped nor
// flagged: it is stored and returned as it is.

// How the integral's lower limit test compares. The output's lower test is always inclusive.
enum class LowerLimitTest {
  kInclusive,  // lowerLimit >= integ takes the limit (PI)
  kStrict,     // lowerLimit > integ takes the limit (beta IPD): an integral equal to the limit
               // is kept as it is, which differs only when the two are zeros of opposite sign
};

// The clamp to [lowerLimit, upperLimit]: upper test first and inclusive, then the lower test
// as kTest says. Sets *clamped when a limit is taken.
template <LowerLimitTest kTest>
constexpr float ClampToLimits_FLT(float v, float upperLimit, float lowerLimit, flag16_t* clamped) noexcept {
  if (v >= upperLimit) {
    *clamped = 1;
    return upperLimit;
  }
  const bool below = kTest == LowerLimitTest::kStrict ? lowerLimit > v : lowerLimit >= v;
  if (below) {
    *clamped = 1;
    return lowerLimit;
  }
  return v;
}

// One anti-windup step. integIn is the step's integrator input (already 0 when frozen);
// outputOf(integ) forms the controller output from the clamped integral, in the controller's
// own order of additions.
//   integ = integState + ((integIn + prevError) * 0.5) * integGain   (product rounded, then the sum)
//   integ clamped: >= upperLimit -> upperLimit, else below lowerLimit (kIntegralLowerTest) -> lowerLimit
//   u     = outputOf(integ), clamped: >= upperLimit -> upperLimit, else lowerLimit >= u ->
//           lowerLimit, limitFlag = 1 when clamped
//   integState = integ, prevError = integIn, result u
template <LowerLimitTest kIntegralLowerTest, typename Record, typename OutputOf>
constexpr float AntiWindupStep_FLT(float integIn, Record* ctrl, OutputOf outputOf) noexcept {
  const float half = (integIn + ctrl->prevError) * 0.5f;
  flag16_t integralClamped = 0;  // the integral's clamp is not reported
  const float integ = ClampToLimits_FLT<kIntegralLowerTest>(MLIB_MulAdd_FLT(ctrl->integState, half, ctrl->integGain),
                                                            ctrl->upperLimit, ctrl->lowerLimit, &integralClamped);
  flag16_t flag = 0;
  const float u =
      ClampToLimits_FLT<LowerLimitTest::kInclusive>(outputOf(integ), ctrl->upperLimit, ctrl->lowerLimit, &flag);

  ctrl->integState = integ;
  ctrl->prevError = integIn;
  ctrl->limitFlag = flag;
  return u;
}

// The derivative path of the single-precision beta IPD: (derivInput - prevDerivInput) *
// derivGain. Remembers derivInput for the next step.
template <typename Record>
constexpr float DerivativePath_FLT(float derivInput, Record* ctrl) noexcept {
  const float path = (derivInput - ctrl->prevDerivInput) * ctrl->derivGain;
  ctrl->prevDerivInput = derivInput;
  return path;
}

}  // namespace gflib_detail
