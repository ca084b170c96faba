// Dual flexible ramp, F16 and FLT: init, worked sequences through both flag branches, the
// flexible ramp it extends, random runs against its properties, edges, and the block adapters.
#include "gflib/dflex_ramp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "adapters/sfb_dflexramp_f16.h"
#include "adapters/sfb_dflexramp_flt.h"
#include "gflib/flex_ramp.h"
#include "ramp_support.h"
#include "value_print.h"

namespace {

using ramp_test::Bits;
using ramp_test::Field;
using ramp_test::kInf;
using ramp_test::kNaN;
using ramp_test::Same;
using ramp_test::SameFloat;
using value_print::ShowA32;
using value_print::ShowF16;
using value_print::ShowF32;
using value_print::ShowFlt;

// Largest frac32_t. Passed as incrMax it leaves the increment unlimited, and it is the clamped
// magnitude of a -1.0 step.
constexpr frac32_t kMax32 = std::numeric_limits<frac32_t>::max();
// -1.0 in Q1.31, the one value whose magnitude does not fit and is expected to clamp to kMax32.
constexpr frac32_t kMin32 = std::numeric_limits<frac32_t>::min();

// One printer serves both the Q1.31 and the float ramp records, because Field is overloaded on the
// value type. It is used only to build failure messages.
template <typename Ramp>
std::string Describe(const Ramp& r) {
  return ramp_test::Record({Field("rampValue", r.rampValue), Field("incr", r.incr),
                            Field("incrInstantGrow", r.incrInstantGrow), Field("incrInstantShrink", r.incrInstantShrink),
                            Field("target", r.target), Field("samplePeriod", r.samplePeriod),
                            Field("incrMax", r.incrMax), Field("reachFlag", r.reachFlag)});
}

// ----------------------------------------------------------------------------------------------
// Init
// ----------------------------------------------------------------------------------------------

struct InitF16 {
  // Each row gives init's inputs (initValue through incrMax) followed by the three increments init
  // is expected to compute.
  const char* name;
  frac16_t initValue;
  acc32_t duration;
  frac16_t target;
  // grow and shrink are passed to init with any sign. The expected instant steps below show that
  // init re-signs them.
  frac32_t grow, shrink, samplePeriod, incrMax;
  frac32_t incr, incrInstantGrow, incrInstantShrink;
};

// Half a unit of time per sample over 4.0: a ramp of 0.5 takes eight steps of 2^27 (0.0625).
constexpr frac32_t kHalf = 0x40000000;
// 4.0 in acc32, where 32768 is 1.0. Over 4.0 with a period of 0.5, a ramp of 0.5 gets an increment
// of 0.5 * 0.5 / 4 = 0.0625, which is 0x08000000.
constexpr acc32_t kFour = 4 * 32768;

// The expected rules: the instant steps carry the opposite sign of the computed increment, with an
// increment of 0 counting as rising. A zero duration gives plus or minus incrMax toward the
// target, and a zero sample period gives increment 0.
TEST(DFlexInit_F16, IncrementAndSignedInstantSteps) {
  const InitF16 cases[] = {
      {"rising: the flexible ramp's increment, instant steps negative", 0, kFour, 16384, 0x04000000, 0x02000000, kHalf,
       kMax32, 0x08000000, -0x04000000, -0x02000000},
      {"falling: instant steps positive", 16384, kFour, 0, -0x04000000, -0x02000000, kHalf, kMax32, -0x08000000,
       0x04000000, 0x02000000},
      {"increment 0 counts as rising: instant steps negative", 5000, kFour, 5000, 0x04000000, 0x02000000, kHalf,
       kMax32, 0, -0x04000000, -0x02000000},
      {"limited by incrMax", 0, kFour, 16384, 1, 2, kHalf, 0x00100000, 0x00100000, -1, -2},
      // The sign of the instant steps follows the increment as computed, before the limit.
      {"a negative incrMax turns the increment around but not the instant steps", 0, kFour, 16384, 7, 9, kHalf,
       -0x100, -0x100, -7, -9},
      {"step -1.0: its clamped magnitude is 0x7FFFFFFF", 16384, kFour, 0, kMin32, kMin32, kHalf, kMax32, -0x08000000,
       kMax32, kMax32},
      {"rising with step -1.0: minus the clamped magnitude", 0, kFour, 16384, kMin32, kMax32, kHalf, kMax32, 0x08000000,
       -kMax32, -kMax32},
      {"zero duration: plus or minus incrMax", 0, 0, -16384, 5, 5, kHalf, 0x01000000, -0x01000000, 5, 5},
      {"zero sample period: increment 0", 0, kFour, -16384, 5, 5, 0, kMax32, 0, -5, -5},
  };
  for (const InitF16& c : cases) {
    // Every field is pre-filled with a nonzero value and reachFlag starts at 1, so a field init
    // forgets to write, or a flag it forgets to clear, fails the checks.
    GFLIB_DFLEXRAMP_T_F32 r{1, 2, 3, 4, 5, 6, 7, 1};
    GFLIB_DFlexInit_F16(c.initValue, c.duration, c.target, &r, c.grow, c.shrink, c.samplePeriod, c.incrMax);
    EXPECT_EQ(r.incr, c.incr) << c.name << ": " << Describe(r);
    EXPECT_EQ(r.incrInstantGrow, c.incrInstantGrow) << c.name;
    EXPECT_EQ(r.incrInstantShrink, c.incrInstantShrink) << c.name;
    // The F16 start value goes into the upper half of the Q1.31 rampValue. For example, 16384
    // becomes 0x40000000.
    EXPECT_EQ(r.rampValue, c.initValue * 65536) << c.name;
    EXPECT_EQ(r.target, c.target * 65536) << c.name;
    // samplePeriod and incrMax are stored as given, even the negative incrMax in one row.
    EXPECT_EQ(r.samplePeriod, c.samplePeriod) << c.name;
    EXPECT_EQ(r.incrMax, c.incrMax) << c.name;
    // Init always leaves the ramp marked as not yet on its target.
    EXPECT_EQ(r.reachFlag, 0) << c.name;
  }
}

// This is the float counterpart of InitF16. Its rows include NaN and infinite durations and steps.
struct InitFLT {
  const char* name;
  float initValue, duration, target, grow, shrink, samplePeriod, incrMax;
  float incr, incrInstantGrow, incrInstantShrink;
};

TEST(DFlexInit_FLT, IncrementAndSignedInstantSteps) {
  // For floats the re-signing is checked on the sign bit alone. A -0.0 grow step on a rising ramp
  // stays -0.0, and a NaN keeps its payload but gets its sign set.
  const InitFLT cases[] = {
      {"rising: instant steps with the sign bit set", 0.0f, 4.0f, 0.5f, 0.0625f, -0.03125f, 0.5f, 1.0f, 0.0625f,
       -0.0625f, -0.03125f},
      {"falling: instant steps with the sign bit cleared", 0.5f, 4.0f, 0.0f, -0.0625f, 0.03125f, 0.5f, 1.0f, -0.0625f,
       0.0625f, 0.03125f},
      {"-0.0 steps: the sign bit alone changes", 0.0f, 4.0f, 0.5f, -0.0f, 0.0f, 0.5f, 1.0f, 0.0625f, -0.0f, -0.0f},
      {"-0.0 steps on a falling ramp: +0.0", 0.5f, 4.0f, 0.0f, -0.0f, 0.0f, 0.5f, 1.0f, -0.0625f, 0.0f, 0.0f},
      {"limited by incrMax, falling", 0.5f, 4.0f, -0.5f, 1.0f, 2.0f, 0.5f, 0.03125f, -0.03125f, 1.0f, 2.0f},
      {"zero duration: an infinite increment limited to incrMax", 0.0f, 0.0f, -1.0f, 1.0f, 1.0f, 0.5f, 0.25f, -0.25f,
       1.0f, 1.0f},
      // 0 * 0.5 / 0 is NaN: a ramp that starts on its target keeps increment 0 instead.
      {"zero distance over zero duration: increment 0, counted as rising", 0.75f, 0.0f, 0.75f, 1.0f, 2.0f, 0.5f, 1.0f,
       0.0f, -1.0f, -2.0f},
      {"zero distance over a NaN duration: increment 0 as well", 0.75f, kNaN, 0.75f, 1.0f, 2.0f, 0.5f, 1.0f, 0.0f,
       -1.0f, -2.0f},
      {"a distance over a NaN duration: a NaN increment, which is not >= 0",0.0f, kNaN, 0.75f, 1.0f, 2.0f, 0.5f, 1.0f,
       kNaN, 1.0f, 2.0f},
      {"infinite steps keep their infinity", 0.0f, 4.0f, 0.5f, kInf, -kInf, 0.5f, 1.0f, 0.0625f, -kInf, -kInf},
      {"NaN steps keep their payload with the sign bit set", 0.0f, 4.0f, 0.5f, kNaN, kNaN, 0.5f, 1.0f, 0.0625f,
       -kNaN, -kNaN},
  };
  for (const InitFLT& c : cases) {
    // Same pre-fill as the F16 test, so that unwritten fields are caught.
    GFLIB_DFLEXRAMP_T_FLT r{1, 2, 3, 4, 5, 6, 7, 1};
    GFLIB_DFlexInit_FLT(c.initValue, c.duration, c.target, &r, c.grow, c.shrink, c.samplePeriod, c.incrMax);
    // SameFloat rather than EXPECT_EQ, because one row expects a NaN increment.
    EXPECT_TRUE(SameFloat(r.incr, c.incr)) << c.name << ": " << Describe(r);
    // Instant steps compared bit for bit: their sign bit is the point.
    EXPECT_EQ(Bits(r.incrInstantGrow), Bits(c.incrInstantGrow)) << c.name << ": " << Describe(r);
    EXPECT_EQ(Bits(r.incrInstantShrink), Bits(c.incrInstantShrink)) << c.name << ": " << Describe(r);
    // rampValue and target are float copies of the inputs. No scaling takes place, unlike the F16
    // version.
    EXPECT_TRUE(SameFloat(r.rampValue, c.initValue)) << c.name;
    EXPECT_TRUE(SameFloat(r.target, c.target)) << c.name;
    EXPECT_TRUE(SameFloat(r.samplePeriod, c.samplePeriod)) << c.name;
    EXPECT_TRUE(SameFloat(r.incrMax, c.incrMax)) << c.name;
    EXPECT_EQ(r.reachFlag, 0) << c.name;
  }
}

// ----------------------------------------------------------------------------------------------
// Worked sequences
// ----------------------------------------------------------------------------------------------

template <typename T>
struct Step {
  // instant is the value the flag branches step toward. flag1 and flag2 are the two flags as the
  // step receives them. out and reachFlag are the expected results of the step.
  T instant;
  std::int16_t flag1, flag2;
  T out;
  flag16_t reachFlag;
};

// A named start record and the consecutive steps run on it.
template <typename Ramp, typename T>
struct RecordCase {
  const char* name;
  Ramp start;
  std::vector<Step<T>> steps;
};

// Runs the steps from the case's record: each output and reachFlag as listed, while incr and
// target stay as they were (a step writes only rampValue and reachFlag).
template <typename Ramp, typename T, typename StepFn>
void ExpectSteps(const RecordCase<Ramp, T>& c, StepFn step) {
  // The steps work on a copy, so the case's start record stays available for the incr and target
  // checks.
  Ramp r = c.start;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step<T>& st = c.steps[i];
    // The record is captured before the step changes it, so a failure message shows both sides of
    // the step.
    const std::string before = Describe(r);
    const T out = step(st.instant, st.flag1, st.flag2, &r);
    // The message is built only when an expectation fails.
    const auto where = [&] {
      return std::string(c.name) + ", step " + std::to_string(i + 1) + ", " + Field("instant", st.instant) +
             ", flags " + std::to_string(st.flag1) + std::to_string(st.flag2) + ", before " + before + ", after " +
             Describe(r);
    };
    // Same also accepts NaN for NaN, which the non-finite float cases need.
    EXPECT_TRUE(Same(out, st.out)) << Field("out", out) << " want " << Field("", st.out) << "; " << where();
    EXPECT_EQ(r.reachFlag, st.reachFlag) << where();
    // incr and target must come through every branch unchanged.
    EXPECT_TRUE(Same(r.incr, c.start.incr)) << where();
    EXPECT_TRUE(Same(r.target, c.start.target)) << where();
  }
}

