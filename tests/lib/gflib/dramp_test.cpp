// Dual ramp, F16 and FLT: worked sequences, edges, random walks against the rate-limit
// properties, and the block adapters.
#include "gflib/dramp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "adapters/sfb_dramp_f16.h"
#include "adapters/sfb_dramp_flt.h"
#include "ramp_support.h"
#include "value_print.h"

namespace {

using ramp_test::Bits;
using ramp_test::Field;
using ramp_test::kInf;
using ramp_test::kNaN;
using ramp_test::SameFloat;
using value_print::ShowF16;
using value_print::ShowFlt;

// Builds a one-line dump of all six record fields through ramp_test::Record. Failure messages use
// it to show the state a step started from.
template <typename Ramp>
std::string Describe(const Ramp& r) {
  return ramp_test::Record({Field("incrUp", r.incrUp), Field("incrDown", r.incrDown),
                            Field("incrUpInstant", r.incrUpInstant), Field("incrDownInstant", r.incrDownInstant),
                            Field("rampValue", r.rampValue), Field("reachFlag", r.reachFlag)});
}

// One call of the ramp: its three inputs, the expected return value and the expected reachFlag.
// The expected return value is also what rampValue must hold afterwards.
template <typename T>
struct Step {
  T target;
  T instant;
  std::int16_t follow;
  T out;
  flag16_t reachFlag;
};

// A named starting record plus steps applied in order. Each step starts from the record the
// previous step left, so a scenario describes a whole trajectory, not separate calls.
template <typename Ramp, typename T>
struct Scenario {
  const char* name;
  Ramp start;
  std::vector<Step<T>> steps;
};

// ----------------------------------------------------------------------------------------------
// F16
// ----------------------------------------------------------------------------------------------

TEST(DRamp_F16, ScenariosGiveExactOutputsAndReachFlags) {
  using S = Scenario<GFLIB_DRAMP_T_F16, frac16_t>;
  // Record: incrUp, incrDown, incrUpInstant, incrDownInstant, rampValue, reachFlag.
  const S scenarios[] = {
      {"0 to 0.5 by 0.1: the fifth step lands on the target",
       {3277, 3277, 0, 0, 0, 0},
       {{16384, 0, 0, 3277, 0}, {16384, 0, 0, 6554, 0}, {16384, 0, 0, 9831, 0}, {16384, 0, 0, 13108, 0},
        {16384, 0, 0, 16384, 1}, {16384, 0, 0, 16384, 1}}},
      {"follow flag, target 0.8 above 0.2: rises to the instant value 0.3 and rests there with reachFlag 0",
       {3277, 3277, 1000, 1000, 6554, 0},
       {{26214, 9830, 1, 7554, 0}, {26214, 9830, 1, 8554, 0}, {26214, 9830, 1, 9554, 0}, {26214, 9830, 1, 9830, 0},
        {26214, 9830, 1, 9830, 0},
        // Flag cleared: on toward the target with incrUp.
        {26214, 9830, 0, 13107, 0}}},
      {"follow flag, target -0.1 below 0.5 in magnitude: the normal set until |target| exceeds the output",
       {3277, 3000, 1000, 100, 16384, 0},
       {{-3277, 0, 1, 13384, 0}, {-3277, 0, 1, 10384, 0}, {-3277, 0, 1, 7384, 0}, {-3277, 0, 1, 4384, 0},
        {-3277, 0, 1, 1384, 0},
        // |-3277| > 1384: now the instant set applies, toward the instant value 0.
        {-3277, 0, 1, 1284, 0}, {-3277, 0, 1, 1184, 0}}},
      {"an instant value beyond the target is followed past it; then the ramp falls back",
       {3277, 1000, 5000, 5000, 0, 0},
       {{8192, 24576, 1, 5000, 0}, {8192, 24576, 1, 10000, 0},
        // |8192| > 10000 fails: the target set, falling by incrDown.
        {8192, 24576, 1, 9000, 0}, {8192, 24576, 1, 8192, 1}}},
      {"the saturated sum lands on the largest target", {2000, 2000, 0, 0, 32000, 0}, {{32767, 0, 0, 32767, 1}}},
      {"the saturated difference lands on -1.0", {2000, 2000, 0, 0, -32000, 0}, {{-32768, 0, 0, -32768, 1}}},
      {"|-1.0| is 0x7FFF: it does not exceed |0x7FFF|, so the follow flag does not apply",
       {0, 30000, 0, 100, 32767, 0},
       {{-32768, 0, 1, 2767, 0},
        // Now |target| > |2767|: the instant set, toward 0.
        {-32768, 0, 1, 2667, 0}}},
      {"goal equal to the output: unchanged; reachFlag only when the goal is the target",
       {100, 100, 100, 100, 5000, 0},
       {{5000, 0, 0, 5000, 1}, {20000, 5000, 1, 5000, 0}, {5000, 0, 1, 5000, 1}}},
      {"zero increments hold the output in their direction",
       {0, 0, 0, 0, 1000, 1},
       {{10000, 0, 0, 1000, 0}, {-10000, 0, 0, 1000, 0}, {1000, 0, 0, 1000, 1}}},
      {"a negative incrUp moves away from the target by its magnitude, down to -1.0",
       {-10000, 0, 0, 0, 0, 0},
       {{16384, 0, 0, -10000, 0}, {16384, 0, 0, -20000, 0}, {16384, 0, 0, -30000, 0}, {16384, 0, 0, -32768, 0},
        {16384, 0, 0, -32768, 0}}},
      {"a negative incrDown moves away from the target by its magnitude, up to the largest value",
       {0, -10000, 0, 0, 0, 0},
       {{-16384, 0, 0, 10000, 0}, {-16384, 0, 0, 20000, 0}, {-16384, 0, 0, 30000, 0}, {-16384, 0, 0, 32767, 0}}},
      {"increment -1.0: the sum saturates at -1.0 at once", {-32768, 0, 0, 0, 100, 0}, {{200, 0, 0, -32668, 0}}},
      {"any non-zero follow value counts", {0, 0, 7, 7, 0, 0}, {{1000, 500, 0x100, 7, 0}, {1000, 500, -1, 14, 0}}},
  };
  // Each scenario copies its start into a fresh record, so no state leaks from one scenario to the
  // next. Within a scenario the same record carries through every step.
  for (const S& s : scenarios) {
    GFLIB_DRAMP_T_F16 r = s.start;
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      const Step<frac16_t>& st = s.steps[i];
      // Captured before the call, because the call rewrites rampValue and reachFlag in place.
      const std::string before = Describe(r);
      const frac16_t out = GFLIB_DRamp_F16(st.target, st.instant, st.follow, &r);
      const std::string where = std::string(s.name) + ", step " + std::to_string(i + 1) + ", target " +
                                ShowF16(st.target) + ", instant " + ShowF16(st.instant) + ", follow " +
                                std::to_string(st.follow) + ", record before " + before;
      // The returned value and the stored rampValue must agree, so the next step ramps from
      // exactly what was output.
      EXPECT_EQ(out, st.out) << where;
      EXPECT_EQ(r.rampValue, st.out) << where;
      EXPECT_EQ(r.reachFlag, st.reachFlag) << where;
      EXPECT_EQ(r.incrUp, s.start.incrUp) << where;  // the step never writes the increments
      EXPECT_EQ(r.incrDown, s.start.incrDown) << where;
      EXPECT_EQ(r.incrUpInstant, s.start.incrUpInstant) << where;
      EXPECT_EQ(r.incrDownInstant, s.start.incrDownInstant) << where;
    }
  }
}

