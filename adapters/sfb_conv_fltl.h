#pragma once
// Adapter of block module sfb_conv_fltl: F32 sample to FLT.
#include "mlib/conv.h"

inline void MLIB_Conv_w_FLTl(frac32_t x, float* out) noexcept { *out = MLIB_Conv_FLTl(x); }
