#pragma once
// Adapters of block sfb_beta_ipd_flt: the single-precision beta IPD controller with anti-windup.
#include <cstdint>

#include "gflib/ctrl_beta_aw.h"
#include "port_types.h"

// Initial conditions: the integral starts at initValue (parameter p1), the previous error and
// the previous derivative input at 0.
inline void GFLIB_CtrlBetaIPDpAWInit_w_FLT(float initValue, GFLIB_CTRL_BETA_IPD_P_AW_T_FLT* state) noexcept {
  GFLIB_CtrlBetaIPDpAWInit_FLT(initValue, state);
}

// One step. The gains, limits and setpoint weight (parameters p2..p7) are stored into the
// record first, every step; then the controller runs and its output and limit flag (as a
// boolean 0/1) go to the two output ports.
inline void GFLIB_CtrlBetaIPDpAW_w_FLT(float reference, float measurement, float derivInput,
                                       std::int16_t stopIntegFlag, GFLIB_CTRL_BETA_IPD_P_AW_T_FLT* state,
                                       float propGain, float integGain, float derivGain, float upperLimit,
                                       float lowerLimit, float setpointWeight, float* out,
                                       boolean_t* limitFlag) noexcept {
  state->propGain = propGain;
  state->integGain = integGain;
  state->derivGain = derivGain;
  state->upperLimit = upperLimit;
  state->lowerLimit = lowerLimit;
  state->setpointWeight = setpointWeight;
  *out = GFLIB_CtrlBetaIPDpAW_FLT(reference, measurement, derivInput, stopIntegFlag, state);
  *limitFlag = state->limitFlag != 0 ? 1 : 0;
}