// From 0 to 0.5 in eight steps of 0.0625 (F16 2048); grow step 1024, shrink step 512 (F16).
const std::vector<Step<frac16_t>> kRisingF16 = {
    {0, 0, 0, 2048, 0},
    {0, 0, 0, 4096, 0},
    // First flag, output below the target: step down toward the instant value by 1024.
    {1000, 1, 0, 3072, 0},
    {1000, 1, 0, 2048, 0},
    {1000, 1, 1, 1024, 0},  // the first flag wins over the second
    {1000, 1, 0, 1000, 0},  // stops on the instant value, never past it
    {1000, 1, 0, 1000, 0},
    // An instant value above the output (on the ramp's side) is taken at once.
    {6000, 1, 0, 6000, 0},
    // The second flag does not apply below the target (|output| < |target|): the ramp resumes
    // from where the output stands.
    {6000, 0, 1, 8048, 0},
    {0, 0, 0, 10096, 0},
    {0, 0, 0, 12144, 0},
    {0, 0, 0, 14192, 0},
    {0, 0, 0, 16240, 0},
    {0, 0, 0, 16384, 1},  // passes the target: cut to it
    {0, 1, 0, 16384, 1},  // on the target no flag applies
    {0, 0, 0, 16384, 1},
};

// With period 0.5, duration 4.0 and target 0.5, init gives incr 0x08000000 (2048 in F16). It gives
// instant steps of -0x04000000 and -0x02000000 (-1024 and -512), negative because the ramp rises.
GFLIB_DFLEXRAMP_T_F32 RisingF16() {
  GFLIB_DFLEXRAMP_T_F32 r{};
  GFLIB_DFlexInit_F16(0, kFour, 16384, &r, 0x04000000, 0x02000000, kHalf, kMax32);
  return r;
}

