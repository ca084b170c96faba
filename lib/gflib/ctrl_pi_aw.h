#pragma once
// Parallel PI controller with anti-windup by clamping.
//
// u(k) = Kp * e(k) + I(k),  I(k) = I(k-1) + Ki * (e(k) + e(k-1)) / 2   (trapezoidal integration)
//
// Anti-windup: the integral is clamped to [lowerLimit, upperLimit] before it is stored, the sum
// is clamped to the same limits, and limitFlag reports that the output was clamped (reaching a
// limit exactly counts). A non-zero stopIntegFlag freezes the integrator input for one step: the
// error of that step is integrated as 0 and stored as 0, while the proportional path still uses it.
// The limit tests run in a fixed order (upper first, inclusive), so limits given the wrong way
// round (lowerLimit > upperLimit) select whichever limit the order reaches; nothing is reported.
#include <cstddef>
#include <cstdint>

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
  ctrl->integState = MLIB_Convert_F32s(initValue);  // exact: initValue << 16
  ctrl->prevError = 0;
}

// Init, FLT: integState = initValue, prevError = 0. Gains, limits and limitFlag are left as they are.
constexpr void GFLIB_CtrlPIpAWInit_FLT(float initValue, GFLIB_CTRL_PI_P_AW_T_FLT* ctrl) noexcept {
  ctrl->integState = initValue;
  ctrl->prevError = 0.0f;
}

// One step, F16.
//   Inputs:  error F16 (Q1.15); stopIntegFlag 16-bit, non-zero freezes integration.
//   Record:  propGain, integGain A32 (Q17.15); integState F32 (Q1.31); limits F16 (Q1.15).
//   Result:  F16 (Q1.15).
//   Intermediates: signed 64-bit raw integers in units of 2^-30 (Q2.30 scale):
//     sum   = integIn + prevError                               (Q1.15 + Q1.15, 17 bits)
//     integ = ((sum * integGain) >> 1) + (integState >> 1)      (Q.30: Q.15 * Q.15 halved; Q.31 halved)
//     u     = integ + error * propGain                          (Q.30)
//   |sum * integGain| <= 2^47 and |error * propGain| <= 2^46, so no intermediate can overflow
//   and nothing saturates except the two clamps to [lowerLimit, upperLimit] * 2^15.
//   Rounding: every >> is arithmetic, i.e. toward minus infinity. The stored integState is the
//   clamped integ * 2, so its least significant bit is always 0. The result is u >> 15 (floor).
constexpr frac16_t GFLIB_CtrlPIpAW_F16(frac16_t error, std::int16_t stopIntegFlag,
                                       GFLIB_CTRL_PI_P_AW_T_A32* ctrl) noexcept {
  const std::int64_t integIn = stopIntegFlag != 0 ? 0 : error;
  const std::int64_t sum = integIn + ctrl->prevError;
  std::int64_t integ = ((sum * ctrl->integGain) >> 1) + MLIB_ShiftRight_F32(ctrl->integState, 1);

  // Limits in units of 2^-30 (F16 raw * 2^15); a multiplication keeps negative limits well defined.
  const std::int64_t hi = static_cast<std::int64_t>(ctrl->upperLimit) * 32768;
  const std::int64_t lo = static_cast<std::int64_t>(ctrl->lowerLimit) * 32768;

  if (integ >= hi) {
    integ = hi;
  } else if (integ <= lo) {
    integ = lo;
  }
  // After the clamp integ is one of the limits or strictly between them, so it lies in
  // [-2^30, 2^30 - 2^15] and integ * 2 fits the 32-bit state.
  ctrl->integState = static_cast<frac32_t>(integ * 2);

  std::int64_t u = integ + static_cast<std::int64_t>(error) * ctrl->propGain;
  flag16_t flag = 0;
  if (u >= hi) {
    u = hi;
    flag = 1;
  } else if (u <= lo) {
    u = lo;
    flag = 1;
  }

  ctrl->prevError = static_cast<frac16_t>(integIn);
  ctrl->limitFlag = flag;
  // u is a limit or between the limits, so u >> 15 fits 16 bits.
  return static_cast<frac16_t>(u >> 15);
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
  const float integIn = stopIntegFlag != 0 ? 0.0f : error;
  const float half = (integIn + ctrl->prevError) * 0.5f;
  float integ = MLIB_MulAdd_FLT(ctrl->integState, half, ctrl->integGain);

  if (integ >= ctrl->upperLimit) {
    integ = ctrl->upperLimit;
  } else if (ctrl->lowerLimit >= integ) {
    integ = ctrl->lowerLimit;
  }

  float u = prop + integ;
  flag16_t flag = 0;
  if (u >= ctrl->upperLimit) {
    u = ctrl->upperLimit;
    flag = 1;
  } else if (ctrl->lowerLimit >= u) {
    u = ctrl->lowerLimit;
    flag = 1;
  }

  ctrl->integState = integ;
  ctrl->prevError = integIn;
  ctrl->limitFlag = flag;
  return u;
}