// The record is prefilled with non-zero values, reachFlag 1 among them, so the test shows Init
// overwrites every field and clears reachFlag. The arguments include -1.0, the largest value and a
// negative increment, and each is expected back unchanged.
TEST(DRamp_F16, InitStoresTheIncrementsAndTheInitialValue) {
  GFLIB_DRAMP_T_F16 r{1, 2, 3, 4, 5, 1};
  GFLIB_DRampInit_F16(-32768, &r, 100, -200, 32767, -32768);
  EXPECT_EQ(r.incrUp, 100);
  EXPECT_EQ(r.incrDown, -200);
  EXPECT_EQ(r.incrUpInstant, 32767);
  EXPECT_EQ(r.incrDownInstant, -32768);
  EXPECT_EQ(r.rampValue, -32768);
  EXPECT_EQ(r.reachFlag, 0);
}

// Random walks: random increments (zero, negative and extreme ones included), and at every
// step a random target, instant value and follow flag. With the goal and the increment the
// mode rule selects, each step
//   - never passes the goal;
//   - with a non-negative increment, arrives on the goal or moves toward it by exactly the
//     increment (in F16 a sum beyond the limits is beyond the goal as well);
//   - with a negative increment, moves away from the goal by exactly its magnitude unless
//     the sum saturates at -1.0 or at the largest value;
// and reachFlag tells whether the output is the target.
TEST(DRamp_F16, RandomWalksNeverPassTheGoalNorMoveMoreThanTheIncrement) {
  // A fixed seed makes every walk, and any failure message, reproducible.
  std::mt19937_64 rng(0xD2A3);
  // About 1 in 10 increments is zero, 1 in 10 is negative in -5000..-1, and 1 in 10 is one of the
  // two extremes. The rest are positive in 1..8000, so every branch of the step is reached.
  auto increment = [&]() -> frac16_t {
    switch (rng() % 10) {
      case 0: return 0;
      case 1: return static_cast<frac16_t>(-static_cast<int>(rng() % 5000) - 1);
      case 2: return rng() % 2 ? 32767 : -32768;
      default: return static_cast<frac16_t>(1 + rng() % 8000);
    }
  };
  // The two limits and zero each come up 1 in 8 times, so saturation and the |-1.0| case are hit
  // often. Otherwise any 16-bit value is drawn.
  auto value = [&]() -> frac16_t {
    switch (rng() % 8) {
      case 0: return 32767;
      case 1: return -32768;
      case 2: return 0;
      default: return static_cast<frac16_t>(rng());
    }
  };
  // Counters for each kind of step. The checks at the end use them to prove every branch was
  // really exercised.
  int arrived = 0, movedToward = 0, movedAway = 0, followed = 0;
  // 4000 walks of 100 steps give 400000 checked steps.
  for (int walk = 0; walk < 4000; ++walk) {
    GFLIB_DRAMP_T_F16 r{};
    GFLIB_DRampInit_F16(value(), &r, increment(), increment(), increment(), increment());
    frac16_t target = value(), instant = value();
    for (int k = 0; k < 100; ++k) {
      // Target and instant change on only about 1 in 8 steps, so the output has time to arrive and
      // rest on a goal.
      if (rng() % 8 == 0) target = value();
      if (rng() % 8 == 0) instant = value();
      const std::int16_t follow = rng() % 3 == 0 ? 1 : 0;
      const GFLIB_DRAMP_T_F16 before = r;
      const int s = before.rampValue;
      const frac16_t out = GFLIB_DRamp_F16(target, instant, follow, &r);

      // |-1.0| is taken as 32767, the saturated magnitude, matching the scenario where target -1.0
      // against an output of 32767 does not select the instant set.
      const int magnitudeTarget = target == -32768 ? 32767 : std::abs(int{target});
      // The instant set applies only when follow is non-zero and |target| strictly exceeds
      // |output|. For example, target -32768 with output 32767 gives 32767 > 32767, which is
      // false, so the normal set is used.
      const bool instantSet = follow != 0 && magnitudeTarget > std::abs(s == -32768 ? -32767 : s);
      // The direction, and so which of the up or down increments applies, comes from comparing the
      // selected goal with the previous output.
      const int goal = instantSet ? instant : target;
      const int inc = goal > s ? (instantSet ? before.incrUpInstant : before.incrUp)
                               : (instantSet ? before.incrDownInstant : before.incrDown);
      // Negative values mean the step moved away from the goal, which happens only with a negative
      // increment.
      const int moved = goal > s ? out - s : s - out;  // positive toward the goal
      const auto where = [&] {
        return "walk " + std::to_string(walk) + " step " + std::to_string(k) + ": target " + ShowF16(target) +
               ", instant " + ShowF16(instant) + ", follow " + std::to_string(follow) + ", record " +
               Describe(before) + " -> " + ShowF16(out);
      };
      ASSERT_EQ(r.rampValue, out) << where();
      // reachFlag is judged against the target, never the goal. An output resting on the instant
      // value therefore has reachFlag 0.
      ASSERT_EQ(r.reachFlag, out == target ? 1 : 0) << where();
      followed += instantSet;
      // When the output already sits on the goal it must stay there, whatever the increment's
      // sign. No step-size check applies.
      if (goal == s) {
        ASSERT_EQ(out, goal) << where();
        continue;
      }
      const int toGo = goal > s ? goal - s : s - goal;
      // Moving exactly the remaining distance counts as arriving; one unit more would fail this
      // check.
      ASSERT_LE(moved, toGo) << where() << ": passed the goal";
      // For example, with s = 100, goal 1000 and inc 300, the output must be 400 (moved 300). With
      // inc 1000 it must be exactly 1000 (arrived).
      if (inc >= 0) {
        ASSERT_TRUE(out == goal || moved == inc) << where();
        arrived += out == goal;
        movedToward += out != goal;
      } else {
        // Away by exactly |inc|, or cut short by saturation. For example, s = -30000, goal 16384
        // and inc -10000 give -32768, so moved is -2768.
        ASSERT_TRUE(moved == inc || out == 32767 || out == -32768) << where();
        // Saturation may shorten a move away but never lengthen it: moved is at least inc.
        ASSERT_GE(moved, inc) << where();
        movedAway += 1;
      }
    }
  }
  // Each count must reach well over 10000 of the 400000 steps. A generator change that starved a
  // branch would then fail here rather than pass silently.
  EXPECT_GT(arrived, 10000);
  EXPECT_GT(movedToward, 10000);
  EXPECT_GT(movedAway, 10000);
  EXPECT_GT(followed, 10000);
}

