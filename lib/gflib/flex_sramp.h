#pragma once
// Flexible S-ramp, single precision: an output that moves from an initial value to a target
// along an S-shaped curve.
//
// The per-step increment grows by incrDelta each step (phase 0), holds (phase 1), then shrinks
// by incrDelta each step (phase 2, never below incrDelta / 2). The phase changes when the
// output crosses edgeAccelEnd and edgeDecelStart, placed d = peak^2 / (2 accel) from the start
// and from the end, where peak solves peak^2 - duration * accel * peak + |distance| * accel = 0
// (the smaller root: accelerate, hold, decelerate within the duration). When the duration is
// too short for a constant phase, peak = sqrt(|distance| * accel) and both edges meet in the
// middle.
//
// Only the shrinking phase stops the output at the target: a step of the growing or constant
// phase that crosses both the last edge and the target overshoots it (the next step, now
// falling, comes back). This happens only when acceleration lasts less than about two steps
// (2 * accel * samplePeriod > peak).
//
// Every operation is one single-precision operation rounded to nearest-even, in the order
// written; square roots are MLIB_SqrtApprox_FLT, not correctly rounded. Nothing is checked:
// a zero accel makes d = 0 / 0 and both edges NaN, so the increment stays 0 and the output does
// not move; a negative peak (negative duration or accel, or a negative incrLimit that
// replaces it) moves the output away from the target for ever.
#include <cstddef>
#include <cstdint>

#include "mlib/primitives.h"
#include "mlib/types.h"

// Record of the ramp; field order and layout are those of the block's bus state.
struct GFLIB_FLEXSRAMP_T_FLT {
  float rampValue;       // current output
  float incr;            // current increment per step, a magnitude applied toward target
  float incrDelta;       // change of incr per step while growing and shrinking
  float incrPeak;        // largest incr of the growing phase
  float target;          // ramp end value
  float samplePeriod;    // as given at init
  float incrLimit;       // as given at init
  float edgeAccelEnd;    // output value at which the growing phase ends
  float edgeDecelStart;  // output value at which the shrinking phase begins
  float accel;           // growth rate of the increment, as given at init
  std::uint16_t phase;   // 0 growing, 1 constant, 2 shrinking
  flag16_t reachFlag;    // 1 when the last output equalled target
};

static_assert(sizeof(GFLIB_FLEXSRAMP_T_FLT) == 44);
static_assert(offsetof(GFLIB_FLEXSRAMP_T_FLT, rampValue) == 0);
static_assert(offsetof(GFLIB_FLEXSRAMP_T_FLT, incr) == 4);
static_assert(offsetof(GFLIB_FLEXSRAMP_T_FLT, incrDelta) == 8);
static_assert(offsetof(GFLIB_FLEXSRAMP_T_FLT, incrPeak) == 12);
static_assert(offsetof(GFLIB_FLEXSRAMP_T_FLT, target) == 16);
static_assert(offsetof(GFLIB_FLEXSRAMP_T_FLT, samplePeriod) == 20);
static_assert(offsetof(GFLIB_FLEXSRAMP_T_FLT, incrLimit) == 24);
static_assert(offsetof(GFLIB_FLEXSRAMP_T_FLT, edgeAccelEnd) == 28);
static_assert(offsetof(GFLIB_FLEXSRAMP_T_FLT, edgeDecelStart) == 32);
static_assert(offsetof(GFLIB_FLEXSRAMP_T_FLT, accel) == 36);
static_assert(offsetof(GFLIB_FLEXSRAMP_T_FLT, phase) == 40);
static_assert(offsetof(GFLIB_FLEXSRAMP_T_FLT, reachFlag) == 42);

