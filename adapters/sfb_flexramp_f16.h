#pragma once
// Adapters of block sfb_flexramp_f16: the F16 flexible ramp, a generator without inputs.
#include <cstdint>

#include "gflib/flex_ramp.h"
#include "mlib/types.h"
#include "port_types.h"

// Initial conditions: from initValue (p1) to target (p3) within duration (p2, A32) at
// samplePeriod (p4, F32), at most incrMax (p5, F32) per step.
inline void GFLIB_FlexRampInit_w_F16(frac16_t initValue, acc32_t duration, frac16_t target,
                                     GFLIB_FLEXRAMP_T_F32* state, frac32_t samplePeriod, frac32_t incrMax) noexcept {
  GFLIB_FlexRampInit_F16(initValue, duration, target, state, samplePeriod, incrMax);
}

// One step. The last block parameter (p6) is handed over by the block and has no effect.
inline void GFLIB_FlexRamp_w_F16(GFLIB_FLEXRAMP_T_F32* state, frac16_t* out, std::int32_t /*unused*/) noexcept {
  *out = GFLIB_FlexRamp_F16(state);
}