TEST(DFlexRamp_F16, RisingRampThroughBothFlagBranches) {
  // kRisingF16 is shared with the adapter test at the end of the file, which replays it through
  // the adapter.
  ExpectSteps(RecordCase<GFLIB_DFLEXRAMP_T_F32, frac16_t>{"0 to 0.5 with flags", RisingF16(), kRisingF16},
              &GFLIB_DFlexRamp_F16);
}

// The records are written by hand, so states init never produces can be set directly: starting
// above the target, or an increment of 0. Trace of the first case: output 0x3000 with shrink step
// -0x200 gives a sum of 0x2E00. The larger of that sum and the instant value 0x2000 is 0x2E00.
TEST(DFlexRamp_F16, FlagBranchesAndRampStepFromGivenRecords) {
  // Record: rampValue, incr, incrInstantGrow, incrInstantShrink, target, samplePeriod,
  // incrMax, reachFlag (Q1.31; 0x10000 is one F16 LSB).
  const RecordCase<GFLIB_DFLEXRAMP_T_F32, frac16_t> cases[] = {
      {"above a positive target the second flag shrinks toward the instant value; reachFlag is kept",
       {0x30000000, 0x08000000, -0x04000000, -0x02000000, 0x20000000, 0, 0, 1},
       {{0x2000, 1, 1, 0x2E00, 1},   // the first flag does not apply: |target| < |output|
        {0x2D80, 0, 1, 0x2D80, 1},   // max(sum, instant): stops on it
        {0x2D80, 0, 0, 0x2000, 1}}},  // flags clear: incr > 0 but the sum is above the target: cut
      {"the second flag with a falling ramp's positive step: min(sum, instant)",
       {-0x30000000, 0x08000000, 0x04000000, 0x02000000, -0x10000000, 0, 0, 0},
       {{0x0000, 0, 1, -0x2E00, 0}, {-0x2DF0, 0, 1, -0x2DF0, 0}, {-0x4000, 0, 1, -0x4000, 0}}},
      {"increment 0 with the flags clear: the output stays, off the target",
       {0x10000000, 0, -1, -1, 0x20000000, 0, 0, 0},
       {{0, 0, 0, 0x1000, 0}, {0, 0, 0, 0x1000, 0}}},
      {"increment 0 on the target: stays, reachFlag 1", {0x20000000, 0, -1, -1, 0x20000000, 0, 0, 0},
       {{0, 0, 0, 0x2000, 1}}},
      {"the sum saturates at the largest value and is cut to the target",
       {0x7F000000, 0x7FFFFFFF, 0, 0, 0x7FFF0000, 0, 0, 0}, {{0, 0, 0, 0x7FFF, 1}}},
      {"an instant step of -1.0 saturates at -1.0, the instant value",
       {-0x10000000, 0, kMin32, kMin32, 0x40000000, 0, 0, 0}, {{-0x8000, 1, 0, -0x8000, 0}}},
      {"zero instant step: larger of the output and the instant value",
       {0x10000000, 0, 0, 0, 0x40000000, 0, 0, 0}, {{0x0800, 1, 0, 0x1000, 0}, {0x1800, 1, 0, 0x1800, 0}}},
  };
  // samplePeriod, incrMax and reachFlag in these records hold values that init would not leave.
  // The expected outputs show that the step does not need them, apart from the reachFlag kept by a
  // flag branch.
  for (const auto& c : cases) ExpectSteps(c, &GFLIB_DFlexRamp_F16);
}

