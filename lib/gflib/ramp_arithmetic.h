#pragma once
// The arithmetic a ramp variant runs on. Each ramp step is written once, over one of these:
// the fixed-point variants saturate their sums and magnitudes (through the primitives), the
// float variant rounds each operation once. The smaller / larger of two values is the first
// when the comparison holds and the second otherwise, so that a NaN compared in float yields
// the second operand; for integers it is the plain minimum / maximum.
#include "mlib/primitives.h"
#include "mlib/types.h"

namespace gflib_detail {

// F16 (Q1.15): sums and differences saturate to [-32768, 32767]; |-1.0| = 0x7FFF.
struct SaturatingF16 {
  using Value = frac16_t;
  static constexpr Value add(Value a, Value b) noexcept { return MLIB_AddClamp_F16(a, b); }
  static constexpr Value sub(Value a, Value b) noexcept { return MLIB_SubClamp_F16(a, b); }
  static constexpr Value abs(Value a) noexcept { return MLIB_AbsClamp_F16(a); }
  static constexpr Value smaller(Value a, Value b) noexcept { return a < b ? a : b; }
  static constexpr Value larger(Value a, Value b) noexcept { return a > b ? a : b; }
};

// F32 (Q1.31): sums and differences saturate to 32 bits; |-1.0| = 0x7FFFFFFF.
struct SaturatingF32 {
  using Value = frac32_t;
  static constexpr Value add(Value a, Value b) noexcept { return MLIB_AddClamp_F32(a, b); }
  static constexpr Value sub(Value a, Value b) noexcept { return MLIB_SubClamp_F32(a, b); }
  static constexpr Value abs(Value a) noexcept { return MLIB_AbsClamp_F32(a); }
  static constexpr Value smaller(Value a, Value b) noexcept { return a < b ? a : b; }
  static constexpr Value larger(Value a, Value b) noexcept { return a > b ? a : b; }
};

// FLT: one IEEE-754 single-precision operation each; |x| negates when x < 0.
struct SingleFloat {
  using Value = float;
  static constexpr Value add(Value a, Value b) noexcept { return a + b; }
  static constexpr Value sub(Value a, Value b) noexcept { return a - b; }
  static constexpr Value abs(Value a) noexcept { return MLIB_Abs_FLT(a); }
  static constexpr Value smaller(Value a, Value b) noexcept { return MLIB_Min_FLT(a, b); }
  static constexpr Value larger(Value a, Value b) noexcept { return MLIB_Max_FLT(a, b); }
};

}  // namespace gflib_detail