// Init: the ramp starts at initValue in the growing phase with incr 0.
//   dist = target - initValue; w = duration * accel; w2 = w * w; m = (|dist| * accel) * 4
//   peak = (w - sqrt(w2 - m)) * 0.5 when w2 >= m, else sqrt(m * 0.25); where the first form
//          cancels to peak <= 0 with w > 0 and m >= 0, peak = (m * 0.5) / (w + sqrt(w2 - m))
//   incrDelta = (samplePeriod * samplePeriod) * accel
//   peak = incrLimit when incrDelta > incrLimit (incrDelta, not peak, is compared)
//   d = (peak * peak) / (accel + accel)
//   rising or level (dist >= 0, or NaN): edges initValue + d and target - d; falling: the
//   mirror, initValue - d and target + d.
constexpr void GFLIB_FlexSRampInit_FLT(float initValue, float duration, float target, GFLIB_FLEXSRAMP_T_FLT* ramp,
                                       float samplePeriod, float incrLimit, float accel) noexcept {
  ramp->phase = 0;
  ramp->reachFlag = 0;
  ramp->rampValue = initValue;
  ramp->samplePeriod = samplePeriod;
  ramp->incrLimit = incrLimit;
  ramp->accel = accel;

  const float dist = target - initValue;
  const float w = duration * accel;
  const float w2 = w * w;
  const float m = (MLIB_Abs_FLT(dist) * accel) * 4.0f;
  float peak;
  if (w2 >= m) {
    const float root = MLIB_SqrtApprox_FLT(w2 - m);
    peak = (w - root) * 0.5f;
    // For a distance that is tiny against the duration (m << w2) the difference cancels, and
    // the square root's error (it approaches from above) can leave it at or below 0: the ramp
    // would then step away from the target for ever. The same root without the cancellation,
    // m / (2 * (w + root)), is used instead; it is 0 for a zero distance.
    if (!(peak > 0.0f) && w > 0.0f && m >= 0.0f) peak = (m * 0.5f) / (w + root);
  } else {
    peak = MLIB_SqrtApprox_FLT(m * 0.25f);
  }
  ramp->incrDelta = (samplePeriod * samplePeriod) * accel;
  if (ramp->incrDelta > incrLimit) peak = incrLimit;
  const float d = (peak * peak) / (accel + accel);
  if (dist < 0.0f) {
    ramp->edgeAccelEnd = initValue - d;
    ramp->edgeDecelStart = target + d;
  } else {
    ramp->edgeAccelEnd = initValue + d;
    ramp->edgeDecelStart = target - d;
  }
  ramp->incrPeak = peak;
  ramp->target = target;
  ramp->incr = 0.0f;
}

// One step. Rising means target > rampValue, falling rampValue > target; when neither holds
// (the output is on the target, or a NaN is compared) the output stays and only incr moves.
//   Phase 0: incr' = incr + incrDelta (the first step, from incr <= 0, adds half of it),
//            capped at incrPeak; new = rampValue +- incr'; phase = number of edges passed.
//   Phase 1: incr' = incr; new = rampValue +- incr; phase 2 once past edgeDecelStart.
//   Phase 2+: incr' = max(incrDelta / 2, incr - incrDelta); new = rampValue +- incr', cut at
//            target.
//   reachFlag = (new == target). Result: new.
constexpr float GFLIB_FlexSRamp_FLT(GFLIB_FLEXSRAMP_T_FLT* ramp) noexcept {
  const float now = ramp->rampValue;
  const float target = ramp->target;
  const float inc = ramp->incr;
  const bool rising = target > now;
  const bool falling = now > target;
  const float halfDelta = ramp->incrDelta * 0.5f;
  float nextInc;
  float next = now;
  if (ramp->phase == 0) {
    nextInc = MLIB_Min_FLT(ramp->incrPeak, inc > 0.0f ? inc + ramp->incrDelta : inc + halfDelta);
    if (rising) {
      next = nextInc + now;
      ramp->phase = static_cast<std::uint16_t>((next > ramp->edgeDecelStart ? 1 : 0) + (next > ramp->edgeAccelEnd ? 1 : 0));
    } else if (falling) {
      next = now - nextInc;
      ramp->phase = static_cast<std::uint16_t>((ramp->edgeDecelStart > next ? 1 : 0) + (ramp->edgeAccelEnd > next ? 1 : 0));
    }
  } else if (ramp->phase == 1) {
    nextInc = inc;
    if (rising) {
      next = inc + now;
      if (next > ramp->edgeDecelStart) ramp->phase = 2;
    } else if (falling) {
      next = now - inc;
      if (ramp->edgeDecelStart > next) ramp->phase = 2;
    }
  } else {
    nextInc = MLIB_Max_FLT(halfDelta, inc - ramp->incrDelta);
    if (rising) {
      next = MLIB_Min_FLT(target, nextInc + now);
    } else if (falling) {
      next = MLIB_Max_FLT(target, now - nextInc);
    }
  }
  ramp->incr = nextInc;
  ramp->rampValue = next;
  ramp->reachFlag = next == target ? 1 : 0;
  return next;
}