// ----------------------------------------------------------------------------------------------
// FLT
// ----------------------------------------------------------------------------------------------

TEST(DRamp_FLT, ScenariosGiveExactOutputsAndReachFlags) {
  using S = Scenario<GFLIB_DRAMP_T_FLT, float>;
  // Unlike F16, the float ramp neither saturates nor takes a special magnitude for -1.0.
  // Infinities, NaN and signed zeros are passed straight through the comparisons and sums.
  const S scenarios[] = {
      {"0 to 0.5 by 0.125: the fourth step lands on the target",
       {0.125f, 0.125f, 0.0f, 0.0f, 0.0f, 0},
       {{0.5f, 0.0f, 0, 0.125f, 0}, {0.5f, 0.0f, 0, 0.25f, 0}, {0.5f, 0.0f, 0, 0.375f, 0}, {0.5f, 0.0f, 0, 0.5f, 1},
        {0.5f, 0.0f, 0, 0.5f, 1}}},
      {"follow flag: to the instant value by the instant increment, resting there with reachFlag 0",
       {0.25f, 0.25f, 0.0625f, 0.0625f, 0.125f, 0},
       {{0.75f, 0.25f, 1, 0.1875f, 0}, {0.75f, 0.25f, 1, 0.25f, 0}, {0.75f, 0.25f, 1, 0.25f, 0},
        {0.75f, 0.25f, 0, 0.5f, 0}, {0.75f, 0.25f, 0, 0.75f, 1}}},
      {"falling, and larger magnitudes than 1.0 (no saturation in float)",
       {1.0f, 1.5f, 0.0f, 0.0f, 3.0f, 0},
       {{-2.0f, 0.0f, 0, 1.5f, 0}, {-2.0f, 0.0f, 0, 0.0f, 0}, {-2.0f, 0.0f, 0, -1.5f, 0}, {-2.0f, 0.0f, 0, -2.0f, 1}}},
      {"a NaN target is output as the goal with reachFlag 0; a number next jumps to itself",
       {0.125f, 0.125f, 0.0f, 0.0f, 0.25f, 0},
       {{kNaN, 0.0f, 0, kNaN, 0}, {0.5f, 0.0f, 0, 0.5f, 1}}},
      {"a NaN increment makes a NaN sum, which is output; the NaN ramp value then jumps to the goal",
       {kNaN, 0.125f, 0.0f, 0.0f, 0.0f, 0},
       {{1.0f, 0.0f, 0, kNaN, 0}, {1.0f, 0.0f, 0, 1.0f, 1}}},
      {"an infinite increment reaches any goal in one step", {kInf, kInf, 0.0f, 0.0f, 0.0f, 0},
       {{1e30f, 0.0f, 0, 1e30f, 1}, {-1e30f, 0.0f, 0, -1e30f, 1}}},
      {"a negative infinite increment runs away to -inf and stays there", {-kInf, 0.0f, 0.0f, 0.0f, 0.0f, 0},
       {{1.0f, 0.0f, 0, -kInf, 0}, {1.0f, 0.0f, 0, -kInf, 0}}},
      {"a NaN instant value under the follow flag is output, reachFlag 0", {0.125f, 0.125f, 0.5f, 0.5f, 0.0f, 0},
       {{1.0f, kNaN, 1, kNaN, 0}}},
      {"an infinite target: the follow test compares infinite magnitudes", {0.5f, 0.5f, 0.25f, 0.25f, 0.0f, 0},
       {{kInf, 1.0f, 1, 0.25f, 0}, {kInf, 1.0f, 0, 0.75f, 0}}},
      {"-0.0 and +0.0 compare equal: the goal itself (+0.0) is output, reachFlag 1",
       {0.125f, 0.125f, 0.0f, 0.0f, -0.0f, 0},
       {{0.0f, 0.0f, 0, 0.0f, 1}}},
      // 1 + 2^-24 is a tie that rounds to even, back to 1.0: the ramp cannot leave 1.0.
      {"an increment of half a unit in the last place is absorbed", {0x1p-24f, 0.0f, 0.0f, 0.0f, 1.0f, 0},
       {{2.0f, 0.0f, 0, 1.0f, 0}, {2.0f, 0.0f, 0, 1.0f, 0}}},
      {"a negative increment moves away from the goal", {-0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0},
       {{1.0f, 0.0f, 0, -0.25f, 0}, {1.0f, 0.0f, 0, -0.5f, 0}}},
  };
  // Same chaining as the F16 loop: a fresh copy per scenario, carried through its steps. The
  // increments are not rechecked here.
  for (const S& s : scenarios) {
    GFLIB_DRAMP_T_FLT r = s.start;
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      const Step<float>& st = s.steps[i];
      const std::string before = Describe(r);
      const float out = GFLIB_DRamp_FLT(st.target, st.instant, st.follow, &r);
      const std::string where = std::string(s.name) + ", step " + std::to_string(i + 1) + ", target " +
                                ShowFlt(st.target) + ", instant " + ShowFlt(st.instant) + ", follow " +
                                std::to_string(st.follow) + ", record before " + before;
      // Several expected outputs are NaN, which never compares equal under ==. The comparison
      // therefore goes through SameFloat.
      EXPECT_TRUE(SameFloat(out, st.out)) << ShowFlt(out) << " want " << ShowFlt(st.out) << "; " << where;
      EXPECT_TRUE(SameFloat(r.rampValue, out)) << where;
      EXPECT_EQ(r.reachFlag, st.reachFlag) << where;
    }
  }
}