TEST(DFlexRamp_FLT, RisingRampThroughBothFlagBranches) {
  // From 0 to 0.5 in steps of 0.0625; grow step 0.03125, shrink step 0.015625.
  const std::vector<Step<float>> steps = {
      {0.0f, 0, 0, 0.0625f, 0},
      {0.0f, 0, 0, 0.125f, 0},
      {0.05f, 1, 0, 0.09375f, 0},
      {0.05f, 1, 0, 0.0625f, 0},
      {0.05f, 1, 0, 0.05f, 0},
      {0.25f, 1, 0, 0.25f, 0},
      {0.0f, 0, 0, 0.3125f, 0},
      {0.0f, 0, 0, 0.375f, 0},
      {0.0f, 0, 0, 0.4375f, 0},
      {0.0f, 0, 0, 0.5f, 1},
      // Pushed above the target, then shrinking toward an instant value below it.
      {0.0f, 0, 0, 0.5f, 1},
  };
  // Set up like the F16 rising ramp: incr 0.0625, grow step -0.03125, shrink step -0.015625.
  GFLIB_DFLEXRAMP_T_FLT r{};
  GFLIB_DFlexInit_FLT(0.0f, 4.0f, 0.5f, &r, 0.03125f, 0.015625f, 0.5f, 1.0f);
  ExpectSteps(RecordCase<GFLIB_DFLEXRAMP_T_FLT, float>{"0 to 0.5 with flags", r, steps}, &GFLIB_DFlexRamp_FLT);
  // ExpectSteps ran on a copy, so the same steps are replayed on r. This brings r to the target
  // 0.5 with reachFlag 1.
  for (const Step<float>& st : steps) GFLIB_DFlexRamp_FLT(st.instant, st.flag1, st.flag2, &r);
  // Above the target with the second flag: down by 0.015625 toward 0.45, never past it.
  r.rampValue = 0.5f + 0x1p-6f;
  // 0.515625 - 0.015625 = 0.5. The larger of 0.5 and 0.45 is 0.5, so the output lands on the
  // target through the flag branch.
  EXPECT_EQ(GFLIB_DFlexRamp_FLT(0.45f, 1, 1, &r), 0.5f);
  EXPECT_EQ(r.reachFlag, 1);  // kept from the ramp step
  // Still above the new target of 0.25. 0.46 - 0.015625 = 0.444375 would pass the instant value
  // 0.45, so the output stops on 0.45.
  r.rampValue = 0.46f;
  r.target = 0.25f;
  EXPECT_EQ(GFLIB_DFlexRamp_FLT(0.45f, 0, 1, &r), 0.45f);
}

