// Parallel PI controller with anti-windup, F16 and FLT variants, and their block adapters.
#include "gflib/ctrl_pi_aw.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "adapters/sfb_pi_aw_f16.h"
#include "adapters/sfb_pi_aw_flt.h"
#include "value_print.h"

namespace {

// ----------------------------------------------------------------------------------------------
// Helpers
// ----------------------------------------------------------------------------------------------

constexpr std::int32_t kOneA32 = 32768;  // 1.0 in Q17.15

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

using value_print::ShowA32;
using value_print::ShowF16;
using value_print::ShowF32;
using value_print::ShowFlt;

std::string Describe(const GFLIB_CTRL_PI_P_AW_T_A32& r) {
  return "{propGain " + ShowA32(r.propGain) + ", integGain " + ShowA32(r.integGain) + ", integState " +
         ShowF32(r.integState) + ", prevError " + ShowF16(r.prevError) + ", upperLimit " +
         ShowF16(r.upperLimit) + ", lowerLimit " + ShowF16(r.lowerLimit) +
         ", limitFlag " + std::to_string(r.limitFlag) + "}";
}

std::string Describe(const GFLIB_CTRL_PI_P_AW_T_FLT& r) {
  return "{propGain " + ShowFlt(r.propGain) + ", integGain " + ShowFlt(r.integGain) + ", integState " + ShowFlt(r.integState) +
         ", prevError " + ShowFlt(r.prevError) + ", upperLimit " + ShowFlt(r.upperLimit) + ", lowerLimit " +
         ShowFlt(r.lowerLimit) + ", limitFlag " + std::to_string(r.limitFlag) + "}";
}

// ----------------------------------------------------------------------------------------------
// F16 step: scenarios of consecutive steps with hand-computed results
// ----------------------------------------------------------------------------------------------
// Units in the comments: the step works in 2^-30 (F16 raw * 2^15); integState is Q1.31.

struct StepF16 {
  frac16_t error;
  std::int16_t stop;
  frac16_t out;
  frac32_t integState;
  frac16_t prevError;
  flag16_t limitFlag;
};

struct ScenarioF16 {
  const char* name;
  GFLIB_CTRL_PI_P_AW_T_A32 start;
  std::vector<StepF16> steps;
};

TEST(CtrlPIpAW_F16, ScenariosGiveExactOutputsAndState) {
  // Gains 0.5 / 0.25 and limits +-0.5 unless stated.
  const ScenarioF16 scenarios[] = {
      {"integral held at the upper limit, released at once by a negative error",
       {16384, 8192, 0x40000000, 8192, 16384, -16384, 0},
       {
           // sum 16384 -> integ 2^29 + 2^26 >= 2^29: held at 0.5; u = 2^29 + 2^27 clamped.
           {8192, 0, 16384, 0x40000000, 8192, 1},
           // sum -8192 -> integ 2^29 - 2^25 (not wound up, so it drops below the limit at once);
           // u = integ - 2^28 = 2^28 - 2^25 -> 7168, inside the limits.
           {-16384, 0, 7168, 0x3C000000, -16384, 0},
       }},
      {"integral held at the lower limit, released at once by a positive error",
       {16384, 8192, -0x40000000, -8192, 16384, -16384, 0},
       {
           {-8192, 0, -16384, -0x40000000, -8192, 1},
           {16384, 0, -7168, -0x3C000000, 16384, 0},
       }},
      {"freeze integrates the stored input once more, keeps the proportional part",
       {16384, 8192, 0, 8192, 32767, -32768, 0},
       {
           // integIn 0: integ = 8192 * 8192 / 2 = 2^25 (integState 2^26 = 0.25 * 0.25 / 2);
           // u = 2^25 + 4096 * 16384 = 3 * 2^25 -> 3072; prevError becomes 0.
           {4096, 1, 3072, 0x04000000, 0, 0},
           // Any non-zero flag freezes (here only the high byte is set): sum 0, integral kept.
           {4096, 0x0100, 3072, 0x04000000, 0, 0},
           // Released: sum 4096 -> integ 2^25 + 2^24; u = integ + 2^26 -> 3584.
           {4096, 0, 3584, 0x06000000, 4096, 0},
       }},
      {"output exactly at a limit counts as clamped",
       {kOneA32, 0, 0, 0, 16384, -16384, 0},
       {
           {16384, 0, 16384, 0, 16384, 1},     // u = 16384 * 32768 = hi exactly
           {16383, 0, 16383, 0, 16383, 0},     // one code below: inside
           {-16384, 0, -16384, 0, -16384, 1},  // u = lo exactly
           {-16383, 0, -16383, 0, -16383, 0},
       }},
      {"integral exactly at a limit is stored as that limit",
       {0, kOneA32, 0, 0, 8192, -8192, 0},
       {
           // sum 16384 -> integ = 16384 * 32768 / 2 = 2^28 = hi exactly.
           {16384, 0, 8192, 0x20000000, 16384, 1},
       }},
      {"the output is floored, not rounded toward zero",
       {1, 0, 0, 0, 32767, -32768, 0},
       {
           {-1, 0, -1, 0, -1, 0},  // u = -1 unit of 2^-30 -> -1, not 0
           {1, 0, 0, 0, 1, 0},     // u = +1 unit -> 0
       }},
      {"both halvings floor: an odd negative state loses its low bit downward",
       {0, 0, -3, 0, 32767, -32768, 0},
       {
           // integ = -3 >> 1 = -2, stored as -4; u = -2 -> -1.
           {0, 0, -1, -4, 0, 0},
       }},
      {"both gains zero: the integral keeps its value with the low bit cleared",
       {0, 0, 0x12345679, 0, 32767, -32768, 0},
       {
           {5000, 0, 0x1234, 0x12345678, 5000, 0},
           {-5000, 1, 0x1234, 0x12345678, 0, 0},
       }},
      {"both gains zero: the integral is clamped to the limits and the output flagged",
       {0, 0, 0x12345678, 0, 0x1000, -0x1000, 0},
       {
           {0, 0, 0x1000, 0x10000000, 0, 1},
       }},
      {"after init with -1.0 and both gains zero the first output is -1.0 at the lower limit",
       {0, 0, std::numeric_limits<frac32_t>::min(), 0, 32767, -32768, 0},
       {
           {100, 0, -32768, std::numeric_limits<frac32_t>::min(), 100, 1},
       }},
      {"extreme gains and errors stay exact in 64 bits",
       {std::numeric_limits<acc32_t>::min(), std::numeric_limits<acc32_t>::min(), 0, -32768, 32767, -32768, 0},
       {
           // sum -65536 times gain -2^31 is +2^47: integ saturates high; u = hi + 2^46 -> hi.
           {-32768, 0, 32767, 0x7FFF0000, -32768, 1},
       }},
  };

  for (const ScenarioF16& s : scenarios) {
    GFLIB_CTRL_PI_P_AW_T_A32 r = s.start;
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      const StepF16& st = s.steps[i];
      const std::string before = Describe(r);
      const frac16_t out = GFLIB_CtrlPIpAW_F16(st.error, st.stop, &r);
      const std::string where = std::string(s.name) + ", step " + std::to_string(i + 1) + ", error " +
                                ShowF16(st.error) + ", stop " + std::to_string(st.stop) + ", record before " +
                                before + ", after " + Describe(r);
      EXPECT_EQ(out, st.out) << where;
      EXPECT_EQ(r.integState, st.integState) << where;
      EXPECT_EQ(r.prevError, st.prevError) << where;
      EXPECT_EQ(r.limitFlag, st.limitFlag) << where;
      // The step never writes the gains or the limits.
      EXPECT_EQ(r.propGain, s.start.propGain) << where;
      EXPECT_EQ(r.integGain, s.start.integGain) << where;
      EXPECT_EQ(r.upperLimit, s.start.upperLimit) << where;
      EXPECT_EQ(r.lowerLimit, s.start.lowerLimit) << where;
    }
  }
}

