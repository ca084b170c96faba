#pragma once
// Adapters of block sfb_flexsramp_flt: the single-precision flexible S-ramp, a generator
// without inputs.
#include <cstdint>

#include "gflib/flex_sramp.h"
#include "port_types.h"

// Initial conditions: from initValue (p1) to target (p3) within duration (p2) at samplePeriod
// (p4), with incrLimit (p5) and the increment's growth rate accel (p6).
inline void GFLIB_FlexSRampInit_w_FLT(float initValue, float duration, float target, GFLIB_FLEXSRAMP_T_FLT* state,
                                      float samplePeriod, float incrLimit, float accel) noexcept {
  GFLIB_FlexSRampInit_FLT(initValue, duration, target, state, samplePeriod, incrLimit, accel);
}

// One step. The last block parameter (p7) is handed over by the block and has no effect.
inline void GFLIB_FlexSRamp_w_FLT(GFLIB_FLEXSRAMP_T_FLT* state, float* out, std::int32_t /*unused*/) noexcept {
  *out = GFLIB_FlexSRamp_FLT(state);
}
