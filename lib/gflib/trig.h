#pragma once
// Sine, cosine and tangent of a fixed-point angle, evaluated in single precision.
//
// Input:  A32 angle (Q17.15, 1.0 = pi radians). Only the low 16 bits count: read as a signed
//         16-bit n they are the angle wrapped to [-pi, pi), so one full turn (2.0) acts as 0.
// Result: FLT.
//
// Every arithmetic step below is one IEEE-754 single-precision operation rounded to nearest-even,
// in the order written: no fused multiply-add, no wider intermediate. The build guarantees this
// (-ffp-contract=off, SSE arithmetic, no fast-math), so the results are bit-reproducible and the
// exact step order is part of the behaviour. Constants are given by their exact bit patterns.
#include <bit>
#include <cstdint>

#include "mlib/primitives.h"
#include "mlib/types.h"

namespace gflib_trig_detail {

constexpr float flt(std::uint32_t bits) noexcept { return std::bit_cast<float>(bits); }

// Angle scaling and range reduction.
inline constexpr float kPiOver32768 = flt(0x38C90FDBu);  // 9.5873802e-5
inline constexpr float kPi = flt(0x40490FDBu);           // 3.1415927 (float pi, above the real pi)
inline constexpr float kHalfPi = flt(0x3FC90FDBu);       // 1.5707964
inline constexpr float kPiExcess = flt(0x33BBBBE1u);     // 8.742041e-8: float pi minus real pi
inline constexpr float kHalfPiExcess = flt(0x333BBBE1u); // 4.3710205e-8: half of it
inline constexpr float kFourOverPi = flt(0x3FA2F983u);   // 1.2732395

// Odd polynomial for sin(a) on [-pi/2, pi/2]: a + a^3 * (c2 + a^2 * (c1 + a^2 * c0)).
struct SinCoefficients {
  float c0, c1, c2;
};
inline constexpr SinCoefficients kSinCoefficients{flt(0xB941DCB9u),   // -1.8488140e-4
                                                  flt(0x3C082EA2u),   //  8.3118994e-3
                                                  flt(0xBE2AA7C0u)};  // -0.16665554
// The cosine evaluates the same polynomial on a shifted argument with its own, identical table.
inline constexpr SinCoefficients kCosCoefficients = kSinCoefficients;

// Rational approximation of tan(t * pi/4) on t in [0, 1]:
// t * (k1 * t^2 + k0) / ((k3 + t^2) * t^2 + k2).
struct TanCoefficients {
  float k0, k1, k2, k3;
};
inline constexpr TanCoefficients kTanCoefficients{flt(0x4353D970u),   //  211.84937
                                                  flt(0xC1487654u),   // -12.528889
                                                  flt(0x4386DE15u),   //  269.73502
                                                  flt(0xC28ED43Du)};  // -71.414528

// Near a pole of the tangent the cotangent numerator is kept away from zero: a magnitude below
// 0.1 is replaced by 1e-9 of the same sign, so the result stays finite (about +-2.7e11).
inline constexpr float kPoleThreshold = flt(0x3DCCCCCDu);     // 0.1
inline constexpr float kNegPoleThreshold = flt(0xBDCCCCCDu);  // -0.1
inline constexpr float kPoleSubstitute = flt(0x3089705Fu);    // 1e-9
inline constexpr float kNegPoleSubstitute = flt(0xB089705Fu); // -1e-9

// Angle conversion: low 16 bits of the A32 angle, signed, times pi/32768 (one rounding).
// n = -32768 gives exactly -(float pi).
constexpr float angle_to_radians(acc32_t angle) noexcept {
  // Conversion of an unsigned value to a narrower signed type is modular in C++20.
  const auto n = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(angle)));
  return static_cast<float>(n) * kPiOver32768;
}

// P(a) = a + a * a^2 * (c2 + a^2 * (c1 + a^2 * c0)), each step one rounded float operation.
constexpr float sin_poly(float a, const SinCoefficients& c) noexcept {
  const float b = a * a;
  const float u = MLIB_MulAdd_FLT(c.c1, c.c0, b);
  const float v = MLIB_MulAdd_FLT(c.c2, b, u);
  const float w = b * v;
  return MLIB_MulAdd_FLT(a, w, a);
}

