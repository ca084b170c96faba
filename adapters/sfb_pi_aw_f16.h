#pragma once
// Adapters of block sfb_pi_aw_f16: the F16 parallel PI controller with anti-windup.
#include <cstdint>

#include "gflib/ctrl_pi_aw.h"
#include "mlib/types.h"
#include "port_types.h"

// Initial conditions: the integral starts at initValue (parameter p1), the previous error at 0.
inline void GFLIB_CtrlPIpAWInit_w_F16(frac16_t initValue, GFLIB_CTRL_PI_P_AW_T_A32* state) noexcept {
  GFLIB_CtrlPIpAWInit_F16(initValue, state);
}

// One step. The gains and limits (parameters p2..p5) are stored into the record first, every
// step, so the record always mirrors the block parameters; then the controller runs and its
// output and limit flag (as a boolean 0/1) go to the two output ports.
inline void GFLIB_CtrlPIpAW_w_F16(frac16_t error, std::int16_t stopIntegFlag, GFLIB_CTRL_PI_P_AW_T_A32* state,
                                  acc32_t propGain, acc32_t integGain, frac16_t upperLimit, frac16_t lowerLimit,
                                  frac16_t* out, boolean_t* limitFlag) noexcept {
  state->propGain = propGain;
  state->integGain = integGain;
  state->upperLimit = upperLimit;
  state->lowerLimit = lowerLimit;
  *out = GFLIB_CtrlPIpAW_F16(error, stopIntegFlag, state);
  *limitFlag = state->limitFlag != 0 ? 1 : 0;
}