// Limits given the wrong way round are not an error: the upper test runs first and the
// integral is stored as whichever limit the order selects.
TEST(CtrlPIpAW_F16, CrossedLimitsSelectByTestOrder) {
  // upper -0.25 < lower 0.25: integ = 0 passes the upper test (0 >= -2^28) first, so the
  // upper limit wins for both the integral and the output.
  GFLIB_CTRL_PI_P_AW_T_A32 r{0, 0, 0, 0, -8192, 8192, 0};
  EXPECT_EQ(GFLIB_CtrlPIpAW_F16(0, 0, &r), -8192);
  EXPECT_EQ(r.integState, -8192 * 65536);
  EXPECT_EQ(r.limitFlag, 1);
}

// Init loads integState = initValue << 16 and clears prevError; nothing else changes.
TEST(CtrlPIpAW_F16, InitLoadsStateAndKeepsOtherFields) {
  struct Case {
    frac16_t init;
    frac32_t integState;
  };
  const Case cases[] = {{-32768, std::numeric_limits<frac32_t>::min()}, {32767, 0x7FFF0000}, {1, 0x10000}, {0, 0}};
  for (const Case& c : cases) {
    GFLIB_CTRL_PI_P_AW_T_A32 r{111, 222, 333, 444, 555, -666, 1};
    GFLIB_CtrlPIpAWInit_F16(c.init, &r);
    EXPECT_EQ(r.integState, c.integState) << "init " << c.init;
    EXPECT_EQ(r.prevError, 0);
    EXPECT_EQ(r.propGain, 111);
    EXPECT_EQ(r.integGain, 222);
    EXPECT_EQ(r.upperLimit, 555);
    EXPECT_EQ(r.lowerLimit, -666);
    EXPECT_EQ(r.limitFlag, 1);
  }
}

