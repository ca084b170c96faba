#pragma once
// Parallel PID controller with anti-windup by clamping, 16-bit fractional.
//
// u(k) = Kp * e(k) + I(k) + Kd * (d(k) - d(k-1)),  I(k) = I(k-1) + Ki * (e(k) + e(k-1)) / 2
//
// It is the PI controller (gflib/ctrl_pi_aw.h) with a derivative path added to the sum. The
// derivative differentiates its own input d, independent of the error e that feeds the
// proportional and integral paths; it is not filtered and not limited by itself, only the sum
// is clamped. With derivGain = 0 the controller is exactly the F16 PI controller.
#include <cstddef>
#include <cstdint>

#include "gflib/ctrl_aw.h"
#include "mlib/primitives.h"
#include "mlib/types.h"

// Field order and layout are those of the block's bus state.
struct GFLIB_CTRL_PID_P_AW_T_A32 {
  acc32_t propGain;         // A32 (Q17.15) proportional gain
  acc32_t integGain;        // A32 integral gain per sample (the trapezoid halving is applied in the step)
  acc32_t derivGain;        // A32 derivative gain per sample difference
  frac32_t integState;      // F32 (Q1.31) integral after the last step, clamped; always even
  frac16_t prevError;       // F16 integrator input of the last step (0 if integration was frozen)
  frac16_t upperLimit;      // F16 upper output limit
  frac16_t lowerLimit;      // F16 lower output limit
  frac16_t prevDerivInput;  // F16 derivative-path input of the last step
  flag16_t limitFlag;       // 1 if the last output was clamped, else 0
};

static_assert(sizeof(GFLIB_CTRL_PID_P_AW_T_A32) == 28);
static_assert(offsetof(GFLIB_CTRL_PID_P_AW_T_A32, derivGain) == 8);
static_assert(offsetof(GFLIB_CTRL_PID_P_AW_T_A32, integState) == 12);
static_assert(offsetof(GFLIB_CTRL_PID_P_AW_T_A32, prevError) == 16);
static_assert(offsetof(GFLIB_CTRL_PID_P_AW_T_A32, prevDerivInput) == 22);
static_assert(offsetof(GFLIB_CTRL_PID_P_AW_T_A32, limitFlag) == 24);

// Init: integState = initValue as Q1.31, prevError = 0, prevDerivInput = 0 (so the first step's
// derivative path sees the whole first derivInput as its difference). Gains, limits and
// limitFlag are left as they are.
constexpr void GFLIB_CtrlPIDpAWInit_F16(frac16_t initValue, GFLIB_CTRL_PID_P_AW_T_A32* ctrl) noexcept {
  gflib_detail::ResetIntegrator_F16(initValue, ctrl);
  ctrl->prevDerivInput = 0;
}

// One step.
//   Inputs:  error F16 (proportional and integral paths); derivInput F16 (derivative path);
//            stopIntegFlag 16-bit, non-zero freezes integration.
//   Paths in units of 2^-30, 64-bit, exact:
//     prop  = error * propGain                             (the unfrozen error)
//     deriv = (derivInput - prevDerivInput) * derivGain    (17-bit difference)
//     integral, clamps, flag and result as in the PI controller, with u = integ + prop + deriv.
constexpr frac16_t GFLIB_CtrlPIDpAW_F16(frac16_t error, frac16_t derivInput, std::int16_t stopIntegFlag,
                                        GFLIB_CTRL_PID_P_AW_T_A32* ctrl) noexcept {
  const std::int64_t prop = gflib_detail::ProportionalPath_F16(error, ctrl);
  const std::int64_t deriv = gflib_detail::DerivativePath_F16(derivInput, ctrl);
  return gflib_detail::AntiWindupStep_F16(gflib_detail::IntegratorInput(error, stopIntegFlag), prop + deriv, ctrl);
}