// Each output here follows from applying the ordinary comparisons and sums to NaN or infinity.
// None of these values gets a special case.
TEST(DFlexRamp_FLT, NonFiniteValuesGiveWhatTheStepsGive) {
  const RecordCase<GFLIB_DFLEXRAMP_T_FLT, float> cases[] = {
      {"a ramp that starts on its target holds it (zero distance over zero duration)",
       {0.75f, 0.0f, -1.0f, -2.0f, 0.75f, 0.5f, 1.0f, 0}, {{0.0f, 0, 0, 0.75f, 1}, {0.0f, 0, 0, 0.75f, 1}}},
      {"a NaN increment: the NaN sum is output, and the ramp stays NaN",
       {0.0f, kNaN, 1.0f, 2.0f, 0.75f, 0.5f, 1.0f, 0}, {{0.0f, 0, 0, kNaN, 0}, {0.5f, 1, 1, kNaN, 0}}},
      {"a NaN instant value in a flag branch is handed through",
       {0.25f, 0.0625f, -0.125f, -0.125f, 0.75f, 0.5f, 1.0f, 0}, {{kNaN, 1, 0, kNaN, 0}}},
      {"an infinite increment passes the target and stops on it",
       {0.25f, kInf, -0.125f, -0.125f, 0.75f, 0.5f, 1.0f, 0}, {{0.0f, 0, 0, 0.75f, 1}}},
      {"an infinite instant step reaches the instant value at once",
       {0.25f, 0.0625f, -kInf, -0.125f, 0.75f, 0.5f, 1.0f, 0}, {{-5.0f, 1, 0, -5.0f, 0}}},
      {"an infinite target: the first flag always applies below it",
       {0.25f, 0.0625f, -0.125f, -0.125f, kInf, 0.5f, 1.0f, 0}, {{0.0f, 1, 1, 0.125f, 0}, {0.0f, 0, 0, 0.1875f, 0}}},
  };
  for (const auto& c : cases) ExpectSteps(c, &GFLIB_DFlexRamp_FLT);
  // The same ramp set up by init: the zero-distance ramp holds its target.
  GFLIB_DFLEXRAMP_T_FLT r{};
  GFLIB_DFlexInit_FLT(0.75f, 0.0f, 0.75f, &r, 1.0f, 2.0f, 0.5f, 1.0f);
  // Init gave increment 0, and the ramp already stands on its target, so it holds 0.75 with
  // reachFlag 1.
  EXPECT_EQ(GFLIB_DFlexRamp_FLT(0.0f, 0, 0, &r), 0.75f);
  EXPECT_EQ(r.reachFlag, 1);
}