// ----------------------------------------------------------------------------------------------
// F16 step against an independent exact formulation
// ----------------------------------------------------------------------------------------------
// Reference in 128-bit integers and units of 2^-31 (the unit of integState):
//   exact integral  I = integState + integGain * (integIn + prevError)      (= the real value
//                   integState + Ki * (e + e_prev) / 2, since Ki * e is in units of 2^-30)
//   the controller halves the two terms separately and floors each, so it keeps
//                   I - odd(integGain * sum) - odd(integState)   (odd(x) = x mod 2, in {0, 1})
//   limits          upperLimit * 2^16, lowerLimit * 2^16
//   output          floor(u / 2^16) with u = integral + 2 * error * propGain
// Floor and modulo are by division, not by shifts, so a shift mistake in the step shows.

__extension__ typedef __int128 i128;  // a GCC/Clang extension; __extension__ keeps -Wpedantic quiet

i128 FloorDiv(i128 a, i128 b) {
  const i128 q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

i128 Mod2(i128 a) { return a - 2 * FloorDiv(a, 2); }

struct ReferenceStep {
  frac16_t out;
  frac32_t integState;
  frac16_t prevError;
  flag16_t limitFlag;
};

ReferenceStep Reference(frac16_t error, std::int16_t stop, const GFLIB_CTRL_PI_P_AW_T_A32& r) {
  const i128 integIn = stop != 0 ? 0 : error;
  const i128 weighted = static_cast<i128>(r.integGain) * (integIn + r.prevError);
  i128 integral = weighted - Mod2(weighted) + r.integState - Mod2(r.integState);
  const i128 hi = static_cast<i128>(r.upperLimit) * 65536;
  const i128 lo = static_cast<i128>(r.lowerLimit) * 65536;
  if (integral >= hi) {
    integral = hi;
  } else if (integral <= lo) {
    integral = lo;
  }
  i128 u = integral + 2 * static_cast<i128>(error) * r.propGain;
  flag16_t flag = 0;
  if (u >= hi) {
    u = hi;
    flag = 1;
  } else if (u <= lo) {
    u = lo;
    flag = 1;
  }
  return {static_cast<frac16_t>(FloorDiv(u, 65536)), static_cast<frac32_t>(integral), static_cast<frac16_t>(integIn),
          flag};
}

TEST(CtrlPIpAW_F16, MatchesExactWideArithmeticOverRandomSweep) {
  std::mt19937_64 rng(0x5EED'C0DEu);
  auto any16 = [&] { return static_cast<std::int16_t>(rng()); };
  auto any32 = [&] { return static_cast<std::int32_t>(rng()); };
  // Gains mostly of practical size (|K| < 4) so that the output is often inside the limits,
  // sometimes anywhere in the A32 range.
  auto gain = [&] {
    if (rng() % 4 == 0) return any32();
    return static_cast<std::int32_t>(rng() % (8 * kOneA32)) - 4 * kOneA32;
  };
  // Limits mostly ordered and wide, sometimes arbitrary (including crossed).
  auto limits = [&](GFLIB_CTRL_PI_P_AW_T_A32& r) {
    r.upperLimit = any16();
    r.lowerLimit = any16();
    if (rng() % 4 != 0 && r.lowerLimit > r.upperLimit) {
      std::swap(r.upperLimit, r.lowerLimit);
    }
  };

  int inside = 0;
  constexpr int kCases = 200000;
  for (int i = 0; i < kCases; ++i) {
    GFLIB_CTRL_PI_P_AW_T_A32 r{gain(), gain(), any32(), any16(), 0, 0, static_cast<flag16_t>(rng() % 2)};
    limits(r);
    const frac16_t error = any16();
    const std::int16_t stop = rng() % 3 == 0 ? any16() : 0;
    const GFLIB_CTRL_PI_P_AW_T_A32 before = r;
    const ReferenceStep want = Reference(error, stop, before);
    const frac16_t out = GFLIB_CtrlPIpAW_F16(error, stop, &r);
    const bool same = out == want.out && r.integState == want.integState && r.prevError == want.prevError &&
                      r.limitFlag == want.limitFlag;
    ASSERT_TRUE(same) << "error " << ShowF16(error) << ", stop " << stop << ", record " << Describe(before)
                      << "\n got out " << ShowF16(out) << ", record " << Describe(r) << "\n want out "
                      << ShowF16(want.out) << ", integState " << ShowF32(want.integState)
                      << ", prevError " << want.prevError << ", limitFlag " << want.limitFlag;
    // Invariants: ordered limits bound the stored integral; its low bit is always clear.
    if (before.lowerLimit <= before.upperLimit) {
      ASSERT_GE(r.integState, before.lowerLimit * 65536);
      ASSERT_LE(r.integState, before.upperLimit * 65536);
    }
    ASSERT_EQ(r.integState & 1, 0);
    inside += r.limitFlag == 0 ? 1 : 0;
  }
  // The sweep must exercise the unclamped path, not only the limits.
  EXPECT_GT(inside, kCases / 10);
}

// ----------------------------------------------------------------------------------------------
// FLT step
// ----------------------------------------------------------------------------------------------

struct StepFLT {
  float error;
  std::int16_t stop;
  float out;
  float integState;
  float prevError;
  flag16_t limitFlag;
};

struct ScenarioFLT {
  const char* name;
  GFLIB_CTRL_PI_P_AW_T_FLT start;
  std::vector<StepFLT> steps;
};

// Bit-exact comparison that also accepts NaN == NaN (any payload).
bool SameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b); }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(CtrlPIpAW_FLT, ScenariosGiveExactOutputsAndState) {
  // All values below are exact binary fractions, so the expected results are exact.
  const ScenarioFLT scenarios[] = {
      {"constant error: the first step adds Ki*e/2, every later step Ki*e",
       {0.0f, 0.5f, 0.0f, 0.0f, 10.0f, -10.0f, 0},
       {
           {0.125f, 0, 0.03125f, 0.03125f, 0.125f, 0},
           {0.125f, 0, 0.09375f, 0.09375f, 0.125f, 0},
           {0.125f, 0, 0.15625f, 0.15625f, 0.125f, 0},
       }},
      {"integral held at the upper limit, released at once by a negative error",
       {0.5f, 0.25f, 2.0f, 1.0f, 2.0f, -2.0f, 0},
       {
           // integ = 2 + 0.25 * 1 >= 2: held; u = 0.5 + 2 clamped.
           {1.0f, 0, 2.0f, 2.0f, 1.0f, 1},
           // half = (-3 + 1) / 2 = -1: integ 1.75; u = -1.5 + 1.75 = 0.25.
           {-3.0f, 0, 0.25f, 1.75f, -3.0f, 0},
       }},
      {"integral held at the lower limit, released at once by a positive error",
       {0.5f, 0.25f, -2.0f, -1.0f, 2.0f, -2.0f, 0},
       {
           {-1.0f, 0, -2.0f, -2.0f, -1.0f, 1},
           {3.0f, 0, -0.25f, -1.75f, 3.0f, 0},
       }},
      {"freeze integrates the stored input once more, keeps the proportional part",
       {2.0f, 0.5f, 0.0f, 0.25f, 10.0f, -10.0f, 0},
       {
           {1.0f, 1, 2.0625f, 0.0625f, 0.0f, 0},   // integ = 0.5 * 0.25 / 2; u = 2 + 0.0625
           {1.0f, -1, 2.0625f, 0.0625f, 0.0f, 0},  // any non-zero flag; nothing left to integrate
           {1.0f, 0, 2.3125f, 0.3125f, 1.0f, 0},   // released: integ += 0.5 * 1 / 2
       }},
      {"output exactly at a limit counts as clamped",
       {1.0f, 0.0f, 0.0f, 0.0f, 0.5f, -0.5f, 0},
       {
           {0.5f, 0, 0.5f, 0.0f, 0.5f, 1},
           {-0.5f, 0, -0.5f, 0.0f, -0.5f, 1},
           {0.25f, 0, 0.25f, 0.0f, 0.25f, 0},
       }},
      {"both gains zero: the init value comes out, clamped to the limits",
       {0.0f, 0.0f, 0.75f, 0.0f, 0.5f, -0.5f, 0},
       {
           {0.3f, 0, 0.5f, 0.5f, 0.3f, 1},
           {0.3f, 0, 0.5f, 0.5f, 0.3f, 1},
       }},
      {"NaN error passes through: no clamp, no flag, and it poisons the integral",
       {1.0f, 1.0f, 0.0f, 0.0f, 1.0f, -1.0f, 1},
       {
           {kNaN, 0, kNaN, kNaN, kNaN, 0},
       }},
      {"NaN error while frozen: the output is NaN but the integral stays clean",
       {1.0f, 1.0f, 0.25f, 0.5f, 1.0f, -1.0f, 0},
       {
           {kNaN, 1, kNaN, 0.5f, 0.0f, 0},  // integ = 0.25 + 0.25 * 1
       }},
      {"the integral update rounds the product before the sum (never fused)",
       // half = (1 + 2^-11 + 1) / 2 = 1 + 2^-12; half * Ki = 1 + 2^-11 + 2^-24 rounds (tie to even)
       // to 1 + 2^-11; adding -1 gives 2^-11. A fused multiply-add would give 2^-11 + 2^-24.
       {0.0f, 1.0f + 0x1p-12f, -1.0f, 1.0f, 10.0f, -10.0f, 0},
       {
           {1.0f + 0x1p-11f, 0, 0x1p-11f, 0x1p-11f, 1.0f + 0x1p-11f, 0},
       }},
  };

  for (const ScenarioFLT& s : scenarios) {
    GFLIB_CTRL_PI_P_AW_T_FLT r = s.start;
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      const StepFLT& st = s.steps[i];
      const std::string before = Describe(r);
      const float out = GFLIB_CtrlPIpAW_FLT(st.error, st.stop, &r);
      const std::string where = std::string(s.name) + ", step " + std::to_string(i + 1) + ", error " +
                                ShowFlt(st.error) + ", stop " + std::to_string(st.stop) + ", record before " + before +
                                ", after " + Describe(r);
      EXPECT_TRUE(SameFloat(out, st.out)) << "out " << ShowFlt(out) << " want " << ShowFlt(st.out) << "; " << where;
      EXPECT_TRUE(SameFloat(r.integState, st.integState)) << "want integState " << ShowFlt(st.integState) << "; " << where;
      EXPECT_TRUE(SameFloat(r.prevError, st.prevError)) << "want prevError " << ShowFlt(st.prevError) << "; " << where;
      EXPECT_EQ(r.limitFlag, st.limitFlag) << where;
      EXPECT_EQ(Bits(r.propGain), Bits(s.start.propGain)) << where;
      EXPECT_EQ(Bits(r.integGain), Bits(s.start.integGain)) << where;
      EXPECT_EQ(Bits(r.upperLimit), Bits(s.start.upperLimit)) << where;
      EXPECT_EQ(Bits(r.lowerLimit), Bits(s.start.lowerLimit)) << where;
    }
  }
}

