#pragma once
// Third-order recursive filter in direct form I:
//
//   y(n) = b0 x(n) + b1 x(n-1) + b2 x(n-2) + b3 x(n-3) + a1 y(n-1) + a2 y(n-2) + a3 y(n-3)
//
// so the transfer function is (b0 + b1 z^-1 + b2 z^-2 + b3 z^-3) / (1 - a1 z^-1 - a2 z^-2 - a3 z^-3):
// the feedback terms are added. The record keeps the last three inputs and outputs, newest
// first; only the initialisation writes the coefficients or clears the histories.
#include <cstddef>
#include <cstdint>

#include "mlib/primitives.h"
#include "mlib/types.h"

// Coefficients of the 16-bit filter: signed 32-bit with 29 fractional bits (value n / 2^29,
// range [-4, 4)), i.e. the F32 of a quarter of each coefficient.
struct GDFLIB_FILTER_IIR3_COEFF_T_F32 {
  std::int32_t coefB0, coefB1, coefB2, coefB3;  // feed-forward, on x(n) .. x(n-3)
  std::int32_t coefA1, coefA2, coefA3;          // feedback, on y(n-1) .. y(n-3)
};

struct GDFLIB_FILTER_IIR3_T_F32 {
  GDFLIB_FILTER_IIR3_COEFF_T_F32 coeffs;
  frac32_t outHistory[3];  // y(n-1), y(n-2), y(n-3), Q1.31
  frac16_t inHistory[3];   // x(n-1), x(n-2), x(n-3), Q1.15
};

struct GDFLIB_FILTER_IIR3_COEFF_T_FLT {
  float coefB0, coefB1, coefB2, coefB3;
  float coefA1, coefA2, coefA3;
};

struct GDFLIB_FILTER_IIR3_T_FLT {
  GDFLIB_FILTER_IIR3_COEFF_T_FLT coeffs;
  float outHistory[3];
  float inHistory[3];
};

static_assert(sizeof(GDFLIB_FILTER_IIR3_T_F32) == 48);
static_assert(offsetof(GDFLIB_FILTER_IIR3_T_F32, outHistory) == 28);
static_assert(offsetof(GDFLIB_FILTER_IIR3_T_F32, inHistory) == 40);
static_assert(sizeof(GDFLIB_FILTER_IIR3_T_FLT) == 52);
static_assert(offsetof(GDFLIB_FILTER_IIR3_T_FLT, outHistory) == 28);
static_assert(offsetof(GDFLIB_FILTER_IIR3_T_FLT, inHistory) == 40);

namespace gdflib_iir3_detail {
// Shifts a newest-first history by one sample: the oldest value drops out.
template <typename T>
constexpr void PushNewest(T (&history)[3], T newest) noexcept {
  history[2] = history[1];
  history[1] = history[0];
  history[0] = newest;
}
}  // namespace gdflib_iir3_detail

// Init, F16: stores the seven coefficients (Q3.29 raw) and clears both histories.
constexpr void GDFLIB_FilterIIR3Init_F16(GDFLIB_FILTER_IIR3_T_F32* filter, std::int32_t b0, std::int32_t b1,
                                         std::int32_t b2, std::int32_t b3, std::int32_t a1, std::int32_t a2,
                                         std::int32_t a3) noexcept {
  filter->coeffs = {b0, b1, b2, b3, a1, a2, a3};
  for (int k = 0; k < 3; ++k) {
    filter->outHistory[k] = 0;
    filter->inHistory[k] = 0;
  }
}

// Init, FLT: stores the seven coefficients and clears both histories.
constexpr void GDFLIB_FilterIIR3Init_FLT(GDFLIB_FILTER_IIR3_T_FLT* filter, float b0, float b1, float b2, float b3,
                                         float a1, float a2, float a3) noexcept {
  filter->coeffs = {b0, b1, b2, b3, a1, a2, a3};
  for (int k = 0; k < 3; ++k) {
    filter->outHistory[k] = 0.0f;
    filter->inHistory[k] = 0.0f;
  }
}

