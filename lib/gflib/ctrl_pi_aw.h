#pragma once
// Parallel PI controller with anti-windup by clamping.
//
// u(k) = Kp * e(k) + I(k),  I(k) = I(k-1) + Ki * (e(k) + e(k-1)) / 2   (trapezoidal integration)
//
// Anti-windup by clamping, with the freeze input and the limit flag, is the scheme the whole
// controller family shares (gflib/ctrl_aw.h): the PI controller feeds it its error as the
// integrator input and the proportional path error * propGain.
#include <cstddef>
#include <cstdint>

#include "gflib/ctrl_aw.h"
#include "mlib/primitives.h"
#include "mlib/types.h"

// Record of the 16-bit fractional variant. Field order and layout are those of the block's
// bus state.
struct GFLIB_CTRL_PI_P_AW_T_A32 {
  acc32_t propGain;     // A32 (Q17.15) proportional gain
  acc32_t integGain;    // A32 (Q17.15) integral gain per sample (the trapezoid halving is applied in the step)
  frac32_t integState;  // F32 (Q1.31) integral after the last step, clamped; always even
  frac16_t prevError;   // F16 integrator input of the last step (0 if integration was frozen)
  frac16_t upperLimit;  // F16 upper output limit
  frac16_t lowerLimit;  // F16 lower output limit
  flag16_t limitFlag;   // 1 if the last output was clamped, else 0
};

// Record of the single-precision variant: the same fields in the same order.
struct GFLIB_CTRL_PI_P_AW_T_FLT {
  float propGain;
  float integGain;
  float integState;
  float prevError;
  float upperLimit;
  float lowerLimit;
  flag16_t limitFlag;
};

static_assert(sizeof(GFLIB_CTRL_PI_P_AW_T_A32) == 20);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_A32, propGain) == 0);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_A32, integGain) == 4);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_A32, integState) == 8);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_A32, prevError) == 12);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_A32, upperLimit) == 14);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_A32, lowerLimit) == 16);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_A32, limitFlag) == 18);

static_assert(sizeof(GFLIB_CTRL_PI_P_AW_T_FLT) == 28);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_FLT, propGain) == 0);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_FLT, integGain) == 4);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_FLT, integState) == 8);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_FLT, prevError) == 12);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_FLT, upperLimit) == 16);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_FLT, lowerLimit) == 20);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_FLT, limitFlag) == 24);

// Init, F16: integState = initValue as Q1.31 (initValue * 2^16, exact), prevError = 0.
// Gains, limits and limitFlag are left as they are.
constexpr void GFLIB_CtrlPIpAWInit_F16(frac16_t initValue, GFLIB_CTRL_PI_P_AW_T_A32* ctrl) noexcept {
  gflib_detail::ResetIntegrator_F16(initValue, ctrl);
}

// Init, FLT: integState = initValue, prevError = 0.0. Gains, limits and limitFlag are left as they are.
constexpr void GFLIB_CtrlPIpAWInit_FLT(float initValue, GFLIB_CTRL_PI_P_AW_T_FLT* ctrl) noexcept {
  gflib_detail::ResetIntegrator_FLT(initValue, ctrl);
}

// One step, F16.
//   Inputs:  error F16 (Q1.15); stopIntegFlag 16-bit, non-zero freezes integration.
//   Record:  propGain, integGain A32 (Q17.15); integState F32 (Q1.31); limits F16 (Q1.15).
//   Result:  F16 (Q1.15).
//   Intermediates: signed 64-bit raw integers in units of 2^-30 (Q2.30 scale):
//     sum   = integIn + prevError                               (Q1.15 + Q1.15, 17 bits)
//     integ = ((sum * integGain) >> 1) + (integState >> 1)      (Q.30: Q.15 * Q.15 halved; Q.31 halved)
//     u     = integ + error * propGain                          (Q.30; the product of the unfrozen error, exact)
//   No intermediate can overflow and nothing saturates except the two clamps to
//   [lowerLimit, upperLimit] * 2^15. Every >> floors; the stored integState is the clamped
//   integ * 2, so its least significant bit is always 0. The result is u >> 15 (floor).
constexpr frac16_t GFLIB_CtrlPIpAW_F16(frac16_t error, std::int16_t stopIntegFlag,
                                       GFLIB_CTRL_PI_P_AW_T_A32* ctrl) noexcept {
  return gflib_detail::AntiWindupStep_F16(gflib_detail::IntegratorInput(error, stopIntegFlag),
                                          gflib_detail::ProportionalPath_F16(error, ctrl), ctrl);
}

// One step, FLT.
//   Inputs, record and result are single precision; stopIntegFlag as in the F16 step.
//   Steps (each one rounded single-precision operation, in this order, never fused):
//     prop  = error * propGain
//     half  = (integIn + prevError) * 0.5
//     integ = MLIB_MulAdd_FLT(integState, half, integGain)    (product rounded, then the sum)
//     integ clamped: >= upperLimit -> upperLimit, else lowerLimit >= integ -> lowerLimit
//     u     = prop + integ, clamped the same way, limitFlag = 1 when clamped
//   No saturation beyond the clamps. A NaN fails every comparison, so it is neither clamped
//   nor flagged: it is stored in integState and returned as it is.
constexpr float GFLIB_CtrlPIpAW_FLT(float error, std::int16_t stopIntegFlag, GFLIB_CTRL_PI_P_AW_T_FLT* ctrl) noexcept {
  const float prop = error * ctrl->propGain;
  return gflib_detail::AntiWindupStep_FLT<gflib_detail::LowerLimitTest::kInclusive>(
      gflib_detail::IntegratorInput(error, stopIntegFlag), ctrl, [prop](float integ) { return prop + integ; });
}
