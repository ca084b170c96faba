#pragma once
// Dual flexible ramp: the flexible ramp (flex_ramp.h) with two stop flags and an instant value.
//
// Without flags it is the flexible ramp: the same increment, computed once at init and limited
// to incrMax, added each step until the target is reached or passed, which is then output
// (reachFlag 1). It differs in one case: an increment of 0 holds the output instead of jumping
// to the target.
//
// While the first flag is set and the ramp moves away from zero (|target| > |rampValue|), or
// the second flag is set and it moves toward zero (|rampValue| > |target|), the output instead
// steps toward the instant value by incrInstantGrow or incrInstantShrink and never passes it;
// reachFlag keeps its value. Those two steps are stored with the sign opposite to the ramp's
// direction (negative for a rising ramp): with the ramp held they pull the output back, and an
// instant value on the ramp's side of the output is taken at once. When the flags clear, the
// ramp resumes from wherever the output stands with the same incr.
#include <cstddef>
#include <cstdint>

#include "gflib/flex_ramp.h"
#include "gflib/ramp_arithmetic.h"
#include "mlib/primitives.h"
#include "mlib/types.h"

// Record of the 16-bit ramp (all values Q1.31); field order and layout are those of the
// block's bus state.
struct GFLIB_DFLEXRAMP_T_F32 {
  frac32_t rampValue;          // F32 current output
  frac32_t incr;               // F32 signed ramp increment per step
  frac32_t incrInstantGrow;    // F32 signed step toward the instant value under the first flag
  frac32_t incrInstantShrink;  // F32 signed step toward the instant value under the second flag
  frac32_t target;             // F32 ramp end value (an F16 in the upper half)
  frac32_t samplePeriod;       // F32 sample period used to compute incr
  frac32_t incrMax;            // F32 largest allowed magnitude of incr
  flag16_t reachFlag;          // 1 when the last ramp step ended on target
};

// Record of the single-precision ramp: the same fields in the same order.
struct GFLIB_DFLEXRAMP_T_FLT {
  float rampValue;
  float incr;
  float incrInstantGrow;
  float incrInstantShrink;
  float target;
  float samplePeriod;
  float incrMax;
  flag16_t reachFlag;
};

static_assert(sizeof(GFLIB_DFLEXRAMP_T_F32) == 32);
static_assert(offsetof(GFLIB_DFLEXRAMP_T_F32, rampValue) == 0);
static_assert(offsetof(GFLIB_DFLEXRAMP_T_F32, incr) == 4);
static_assert(offsetof(GFLIB_DFLEXRAMP_T_F32, incrInstantGrow) == 8);
static_assert(offsetof(GFLIB_DFLEXRAMP_T_F32, incrInstantShrink) == 12);
static_assert(offsetof(GFLIB_DFLEXRAMP_T_F32, target) == 16);
static_assert(offsetof(GFLIB_DFLEXRAMP_T_F32, samplePeriod) == 20);
static_assert(offsetof(GFLIB_DFLEXRAMP_T_F32, incrMax) == 24);
static_assert(offsetof(GFLIB_DFLEXRAMP_T_F32, reachFlag) == 28);

static_assert(sizeof(GFLIB_DFLEXRAMP_T_FLT) == 32);
static_assert(offsetof(GFLIB_DFLEXRAMP_T_FLT, rampValue) == 0);
static_assert(offsetof(GFLIB_DFLEXRAMP_T_FLT, incr) == 4);
static_assert(offsetof(GFLIB_DFLEXRAMP_T_FLT, incrInstantGrow) == 8);
static_assert(offsetof(GFLIB_DFLEXRAMP_T_FLT, incrInstantShrink) == 12);
static_assert(offsetof(GFLIB_DFLEXRAMP_T_FLT, target) == 16);
static_assert(offsetof(GFLIB_DFLEXRAMP_T_FLT, samplePeriod) == 20);
static_assert(offsetof(GFLIB_DFLEXRAMP_T_FLT, incrMax) == 24);
static_assert(offsetof(GFLIB_DFLEXRAMP_T_FLT, reachFlag) == 28);

// Init, F16: the ramp starts at initValue (F16 widened to Q1.31) and heads for target within
// duration (A32) at samplePeriod (F32); incr is the flexible ramp's increment, limited to
// incrMax (F32). The instant steps are the saturated magnitudes of growStep and shrinkStep
// (|-1.0| = 0x7FFFFFFF), positive when the unlimited increment is negative and negative
// otherwise (a zero increment counts as rising).
constexpr void GFLIB_DFlexInit_F16(frac16_t initValue, acc32_t duration, frac16_t target, GFLIB_DFLEXRAMP_T_F32* ramp,
                                   frac32_t growStep, frac32_t shrinkStep, frac32_t samplePeriod,
                                   frac32_t incrMax) noexcept {
  ramp->incrMax = incrMax;
  ramp->samplePeriod = samplePeriod;
  ramp->rampValue = MLIB_Convert_F32s(initValue);
  ramp->reachFlag = 0;
  const frac32_t inc = gflib_detail::RampIncrement(target, ramp->rampValue, duration, samplePeriod);
  ramp->incr = gflib_detail::LimitIncrement(inc, incrMax);
  ramp->target = MLIB_Convert_F32s(target);
  const frac32_t grow = MLIB_AbsClamp_F32(growStep);
  const frac32_t shrink = MLIB_AbsClamp_F32(shrinkStep);
  ramp->incrInstantGrow = inc < 0 ? grow : -grow;  // never -0x80000000: the magnitudes are clamped
  ramp->incrInstantShrink = inc < 0 ? shrink : -shrink;
}