TEST(CtrlPIpAW_FLT, InitLoadsStateAndKeepsOtherFields) {
  GFLIB_CTRL_PI_P_AW_T_FLT r{1.5f, 2.5f, 3.5f, 4.5f, 5.5f, -6.5f, 1};
  GFLIB_CtrlPIpAWInit_FLT(-1.0f, &r);
  EXPECT_EQ(r.integState, -1.0f);
  EXPECT_EQ(Bits(r.prevError), 0u);  // +0.0
  EXPECT_EQ(r.propGain, 1.5f);
  EXPECT_EQ(r.integGain, 2.5f);
  EXPECT_EQ(r.upperLimit, 5.5f);
  EXPECT_EQ(r.lowerLimit, -6.5f);
  EXPECT_EQ(r.limitFlag, 1);
}

// ----------------------------------------------------------------------------------------------
// Block adapters
// ----------------------------------------------------------------------------------------------

// The step adapter copies the four parameters into the record before the step (so the record
// mirrors the dialog even when the parameters change between steps), then reports the step's
// output and its limit flag as a boolean byte.
TEST(CtrlPIpAW_Adapters, F16StoresParametersRunsStepAndReportsFlag) {
  GFLIB_CTRL_PI_P_AW_T_A32 state{};
  GFLIB_CtrlPIpAWInit_w_F16(-32768, &state);
  EXPECT_EQ(state.integState, std::numeric_limits<frac32_t>::min());

  struct Case {
    frac16_t error;
    std::int16_t stop;
    acc32_t propGain, integGain;
    frac16_t upper, lower;
  };
  const Case cases[] = {
      {1000, 0, kOneA32, kOneA32 / 4, 32767, -32768},   // starts at the lower limit: flagged
      {20000, 0, kOneA32, kOneA32 / 4, 32767, -32768},  // large error
      {-3000, 1, 2 * kOneA32, 0, 8192, -8192},          // gains and limits changed, frozen
      {100, 0, kOneA32 / 2, kOneA32, 8192, -8192},
  };
  for (const Case& c : cases) {
    GFLIB_CTRL_PI_P_AW_T_A32 expected = state;
    expected.propGain = c.propGain;
    expected.integGain = c.integGain;
    expected.upperLimit = c.upper;
    expected.lowerLimit = c.lower;
    const frac16_t wantOut = GFLIB_CtrlPIpAW_F16(c.error, c.stop, &expected);

    frac16_t out = 0x5555;
    boolean_t flag = 0xAA;
    GFLIB_CtrlPIpAW_w_F16(c.error, c.stop, &state, c.propGain, c.integGain, c.upper, c.lower, &out, &flag);
    EXPECT_EQ(out, wantOut);
    EXPECT_EQ(flag, expected.limitFlag);
    EXPECT_TRUE(flag == 0 || flag == 1);
    EXPECT_EQ(std::memcmp(&state, &expected, sizeof state), 0) << Describe(state) << " vs " << Describe(expected);
  }
}

