#pragma once
// Adapter of block module sfb_mul_f16as: A32 sample times F16 sample, to F16.
#include "mlib/primitives.h"

inline void MLIB_Mul_w_F16as(acc32_t a, frac16_t b, frac16_t* out) noexcept { *out = MLIB_Mul_F16as(a, b); }
