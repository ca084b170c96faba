#pragma once
// Adapters of block sfb_beta_ip_f16: the F16 beta IP controller with anti-windup.
#include <cstdint>

#include "gflib/ctrl_beta_aw.h"
#include "mlib/types.h"
#include "port_types.h"

// Initial conditions: the integral starts at initValue (parameter p1), the previous error at 0.
inline void GFLIB_CtrlBetaIPpAWInit_w_F16(frac16_t initValue, GFLIB_CTRL_BETA_IP_P_AW_T_A32* state) noexcept {
  GFLIB_CtrlBetaIPpAWInit_F16(initValue, state);
}

// One step. The gains, limits and setpoint weight (parameters p2..p6) are stored into the
// record first, every step; then the controller runs and its output and limit flag (as a
// boolean 0/1) go to the two output ports.
inline void GFLIB_CtrlBetaIPpAW_w_F16(frac16_t reference, frac16_t measurement, std::int16_t stopIntegFlag,
                                      GFLIB_CTRL_BETA_IP_P_AW_T_A32* state, acc32_t propGain, acc32_t integGain,
                                      frac16_t upperLimit, frac16_t lowerLimit, frac16_t setpointWeight,
                                      frac16_t* out, boolean_t* limitFlag) noexcept {
  state->propGain = propGain;
  state->integGain = integGain;
  state->upperLimit = upperLimit;
  state->lowerLimit = lowerLimit;
  state->setpointWeight = setpointWeight;
  *out = GFLIB_CtrlBetaIPpAW_F16(reference, measurement, stopIntegFlag, state);
  *limitFlag = state->limitFlag != 0 ? 1 : 0;
}
