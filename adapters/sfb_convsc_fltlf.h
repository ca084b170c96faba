#pragma once
// Adapter of block module sfb_convsc_fltlf: F32 sample times a float scale, to FLT.
#include "mlib/conv.h"

inline void MLIB_ConvSc_w_FLTlf(frac32_t x, float scale, float* out) noexcept { *out = MLIB_ConvSc_FLTlf(x, scale); }
