#pragma once
// Adapter of block module sfb_convertsc_fltsf: F16 sample times a float scale, to FLT.
#include "mlib/conv.h"

inline void MLIB_ConvertSc_w_FLTsf(frac16_t x, float scale, float* out) noexcept { *out = MLIB_ConvertSc_FLTsf(x, scale); }