// Bits is used for the two zero increments because 0.0f == -0.0f under ==. The pattern 0x80000000
// shows the sign of -0.0f was kept. A NaN initial value and a -inf increment are also stored as
// given.
TEST(DRamp_FLT, InitStoresTheIncrementsAndTheInitialValue) {
  GFLIB_DRAMP_T_FLT r{1, 2, 3, 4, 5, 1};
  GFLIB_DRampInit_FLT(kNaN, &r, 0.5f, -kInf, 0.0f, -0.0f);
  EXPECT_TRUE(std::isnan(r.rampValue));
  EXPECT_EQ(r.incrUp, 0.5f);
  EXPECT_EQ(r.incrDown, -kInf);
  EXPECT_EQ(Bits(r.incrUpInstant), 0u);
  EXPECT_EQ(Bits(r.incrDownInstant), 0x80000000u);
  EXPECT_EQ(r.reachFlag, 0);
}

// Random walks in float with non-negative finite increments: each step lands on the goal or
// moves toward it by the increment, rounded once (within half a unit in the last place of the
// new value, computed in double), and never passes the goal; reachFlag tells whether the
// output equals the target.
TEST(DRamp_FLT, RandomWalksNeverPassTheGoalNorMoveMoreThanTheRoundedIncrement) {
  // A fixed seed, distinct from the F16 walk, keeps failures reproducible.
  std::mt19937_64 rng(0xD2A4);
  // Zero on about 1 in 8 draws. Otherwise a uniform value in [-1, 1) is scaled by 2^0 to 2^3, so
  // it lies in (-8, 8).
  auto value = [&] {
    return rng() % 8 == 0 ? 0.0f : std::ldexp(std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng), static_cast<int>(rng() % 4));
  };
  // Zero on about 1 in 10 draws. Otherwise uniform in [0, 1) scaled by 2^0 down to 2^-7, so every
  // increment is finite and non-negative.
  auto increment = [&] {
    return rng() % 10 == 0 ? 0.0f : std::ldexp(std::uniform_real_distribution<float>(0.0f, 1.0f)(rng), -static_cast<int>(rng() % 8));
  };
  int arrived = 0, moved = 0;
  for (int walk = 0; walk < 4000; ++walk) {
    GFLIB_DRAMP_T_FLT r{};
    GFLIB_DRampInit_FLT(value(), &r, increment(), increment(), increment(), increment());
    float target = value(), instant = value();
    for (int k = 0; k < 100; ++k) {
      if (rng() % 8 == 0) target = value();
      if (rng() % 8 == 0) instant = value();
      const std::int16_t follow = rng() % 3 == 0 ? 1 : 0;
      const GFLIB_DRAMP_T_FLT before = r;
      // The expected position is worked out in double, so the check's own arithmetic stays far
      // finer than the float rounding it measures.
      const double s = before.rampValue;
      const float out = GFLIB_DRamp_FLT(target, instant, follow, &r);
      // The same mode rule as in F16, but with plain magnitudes and no special case at the limits.
      const bool instantSet = follow != 0 && std::fabs(target) > std::fabs(before.rampValue);
      const double goal = instantSet ? instant : target;
      const double inc = goal > s ? (instantSet ? before.incrUpInstant : before.incrUp)
                                  : (instantSet ? before.incrDownInstant : before.incrDown);
      const auto where = [&] {
        return "walk " + std::to_string(walk) + " step " + std::to_string(k) + ": target " + ShowFlt(target) +
               ", instant " + ShowFlt(instant) + ", follow " + std::to_string(follow) + ", record " +
               Describe(before) + " -> " + ShowFlt(out);
      };
      ASSERT_EQ(r.reachFlag, out == target ? 1 : 0) << where();
      if (goal == s) {
        ASSERT_EQ(out, goal) << where();
        continue;
      }
      // The sign of the direction turns both directions into one "not past the goal" inequality.
      const double direction = goal > s ? 1.0 : -1.0;
      ASSERT_LE((out - s) * direction, (goal - s) * direction) << where() << ": passed the goal";
      if (out == goal) {
        ++arrived;
      } else {
        // For out with binary exponent e, a float's unit in the last place is 2^(e-23), so half of
        // it is 2^(e-24). For example, out = 1.5 has e = 0 and tolerance 2^-24. Zero is handled
        // apart, since ilogb has no ordinary exponent for it.
        const double halfUlp = out == 0.0f ? 0.0 : std::ldexp(1.0, std::ilogb(out) - 24);
        // The output must be the exact sum s + direction*inc rounded once to float, so its error
        // is at most half a unit.
        ASSERT_LE(std::fabs(out - (s + direction * inc)), halfUlp) << where();
        ++moved;
      }
    }
  }
  // Arriving is rarer here than in F16 because increments are small against the value range, hence
  // the lower threshold.
  EXPECT_GT(arrived, 5000);
  EXPECT_GT(moved, 10000);
}

