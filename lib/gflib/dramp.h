#pragma once
// Dual ramp: a rate limiter with two sets of increments.
//
// Each step moves the output toward a goal by at most one increment (incrUp while rising,
// incrDown while falling) and lands exactly on the goal when it is within reach. The goal is
// the target input, except while the follow flag is set and the ramp moves away from zero
// (|target| > |rampValue|): then the goal is the instant input and the instant increments
// apply. reachFlag reports whether the new output equals the target input, not the goal, so
// it stays 0 while the ramp rests on an instant value that differs from the target.
//
// The increments are meant as magnitudes. Nothing checks them: a negative increment moves the
// output away from the goal by its magnitude every step (F16: until the sum saturates at the
// type's limit), and a zero increment holds the output in that direction.
#include <cstddef>
#include <cstdint>

#include "gflib/ramp_arithmetic.h"
#include "mlib/types.h"

// Record of the 16-bit fractional variant; field order and layout are those of the block's
// bus state.
struct GFLIB_DRAMP_T_F16 {
  frac16_t incrUp;           // F16 step while rising toward the target
  frac16_t incrDown;         // F16 step while falling toward the target
  frac16_t incrUpInstant;    // F16 step while rising toward the instant value
  frac16_t incrDownInstant;  // F16 step while falling toward the instant value
  frac16_t rampValue;        // F16 current output
  flag16_t reachFlag;        // 1 when the last output equalled the target input
};

// Record of the single-precision variant: the same fields in the same order.
struct GFLIB_DRAMP_T_FLT {
  float incrUp;
  float incrDown;
  float incrUpInstant;
  float incrDownInstant;
  float rampValue;
  flag16_t reachFlag;
};

static_assert(sizeof(GFLIB_DRAMP_T_F16) == 12);
static_assert(offsetof(GFLIB_DRAMP_T_F16, incrUp) == 0);
static_assert(offsetof(GFLIB_DRAMP_T_F16, incrDown) == 2);
static_assert(offsetof(GFLIB_DRAMP_T_F16, incrUpInstant) == 4);
static_assert(offsetof(GFLIB_DRAMP_T_F16, incrDownInstant) == 6);
static_assert(offsetof(GFLIB_DRAMP_T_F16, rampValue) == 8);
static_assert(offsetof(GFLIB_DRAMP_T_F16, reachFlag) == 10);

static_assert(sizeof(GFLIB_DRAMP_T_FLT) == 24);
static_assert(offsetof(GFLIB_DRAMP_T_FLT, incrUp) == 0);
static_assert(offsetof(GFLIB_DRAMP_T_FLT, incrDown) == 4);
static_assert(offsetof(GFLIB_DRAMP_T_FLT, incrUpInstant) == 8);
static_assert(offsetof(GFLIB_DRAMP_T_FLT, incrDownInstant) == 12);
static_assert(offsetof(GFLIB_DRAMP_T_FLT, rampValue) == 16);
static_assert(offsetof(GFLIB_DRAMP_T_FLT, reachFlag) == 20);

namespace gflib_detail {

template <typename Ramp, typename Value>
constexpr void DRampInit(Value initValue, Ramp* ramp, Value incrUp, Value incrDown, Value incrUpInstant,
                         Value incrDownInstant) noexcept {
  ramp->incrUp = incrUp;
  ramp->incrDown = incrDown;
  ramp->incrUpInstant = incrUpInstant;
  ramp->incrDownInstant = incrDownInstant;
  ramp->rampValue = initValue;
  ramp->reachFlag = 0;
}

// One dual-ramp step in the arithmetic A (see the two variants below).
template <typename A, typename Ramp>
constexpr typename A::Value DRampStep(typename A::Value target, typename A::Value instant, std::int16_t followFlag,
                                      Ramp* ramp) noexcept {
  using Value = typename A::Value;
  const Value now = ramp->rampValue;
  const bool follow = followFlag != 0 && A::abs(target) > A::abs(now);
  const Value goal = follow ? instant : target;
  Value next = goal;
  if (goal > now) {
    next = A::smaller(goal, A::add(now, follow ? ramp->incrUpInstant : ramp->incrUp));
  } else if (now > goal) {
    next = A::larger(goal, A::sub(now, follow ? ramp->incrDownInstant : ramp->incrDown));
  }
  ramp->reachFlag = next == target ? 1 : 0;
  ramp->rampValue = next;
  return next;
}

}  // namespace gflib_detail

// Init: stores the four increments, places the output at initValue, clears reachFlag.
constexpr void GFLIB_DRampInit_F16(frac16_t initValue, GFLIB_DRAMP_T_F16* ramp, frac16_t incrUp, frac16_t incrDown,
                                   frac16_t incrUpInstant, frac16_t incrDownInstant) noexcept {
  gflib_detail::DRampInit(initValue, ramp, incrUp, incrDown, incrUpInstant, incrDownInstant);
}
constexpr void GFLIB_DRampInit_FLT(float initValue, GFLIB_DRAMP_T_FLT* ramp, float incrUp, float incrDown,
                                   float incrUpInstant, float incrDownInstant) noexcept {
  gflib_detail::DRampInit(initValue, ramp, incrUp, incrDown, incrUpInstant, incrDownInstant);
}

// One step, F16 (all values Q1.15).
//   Mode:    the instant set when followFlag != 0 and |target| > |rampValue|, magnitudes by
//            MLIB_AbsClamp_F16 (|-1.0| = 0x7FFF); otherwise the target set.
//   Rising (goal > rampValue):  new = min(goal, rampValue + up), the sum saturated to
//            [-32768, 32767].
//   Falling (rampValue > goal): new = max(goal, rampValue - down), saturated likewise.
//   Equal:   new = goal.
//   Result:  new; reachFlag = (new == target).
constexpr frac16_t GFLIB_DRamp_F16(frac16_t target, frac16_t instant, std::int16_t followFlag,
                                   GFLIB_DRAMP_T_F16* ramp) noexcept {
  return gflib_detail::DRampStep<gflib_detail::SaturatingF16>(target, instant, followFlag, ramp);
}

// One step, FLT. The same rule in single precision, without saturation:
//   Mode:    the instant set when followFlag != 0 and |target| > |rampValue| (|x| negates
//            when x < 0).
//   Rising (goal > rampValue):  new = goal if goal < rampValue + up, else rampValue + up.
//   Falling (rampValue > goal): new = goal if goal > rampValue - down, else rampValue - down.
//   Otherwise (equal, or a NaN in the comparison): new = goal.
//   Result:  new; reachFlag = 1 only when new compares equal to the target.
// A NaN goal or ramp value therefore hands the goal through; a NaN increment makes the sum
// NaN, which fails the comparison with the goal and is output.
constexpr float GFLIB_DRamp_FLT(float target, float instant, std::int16_t followFlag, GFLIB_DRAMP_T_FLT* ramp) noexcept {
  return gflib_detail::DRampStep<gflib_detail::SingleFloat>(target, instant, followFlag, ramp);
}
