#pragma once
// Flexible ramp: a straight line from an initial value to a target over a given duration.
//
// The per-step increment is computed once, when the ramp is set up, from the distance to the
// target, the sample period and the duration, and limited in magnitude to incrMax. Each step
// adds it until the sum reaches or passes the target; that step and every later one output the
// target itself with reachFlag 1, so the ramp never overshoots. An increment of 0 (or one that
// points away from the target) ends the ramp at its first step.
//
// The F16 ramp keeps its record in Q1.31 and outputs the upper 16 bits; its duration is an A32
// (Q17.15) and its sample period an F32 (Q1.31), in the same time unit. The FLT ramp works in
// single precision.
//
// The increment computation is shared with the dual flexible ramp (dflex_ramp.h).
#include <cstddef>
#include <cstdint>

#include "gflib/ramp_arithmetic.h"
#include "mlib/primitives.h"
#include "mlib/types.h"

// Record of the 16-bit ramp (all values Q1.31); field order and layout are those of the
// block's bus state.
struct GFLIB_FLEXRAMP_T_F32 {
  frac32_t rampValue;     // F32 current ramp value
  frac32_t incr;          // F32 signed increment added each step
  frac32_t target;        // F32 value at which the ramp stops (an F16 in the upper half)
  frac32_t samplePeriod;  // F32 sample period used to compute incr
  frac32_t incrMax;       // F32 largest allowed magnitude of incr
  flag16_t reachFlag;     // 1 once the ramp has reached target
};

// Record of the single-precision ramp: the same fields in the same order.
struct GFLIB_FLEXRAMP_T_FLT {
  float rampValue;
  float incr;
  float target;
  float samplePeriod;
  float incrMax;
  flag16_t reachFlag;
};

static_assert(sizeof(GFLIB_FLEXRAMP_T_F32) == 24);
static_assert(offsetof(GFLIB_FLEXRAMP_T_F32, rampValue) == 0);
static_assert(offsetof(GFLIB_FLEXRAMP_T_F32, incr) == 4);
static_assert(offsetof(GFLIB_FLEXRAMP_T_F32, target) == 8);
static_assert(offsetof(GFLIB_FLEXRAMP_T_F32, samplePeriod) == 12);
static_assert(offsetof(GFLIB_FLEXRAMP_T_F32, incrMax) == 16);
static_assert(offsetof(GFLIB_FLEXRAMP_T_F32, reachFlag) == 20);

static_assert(sizeof(GFLIB_FLEXRAMP_T_FLT) == 24);
static_assert(offsetof(GFLIB_FLEXRAMP_T_FLT, rampValue) == 0);
static_assert(offsetof(GFLIB_FLEXRAMP_T_FLT, incr) == 4);
static_assert(offsetof(GFLIB_FLEXRAMP_T_FLT, target) == 8);
static_assert(offsetof(GFLIB_FLEXRAMP_T_FLT, samplePeriod) == 12);
static_assert(offsetof(GFLIB_FLEXRAMP_T_FLT, incrMax) == 16);
static_assert(offsetof(GFLIB_FLEXRAMP_T_FLT, reachFlag) == 20);

namespace gflib_detail {

// Increment of a timed ramp, Q1.31: (target - from) * T / D, before any limit.
//   target F16 (Q1.15), from F32 (Q1.31), duration D A32 (Q17.15), samplePeriod T F32 (Q1.31).
//   diff = target * 2^15 - (from >> 1)       half the distance, Q1.31; |diff| < 2^31, exact
//   Dn   = D << nD, nD = norm(D)             |Dn| in [2^30, 2^31], or 0 for D = 0
//   Tn   = T shifted by nT = norm(T) - 1     one bit short of full scale: |Tn| <= 2^30 <= |Dn|
//   q    = MLIB_DivNorm_F32(Tn, Dn)          T/D * 2^(nT - nD), Q1.31
//   m    = MLIB_MulRound_F32(q, diff)        rounded half up
//   inc  = m shifted right by nT - nD + 15   floor; a negative count is a saturating left shift
// The 16 bits of difference in fractional bits between the A32 duration and the F32 period
// make the +15. Because |Tn| <= 2^30 <= |Dn| the exact quotient lies in [-1, 1 - 2^-30], and
// the division's error where it comes closest to +1.0 stays below that gap: a quotient rounded
// up to +1.0, which MLIB_DivNorm_F32 would wrap to -1.0, does not arise.
// Rounding: the result is floored, so an exact increment below one LSB gives 0 when rising
// and -1 when falling. The count lies in -17..45: counts above 31 (a duration of more than
// about 2^34 sample periods) give the sign fill of m (0 or -1), the floor of the exact value.
// D = 0 divides by zero: the quotient saturates toward the sign of T and the left shift
// saturates, so the increment is the largest of the distance's direction (for T > 0).
// T = 0 gives 0.
[[nodiscard]] constexpr frac32_t RampIncrement(frac16_t target, frac32_t from, acc32_t duration,
                                               frac32_t samplePeriod) noexcept {
  const frac32_t diff = MLIB_SubClamp_F32(std::int32_t{target} * 32768, MLIB_ShiftRight_F32(from, 1));
  const std::int16_t nD = MLIB_NormCount_F32(duration);
  const frac32_t Dn = MLIB_ShiftLeftClamp_F32(duration, static_cast<std::uint16_t>(nD));  // exact: nD redundant bits
  const auto nT = static_cast<std::int16_t>(MLIB_NormCount_F32(samplePeriod) - 1);
  const frac32_t Tn = MLIB_ShiftBiLeft_F32(samplePeriod, nT);
  const frac32_t q = MLIB_DivNorm_F32(Tn, Dn);
  const frac32_t m = MLIB_MulRound_F32(q, diff);
  return MLIB_ShiftBiRight_F32(m, static_cast<std::int16_t>(nT - nD + 15));
}

// Increment of a timed ramp, FLT: ((target - from) * T) / D, each operation rounded.
[[nodiscard]] constexpr float RampIncrement(float target, float from, float duration, float samplePeriod) noexcept {
  const float distance = target - from;
  const float scaled = distance * samplePeriod;
  return scaled / duration;
}

// The increment limited to plus or minus incrMax, Q1.31: when |inc| > incrMax (|-1.0| =
// 0x7FFFFFFF, signed comparison) the result is incrMax for inc >= 0, -incrMax otherwise. The
// negation saturates (-0x80000000 gives 0x7FFFFFFF). A negative incrMax replaces every
// increment by a step away from the target, which ends a flexible ramp at its first step.
[[nodiscard]] constexpr frac32_t LimitIncrement(frac32_t inc, frac32_t incrMax) noexcept {
  if (MLIB_AbsClamp_F32(inc) > incrMax) return inc >= 0 ? incrMax : MLIB_SubClamp_F32(0, incrMax);
  return inc;
}

// The same in single precision: |inc| > incrMax gives incrMax for inc >= 0, -incrMax (sign
// flipped) otherwise. A NaN increment or limit fails the comparison and passes unchanged.
[[nodiscard]] constexpr float LimitIncrement(float inc, float incrMax) noexcept {
  if (MLIB_Abs_FLT(inc) > incrMax) return inc >= 0.0f ? incrMax : MLIB_Neg_FLT(incrMax);
  return inc;
}

}  // namespace gflib_detail

