#pragma once
// Adapters of block sfb_iir3_flt: the single-precision third-order IIR filter.
#include "gdflib/filter_iir3.h"

// Initial conditions: the seven coefficients (parameters p1..p7: b0, b1, b2, b3, a1, a2, a3)
// are stored and both histories cleared.
inline void GDFLIB_FilterIIR3Init_w_FLT(GDFLIB_FILTER_IIR3_T_FLT* state, float b0, float b1, float b2, float b3,
                                        float a1, float a2, float a3) noexcept {
  GDFLIB_FilterIIR3Init_FLT(state, b0, b1, b2, b3, a1, a2, a3);
}

// One step: the filtered sample, the newest stored input and the filter output (the same
// value as the first output in single precision).
inline void GDFLIB_FilterIIR3_w_FLT(float x, GDFLIB_FILTER_IIR3_T_FLT* state, float* out, float* newestIn,
                                    float* fullOut) noexcept {
  GDFLIB_FilterIIR3_FLT(x, state, out, newestIn, fullOut);
}
