#pragma once
// Adapters of block sfb_flexramp_flt: the single-precision flexible ramp, a generator without
// inputs.
#include <cstdint>

#include "gflib/flex_ramp.h"
#include "port_types.h"

// Initial conditions: from initValue (p1) to target (p3) within duration (p2) at samplePeriod
// (p4), at most incrMax (p5) per step.
inline void GFLIB_FlexRampInit_w_FLT(float initValue, float duration, float target, GFLIB_FLEXRAMP_T_FLT* state,
                                     float samplePeriod, float incrMax) noexcept {
  GFLIB_FlexRampInit_FLT(initValue, duration, target, state, samplePeriod, incrMax);
}

// One step. The last block parameter (p6) is handed over by the block and has no effect.
inline void GFLIB_FlexRamp_w_FLT(GFLIB_FLEXRAMP_T_FLT* state, float* out, std::int32_t /*unused*/) noexcept {
  *out = GFLIB_FlexRamp_FLT(state);
}