// New target and duration for an F16 ramp, from where it stands now: the increment is
// recomputed from the current rampValue with the record's samplePeriod and incrMax; target and
// incr are set and reachFlag cleared. rampValue is left as it is.
constexpr void GFLIB_FlexRampRetarget_F16(frac16_t target, acc32_t duration, GFLIB_FLEXRAMP_T_F32* ramp) noexcept {
  const frac32_t inc = gflib_detail::RampIncrement(target, ramp->rampValue, duration, ramp->samplePeriod);
  ramp->incr = gflib_detail::LimitIncrement(inc, ramp->incrMax);
  ramp->reachFlag = 0;
  ramp->target = MLIB_Convert_F32s(target);
}

// Init, F16: the ramp starts at initValue (F16 widened to Q1.31) and heads for target within
// duration (A32) at samplePeriod (F32), at most incrMax (F32) per step.
constexpr void GFLIB_FlexRampInit_F16(frac16_t initValue, acc32_t duration, frac16_t target,
                                      GFLIB_FLEXRAMP_T_F32* ramp, frac32_t samplePeriod, frac32_t incrMax) noexcept {
  ramp->rampValue = MLIB_Convert_F32s(initValue);
  ramp->reachFlag = 0;
  ramp->incrMax = incrMax;
  ramp->samplePeriod = samplePeriod;
  GFLIB_FlexRampRetarget_F16(target, duration, ramp);
}

// Init, FLT: the same in single precision; the increment is ((target - initValue) *
// samplePeriod) / duration, limited to plus or minus incrMax. A zero duration gives an
// infinite increment, limited to incrMax; a zero distance over a zero duration gives NaN, and
// the first step then jumps to the target.
constexpr void GFLIB_FlexRampInit_FLT(float initValue, float duration, float target, GFLIB_FLEXRAMP_T_FLT* ramp,
                                      float samplePeriod, float incrMax) noexcept {
  ramp->rampValue = initValue;
  ramp->samplePeriod = samplePeriod;
  ramp->incrMax = incrMax;
  ramp->incr = gflib_detail::LimitIncrement(gflib_detail::RampIncrement(target, initValue, duration, samplePeriod), incrMax);
  ramp->target = target;
  ramp->reachFlag = 0;
}

namespace gflib_detail {

// One flexible-ramp step in the arithmetic A: new = rampValue + incr. While new is short of the
// target in the direction of a non-zero incr the ramp moves on (reachFlag 0); otherwise it
// stops on the target (reachFlag 1). Returns the new rampValue.
template <typename A, typename Ramp>
constexpr typename A::Value FlexRampStep(Ramp* ramp) noexcept {
  using Value = typename A::Value;
  Value next = A::add(ramp->rampValue, ramp->incr);
  if ((next < ramp->target && ramp->incr > Value{0}) || (next > ramp->target && ramp->incr < Value{0})) {
    ramp->reachFlag = 0;
  } else {
    next = ramp->target;
    ramp->reachFlag = 1;
  }
  ramp->rampValue = next;
  return next;
}

}  // namespace gflib_detail

// One step, F16: the sum saturates (Q1.31). Result: the upper 16 bits of the new rampValue
// (arithmetic shift, so a negative value rounds toward minus infinity).
constexpr frac16_t GFLIB_FlexRamp_F16(GFLIB_FLEXRAMP_T_F32* ramp) noexcept {
  return static_cast<frac16_t>(gflib_detail::FlexRampStep<gflib_detail::SaturatingF32>(ramp) >> 16);
}

// One step, FLT: a float addition. Every comparison with a NaN fails, so a NaN increment or
// sum ends the ramp on the target. An increment below half a unit in the last place of
// rampValue is absorbed by the addition: the ramp then stays where it is for ever.
constexpr float GFLIB_FlexRamp_FLT(GFLIB_FLEXRAMP_T_FLT* ramp) noexcept {
  return gflib_detail::FlexRampStep<gflib_detail::SingleFloat>(ramp);
}
