#pragma once
// Adapter of block module sfb_conv_flts: F16 sample to FLT.
#include "mlib/conv.h"

inline void MLIB_Conv_w_FLTs(frac16_t x, float* out) noexcept { *out = MLIB_Conv_FLTs(x); }
