#pragma once
// Beta IP and IPD controllers with anti-windup by clamping: two-degree-of-freedom controllers
// with setpoint weighting. They take the reference w and the measurement y apart:
//
// u(k) = Kp * (beta * w(k) - y(k)) + I(k) [+ Kd * (d(k) - d(k-1))],
// I(k) = I(k-1) + Ki * (e(k) + e(k-1)) / 2  with  e = w - y
//
// The integral path integrates the full error w - y, the proportional path the weighted error
// beta * w - y, and the IPD adds the derivative path of the PID controller on its own input d.
// Integral, clamps, limit flag and freeze input are the family's anti-windup core
// (gflib/ctrl_aw.h). In the F16 variants beta is Q1.15, so its largest value is 1 - 2^-15; a
// weight of exactly 1.0 exists only in the FLT variant.
#include <cstddef>
#include <cstdint>

#include "gflib/ctrl_aw.h"
#include "mlib/primitives.h"
#include "mlib/types.h"

// Records: field order and layout are those of the blocks' bus states.
struct GFLIB_CTRL_BETA_IP_P_AW_T_A32 {
  acc32_t propGain;         // A32 (Q17.15) proportional gain
  acc32_t integGain;        // A32 integral gain per sample (halved by the trapezoid in the step)
  frac32_t integState;      // F32 (Q1.31) integral after the last step, clamped; always even
  frac16_t prevError;       // F16 integrator input of the last step: saturated w - y, or 0 if frozen
  frac16_t upperLimit;      // F16 upper output limit
  frac16_t lowerLimit;      // F16 lower output limit
  frac16_t setpointWeight;  // F16 beta, the weight of the reference in the proportional path
  flag16_t limitFlag;       // 1 if the last output was clamped, else 0
};

struct GFLIB_CTRL_BETA_IPD_P_AW_T_A32 {
  acc32_t propGain;
  acc32_t integGain;
  acc32_t derivGain;        // A32 derivative gain per sample difference
  frac32_t integState;
  frac16_t prevError;
  frac16_t upperLimit;
  frac16_t lowerLimit;
  frac16_t prevDerivInput;  // F16 derivative-path input of the last step
  frac16_t setpointWeight;
  flag16_t limitFlag;
};

// The single-precision IPD: the same ten fields in the same order.
struct GFLIB_CTRL_BETA_IPD_P_AW_T_FLT {
  float propGain;
  float integGain;
  float derivGain;
  float integState;
  float prevError;
  float upperLimit;
  float lowerLimit;
  float prevDerivInput;
  float setpointWeight;
  flag16_t limitFlag;
};

static_assert(sizeof(GFLIB_CTRL_BETA_IP_P_AW_T_A32) == 24);
static_assert(offsetof(GFLIB_CTRL_BETA_IP_P_AW_T_A32, setpointWeight) == 18);
static_assert(offsetof(GFLIB_CTRL_BETA_IP_P_AW_T_A32, limitFlag) == 20);
static_assert(sizeof(GFLIB_CTRL_BETA_IPD_P_AW_T_A32) == 28);
static_assert(offsetof(GFLIB_CTRL_BETA_IPD_P_AW_T_A32, prevDerivInput) == 22);
static_assert(offsetof(GFLIB_CTRL_BETA_IPD_P_AW_T_A32, setpointWeight) == 24);
static_assert(offsetof(GFLIB_CTRL_BETA_IPD_P_AW_T_A32, limitFlag) == 26);
static_assert(sizeof(GFLIB_CTRL_BETA_IPD_P_AW_T_FLT) == 40);
static_assert(offsetof(GFLIB_CTRL_BETA_IPD_P_AW_T_FLT, setpointWeight) == 32);
static_assert(offsetof(GFLIB_CTRL_BETA_IPD_P_AW_T_FLT, limitFlag) == 36);

namespace gflib_detail {

// The proportional path of the F16 beta controllers, in units of 2^-30:
// propGain * (setpointWeight * reference - measurement). Where it differs from the exact
// error * propGain of the PI and PID controllers:
//   - the weighted reference is the exact product doubled in 32 bits (Q1.31); the one product
//     that does not fit, setpointWeight = reference = -1.0, wraps to -1.0 instead of +1.0;
//   - its difference with the measurement (Q1.31) saturates to [-1, 1);
//   - the product with the gain, Q1.31 * Q17.15 (|.| <= 2^62), is floored to units of 2^-30
//     (>> 16), so the path can lose up to one unit.
template <typename Record>
constexpr std::int64_t WeightedProportionalPath_F16(frac16_t reference, frac16_t measurement,
                                                    const Record* ctrl) noexcept {
  const frac32_t weightedReference = MLIB_Mul_F32ss(ctrl->setpointWeight, reference);
  const frac32_t weightedError = MLIB_SubClamp_F32(weightedReference, MLIB_Convert_F32s(measurement));
  return (std::int64_t{weightedError} * ctrl->propGain) >> 16;
}

// One step of an F16 beta controller, derivPath being 0 for the IP. Where it differs from the
// PI and PID controllers: the integrator input is reference - measurement saturated to
// [-1, 1) (reference 1 - 2^-15 and measurement -1.0 give 1 - 2^-15, not 2.0), and the
// proportional path is the weighted one above.
template <typename Record>
constexpr frac16_t BetaStep_F16(frac16_t reference, frac16_t measurement, std::int64_t derivPath,
                                std::int16_t stopIntegFlag, Record* ctrl) noexcept {
  const frac16_t integralError = MLIB_SubClamp_F16(reference, measurement);
  const std::int64_t prop = WeightedProportionalPath_F16(reference, measurement, ctrl);
  return AntiWindupStep_F16(IntegratorInput(integralError, stopIntegFlag), prop + derivPath, ctrl);
}

}  // namespace gflib_detail

