#pragma once
// Single-precision arc tangents: the two-quadrant arc tangent of a ratio and the four-quadrant
// arc tangent of a (y, x) pair, both in radians.
//
// The two-quadrant arc tangent reduces |t| to [0, tan(pi/12)] by up to two exact identities,
//   atan(t) = pi/2 - atan(1/t)                          for t > 1,
//   atan(a) = pi/6 + atan((a - tan(pi/6)) / (1 + a tan(pi/6)))   for a > tan(pi/12),
// and evaluates a rational function there. Every step is one single-precision operation
// rounded to nearest-even, in the order written (the build forbids contraction and wider
// intermediates), so the results are bit-reproducible. Constants are given by their bits.
#include <bit>
#include <cstdint>

#include "mlib/primitives.h"

namespace gflib_atan_detail {

constexpr float flt(std::uint32_t bits) noexcept { return std::bit_cast<float>(bits); }

inline constexpr float kPi = flt(0x40490FDBu);           // 3.1415927
inline constexpr float kHalfPi = flt(0x3FC90FDBu);       // 1.5707964
inline constexpr float kQuarterPi = flt(0x3F490FDBu);    // 0.78539819
inline constexpr float kSixthPi = flt(0x3F060A92u);      // 0.5235988
inline constexpr float kTanTwelfthPi = flt(0x3E8930A3u); // 0.2679492, tan(pi/12)
inline constexpr float kTanSixthPi = flt(0x3F13CD3Au);   // 0.57735026, tan(pi/6)

// atan(a) ~ a * ((z * c1 + c0) * z + c2) / (((c3 + z) * z + c4) * z + c5), z = a * a, on
// [0, tan(pi/12)].
struct AtanCoefficients {
  float c0, c1, c2, c3, c4, c5;
};
inline constexpr AtanCoefficients kAtanCoefficients{flt(0x4246216Bu),   // 49.532635
                                                    flt(0x41167F28u),   // 9.406044
                                                    flt(0x4242CDE5u),   // 48.70107
                                                    flt(0x41ACB3F5u),   // 21.58787
                                                    flt(0x4283885Cu),   // 65.766327
                                                    flt(0x4242CDE5u)};  // 48.70107

}  // namespace gflib_atan_detail

// The four-quadrant arc tangent of (0, 0) has no angle; it gives this marker instead, the
// single 2143289344.0 (bits 0x4EFF8000), far outside [-pi, pi] so that no angle equals it.
inline constexpr float GFLIB_ATAN2_BOTH_ZERO = std::bit_cast<float>(0x4EFF8000u);

// Two-quadrant arc tangent of t, in radians, in [-pi/2, pi/2].
//   a = |t| (negated only when t < 0, so -0.0 stays -0.0); k = 0
//   a > 1:               a = 1 / a; k = pi/2; inverted
//   a > tan(pi/12):      a = (a - tan(pi/6)) / (a * tan(pi/6) + 1); k = k - pi/6
//   z = a * a; r = a * ((z * c1 + c0) * z + c2) / (((c3 + z) * z + c4) * z + c5)
//   r = inverted ? k - r : r - k; t < 0 negates r (sign bit).
// +-inf gives +-pi/2; NaN gives NaN. arctan(1) gives pi/4 exactly (bits 0x3F490FDB).
constexpr float GFLIB_Atan_FLT(float t) noexcept {
  using namespace gflib_atan_detail;
  const AtanCoefficients& c = kAtanCoefficients;
  float a = MLIB_Abs_FLT(t);
  float k = 0.0f;
  bool inverted = false;
  if (a > 1.0f) {
    a = 1.0f / a;
    k = kHalfPi;
    inverted = true;
  }
  if (a > kTanTwelfthPi) {
    const float den = MLIB_MulAdd_FLT(1.0f, a, kTanSixthPi);
    a = (a - kTanSixthPi) / den;
    k = k - kSixthPi;
  }
  const float z = a * a;
  const float numerator = a * MLIB_MulAdd_FLT(c.c2, MLIB_MulAdd_FLT(c.c0, z, c.c1), z);
  const float denominator = MLIB_MulAdd_FLT(c.c5, MLIB_MulAdd_FLT(c.c4, c.c3 + z, z), z);
  float r = numerator / denominator;
  r = inverted ? k - r : r - k;
  return t < 0.0f ? MLIB_Neg_FLT(r) : r;
}

// Four-quadrant arc tangent of (y, x), in radians, in [-pi, pi]:
//   y = x = 0 (either zero's sign):  GFLIB_ATAN2_BOTH_ZERO
//   o = 0; x < 0: o = pi, and o = -pi if also y < 0
//   y = x:  o + pi/4;   y = -x:  o + (-pi/4);   x = 0:  o + pi/2, or o - pi/2 for y < 0
//   otherwise o + GFLIB_Atan_FLT(y / x)
// So (+0, -1) gives pi + atan(-0) = pi, and (-0, -1) too (-0 is not below zero). A NaN
// operand fails every comparison: (NaN, 0) gives pi/2, anything else with a NaN gives NaN.
constexpr float GFLIB_Atan2_FLT(float y, float x) noexcept {
  using namespace gflib_atan_detail;
  if (y == 0.0f && x == 0.0f) return GFLIB_ATAN2_BOTH_ZERO;
  float o = 0.0f;
  if (x < 0.0f) {
    o = y < 0.0f ? MLIB_Neg_FLT(kPi) : kPi;
  }
  if (y == x) return o + kQuarterPi;
  if (y == MLIB_Neg_FLT(x)) return o + MLIB_Neg_FLT(kQuarterPi);
  if (x == 0.0f) return y < 0.0f ? o - kHalfPi : o + kHalfPi;
  return o + GFLIB_Atan_FLT(y / x);
}