// ----------------------------------------------------------------------------------------------
// With the flags clear it is the flexible ramp
// ----------------------------------------------------------------------------------------------

TEST(DFlexRamp_F16, FlagsClearFollowTheFlexibleRampStepForStep) {
  // Fixed seed, so a failure can be reproduced.
  std::mt19937_64 rng(0xDF1E);
  int holding = 0, compared = 0;
  for (int i = 0; i < 4000; ++i) {
    const auto initValue = static_cast<frac16_t>(rng());
    // One target in 16 equals the start value. Zero distance gives increment 0, so the holding
    // branch below is reached often.
    const auto target = rng() % 16 == 0 ? initValue : static_cast<frac16_t>(rng());
    // Shifting a 64-bit draw right by 34 to 49 bits leaves 15 to 30 bits. The period is therefore
    // nonnegative and below 2^30, which is 0.5.
    const auto period = static_cast<frac32_t>(rng() >> (34 + rng() % 16));
    // period >> 16 moves Q1.31 to the 2^-15 units of acc32, so the duration spans 1 to 500
    // periods. The max with 1 keeps it nonzero when the period is under one acc32 unit.
    const auto duration = static_cast<acc32_t>(std::max<std::uint64_t>(1, (period >> 16) * (1 + rng() % 500)));
    // One setup in four gets a limit of at most 2^28 from the 28 bits left after >> 36. The others
    // are unlimited.
    const frac32_t incrMax = rng() % 4 == 0 ? static_cast<frac32_t>(rng() >> 36) : kMax32;
    GFLIB_DFLEXRAMP_T_F32 dual{};
    GFLIB_FLEXRAMP_T_F32 single{};
    // The grow and shrink steps are arbitrary here, because every step below runs with both flags
    // clear.
    GFLIB_DFlexInit_F16(initValue, duration, target, &dual, 0x1000, 0x2000, period, incrMax);
    GFLIB_FlexRampInit_F16(initValue, duration, target, &single, period, incrMax);
    const std::string where = "init " + ShowF16(initValue) + ", duration " + ShowA32(duration) + ", target " +
                              ShowF16(target) + ", period " + ShowF32(period) + ", incrMax " + ShowF32(incrMax);
    ASSERT_EQ(dual.incr, single.incr) << where;
    // An increment of 0 is where the two ramps part. Comparing them step by step is skipped, and
    // the dual ramp is only checked for standing still.
    if (dual.incr == 0) {
      // The one difference: increment 0 holds the dual ramp where it stands.
      for (int k = 0; k < 3; ++k) {
        // With the flags clear, the random instant value has no effect on the output.
        ASSERT_EQ(GFLIB_DFlexRamp_F16(static_cast<frac16_t>(rng()), 0, 0, &dual), initValue) << where;
        // A held ramp is on its target only if it started there.
        ASSERT_EQ(dual.reachFlag, initValue == target ? 1 : 0) << where;
      }
      ++holding;
      continue;
    }
    // 600 steps exceed the longest planned duration of 500 periods, so steps after the target is
    // reached are compared too.
    for (int k = 0; k < 600; ++k) {
      // The instant value is random to show that it has no influence while the flags are clear.
      const frac16_t a = GFLIB_DFlexRamp_F16(static_cast<frac16_t>(rng()), 0, 0, &dual);
      const frac16_t b = GFLIB_FlexRamp_F16(&single);
      ASSERT_EQ(a, b) << where << ", step " << k + 1;
      // The full Q1.31 state must match, not just the F16 output that comes from it.
      ASSERT_EQ(dual.rampValue, single.rampValue) << where << ", step " << k + 1;
      ASSERT_EQ(dual.reachFlag, single.reachFlag) << where << ", step " << k + 1;
      ++compared;
    }
  }
  // These thresholds fail the test if the random draws stop reaching either branch often enough to
  // mean anything.
  EXPECT_GT(holding, 100);
  EXPECT_GT(compared, 1000000);
}

