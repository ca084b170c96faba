#pragma once
// Adapter of block module sfb_conv_flta: A32 sample to FLT.
#include "mlib/conv.h"

inline void MLIB_Conv_w_FLTa(acc32_t x, float* out) noexcept { *out = MLIB_Conv_FLTa(x); }
