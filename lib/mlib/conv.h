#pragma once
// Conversions between the value types (F16, F32, A32 and FLT), optionally through a float
// scale factor in engineering units (the value that full scale 1.0 of the fixed-point operand
// stands for). Each float step is one single-precision operation rounded to nearest-even, in
// the order written. The fixed-point conversion MLIB_Convert_F32s and the multiplication
// MLIB_Mul_F16as live with the other fixed-point primitives in mlib/primitives.h.
#include <cstdint>

#include "mlib/primitives.h"
#include "mlib/types.h"

// F16 x (Q1.15) -> FLT x / 2^15. The int16 converts exactly and the division by a power of
// two is exact, so every F16 value has its exact float.
[[nodiscard]] constexpr float MLIB_Conv_FLTs(frac16_t x) noexcept {
    return static_cast<float>(x) / 32768.0f;
}

// F32 x (Q1.31) -> FLT x / 2^31. The int32 -> float conversion rounds to nearest-even (24
// significant bits); the division by 2^31 (bits 0x4F000000) is exact. 0x7FFFFFFF rounds to
// 1.0.
[[nodiscard]] constexpr float MLIB_Conv_FLTl(frac32_t x) noexcept {
    return static_cast<float>(x) / 2147483648.0f;
}

// A32 x (Q17.15) -> FLT x / 2^15. The conversion rounds to nearest-even for |x| > 2^24; the
// division is exact. 0x7FFFFFFF rounds to 65536.0.
[[nodiscard]] constexpr float MLIB_Conv_FLTa(acc32_t x) noexcept {
    return static_cast<float>(x) / 32768.0f;
}

// F16 x, FLT scale -> FLT (x / 2^15) * scale. The fraction is exact; the product is the one
// rounding. Infinite or NaN scales propagate by IEEE arithmetic.
[[nodiscard]] constexpr float MLIB_ConvertSc_FLTsf(frac16_t x, float scale) noexcept {
    const float fraction = static_cast<float>(x) / 32768.0f;
    return fraction * scale;
}

// F32 x, FLT scale -> FLT (x / 2^31) * scale: the conversion of x rounds first, then the
// product rounds (two roundings; not (x * scale) / 2^31).
[[nodiscard]] constexpr float MLIB_ConvSc_FLTlf(frac32_t x, float scale) noexcept {
    const float fraction = static_cast<float>(x) / 2147483648.0f;
    return fraction * scale;
}

// FLT value, FLT scale -> F16 value / scale (Q1.15): the float quotient q = value / scale
// (rounded) then q >= 1.0 gives 0x7FFF, q < -1.0 gives 0x8000, otherwise q * 2^15 (rounded)
// truncated toward zero. A zero scale gives an infinite quotient that saturates, or NaN
// (0 / 0), which converts to 0 like every NaN (MLIB_ClampFromFlt_F16).
[[nodiscard]] constexpr frac16_t MLIB_ConvertSc_F16ff(float value, float scale) noexcept {
    return MLIB_ClampFromFlt_F16(value / scale);
}