// Init, FLT: the same in single precision, the increment ((target - initValue) * samplePeriod)
// / duration. The instant steps take growStep's and shrinkStep's own magnitudes with the sign
// bit set when the unlimited increment is >= 0 and cleared otherwise (also for a NaN
// increment, which is not >= 0).
constexpr void GFLIB_DFlexInit_FLT(float initValue, float duration, float target, GFLIB_DFLEXRAMP_T_FLT* ramp,
                                   float growStep, float shrinkStep, float samplePeriod, float incrMax) noexcept {
  ramp->rampValue = initValue;
  ramp->samplePeriod = samplePeriod;
  ramp->incrMax = incrMax;
  float inc = gflib_detail::RampIncrement(target, initValue, duration, samplePeriod);
  // A ramp that starts on its target has nothing to cover: its increment is 0, as in the F16
  // ramp, also where the division would give NaN (a zero duration, an infinite or NaN period
  // or duration). Left NaN, the ramp step would output NaN for ever.
  if (inc != inc && target - initValue == 0.0f) inc = 0.0f;
  ramp->incr = gflib_detail::LimitIncrement(inc, incrMax);
  ramp->target = target;
  ramp->reachFlag = 0;
  const bool rising = inc >= 0.0f;
  ramp->incrInstantGrow = rising ? MLIB_NegMagnitude_FLT(growStep) : MLIB_Magnitude_FLT(growStep);
  ramp->incrInstantShrink = rising ? MLIB_NegMagnitude_FLT(shrinkStep) : MLIB_Magnitude_FLT(shrinkStep);
}

namespace gflib_detail {

// One dual-flexible-ramp step in the arithmetic A, with the instant value already in the
// record's type. Returns the new rampValue.
template <typename A, typename Ramp>
constexpr typename A::Value DFlexRampStep(typename A::Value instant, std::int16_t flag1, std::int16_t flag2,
                                          Ramp* ramp) noexcept {
  using Value = typename A::Value;
  const Value now = ramp->rampValue;
  const Value target = ramp->target;
  const Value nowMagnitude = A::abs(now);
  const Value targetMagnitude = A::abs(target);
  const auto toward = [&](Value step) {
    const Value sum = A::add(now, step);
    return step > Value{0} ? A::smaller(sum, instant) : A::larger(sum, instant);
  };
  Value next;
  if (flag1 != 0 && targetMagnitude > nowMagnitude) {
    next = toward(ramp->incrInstantGrow);
  } else if (flag2 != 0 && nowMagnitude > targetMagnitude) {
    next = toward(ramp->incrInstantShrink);
  } else {
    next = A::add(now, ramp->incr);
    if ((next > target && ramp->incr > Value{0}) || (next < target && ramp->incr < Value{0})) next = target;
    ramp->reachFlag = next == target ? 1 : 0;
  }
  ramp->rampValue = next;
  return next;
}

}  // namespace gflib_detail

// One step, F16 (all values Q1.31; the instant value is an F16 widened by 16 bits).
//   Grow:   flag1 != 0 and |target| > |rampValue|: sum = rampValue + incrInstantGrow
//           (saturated); new = min(sum, instant) when the step is positive, else
//           max(sum, instant). reachFlag unchanged.
//   Shrink: otherwise flag2 != 0 and |rampValue| > |target|: the same with incrInstantShrink.
//   Ramp:   otherwise new = rampValue + incr (saturated), cut to target when it passes it in
//           the direction of incr; reachFlag = (new == target).
//   Magnitudes by MLIB_AbsClamp_F32. Result: the upper 16 bits of new (arithmetic shift).
constexpr frac16_t GFLIB_DFlexRamp_F16(frac16_t instant, std::int16_t flag1, std::int16_t flag2,
                                       GFLIB_DFLEXRAMP_T_F32* ramp) noexcept {
  const frac32_t next =
      gflib_detail::DFlexRampStep<gflib_detail::SaturatingF32>(MLIB_Convert_F32s(instant), flag1, flag2, ramp);
  return static_cast<frac16_t>(next >> 16);
}

// One step, FLT: the same rule in single precision (|x| negates when x < 0; the smaller and
// larger of sum and instant value return the instant value when the comparison fails, so a
// NaN sum hands over the instant value). With an increment of NaN the ramp branch outputs the
// NaN sum: no comparison with it holds.
constexpr float GFLIB_DFlexRamp_FLT(float instant, std::int16_t flag1, std::int16_t flag2,
                                    GFLIB_DFLEXRAMP_T_FLT* ramp) noexcept {
  return gflib_detail::DFlexRampStep<gflib_detail::SingleFloat>(instant, flag1, flag2, ramp);
}
