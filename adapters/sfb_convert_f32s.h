#pragma once
// Adapter of block module sfb_convert_f32s: F16 sample to F32.
#include "mlib/primitives.h"

inline void MLIB_Convert_w_F32s(frac16_t x, frac32_t* out) noexcept { *out = MLIB_Convert_F32s(x); }