TEST(CtrlPIpAW_Adapters, FLTStoresParametersRunsStepAndReportsFlag) {
  GFLIB_CTRL_PI_P_AW_T_FLT state{};
  GFLIB_CtrlPIpAWInit_w_FLT(0.25f, &state);
  EXPECT_EQ(state.integState, 0.25f);

  struct Case {
    float error;
    std::int16_t stop;
    float propGain, integGain, upper, lower;
  };
  const Case cases[] = {
      {0.5f, 0, 1.0f, 0.5f, 1.0f, -1.0f},
      {4.0f, 0, 1.0f, 0.5f, 1.0f, -1.0f},  // clamped: flag 1
      {-0.1f, 1, 2.0f, 0.0f, 0.5f, -0.5f},
      {0.3f, 0, 0.5f, 1.0f, 0.5f, -0.5f},
  };
  for (const Case& c : cases) {
    GFLIB_CTRL_PI_P_AW_T_FLT expected = state;
    expected.propGain = c.propGain;
    expected.integGain = c.integGain;
    expected.upperLimit = c.upper;
    expected.lowerLimit = c.lower;
    const float wantOut = GFLIB_CtrlPIpAW_FLT(c.error, c.stop, &expected);

    float out = kNaN;
    boolean_t flag = 0xAA;
    GFLIB_CtrlPIpAW_w_FLT(c.error, c.stop, &state, c.propGain, c.integGain, c.upper, c.lower, &out, &flag);
    EXPECT_EQ(Bits(out), Bits(wantOut));
    EXPECT_EQ(flag, expected.limitFlag);
    EXPECT_TRUE(flag == 0 || flag == 1);
    EXPECT_EQ(Bits(state.integState), Bits(expected.integState)) << Describe(state) << " vs " << Describe(expected);
    EXPECT_EQ(Bits(state.prevError), Bits(expected.prevError));
    EXPECT_EQ(Bits(state.propGain), Bits(c.propGain));
    EXPECT_EQ(Bits(state.integGain), Bits(c.integGain));
    EXPECT_EQ(Bits(state.upperLimit), Bits(c.upper));
    EXPECT_EQ(Bits(state.lowerLimit), Bits(c.lower));
    EXPECT_EQ(state.limitFlag, expected.limitFlag);
  }
}

}  // namespace