TEST(DFlexRamp_FLT, FlagsClearFollowTheFlexibleRampStepForStep) {
  std::mt19937_64 rng(0xDF1F);
  int compared = 0;
  for (int i = 0; i < 4000; ++i) {
    // Uniform in [-1, 1), scaled by 2^0 to 2^5, so values reach magnitudes up to 32.
    auto value = [&] { return std::ldexp(std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng), static_cast<int>(rng() % 6)); };
    const float initValue = value();
    const float target = value();
    // A mantissa of 1.00 to 1.99 times 2^0 down to 2^-11.
    const float period = std::ldexp(1.0f + static_cast<float>(rng() % 100) / 100.0f, -static_cast<int>(rng() % 12));
    const float duration = period * static_cast<float>(1 + rng() % 500);
    // Either a power of two from 1 down to 2^-7, or no limit.
    const float incrMax = rng() % 4 == 0 ? std::ldexp(1.0f, -static_cast<int>(rng() % 8)) : kInf;
    GFLIB_DFLEXRAMP_T_FLT dual{};
    GFLIB_FLEXRAMP_T_FLT single{};
    GFLIB_DFlexInit_FLT(initValue, duration, target, &dual, 0.5f, 0.25f, period, incrMax);
    GFLIB_FlexRampInit_FLT(initValue, duration, target, &single, period, incrMax);
    // Compared by bits, so signed zeros and NaNs must match exactly.
    ASSERT_EQ(Bits(dual.incr), Bits(single.incr));
    // Increment 0 is where the ramps differ, as in the F16 test. Those setups are skipped; holding
    // is checked there and in the non-finite cases.
    if (dual.incr == 0.0f) continue;
    for (int k = 0; k < 600; ++k) {
      const float a = GFLIB_DFlexRamp_FLT(value(), 0, 0, &dual);
      const float b = GFLIB_FlexRamp_FLT(&single);
      // Compared by bits so that a NaN or a signed zero in either ramp is not waved through.
      ASSERT_EQ(Bits(a), Bits(b)) << "step " << k + 1 << ": " << Describe(dual);
      ASSERT_EQ(dual.reachFlag, single.reachFlag);
      ++compared;
    }
  }
  EXPECT_GT(compared, 1000000);
}

// ----------------------------------------------------------------------------------------------
// Random runs with the flags: the properties of each branch
// ----------------------------------------------------------------------------------------------
// Flag branch: the output never passes the instant value in the direction of the step, moves
// by at most the step's magnitude unless it lands on the instant value, and reachFlag is kept.
// Ramp branch: never past the target in the direction of incr, reachFlag tells whether the
// output is the target.

TEST(DFlexRamp_F16, RandomRunsKeepEachBranchsPromises) {
  std::mt19937_64 rng(0xDF20);
  // Counts how many steps took each branch. The thresholds at the end check these counts.
  int grow = 0, shrink = 0, ramp = 0;
  for (int run = 0; run < 3000; ++run) {
    const auto initValue = static_cast<frac16_t>(rng());
    const auto target = static_cast<frac16_t>(rng());
    const auto period = static_cast<frac32_t>(rng() >> (34 + rng() % 16));
    const auto duration = static_cast<acc32_t>(std::max<std::uint64_t>(1, (period >> 16) * (1 + rng() % 200)));
    // 15 to 31 bits remain, so the magnitude can come close to 1.0.
    const auto growStep = static_cast<frac32_t>(rng() >> (33 + rng() % 16));
    const auto shrinkStep = static_cast<frac32_t>(rng() >> (33 + rng() % 16));
    GFLIB_DFLEXRAMP_T_F32 r{};
    // The step signs are random to show that init re-signs them by the ramp's direction whatever
    // the caller passes.
    GFLIB_DFlexInit_F16(initValue, duration, target, &r, rng() % 2 ? growStep : -growStep,
                        rng() % 2 ? shrinkStep : -shrinkStep, period, kMax32);
    frac16_t instant = static_cast<frac16_t>(rng());
    for (int k = 0; k < 100; ++k) {
      // The instant value changes on one step in eight, so runs of steps on the same value let the
      // output reach it.
      if (rng() % 8 == 0) instant = static_cast<frac16_t>(rng());
      const std::int16_t flag1 = rng() % 3 == 0, flag2 = rng() % 3 == 0;
      const GFLIB_DFLEXRAMP_T_F32 before = r;
      const frac16_t out = GFLIB_DFlexRamp_F16(instant, flag1, flag2, &r);
      const auto where = [&] {
        return "run " + std::to_string(run) + " step " + std::to_string(k) + ", instant " + ShowF16(instant) +
               ", flags " + std::to_string(flag1) + std::to_string(flag2) + ", before " + Describe(before) +
               ", after " + Describe(r);
      };
      // The F16 output is always the upper half of the stored Q1.31 value.
      ASSERT_EQ(out, r.rampValue >> 16) << where();
      const std::int64_t s = before.rampValue, tg = before.target, now = r.rampValue;
      // The instant value in Q1.31 units, for comparison with rampValue.
      const std::int64_t v = std::int64_t{instant} * 65536;
      // Magnitudes as the step compares them: the magnitude of -1.0 saturates to kMax32 instead of
      // overflowing.
      const std::int64_t magS = s == kMin32 ? kMax32 : std::abs(s), magT = tg == kMin32 ? kMax32 : std::abs(tg);
      // flag1 applies only while the output's magnitude is below the target's, and flag2 only
      // while it is above. Because flag1 is checked first, it wins when both apply. Equal
      // magnitudes always take the ramp branch.
      if ((flag1 && magT > magS) || (flag2 && magS > magT)) {
        const std::int64_t step = flag1 && magT > magS ? before.incrInstantGrow : before.incrInstantShrink;
        (flag1 && magT > magS ? grow : shrink) += 1;
        // A positive step takes min(sum, instant) and a negative one takes max(sum, instant). So
        // the output never ends up past the instant value on the side the step points to. When the
        // instant value lies behind the output, the output jumps straight onto it.
        if (step > 0) {
          ASSERT_LE(now, v) << where();
        } else {
          ASSERT_GE(now, v) << where();
        }
        // Either the output landed on the instant value, or it moved by no more than the step's
        // size.
        ASSERT_TRUE(now == v || std::abs(now - s) <= std::abs(step)) << where();
        // A flag branch leaves reachFlag as it found it.
        ASSERT_EQ(r.reachFlag, before.reachFlag) << where();
      } else {
        ++ramp;
        if (before.incr > 0) {
          ASSERT_LE(now, tg) << where();
        } else if (before.incr < 0) {
          ASSERT_GE(now, tg) << where();
        } else {
          // Increment 0 holds the output where it stands.
          ASSERT_EQ(now, s) << where();
        }
        // In the ramp branch, reachFlag is recomputed each step and is 1 exactly when the output
        // equals the target.
        ASSERT_EQ(r.reachFlag, now == tg ? 1 : 0) << where();
      }
    }
  }
  EXPECT_GT(grow, 10000);
  EXPECT_GT(shrink, 3000);
  EXPECT_GT(ramp, 100000);
}

