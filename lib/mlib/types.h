#pragma once
// Value types of the library. Fixed-point values are plain two's complement integers:
//   frac16_t  F16  Q1.15   value = n / 2^15, range [-1, 1)
//   frac32_t  F32  Q1.31   value = n / 2^31, range [-1, 1)
//   acc32_t   A32  Q17.15  value = n / 2^15, range [-65536, 65536)
//   float     FLT  IEEE-754 single precision
// Flags in library records are 16-bit integers holding 0 or 1.
#include <cstdint>

using frac16_t = std::int16_t;
using frac32_t = std::int32_t;
using acc32_t = std::int32_t;
using flag16_t = std::uint16_t;
static_assert(sizeof(float) == 4, "FLT is IEEE-754 single precision");
