#pragma once
// Adapter of block sfb_cos_flta: the cosine of the input angle per step.
#include "gflib/trig.h"
#include "mlib/types.h"
#include "port_types.h"

// angle: A32 input sample (int32 port); out: FLT output sample (single port).
inline void GFLIB_Cos_w_FLTa(acc32_t angle, float* out) noexcept { *out = GFLIB_Cos_FLTa(angle); }