// ----------------------------------------------------------------------------------------------
// Block adapters
// ----------------------------------------------------------------------------------------------

TEST(DFlexRampAdapters, InitAndStepRunTheLibraryAndIgnoreTheTrailingParameter) {
  // The first record is driven only through the adapters and the second only through the library,
  // and the two must stay in step.
  GFLIB_DFLEXRAMP_T_F32 viaAdapter{}, direct{};
  GFLIB_DFlexInit_w_F16(0, kFour, 16384, &viaAdapter, 0x04000000, 0x02000000, kHalf, kMax32);
  GFLIB_DFlexInit_F16(0, kFour, 16384, &direct, 0x04000000, 0x02000000, kHalf, kMax32);
  for (std::size_t i = 0; i < kRisingF16.size(); ++i) {
    const Step<frac16_t>& st = kRisingF16[i];
    frac16_t out = 0;
    // The trailing argument differs on every step, so any effect it had on the step would show up
    // as a mismatch.
    GFLIB_DFlexRamp_w_F16(st.instant, st.flag1, st.flag2, &viaAdapter, &out, static_cast<std::int32_t>(i) * -77777);
    EXPECT_EQ(out, GFLIB_DFlexRamp_F16(st.instant, st.flag1, st.flag2, &direct)) << "step " << i + 1;
    EXPECT_EQ(viaAdapter.reachFlag, direct.reachFlag);
  }

  GFLIB_DFLEXRAMP_T_FLT f{};
  GFLIB_DFlexInit_w_FLT(0.0f, 4.0f, 0.5f, &f, 0.03125f, 0.015625f, 0.5f, 1.0f);
  EXPECT_EQ(f.incr, 0.0625f);
  // Rising ramp: the adapter's init re-signs the grow step to -0.03125, like the library's.
  EXPECT_EQ(Bits(f.incrInstantGrow), Bits(-0.03125f));
  float out = 0.0f;
  // The trailing argument takes the extreme values of frac32_t, and the output is still the first
  // ramp step of 0.0625.
  GFLIB_DFlexRamp_w_FLT(0.0f, 0, 0, &f, &out, kMin32);
  EXPECT_EQ(out, 0.0625f);
  // Below the target with the first flag set: 0.0625 - 0.03125 = 0.03125. The larger of that and
  // the instant value 0.0 is 0.03125.
  GFLIB_DFlexRamp_w_FLT(0.0f, 1, 0, &f, &out, kMax32);
  EXPECT_EQ(out, 0.03125f);
}

}  // namespace
