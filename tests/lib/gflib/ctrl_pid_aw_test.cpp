// Parallel PID controller with anti-windup, F16, and its block adapters. The step against exact
// wide-integer arithmetic and its equivalence with the PI controller are in ctrl_aw_test.cpp.
#include "gflib/ctrl_pid_aw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "adapters/sfb_pid_aw_f16.h"
#include "ctrl_test_support.h"

namespace {

using namespace ctrl_test;

constexpr std::int32_t kOneA32 = 32768;  // 1.0 in Q17.15

// Units in the comments: the paths are in 2^-30 (F16 raw * 2^15); integState is Q1.31. A step
// leaves prevDerivInput at its derivInput.
struct Step {
  frac16_t error, derivInput;
  std::int16_t stop;
  frac16_t out;
  frac32_t integState;
  frac16_t prevError;
  flag16_t limitFlag;
};

TEST(CtrlPIDpAW_F16, ScenariosGiveExactOutputsAndState) {
  // Record: propGain, integGain, derivGain, integState, prevError, upperLimit, lowerLimit,
  // prevDerivInput, limitFlag.
  RunScenarios<GFLIB_CTRL_PID_P_AW_T_A32, Step>({
      {"after init the first derivative input kicks, a constant one gives nothing",
       {0, 0, kOneA32 / 2, 0, 0, 32767, -32768, 0, 0},
       {
           {0, 8192, 0, 4096, 0, 0, 0},    // 0.25 * 0.5
           {0, 8192, 0, 0, 0, 0, 0},       // no change, no derivative
           {0, -8192, 0, -8192, 0, 0, 0},  // -0.5 * 0.5
       }},
      {"derivative input from -1.0 to just below 1.0: a difference of 65535 raw, exact",
       {0, 0, kOneA32 / 4, 0, 0, 32767, -32768, -32768, 0},
       {
           {0, 32767, 0, 16383, 0, 0, 0},    // 65535 * 8192 = 2^29 - 2^13 -> 16383.75 floored
           {0, -32768, 0, -16384, 0, 0, 0},  // -65535 * 8192 -> -16383.75 floored
       }},
      {"the derivative path alone is not limited: a path of 4.0 cancelled by the proportional one",
       {-4 * kOneA32, 0, 2 * kOneA32, 0, 0, 32767, -32768, -32768, 0},
       {
           // prop = 32767 * -131072 = -4294836224, deriv = 65535 * 65536 = 4294901760: u = 65536 -> 2.
           {32767, 32767, 0, 2, 0, 32767, 0},
       }},
      {"freeze integrates the stored input once more; proportional and derivative paths act",
       {kOneA32 / 2, kOneA32 / 4, kOneA32 / 2, 0, 8192, 32767, -32768, 0, 0},
       {
           // integ = 8192 * 8192 / 2 = 2^25; prop = deriv = 4096 * 16384 = 2^26: u = 5 * 2^25 -> 5120.
           {4096, 4096, 1, 5120, 0x04000000, 0, 0},
           // Nothing left to integrate; the derivative input is unchanged: u = 2^25 + 2^26 -> 3072.
           {4096, 4096, 1, 3072, 0x04000000, 0, 0},
           // Released: integ = 2^24 + 2^25; u = integ + 2^26 -> 3584.
           {4096, 4096, 0, 3584, 0x06000000, 4096, 0},
       }},
      {"output exactly at a limit through the derivative path counts as clamped",
       {0, 0, kOneA32, 0, 0, 16384, -16384, 0, 0},
       {
           {0, 16384, 0, 16384, 0, 0, 1},    // deriv = 16384 * 32768 = hi exactly
           {0, 16383, 0, -1, 0, 0, 0},       // deriv = -32768 -> -1
           {0, 0, 0, -16383, 0, 0, 0},       // deriv = -16383 * 32768: one code inside
           {0, -16384, 0, -16384, 0, 0, 1},  // deriv = lo exactly
       }},
      {"integral held at the upper limit, released by an error of the other sign",
       {kOneA32 / 2, kOneA32 / 4, kOneA32, 0x40000000, 8192, 16384, -16384, 100, 0},
       {
           // integ = 2^29 + 2^26 held at 2^29; u = 2^29 + 2^27 + 0 clamped.
           {8192, 100, 0, 16384, 0x40000000, 8192, 1},
           // integ = 2^29 - 2^25; prop = -2^28; deriv = -100 * 32768: u -> 7168 - 100.
           {-16384, 0, 0, 7068, 0x3C000000, -16384, 0},
       }},
      {"limits the wrong way round: the upper test runs first and wins",
       {0, 0, kOneA32, 0, 0, -8192, 8192, 0, 0},
       {
           {0, 4096, 0, -8192, -8192 * 65536, 0, 1},
       }},
      },
      [](const Step& st, GFLIB_CTRL_PID_P_AW_T_A32* r) {
        return GFLIB_CtrlPIDpAW_F16(st.error, st.derivInput, st.stop, r);
      });
}

// Init loads integState = initValue << 16 and clears both previous inputs; nothing else changes.
TEST(CtrlPIDpAW_F16, InitLoadsStateClearsPreviousInputsAndKeepsOtherFields) {
  struct Case {
    frac16_t init;
    frac32_t integState;
  };
  const Case cases[] = {{-32768, std::numeric_limits<frac32_t>::min()}, {32767, 0x7FFF0000}, {-1, -65536}, {0, 0}};
  for (const Case& c : cases) {
    GFLIB_CTRL_PID_P_AW_T_A32 r{111, 222, 333, 444, 555, 666, -777, 888, 1};
    GFLIB_CtrlPIDpAWInit_F16(c.init, &r);
    const GFLIB_CTRL_PID_P_AW_T_A32 expected{111, 222, 333, c.integState, 0, 666, -777, 0, 1};
    EXPECT_EQ(FieldsOf(r), FieldsOf(expected)) << "init " << c.init;
  }
}

// The step adapter copies the five parameters into the record before the step (so the record
// mirrors the dialog even when the parameters change between steps), then reports the step's
// output and its limit flag as a boolean byte.
TEST(CtrlPIDpAW_Adapters, StoresParametersRunsStepAndReportsFlag) {
  GFLIB_CTRL_PID_P_AW_T_A32 state{};
  state.prevDerivInput = 1234;
  GFLIB_CtrlPIDpAWInit_w_F16(-16384, &state);
  EXPECT_EQ(state.integState, -16384 * 65536);
  EXPECT_EQ(state.prevDerivInput, 0);

  struct Case {
    frac16_t error, derivInput;
    std::int16_t stop;
    acc32_t propGain, integGain, derivGain;
    frac16_t upper, lower;
  };
  const Case cases[] = {
      {1000, 0, 0, kOneA32, kOneA32 / 4, 0, 32767, -32768},
      {20000, 30000, 0, kOneA32, kOneA32 / 4, kOneA32, 32767, -32768},  // clamped: flag 1
      {-3000, 30000, 1, 2 * kOneA32, 0, kOneA32, 8192, -8192},          // gains and limits changed, frozen
      {100, -5000, 0, kOneA32 / 2, kOneA32, kOneA32 / 8, 8192, -8192},
  };
  for (const Case& c : cases) {
    ExpectAdapterStep<GFLIB_CTRL_PID_P_AW_T_A32, frac16_t>(
        &state,
        [&](auto& r) {
          r.propGain = c.propGain; r.integGain = c.integGain; r.derivGain = c.derivGain;
          r.upperLimit = c.upper; r.lowerLimit = c.lower;
        },
        [&](auto* r) { return GFLIB_CtrlPIDpAW_F16(c.error, c.derivInput, c.stop, r); },
        [&](frac16_t* out, boolean_t* flag) {
          GFLIB_CtrlPIDpAW_w_F16(c.error, c.derivInput, c.stop, &state, c.propGain, c.integGain, c.derivGain,
                                 c.upper, c.lower, out, flag);
        },
        "error " + std::to_string(c.error) + ", stop " + std::to_string(c.stop));
  }
}

}  // namespace
