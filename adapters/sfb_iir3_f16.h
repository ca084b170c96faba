#pragma once
// Adapters of block sfb_iir3_f16: the 16-bit third-order IIR filter.
#include <cstdint>

#include "gdflib/filter_iir3.h"
#include "mlib/types.h"

// Initial conditions: the seven coefficients (parameters p1..p7: b0, b1, b2, b3, a1, a2, a3,
// Q3.29 raw) are stored and both histories cleared.
inline void GDFLIB_FilterIIR3Init_w_F16(GDFLIB_FILTER_IIR3_T_F32* state, std::int32_t b0, std::int32_t b1,
                                        std::int32_t b2, std::int32_t b3, std::int32_t a1, std::int32_t a2,
                                        std::int32_t a3) noexcept {
  GDFLIB_FilterIIR3Init_F16(state, b0, b1, b2, b3, a1, a2, a3);
}

// One step: the filtered sample, the newest stored input and the full-precision Q1.31 output.
inline void GDFLIB_FilterIIR3_w_F16(frac16_t x, GDFLIB_FILTER_IIR3_T_F32* state, frac16_t* out, frac16_t* newestIn,
                                    frac32_t* fullOut) noexcept {
  GDFLIB_FilterIIR3_F16(x, state, out, newestIn, fullOut);
}
