#pragma once
// Adapters of block sfb_pid_aw_f16: the F16 parallel PID controller with anti-windup.
#include <cstdint>

#include "gflib/ctrl_pid_aw.h"
#include "mlib/types.h"
#include "port_types.h"

// Initial conditions: the integral starts at initValue (parameter p1), the previous error and
// the previous derivative input at 0.
inline void GFLIB_CtrlPIDpAWInit_w_F16(frac16_t initValue, GFLIB_CTRL_PID_P_AW_T_A32* state) noexcept {
  GFLIB_CtrlPIDpAWInit_F16(initValue, state);
}

// One step. The gains and limits (parameters p2..p6) are stored into the record first, every
// step, so the record always mirrors the block parameters; then the controller runs and its
// output and limit flag (as a boolean 0/1) go to the two output ports.
inline void GFLIB_CtrlPIDpAW_w_F16(frac16_t error, frac16_t derivInput, std::int16_t stopIntegFlag,
                                   GFLIB_CTRL_PID_P_AW_T_A32* state, acc32_t propGain, acc32_t integGain,
                                   acc32_t derivGain, frac16_t upperLimit, frac16_t lowerLimit, frac16_t* out,
                                   boolean_t* limitFlag) noexcept {
  state->propGain = propGain;
  state->integGain = integGain;
  state->derivGain = derivGain;
  state->upperLimit = upperLimit;
  state->lowerLimit = lowerLimit;
  *out = GFLIB_CtrlPIDpAW_F16(error, derivInput, stopIntegFlag, state);
  *limitFlag = state->limitFlag != 0 ? 1 : 0;
}
