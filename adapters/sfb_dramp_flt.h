#pragma once
// Adapters of block sfb_dramp_flt: the single-precision dual ramp.
#include <cstdint>

#include "gflib/dramp.h"
#include "port_types.h"

// Initial conditions: the output starts at initValue (parameter p1) with the increments of
// parameters p2..p5.
inline void GFLIB_DRampInit_w_FLT(float initValue, GFLIB_DRAMP_T_FLT* state, float incrUp, float incrDown,
                                  float incrUpInstant, float incrDownInstant) noexcept {
  GFLIB_DRampInit_FLT(initValue, state, incrUp, incrDown, incrUpInstant, incrDownInstant);
}

// One step toward the target (input 1), or the instant value (input 2) while the follow flag
// (input 3, boolean 0/1) applies.
inline void GFLIB_DRamp_w_FLT(float target, float instant, std::int16_t followFlag, GFLIB_DRAMP_T_FLT* state,
                              float* out) noexcept {
  *out = GFLIB_DRamp_FLT(target, instant, followFlag, state);
}
