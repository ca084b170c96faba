#pragma once
// Adapters of block sfb_dflexramp_flt: the single-precision dual flexible ramp.
#include <cstdint>

#include "gflib/dflex_ramp.h"
#include "port_types.h"

// Initial conditions: from initValue (p1) to target (p3) within duration (p2) at samplePeriod
// (p6), at most incrMax (p7) per step; the instant steps have the magnitudes of growStep (p4)
// and shrinkStep (p5).
inline void GFLIB_DFlexInit_w_FLT(float initValue, float duration, float target, GFLIB_DFLEXRAMP_T_FLT* state,
                                  float growStep, float shrinkStep, float samplePeriod, float incrMax) noexcept {
  GFLIB_DFlexInit_FLT(initValue, duration, target, state, growStep, shrinkStep, samplePeriod, incrMax);
}

// One step with the instant value (input 1) and the two stop flags (inputs 2 and 3, boolean
// 0/1). The last block parameter (p8) is handed over by the block and has no effect.
inline void GFLIB_DFlexRamp_w_FLT(float instant, std::int16_t flag1, std::int16_t flag2, GFLIB_DFLEXRAMP_T_FLT* state,
                                  float* out, std::int32_t /*unused*/) noexcept {
  *out = GFLIB_DFlexRamp_FLT(instant, flag1, flag2, state);
}