// ----------------------------------------------------------------------------------------------
// Block adapters
// ----------------------------------------------------------------------------------------------

TEST(DRampAdapters, InitAndStepRunTheLibrary) {
  GFLIB_DRAMP_T_F16 r{};
  GFLIB_DRampInit_w_F16(100, &r, 10, 20, 30, 40);
  EXPECT_EQ(r.rampValue, 100);
  EXPECT_EQ(r.incrDownInstant, 40);
  frac16_t out = 0;
  // The normal set applies, so 100 - incrDown 20 gives 80.
  GFLIB_DRamp_w_F16(0, 300, 1, &r, &out);  // |0| > |100| fails: down by incrDown
  EXPECT_EQ(out, 80);
  // |1000| > |80| selects the instant set. The instant value 300 is above 80, so 80 +
  // incrUpInstant 30 gives 110.
  GFLIB_DRamp_w_F16(1000, 300, 1, &r, &out);  // instant set, up by incrUpInstant
  EXPECT_EQ(out, 110);

  GFLIB_DRAMP_T_FLT f{};
  GFLIB_DRampInit_w_FLT(1.0f, &f, 0.5f, 0.25f, 2.0f, 4.0f);
  float fout = 0.0f;
  // Follow is 0 and target 0 is below 1.0, so 1.0 - incrDown 0.25 gives 0.75.
  GFLIB_DRamp_w_FLT(0.0f, 0.0f, 0, &f, &fout);
  EXPECT_EQ(fout, 0.75f);
  // |10| > |0.75| selects the instant set. The instant value 5 is above, so 0.75 + incrUpInstant
  // 2.0 gives 2.75. That is not the target, so reachFlag stays 0.
  GFLIB_DRamp_w_FLT(10.0f, 5.0f, 1, &f, &fout);
  EXPECT_EQ(fout, 2.75f);
  EXPECT_EQ(f.reachFlag, 0);
}

}  // namespace