// One step, F16.
//   Input:  x F16 (Q1.15). Coefficients Q3.29, output history Q1.31, input history Q1.15.
//   acc (signed 64-bit, units of 2^-44):
//     acc = ((a1 y1) >> 16) + ((a2 y2) >> 16) + ((a3 y3) >> 16)     Q3.29 * Q1.31 = Q.60, >> 16
//         + b1 x1 + b2 x2 + b3 x3 + b0 x                            Q3.29 * Q1.15 = Q.44
//   Each feedback product is floored on its own before it is added. |acc| < 2^49, so it
//   cannot overflow for any coefficients and histories.
//   y = acc >> 13 (floor, Q1.31), saturated to [-2^31, 2^31 - 1]; the saturated y is what the
//   output history keeps.
//   Outputs: *out = y >> 16 (F16, floor: -1 LSB of Q1.31 gives -1), *newestIn = x, *fullOut = y.
constexpr void GDFLIB_FilterIIR3_F16(frac16_t x, GDFLIB_FILTER_IIR3_T_F32* filter, frac16_t* out, frac16_t* newestIn,
                                     frac32_t* fullOut) noexcept {
  const GDFLIB_FILTER_IIR3_COEFF_T_F32& c = filter->coeffs;
  const std::int64_t y1 = filter->outHistory[0], y2 = filter->outHistory[1], y3 = filter->outHistory[2];
  const std::int64_t x1 = filter->inHistory[0], x2 = filter->inHistory[1], x3 = filter->inHistory[2];
  const std::int64_t acc = ((c.coefA1 * y1) >> 16) + ((c.coefA2 * y2) >> 16) + ((c.coefA3 * y3) >> 16) +
                           c.coefB1 * x1 + c.coefB2 * x2 + c.coefB3 * x3 + c.coefB0 * std::int64_t{x};
  const frac32_t y = MLIB_SatFrom64_F32(acc >> 13);

  gdflib_iir3_detail::PushNewest(filter->inHistory, x);
  gdflib_iir3_detail::PushNewest(filter->outHistory, y);

  *out = static_cast<frac16_t>(y >> 16);
  *newestIn = x;
  *fullOut = y;
}

// One step, FLT: every product and sum one rounded single-precision operation, summed in
// exactly this order (so large terms cancel before small ones are added):
//   y = ((((((b0 x + b1 x1) + b2 x2) + b3 x3) + a1 y1) + a2 y2) + a3 y3)
// No clamping: an unstable coefficient set grows to infinity, NaN propagates.
// Outputs: *out = y, *newestIn = x, *fullOut = y.
constexpr void GDFLIB_FilterIIR3_FLT(float x, GDFLIB_FILTER_IIR3_T_FLT* filter, float* out, float* newestIn,
                                     float* fullOut) noexcept {
  const GDFLIB_FILTER_IIR3_COEFF_T_FLT& c = filter->coeffs;
  float y = c.coefB0 * x;
  y = MLIB_MulAdd_FLT(y, c.coefB1, filter->inHistory[0]);
  y = MLIB_MulAdd_FLT(y, c.coefB2, filter->inHistory[1]);
  y = MLIB_MulAdd_FLT(y, c.coefB3, filter->inHistory[2]);
  y = MLIB_MulAdd_FLT(y, c.coefA1, filter->outHistory[0]);
  y = MLIB_MulAdd_FLT(y, c.coefA2, filter->outHistory[1]);
  y = MLIB_MulAdd_FLT(y, c.coefA3, filter->outHistory[2]);

  gdflib_iir3_detail::PushNewest(filter->inHistory, x);
  gdflib_iir3_detail::PushNewest(filter->outHistory, y);

  *out = y;
  *newestIn = x;
  *fullOut = y;
}
