#pragma once
// Adapters of block sfb_pi_aw_flt: the single-precision parallel PI controller with anti-windup.
#include <cstdint>

#include "gflib/ctrl_pi_aw.h"
#include "port_types.h"

// Initial conditions: the integral starts at initValue (parameter p1), the previous error at 0.
inline void GFLIB_CtrlPIpAWInit_w_FLT(float initValue, GFLIB_CTRL_PI_P_AW_T_FLT* state) noexcept {
  GFLIB_CtrlPIpAWInit_FLT(initValue, state);
}

// One step. The gains and limits (parameters p2..p5) are stored into the record first, every
// step, so the record always mirrors the block parameters; then the controller runs and its
// output and limit flag (as a boolean 0/1) go to the two output ports.
inline void GFLIB_CtrlPIpAW_w_FLT(float error, std::int16_t stopIntegFlag, GFLIB_CTRL_PI_P_AW_T_FLT* state,
                                  float propGain, float integGain, float upperLimit, float lowerLimit, float* out,
                                  boolean_t* limitFlag) noexcept {
  state->propGain = propGain;
  state->integGain = integGain;
  state->upperLimit = upperLimit;
  state->lowerLimit = lowerLimit;
  *out = GFLIB_CtrlPIpAW_FLT(error, stopIntegFlag, state);
  *limitFlag = state->limitFlag != 0 ? 1 : 0;
}
