#pragma once
// Adapters of block sfb_dflexramp_f16: the F16 dual flexible ramp.
#include <cstdint>

#include "gflib/dflex_ramp.h"
#include "mlib/types.h"
#include "port_types.h"

// Initial conditions: from initValue (p1) to target (p3) within duration (p2, A32) at
// samplePeriod (p6, F32), at most incrMax (p7, F32) per step; the instant steps have the
// magnitudes of growStep (p4) and shrinkStep (p5), F32.
inline void GFLIB_DFlexInit_w_F16(frac16_t initValue, acc32_t duration, frac16_t target, GFLIB_DFLEXRAMP_T_F32* state,
                                  frac32_t growStep, frac32_t shrinkStep, frac32_t samplePeriod,
                                  frac32_t incrMax) noexcept {
  GFLIB_DFlexInit_F16(initValue, duration, target, state, growStep, shrinkStep, samplePeriod, incrMax);
}

// One step with the instant value (input 1) and the two stop flags (inputs 2 and 3, boolean
// 0/1). The last block parameter (p8) is handed over by the block and has no effect.
inline void GFLIB_DFlexRamp_w_F16(frac16_t instant, std::int16_t flag1, std::int16_t flag2,
                                  GFLIB_DFLEXRAMP_T_F32* state, frac16_t* out, std::int32_t /*unused*/) noexcept {
  *out = GFLIB_DFlexRamp_F16(instant, flag1, flag2, state);
}
