// Flexible S-ramp: init values and worked sequences, random ramps against the phase,
// increment and target properties, edges and non-finite parameters, and the block adapters.
#include "gflib/flex_sramp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "adapters/sfb_flexsramp_flt.h"
#include "ramp_support.h"
#include "value_print.h"

namespace {

using ramp_test::Bits;
using ramp_test::Field;
using ramp_test::kInf;
using ramp_test::kNaN;
using ramp_test::SameFloat;
using value_print::ShowFlt;

std::string Describe(const GFLIB_FLEXSRAMP_T_FLT& r) {
  return ramp_test::Record({Field("rampValue", r.rampValue), Field("incr", r.incr), Field("incrDelta", r.incrDelta),
                            Field("incrPeak", r.incrPeak), Field("target", r.target),
                            Field("samplePeriod", r.samplePeriod), Field("incrLimit", r.incrLimit),
                            Field("edgeAccelEnd", r.edgeAccelEnd), Field("edgeDecelStart", r.edgeDecelStart),
                            Field("accel", r.accel), Field("phase", r.phase), Field("reachFlag", r.reachFlag)});
}

struct Out {
  float out;
  float incr;
  std::uint16_t phase;
  flag16_t reachFlag;
};

struct Ramp {
  const char* name;
  float initValue, duration, target, samplePeriod, incrLimit, accel;
  float incrPeak, incrDelta, edgeAccelEnd, edgeDecelStart;  // as init computes them
  std::vector<Out> outputs;                                  // the first steps
};

constexpr float kPeak10 = 0x1.208428p+0f;  // 1.1270165: (10 - sqrt(60)) / 2 by the approximate root

void ExpectRamp(const Ramp& c) {
  GFLIB_FLEXSRAMP_T_FLT r{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 7, 1};
  GFLIB_FlexSRampInit_FLT(c.initValue, c.duration, c.target, &r, c.samplePeriod, c.incrLimit, c.accel);
  EXPECT_TRUE(SameFloat(r.incrPeak, c.incrPeak)) << c.name << ": " << Describe(r) << "\nwant incrPeak " << ShowFlt(c.incrPeak);
  EXPECT_TRUE(SameFloat(r.incrDelta, c.incrDelta)) << c.name << ": " << Describe(r);
  EXPECT_TRUE(SameFloat(r.edgeAccelEnd, c.edgeAccelEnd)) << c.name << ": " << Describe(r) << "\nwant edgeAccelEnd "
                                                         << ShowFlt(c.edgeAccelEnd);
  EXPECT_TRUE(SameFloat(r.edgeDecelStart, c.edgeDecelStart)) << c.name << ": " << Describe(r) << "\nwant edgeDecelStart "
                                                             << ShowFlt(c.edgeDecelStart);
  EXPECT_TRUE(SameFloat(r.rampValue, c.initValue)) << c.name;
  EXPECT_TRUE(SameFloat(r.target, c.target)) << c.name;
  EXPECT_TRUE(SameFloat(r.samplePeriod, c.samplePeriod)) << c.name;
  EXPECT_TRUE(SameFloat(r.incrLimit, c.incrLimit)) << c.name;
  EXPECT_TRUE(SameFloat(r.accel, c.accel)) << c.name;
  EXPECT_EQ(Bits(r.incr), 0u) << c.name;
  EXPECT_EQ(r.phase, 0) << c.name;
  EXPECT_EQ(r.reachFlag, 0) << c.name;
  for (std::size_t k = 0; k < c.outputs.size(); ++k) {
    const Out& want = c.outputs[k];
    const float out = GFLIB_FlexSRamp_FLT(&r);
    const std::string where = std::string(c.name) + ", step " + std::to_string(k + 1) + ": " + Describe(r);
    EXPECT_TRUE(SameFloat(out, want.out)) << where << "\nwant out " << ShowFlt(want.out);
    EXPECT_TRUE(SameFloat(r.rampValue, out)) << where;
    EXPECT_TRUE(SameFloat(r.incr, want.incr)) << where << "\nwant incr " << ShowFlt(want.incr);
    EXPECT_EQ(r.phase, want.phase) << where;
    EXPECT_EQ(r.reachFlag, want.reachFlag) << where;
  }
}

// ----------------------------------------------------------------------------------------------
// Worked ramps
// ----------------------------------------------------------------------------------------------

TEST(FlexSRamp_FLT, WorkedRampsGiveTheirPeakEdgesAndPhases) {
  const Ramp ramps[] = {
      // peak solves peak^2 - 10 peak + 10 = 0; d = peak^2 / 2 = 0.63508314.
      {"0 to 10 in 10 at period 1, accel 1: grow one step, hold, shrink onto the target",
       0.0f, 10.0f, 10.0f, 1.0f, 1000.0f, 1.0f, kPeak10, 1.0f, 0x1.45299ep-1f, 0x1.2bad66p+3f,
       {{0.5f, 0.5f, 0, 0},
        {0x1.a08428p+0f, kPeak10, 1, 0},  // 1.6270165
        {0x1.608428p+1f, kPeak10, 1, 0},
        {0x1.f0c63cp+1f, kPeak10, 1, 0},
        {0x1.408428p+2f, kPeak10, 1, 0},
        {0x1.88a532p+2f, kPeak10, 1, 0},
        {0x1.d0c63cp+2f, kPeak10, 1, 0},
        {0x1.0c73a4p+3f, kPeak10, 1, 0},
        {0x1.308428p+3f, kPeak10, 2, 0},  // 9.5161324: past edgeDecelStart
        // max(0.5, 0.1270165) = 0.5 would overshoot: cut at the target.
        {10.0f, 0.5f, 2, 1},
        {10.0f, 0.5f, 2, 1}}},
      {"the mirror: 10 down to 0, edges initial - d and target + d",
       10.0f, 10.0f, 0.0f, 1.0f, 1000.0f, 1.0f, kPeak10, 1.0f, 0x1.2bad66p+3f, 0x1.45299ep-1f,
       {{9.5f, 0.5f, 0, 0},
        {0x1.0bef7cp+3f, kPeak10, 1, 0},
        {0x1.cfbdeep+2f, kPeak10, 1, 0},
        {0x1.879ce4p+2f, kPeak10, 1, 0},
        {0x1.3f7bdap+2f, kPeak10, 1, 0},
        {0x1.eeb5ap+1f, kPeak10, 1, 0},
        {0x1.5e738cp+1f, kPeak10, 1, 0},
        {0x1.9c62fp+0f, kPeak10, 1, 0},
        {0x1.ef7b2p-2f, kPeak10, 2, 0},
        {0.0f, 0.5f, 2, 1}}},
      // w^2 = 4 < m = 40: peak = sqrt(10) = 3.1622779 by the approximate root; both edges at 5.
      {"duration too short for a constant phase: the edges meet in the middle, phase 0 passes to 2",
       0.0f, 2.0f, 10.0f, 1.0f, 1000.0f, 1.0f, 0x1.94c586p+1f, 1.0f, 0x1.400004p+2f, 0x1.3ffffcp+2f,
       {{0.5f, 0.5f, 0, 0},
        {2.0f, 1.5f, 0, 0},
        {4.5f, 2.5f, 0, 0},
        {0x1.ea62c4p+2f, 0x1.94c586p+1f, 2, 0},  // both edges in one step
        {0x1.3a62c4p+3f, 0x1.14c586p+1f, 2, 0},
        {10.0f, 0x1.298b0cp+0f, 2, 1},
        {10.0f, 0.5f, 2, 1}}},
      {"incrDelta above incrLimit: peak = incrLimit, the edges move to 0.125 and 9.875",
       0.0f, 10.0f, 10.0f, 1.0f, 0.5f, 1.0f, 0.5f, 1.0f, 0.125f, 9.875f,
       {{0.5f, 0.5f, 1, 0}, {1.0f, 0.5f, 1, 0}, {1.5f, 0.5f, 1, 0}}},
      {"zero duration: the short-ramp root, sqrt(|distance| * accel)",
       0.0f, 0.0f, 10.0f, 1.0f, 1000.0f, 1.0f, 0x1.94c586p+1f, 1.0f, 0x1.400004p+2f, 0x1.3ffffcp+2f,
       {{0.5f, 0.5f, 0, 0}}},
  };
  for (const Ramp& c : ramps) ExpectRamp(c);
}

// ----------------------------------------------------------------------------------------------
// What the steps give where the ramp's promise is loose
// ----------------------------------------------------------------------------------------------

TEST(FlexSRamp_FLT, StepsThatBreakTheSShapeGiveWhatTheyGive) {
  const Ramp ramps[] = {
      // peak = (10 - 8) / 2 = 1, d = 0.5: edges 0.5 and 8.5. The constant phase steps by 1 from
      // 8.5, which is not past edgeDecelStart, to 9.5: past the target, which only the
      // shrinking phase stops at. The next step, now falling, comes back onto it.
      {"a constant-phase step longer than the deceleration distance overshoots the target",
       0.0f, 10.0f, 9.0f, 1.0f, 1000.0f, 1.0f, 1.0f, 1.0f, 0.5f, 8.5f,
       {{0.5f, 0.5f, 0, 0}, {1.5f, 1.0f, 1, 0}, {2.5f, 1.0f, 1, 0}, {3.5f, 1.0f, 1, 0}, {4.5f, 1.0f, 1, 0},
        {5.5f, 1.0f, 1, 0}, {6.5f, 1.0f, 1, 0}, {7.5f, 1.0f, 1, 0}, {8.5f, 1.0f, 1, 0}, {9.5f, 1.0f, 2, 0},
        {9.0f, 0.5f, 2, 1}}},
      // incrLimit 0.2 < incrDelta / 2: the shrinking phase raises the increment to 0.5.
      {"a peak below incrDelta / 2: the shrinking phase raises the increment",
       0.0f, 10.0f, 1.0f, 1.0f, 0.2f, 1.0f, 0x1.99999ap-3f, 1.0f, 0x1.47ae16p-6f, 0x1.f5c29p-1f,
       {{0x1.99999ap-3f, 0x1.99999ap-3f, 1, 0},
        {0x1.99999ap-2f, 0x1.99999ap-3f, 1, 0},
        {0x1.333334p-1f, 0x1.99999ap-3f, 1, 0},
        {0x1.99999ap-1f, 0x1.99999ap-3f, 1, 0},
        {1.0f, 0x1.99999ap-3f, 2, 1},
        {1.0f, 0.5f, 2, 1}}},
      {"zero incrLimit: peak 0, the increment stays 0 and the output never moves",
       0.0f, 10.0f, 10.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 10.0f, {{0.0f, 0.0f, 0, 0}, {0.0f, 0.0f, 0, 0}}},
      {"negative incrLimit: a negative peak, the output steps away from the target for ever",
       0.0f, 10.0f, 10.0f, 1.0f, -0.5f, 1.0f, -0.5f, 1.0f, 0.125f, 9.875f,
       {{-0.5f, -0.5f, 0, 0}, {-1.0f, -0.5f, 0, 0}, {-1.5f, -0.5f, 0, 0}}},
      {"zero accel: d = 0 / 0 makes both edges NaN; the increment stays 0, the output does not move",
       0.0f, 10.0f, 10.0f, 1.0f, 1000.0f, 0.0f, 0.0f, 0.0f, kNaN, kNaN, {{0.0f, 0.0f, 0, 0}, {0.0f, 0.0f, 0, 0}}},
      {"zero distance: peak 0, the output stays on the target with reachFlag 1",
       3.0f, 10.0f, 3.0f, 1.0f, 1000.0f, 1.0f, 0.0f, 1.0f, 3.0f, 3.0f, {{3.0f, 0.0f, 0, 1}, {3.0f, 0.0f, 0, 1}}},
      {"NaN target: no direction, the output stays at the initial value with reachFlag 0",
       0.0f, 10.0f, kNaN, 1.0f, 1000.0f, 1.0f, 0.0f, 1.0f, 0.0f, kNaN, {{0.0f, 0.0f, 0, 0}}},
      // w = inf gives peak = inf - inf: NaN, so neither the cap nor the edges hold. The
      // increment grows for ever and the output swings about the target with a growing amplitude.
      {"infinite duration: a NaN peak, the growing phase never ends",
       0.0f, kInf, 10.0f, 1.0f, 1000.0f, 1.0f, kNaN, 1.0f, kNaN, kNaN,
       {{0.5f, 0.5f, 0, 0}, {2.0f, 1.5f, 0, 0}, {4.5f, 2.5f, 0, 0}, {8.0f, 3.5f, 0, 0}, {12.5f, 4.5f, 0, 0},
        {7.0f, 5.5f, 0, 0}, {13.5f, 6.5f, 0, 0}}},
      {"NaN accel: a NaN increment, the output turns NaN", 0.0f, 10.0f, 10.0f, 1.0f, 1000.0f, kNaN, 0.0f, kNaN, kNaN,
       kNaN, {{kNaN, kNaN, 0, 0}, {kNaN, kNaN, 0, 0}}},
  };
  for (const Ramp& c : ramps) ExpectRamp(c);
}

// A distance tiny against the duration: (w - sqrt(w^2 - m)) / 2 cancels. For 1e-4 over 10 at
// accel 1000 it comes out 0, and for 0x1.4f5c28p-12 over 4 at accel 3167 the square root's
// error makes it -2^-10: the ramp would never move, or step away from the target for ever. The
// root without cancellation, (m / 2) / (w + sqrt(w^2 - m)), is used there, and the ramp arrives.
TEST(FlexSRamp_FLT, TinyDistancesOverLongDurationsStillReachTheTarget) {
  struct Case {
    float target, duration, accel;
    float incrPeak;
  };
  const Case cases[] = {
      {1e-4f, 10.0f, 1000.0f, 0x1.4f8b58p-17f},   // 1e-5, the distance over the duration
      {0x1.4f5c28p-12f, 4.0f, 3167.0f, 0.0f},     // incrPeak checked against its definition below
  };
  for (const Case& c : cases) {
    const float w = c.duration * c.accel;
    const float m = (c.target * c.accel) * 4.0f;
    const float root = MLIB_SqrtApprox_FLT(w * w - m);
    ASSERT_LE((w - root) * 0.5f, 0.0f) << "the plain form must cancel here";
    GFLIB_FLEXSRAMP_T_FLT r{};
    GFLIB_FlexSRampInit_FLT(0.0f, c.duration, c.target, &r, 0.01f, 1000.0f, c.accel);
    const float want = c.incrPeak != 0.0f ? c.incrPeak : (m * 0.5f) / (w + root);
    EXPECT_EQ(Bits(r.incrPeak), Bits(want)) << Describe(r);
    // Close to the exact smaller root, distance / duration to first order.
    const double exact = (static_cast<double>(w) - std::sqrt(static_cast<double>(w) * w - static_cast<double>(m))) / 2;
    EXPECT_NEAR(r.incrPeak, exact, exact * 1e-5) << Describe(r);
    EXPECT_GT(GFLIB_FlexSRamp_FLT(&r), 0.0f) << "the first step heads for the target: " << Describe(r);
    for (int k = 0; r.reachFlag == 0 && k < 1000; ++k) GFLIB_FlexSRamp_FLT(&r);
    EXPECT_EQ(r.rampValue, c.target) << Describe(r);
  }
}

// ----------------------------------------------------------------------------------------------
// Random ramps
// ----------------------------------------------------------------------------------------------
// Distances of both signs, durations from 0.01 to 100 divided into 20 to 2000 periods, accel
// from half to ten times what the duration needs (4 |distance| / duration^2, so both roots
// occur), now and then an incrLimit. Over every run:
//   - the phase moves only forward;
//   - the increment grows in phase 0, holds in phase 1 and shrinks in phase 2, except that
//     phase 2 raises an increment below incrDelta / 2 to incrDelta / 2 (the floor of the
//     shrinking step, which lies above the peak when incrPeak < incrDelta / 2);
//   - the target is never passed when no step of phases 0 and 1 is longer than the distance
//     from edgeDecelStart to the target; otherwise a step of phase 0 or 1 may pass it and the
//     next, falling, comes back;
//   - the ramp ends exactly on the target, or else the shrinking increment, at least
//     incrDelta / 2, is absorbed by the addition and the output stays where it is.

TEST(FlexSRamp_FLT, RandomRampsKeepTheirPhaseIncrementAndTargetPromises) {
  std::mt19937_64 rng(0x5A4B);
  auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  int reached = 0, absorbed = 0, passed = 0, guarded = 0, raised = 0, rising = 0, falling = 0;
  constexpr int kCases = 6000;
  for (int i = 0; i < kCases; ++i) {
    const auto initValue = static_cast<float>(uniform(-100, 100));
    const float target = rng() % 16 == 0 ? initValue : static_cast<float>(uniform(-100, 100));
    const auto duration = static_cast<float>(std::exp(uniform(std::log(0.01), std::log(100.0))));
    const int periods = 20 + static_cast<int>(rng() % 1981);
    const float period = duration / static_cast<float>(periods);
    const double distance = std::fabs(static_cast<double>(target) - initValue);
    const auto accel = static_cast<float>(std::exp(uniform(std::log(0.5), std::log(10.0))) * 4 *
                                          (distance > 0 ? distance : 1) / (static_cast<double>(duration) * duration));
    const float incrLimit = rng() % 4 == 0 ? static_cast<float>(uniform(0, 10)) : kInf;
    GFLIB_FLEXSRAMP_T_FLT r{};
    GFLIB_FlexSRampInit_FLT(initValue, duration, target, &r, period, incrLimit, accel);
    const GFLIB_FLEXSRAMP_T_FLT start = r;
    const auto where = [&] { return "start " + Describe(start) + "\nnow " + Describe(r); };
    ASSERT_GE(r.incrPeak, 0.0f) << where();
    const double direction = target > initValue ? 1.0 : -1.0;
    rising += target > initValue;
    falling += target < initValue;
    const double decelDistance = std::fabs(static_cast<double>(target) - r.edgeDecelStart);
    const bool initBeyondEdge = (initValue - static_cast<double>(r.edgeDecelStart)) * direction > 0;

    float before = r.rampValue, beforeIncr = r.incr;
    std::uint16_t beforePhase = r.phase;
    double longestEarlyStep = 0;
    bool wasPassed = false;
    const int bound = 40 * periods + 100;
    int k = 0;
    for (; k < bound && r.reachFlag == 0; ++k) {
      const float out = GFLIB_FlexSRamp_FLT(&r);
      ASSERT_GE(r.phase, beforePhase) << where();
      if (r.phase == beforePhase && r.phase == 0) {
        ASSERT_GE(r.incr, beforeIncr) << where();
      } else if (r.phase == beforePhase && r.phase == 1) {
        ASSERT_EQ(r.incr, beforeIncr) << where();
      }
      if (r.phase == 2 && beforePhase == 2 && r.incr > beforeIncr) {
        ASSERT_EQ(r.incr, r.incrDelta * 0.5f) << where();
        ++raised;
      }
      if (beforePhase < 2) longestEarlyStep = std::max(longestEarlyStep, std::fabs(static_cast<double>(out) - before));
      wasPassed = wasPassed || (out - static_cast<double>(target)) * direction > 0;
      before = out;
      beforeIncr = r.incr;
      beforePhase = r.phase;
    }
    if (r.reachFlag == 1) {
      ASSERT_EQ(r.rampValue, target) << where();
      ASSERT_EQ(GFLIB_FlexSRamp_FLT(&r), target) << where() << ": holds the target";
      ++reached;
    } else {
      // Not arrived: the shrinking increment no longer moves the output.
      ASSERT_EQ(r.phase, 2) << where() << " after " << k << " steps";
      ASSERT_GE(r.incr, r.incrDelta * 0.5f) << where();
      ASSERT_EQ(GFLIB_FlexSRamp_FLT(&r), before) << where() << ": absorbed, so it stays";
      ++absorbed;
    }
    if (longestEarlyStep <= decelDistance && !initBeyondEdge) {
      ASSERT_FALSE(wasPassed) << where();
      ++guarded;
    }
    passed += wasPassed;
  }
  EXPECT_GT(reached, kCases * 9 / 10);
  EXPECT_GT(absorbed, 0);
  EXPECT_GT(passed, 0);
  EXPECT_GT(guarded, kCases * 8 / 10);
  EXPECT_GT(raised, 0);
  EXPECT_GT(rising, kCases / 3);
  EXPECT_GT(falling, kCases / 3);
}

// ----------------------------------------------------------------------------------------------
// Block adapters
// ----------------------------------------------------------------------------------------------

TEST(FlexSRampAdapters, InitAndStepRunTheLibraryAndIgnoreTheTrailingParameter) {
  GFLIB_FLEXSRAMP_T_FLT viaAdapter{}, direct{};
  GFLIB_FlexSRampInit_w_FLT(0.0f, 10.0f, 10.0f, &viaAdapter, 1.0f, 1000.0f, 1.0f);
  GFLIB_FlexSRampInit_FLT(0.0f, 10.0f, 10.0f, &direct, 1.0f, 1000.0f, 1.0f);
  for (const std::int32_t p7 : {0, -1, 12345, std::numeric_limits<std::int32_t>::min(), 99, 7, 3, 1, 0, 5, 6, 8}) {
    float out = 0.0f;
    GFLIB_FlexSRamp_w_FLT(&viaAdapter, &out, p7);
    EXPECT_EQ(Bits(out), Bits(GFLIB_FlexSRamp_FLT(&direct))) << "p7 " << p7;
    EXPECT_EQ(viaAdapter.phase, direct.phase);
    EXPECT_EQ(viaAdapter.reachFlag, direct.reachFlag);
  }
  EXPECT_EQ(viaAdapter.rampValue, 10.0f);
}

}  // namespace
