#pragma once
// Adapters of block sfb_dramp_f16: the F16 dual ramp.
#include <cstdint>

#include "gflib/dramp.h"
#include "mlib/types.h"
#include "port_types.h"

// Initial conditions: the output starts at initValue (parameter p1) with the increments of
// parameters p2..p5.
inline void GFLIB_DRampInit_w_F16(frac16_t initValue, GFLIB_DRAMP_T_F16* state, frac16_t incrUp, frac16_t incrDown,
                                  frac16_t incrUpInstant, frac16_t incrDownInstant) noexcept {
  GFLIB_DRampInit_F16(initValue, state, incrUp, incrDown, incrUpInstant, incrDownInstant);
}

// One step toward the target (input 1), or the instant value (input 2) while the follow flag
// (input 3, boolean 0/1) applies.
inline void GFLIB_DRamp_w_F16(frac16_t target, frac16_t instant, std::int16_t followFlag, GFLIB_DRAMP_T_F16* state,
                              frac16_t* out) noexcept {
  *out = GFLIB_DRamp_F16(target, instant, followFlag, state);
}