// Sine of x in [-pi, pi]: fold |x| into [0, pi/2] by sin(pi - a) = sin(a), then restore the sign.
// (pi - a) is exact in float; subtracting the excess of float pi makes it (real pi - a), rounded.
constexpr float sin_core(float x, const SinCoefficients& c) noexcept {
  float a = MLIB_Abs_FLT(x);
  if (a > kHalfPi) {
    a = (kPi - a) - kPiExcess;
  }
  const float r = sin_poly(a, c);
  return x < 0.0f ? MLIB_Neg_FLT(r) : r;
}

// Cosine of x in [-pi, pi] as sin(pi/2 - |x|); the argument stays in [-pi/2, pi/2].
constexpr float cos_core(float x, const SinCoefficients& c) noexcept {
  const float a = x < 0.0f ? (x + kHalfPi) - kHalfPiExcess : (kHalfPi - x) - kHalfPiExcess;
  return sin_poly(a, c);
}

constexpr float tan_numerator(float t, float q, const TanCoefficients& k) noexcept {
  return MLIB_MulAdd_FLT(k.k0, k.k1, q) * t;
}

constexpr float tan_denominator(float q, const TanCoefficients& k) noexcept {
  return MLIB_MulAdd_FLT(k.k2, k.k3 + q, q);
}

// Tangent of x in [-pi, pi]. s = |x| / (pi/4) in [0, 4] selects the octant pair:
//   s < 1:       tan directly, t = s;
//   1 <= s < 3:  cotangent of the distance to pi/2, t = 2 - s (minus the excess of float pi),
//                as D / N with the numerator guarded against the pole;
//   s >= 3:      tan(pi - a) = -tan(a), t = 4 - s.
// tan is odd, so a negative x flips the sign of the result.
constexpr float tan_core(float x, const TanCoefficients& k) noexcept {
  const float s = MLIB_Abs_FLT(x) * kFourOverPi;
  float r;
  if (s >= 3.0f) {
    const float t = 4.0f - s;
    const float q = t * t;
    r = MLIB_Neg_FLT(tan_numerator(t, q, k)) / tan_denominator(q, k);
  } else if (s >= 1.0f) {
    const float t = (2.0f - s) - kPiExcess;
    const float q = t * t;
    float num = tan_numerator(t, q, k);
    if (num < kPoleThreshold) {
      if (num >= 0.0f) {
        num = kPoleSubstitute;
      } else if (num > kNegPoleThreshold) {
        num = kNegPoleSubstitute;
      }
    }
    r = tan_denominator(q, k) / num;
  } else {
    const float t = s;
    const float q = t * t;
    r = tan_numerator(t, q, k) / tan_denominator(q, k);
  }
  return x < 0.0f ? MLIB_Neg_FLT(r) : r;
}

}  // namespace gflib_trig_detail

// Sine of an A32 angle (1.0 = pi); FLT result. Over all 65536 angles within 2.4e-6 of the
// exact sine (worst 2.38e-6); it can exceed 1.0 by a few units in the last place (sin at pi/2
// gives 1.0000005) and sin(-pi) is +8.742041e-8, the excess of float pi.
constexpr float GFLIB_Sin_FLTa(acc32_t angle) noexcept {
  using namespace gflib_trig_detail;
  return sin_core(angle_to_radians(angle), kSinCoefficients);
}

// Cosine of an A32 angle (1.0 = pi); FLT result. Same polynomial and accuracy as the sine
// (worst 2.39e-6); cos(+-pi/2) is -4.3710205e-8.
constexpr float GFLIB_Cos_FLTa(acc32_t angle) noexcept {
  using namespace gflib_trig_detail;
  return cos_core(angle_to_radians(angle), kCosCoefficients);
}

// Tangent of an A32 angle (1.0 = pi); FLT result. Always finite: within 3 codes of the poles
// +-pi/2 the guarded result is +-2.6973502e11. The error comes mostly from rounding s, about
// 1e-7 absolute in the reduced angle: the relative error is below 3.8e-6 at least 256 codes from
// the poles and 512 codes from +-pi, grows as about 7.7e-4 / (codes from the pole) nearer the
// poles, and near the zeros at +-pi the absolute error stays below 1.9e-7.
constexpr float GFLIB_Tan_FLTa(acc32_t angle) noexcept {
  using namespace gflib_trig_detail;
  return tan_core(angle_to_radians(angle), kTanCoefficients);
}