// Inits: integState = initValue (Q1.31 from F16: initValue << 16), prevError = 0 and, for the
// IPD, prevDerivInput = 0. Gains, limits, setpointWeight and limitFlag are left as they are.
constexpr void GFLIB_CtrlBetaIPpAWInit_F16(frac16_t initValue, GFLIB_CTRL_BETA_IP_P_AW_T_A32* ctrl) noexcept {
  gflib_detail::ResetIntegrator_F16(initValue, ctrl);
}

constexpr void GFLIB_CtrlBetaIPDpAWInit_F16(frac16_t initValue, GFLIB_CTRL_BETA_IPD_P_AW_T_A32* ctrl) noexcept {
  gflib_detail::ResetIntegrator_F16(initValue, ctrl);
  ctrl->prevDerivInput = 0;
}

constexpr void GFLIB_CtrlBetaIPDpAWInit_FLT(float initValue, GFLIB_CTRL_BETA_IPD_P_AW_T_FLT* ctrl) noexcept {
  gflib_detail::ResetIntegrator_FLT(initValue, ctrl);
  ctrl->prevDerivInput = 0.0f;
}

// One step of the F16 beta IP controller.
//   Inputs:  reference, measurement F16; stopIntegFlag 16-bit, non-zero freezes integration.
//   Paths in units of 2^-30, 64-bit: the weighted proportional path, the integral of the
//   saturated reference - measurement; u = integ + prop, clamped, result u >> 15 (floor).
constexpr frac16_t GFLIB_CtrlBetaIPpAW_F16(frac16_t reference, frac16_t measurement, std::int16_t stopIntegFlag,
                                           GFLIB_CTRL_BETA_IP_P_AW_T_A32* ctrl) noexcept {
  return gflib_detail::BetaStep_F16(reference, measurement, 0, stopIntegFlag, ctrl);
}

// One step of the F16 beta IPD controller: the IP step with the PID's derivative path,
// (derivInput - prevDerivInput) * derivGain, added to the sum.
constexpr frac16_t GFLIB_CtrlBetaIPDpAW_F16(frac16_t reference, frac16_t measurement, frac16_t derivInput,
                                            std::int16_t stopIntegFlag, GFLIB_CTRL_BETA_IPD_P_AW_T_A32* ctrl) noexcept {
  const std::int64_t deriv = gflib_detail::DerivativePath_F16(derivInput, ctrl);
  return gflib_detail::BetaStep_F16(reference, measurement, deriv, stopIntegFlag, ctrl);
}

// One step of the single-precision beta IPD controller (each operation one rounded single-
// precision operation, never fused, in this grouping):
//   integral error e = reference - measurement (no saturation)
//   prop  = ((reference * setpointWeight) - measurement) * propGain
//   deriv = (derivInput - prevDerivInput) * derivGain
//   integ = integState + ((integIn + prevError) * 0.5) * integGain, clamped
//   u     = deriv + (integ + prop), clamped, limitFlag = 1 when clamped
// Where it differs from the FLT PI controller: the integral's lower limit test is strict
// (lowerLimit > integ), so an integral equal to the lower limit is kept rather than replaced;
// the two differ only for zeros of opposite sign. The output's tests are the PI's. With
// setpointWeight = 1.0 and derivGain = 0 the step is the PI step on reference - measurement
// except for the sign of a zero and for a derivative difference that is infinite or NaN
// (0 * inf is NaN).
constexpr float GFLIB_CtrlBetaIPDpAW_FLT(float reference, float measurement, float derivInput,
                                         std::int16_t stopIntegFlag, GFLIB_CTRL_BETA_IPD_P_AW_T_FLT* ctrl) noexcept {
  const float integralError = reference - measurement;
  const float prop = ((reference * ctrl->setpointWeight) - measurement) * ctrl->propGain;
  const float deriv = gflib_detail::DerivativePath_FLT(derivInput, ctrl);
  return gflib_detail::AntiWindupStep_FLT<gflib_detail::LowerLimitTest::kStrict>(
      gflib_detail::IntegratorInput(integralError, stopIntegFlag), ctrl,
      [deriv, prop](float integ) { return deriv + (integ + prop); });
}
