// Beta IP and IPD controllers with anti-windup, F16 and FLT, and their block adapters. The F16
// steps against exact wide-integer arithmetic and the FLT IPD against the FLT PI controller are
// in ctrl_aw_test.cpp.
#include "gflib/ctrl_beta_aw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "adapters/sfb_beta_ip_f16.h"
#include "adapters/sfb_beta_ipd_f16.h"
#include "adapters/sfb_beta_ipd_flt.h"
#include "ctrl_test_support.h"

namespace {

using namespace ctrl_test;

constexpr std::int32_t kOneA32 = 32768;  // 1.0 in Q17.15

// ----------------------------------------------------------------------------------------------
// F16: scenarios of consecutive steps with hand-computed results
// ----------------------------------------------------------------------------------------------
// Units in the comments: the paths are in 2^-30 (F16 raw * 2^15); integState is Q1.31. The IP
// is the IPD without its derivative path (ctrl_aw_test.cpp shows it step for step).

struct StepF16 {
  frac16_t reference, measurement, derivInput;
  std::int16_t stop;
  frac16_t out;
  frac32_t integState;
  frac16_t prevError;
  flag16_t limitFlag;
};

TEST(CtrlBetaIPDpAW_F16, ScenariosGiveExactOutputsAndState) {
  // Record: propGain, integGain, derivGain, integState, prevError, upperLimit, lowerLimit,
  // prevDerivInput, setpointWeight, limitFlag.
  RunScenarios<GFLIB_CTRL_BETA_IPD_P_AW_T_A32, StepF16>({
      {"weight 0: a reference step moves the output only through the integral",
       {kOneA32, kOneA32 / 4, 0, 0, 0, 32767, -32768, 0, 0, 0},
       {
           {16384, 0, 0, 0, 2048, 0x08000000, 16384, 0},     // integ = 16384 * 8192 / 2 = 2^26
           {16384, 0, 0, 0, 6144, 0x18000000, 16384, 0},     // integ = 2^27 + 2^26
           // The measurement acts proportionally: prop = -(8192 << 16) * 32768 >> 16 = -2^28;
           // integ = 3 * 2^26 + 24576 * 8192 / 2 = 9 * 2^25; u = 2^25 -> 1024.
           {16384, 8192, 0, 0, 1024, 0x24000000, 8192, 0},
       }},
      {"a weight of -1.0 times a reference of -1.0 wraps to -1.0",
       {kOneA32 / 2, 0, 0, 0, 0, 32767, -32768, 0, -32768, 0},
       {
           // wb = 2 * 2^30 wraps to -2^31: prop = -2^31 * 16384 >> 16 = -2^29 -> -0.5, not +0.5.
           {-32768, 0, 0, 0, -16384, 0, -32768, 0},
           // One code less: wb = 2147418112 fits; prop = 536854528 -> 16383.75 floored.
           {-32767, 0, 0, 0, 16383, 0, -32767, 0},
       }},
      {"the integral error saturates: 1 - 2^-15 minus -1.0 integrates 1 - 2^-15, not 2",
       {0, kOneA32, 0, 0, 0, 32767, -32768, 0, 0, 0},
       {
           // integ = 32767 * 32768 / 2 = 536854528 -> 16383.5 floored.
           {32767, -32768, 0, 0, 16383, 1073709056, 32767, 0},
           // -1.0 minus (1 - 2^-15) saturates to -1.0: sum = -1, integ = -16384 + 536854528
           // = 16383 * 2^15.
           {-32768, 32767, 0, 0, 16383, 1073676288, -32768, 0},
       }},
      {"the weighted error saturates to just below 1.0",
       {kOneA32 / 4, 0, 0, 0, 0, 32767, -32768, 0, 32767, 0},
       {
           // wb = 2147352578 and the measurement -2^31: the difference saturates to 2^31 - 1;
           // prop = (2^31 - 1) * 8192 >> 16 = 268435455 -> 8191 (unsaturated it would be 16383).
           {32767, -32768, 0, 0, 8191, 0, 32767, 0},
       }},
      {"the proportional path floors to units of 2^-30",
       {kOneA32 / 2, 0, 0, 0, 0, 32767, -32768, 0, 1, 0},
       {
           {1, 0, 0, 0, 0, 0, 1, 0},     // ep = 2: 2 * 16384 >> 16 = 0 (0.5 unit floored)
           {-1, 0, 0, 0, -1, 0, -1, 0},  // ep = -2: -0.5 unit floors to -1, the output to -1
       }},
      {"freeze integrates the stored error once more, then holds; prevError becomes 0",
       {0, kOneA32 / 4, 0, 0, 8192, 32767, -32768, 0, 0, 0},
       {
           {4096, 0, 0, 1, 1024, 0x04000000, 0, 0},  // integ = 8192 * 8192 / 2 = 2^25
           {4096, 0, 0, 1, 1024, 0x04000000, 0, 0},
       }},
      {"the derivative path is the PID's: a kick after init, nothing for a constant input",
       {0, 0, kOneA32 / 2, 0, 0, 32767, -32768, 0, 0, 0},
       {
           {0, 0, 8192, 0, 4096, 0, 0, 0},
           {0, 0, 8192, 0, 0, 0, 0, 0},
           {0, 0, -32768, 0, -20480, 0, 0, 0},  // (-32768 - 8192) * 16384 -> -20480
       }},
      {"output exactly at a limit counts as clamped",
       {kOneA32, 0, 0, 0, 0, 16384, -16384, 0, 0, 0},
       {
           {0, -16384, 0, 0, 16384, 0, 16384, 1},  // prop = 2^30 * 32768 >> 16 = 2^29 = hi
           {0, -16383, 0, 0, 16383, 0, 16383, 0},
           {0, 16384, 0, 0, -16384, 0, -16384, 1},  // = lo
       }},
      {"limits the wrong way round: the upper test runs first and wins",
       {0, 0, 0, 0, 0, -8192, 8192, 0, 0, 0},
       {
           {0, 0, 0, 0, -8192, -8192 * 65536, 0, 1},
       }},
      },
      [](const StepF16& st, GFLIB_CTRL_BETA_IPD_P_AW_T_A32* r) {
        return GFLIB_CtrlBetaIPDpAW_F16(st.reference, st.measurement, st.derivInput, st.stop, r);
      });
}

// ----------------------------------------------------------------------------------------------
// FLT: scenarios with exact binary fractions
// ----------------------------------------------------------------------------------------------

struct StepFLT {
  float reference, measurement, derivInput;
  std::int16_t stop;
  float out, integState, prevError;
  flag16_t limitFlag;
};

// One step of the FLT controller in a scenario.
float StepFLTController(const StepFLT& st, GFLIB_CTRL_BETA_IPD_P_AW_T_FLT* r) {
  return GFLIB_CtrlBetaIPDpAW_FLT(st.reference, st.measurement, st.derivInput, st.stop, r);
}

TEST(CtrlBetaIPDpAW_FLT, ScenariosGiveExactOutputsAndState) {
  // Record: propGain, integGain, derivGain, integState, prevError, upperLimit, lowerLimit,
  // prevDerivInput, setpointWeight, limitFlag.
  RunScenarios<GFLIB_CTRL_BETA_IPD_P_AW_T_FLT, StepFLT>({
      {"weighted proportional path, integral of the full error, derivative of its own input",
       {1.0f, 0.5f, 0.25f, 0.0f, 0.0f, 2.0f, -2.0f, 0.0f, 0.5f, 0},
       {
           {1.0f, 0.0f, 0.0f, 0, 0.75f, 0.25f, 1.0f, 0},         // prop 0.5, integ 1 * 0.5 * 0.5
           {1.0f, 0.5f, 0.25f, 0, 0.6875f, 0.625f, 0.5f, 0},     // prop 0, deriv 0.0625, integ += 0.375
           {1.0f, 0.75f, 0.25f, 1, 0.5f, 0.75f, 0.0f, 0},        // frozen: integ += 0.5 * 0.5 * 0.5
       }},
      {"integral held at the upper limit, released at once by an error of the other sign",
       {0.5f, 0.25f, 0.0f, 2.0f, 1.0f, 2.0f, -2.0f, 0.0f, 1.0f, 0},
       {
           {1.0f, 0.0f, 0.0f, 0, 2.0f, 2.0f, 1.0f, 1},     // integ 2.25 held at 2; u = 2.5 clamped
           {-3.0f, 0.0f, 0.0f, 0, 0.25f, 1.75f, -3.0f, 0},  // integ 2 - 0.25; prop -1.5
       }},
      {"weight 0: the proportional path acts on -measurement only",
       {2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 8.0f, -8.0f, 0.0f, 0.0f, 0},
       {
           {1.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f, 1.0f, 0},
           {1.0f, 0.25f, 0.0f, 0, -0.5f, 0.0f, 0.75f, 0},
       }},
      {"output exactly at a limit counts as clamped",
       {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, -0.5f, 0.0f, 1.0f, 0},
       {
           {0.5f, 0.0f, 0.0f, 0, 0.5f, 0.0f, 0.5f, 1},
           {0.0f, 0.5f, 0.0f, 0, -0.5f, 0.0f, -0.5f, 1},
           {0.25f, 0.0f, 0.0f, 0, 0.25f, 0.0f, 0.25f, 0},
       }},
      {"the integral's lower test is strict: an integral equal to the lower limit is kept as it is",
       // integ = -0.0 + (-0.25 * 0) = -0.0 is not below +0.0, so it stays -0.0 (the PI would
       // store the limit, +0.0); the output -0.5 is clamped to the limit +0.0 as in the PI.
       {1.0f, 0.0f, 0.0f, -0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0},
       {
           {0.5f, 1.0f, 0.0f, 0, 0.0f, -0.0f, -0.5f, 1},
       }},
      {"the integral update rounds the product before the sum (never fused)",
       // half = (1 + 2^-11 + 1) / 2 = 1 + 2^-12; half * Ki = 1 + 2^-11 + 2^-24 rounds (tie to
       // even) to 1 + 2^-11; adding -1 gives 2^-11. A fused multiply-add would give 2^-11 + 2^-24.
       {0.0f, 1.0f + 0x1p-12f, 0.0f, -1.0f, 1.0f, 10.0f, -10.0f, 0.0f, 1.0f, 0},
       {
           {1.0f + 0x1p-11f, 0.0f, 0.0f, 0, 0x1p-11f, 0x1p-11f, 1.0f + 0x1p-11f, 0},
       }},
      {"the output adds the derivative path to the sum of the other two: deriv + (integ + prop)",
       // 1 + (2^-24 + 2^-24) = 1 + 2^-23, where (1 + 2^-24) + 2^-24 would round to 1 twice.
       {1.0f, 0.0f, 1.0f, 0x1p-24f, 0.0f, 2.0f, -2.0f, 0.0f, 1.0f, 0},
       {
           {0x1p-24f, 0.0f, 1.0f, 1, 1.0f + 0x1p-23f, 0x1p-24f, 0.0f, 0},
       }},
      },
      &StepFLTController);
}

// NaN and infinities pass through the steps as IEEE arithmetic and the comparisons take them:
// a NaN fails every test (never clamped, never flagged, stored where the steps store it), an
// infinity is clamped like any large value. No step traps.
TEST(CtrlBetaIPDpAW_FLT, NaNAndInfinitiesInInputsAndParametersPassAsTheStepsSay) {
  // Base record: Kp 1, Ki 0.5, Kd 0.25, integState 0.25, prevError 0, limits +-2, prevDerivInput
  // 0, weight 0.5; each case changes what it names.
  auto base = [](auto change) {
    GFLIB_CTRL_BETA_IPD_P_AW_T_FLT r{1.0f, 0.5f, 0.25f, 0.25f, 0.0f, 2.0f, -2.0f, 0.0f, 0.5f, 0};
    change(r);
    return r;
  };
  using R = GFLIB_CTRL_BETA_IPD_P_AW_T_FLT;
  auto same = [](R&) {};
  RunScenarios<GFLIB_CTRL_BETA_IPD_P_AW_T_FLT, StepFLT>({
      {"NaN reference: error, integral and output NaN, unflagged", base(same),
       {{kNaN, 0.0f, 0.0f, 0, kNaN, kNaN, kNaN, 0}}},
      {"NaN reference while frozen: the integral stays clean", base(same),
       {{kNaN, 0.0f, 0.0f, 1, kNaN, 0.25f, 0.0f, 0}}},
      {"infinite measurement: integral and output at the lower limit, the infinite error kept", base(same),
       {{0.0f, kInf, 0.0f, 0, -2.0f, -2.0f, -kInf, 1},
        // The kept -inf is integrated once more; the finite step's own error is 0.
        {0.0f, 0.0f, 0.0f, 0, -2.0f, -2.0f, 0.0f, 1}}},
      {"infinite derivative input: the output at the upper limit; twice in a row inf - inf is NaN", base(same),
       {{0.0f, 0.0f, kInf, 0, 2.0f, 0.25f, 0.0f, 1},
        {0.0f, 0.0f, kInf, 0, kNaN, 0.25f, 0.0f, 0}}},
      {"infinite weight times a zero reference: a NaN proportional path", base([](R& r) { r.setpointWeight = kInf; }),
       {{0.0f, 0.0f, 0.0f, 0, kNaN, 0.25f, 0.0f, 0}}},
      {"infinite proportional gain on a zero weighted error: NaN", base([](R& r) { r.propGain = kInf; }),
       {{0.0f, 0.0f, 0.0f, 0, kNaN, 0.25f, 0.0f, 0}}},
      {"infinite integral gain on a zero sum integrates NaN", base([](R& r) { r.integGain = kInf; }),
       {{0.0f, 0.0f, 0.0f, 0, kNaN, kNaN, 0.0f, 0}}},
      {"NaN derivative gain: a NaN output without any change of the derivative input",
       base([](R& r) { r.derivGain = kNaN; }), {{0.0f, 0.0f, 0.0f, 0, kNaN, 0.25f, 0.0f, 0}}},
      {"NaN integral state (a NaN init value) stays NaN", base([](R& r) { r.integState = kNaN; }),
       {{0.0f, 0.0f, 0.0f, 0, kNaN, kNaN, 0.0f, 0}, {1.0f, 0.0f, 0.0f, 1, kNaN, kNaN, 0.0f, 0}}},
      {"NaN upper limit: nothing is clamped upward", base([](R& r) { r.upperLimit = kNaN; }),
       {{100.0f, 0.0f, 0.0f, 0, 75.25f, 25.25f, 100.0f, 0}}},
      {"NaN lower limit: nothing is clamped downward", base([](R& r) { r.lowerLimit = kNaN; }),
       {{-100.0f, 0.0f, 0.0f, 0, -74.75f, -24.75f, -100.0f, 0}}},
      {"infinite limits: an infinite output equals its limit and is flagged",
       base([](R& r) { r.upperLimit = kInf; r.lowerLimit = -kInf; }),
       {{0.0f, 0.0f, kInf, 0, kInf, 0.25f, 0.0f, 1},
        {0.0f, 0.0f, 0.0f, 0, -kInf, 0.25f, 0.0f, 1},
        {100.0f, 0.0f, 0.0f, 0, 75.25f, 25.25f, 100.0f, 0}}},
      },
      &StepFLTController);
}

// ----------------------------------------------------------------------------------------------
// Inits
// ----------------------------------------------------------------------------------------------

// Init loads the integral and clears the previous inputs; gains, limits, the weight and the flag
// stay as they are.
TEST(CtrlBetaAW, InitsLoadTheIntegralClearThePreviousInputsAndKeepEverythingElse) {
  struct Case {
    frac16_t init;
    frac32_t integState;
  };
  const Case cases[] = {{-32768, std::numeric_limits<frac32_t>::min()}, {32767, 0x7FFF0000}, {-1, -65536}};
  for (const Case& c : cases) {
    GFLIB_CTRL_BETA_IP_P_AW_T_A32 ip{11, 22, 33, 44, 55, -66, 77, 1};
    GFLIB_CtrlBetaIPpAWInit_F16(c.init, &ip);
    const GFLIB_CTRL_BETA_IP_P_AW_T_A32 wantIp{11, 22, c.integState, 0, 55, -66, 77, 1};
    EXPECT_EQ(FieldsOf(ip), FieldsOf(wantIp)) << "IP init " << c.init;

    GFLIB_CTRL_BETA_IPD_P_AW_T_A32 ipd{11, 22, 33, 44, 55, 66, -77, 88, 99, 1};
    GFLIB_CtrlBetaIPDpAWInit_F16(c.init, &ipd);
    const GFLIB_CTRL_BETA_IPD_P_AW_T_A32 wantIpd{11, 22, 33, c.integState, 0, 66, -77, 0, 99, 1};
    EXPECT_EQ(FieldsOf(ipd), FieldsOf(wantIpd)) << "IPD init " << c.init;
  }
  for (const float init : {-1.0f, 0.375f, kInf, kNaN}) {
    GFLIB_CTRL_BETA_IPD_P_AW_T_FLT r{1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, -7.5f, 8.5f, 9.5f, 1};
    GFLIB_CtrlBetaIPDpAWInit_FLT(init, &r);
    const GFLIB_CTRL_BETA_IPD_P_AW_T_FLT want{1.5f, 2.5f, 3.5f, init, 0.0f, 6.5f, -7.5f, 0.0f, 9.5f, 1};
    EXPECT_EQ(FieldsOf(r), FieldsOf(want)) << "FLT init " << init << ": " << Describe(r);
  }
}

// ----------------------------------------------------------------------------------------------
// Block adapters
// ----------------------------------------------------------------------------------------------
// Each step adapter copies its parameters into the record before the step (so the record
// mirrors the dialog even when the parameters change between steps), then reports the step's
// output and its limit flag as a boolean byte.

TEST(CtrlBetaAW_Adapters, StoreParametersRunTheStepAndReportTheFlag) {
  struct Case {
    std::int16_t reference, measurement, derivInput, stop;
    std::int32_t propGain, integGain, derivGain;
    std::int16_t upper, lower, weight;
  };
  const Case cases[] = {
      {12000, 1000, 0, 0, kOneA32, kOneA32 / 4, 0, 32767, -32768, 16384},
      {32767, -32768, 30000, 0, kOneA32, kOneA32 / 4, kOneA32, 32767, -32768, 32767},  // clamped: flag 1
      {-3000, 2000, -30000, 1, 2 * kOneA32, 0, kOneA32 / 2, 8192, -8192, -32768},      // frozen, all changed
      {100, 50, 100, 0, kOneA32 / 2, kOneA32, kOneA32 / 8, 8192, -8192, 0},
  };
  GFLIB_CTRL_BETA_IP_P_AW_T_A32 ip{};
  GFLIB_CtrlBetaIPpAWInit_w_F16(-16384, &ip);
  EXPECT_EQ(ip.integState, -16384 * 65536);
  GFLIB_CTRL_BETA_IPD_P_AW_T_A32 ipd{};
  ipd.prevDerivInput = 77;
  GFLIB_CtrlBetaIPDpAWInit_w_F16(8192, &ipd);
  EXPECT_EQ(ipd.integState, 8192 * 65536);
  EXPECT_EQ(ipd.prevDerivInput, 0);
  GFLIB_CTRL_BETA_IPD_P_AW_T_FLT flt{};
  flt.prevDerivInput = 7.0f;
  GFLIB_CtrlBetaIPDpAWInit_w_FLT(-0.25f, &flt);
  EXPECT_EQ(flt.integState, -0.25f);
  EXPECT_EQ(Bits(flt.prevDerivInput), 0u);

  for (const Case& c : cases) {
    const std::string where = "reference " + std::to_string(c.reference) + ", stop " + std::to_string(c.stop);
    ExpectAdapterStep<GFLIB_CTRL_BETA_IP_P_AW_T_A32, frac16_t>(
        &ip,
        [&](auto& r) {
          r.propGain = c.propGain; r.integGain = c.integGain; r.upperLimit = c.upper; r.lowerLimit = c.lower;
          r.setpointWeight = c.weight;
        },
        [&](auto* r) { return GFLIB_CtrlBetaIPpAW_F16(c.reference, c.measurement, c.stop, r); },
        [&](frac16_t* out, boolean_t* flag) {
          GFLIB_CtrlBetaIPpAW_w_F16(c.reference, c.measurement, c.stop, &ip, c.propGain, c.integGain, c.upper,
                                    c.lower, c.weight, out, flag);
        },
        "IP, " + where);
    ExpectAdapterStep<GFLIB_CTRL_BETA_IPD_P_AW_T_A32, frac16_t>(
        &ipd,
        [&](auto& r) {
          r.propGain = c.propGain; r.integGain = c.integGain; r.derivGain = c.derivGain;
          r.upperLimit = c.upper; r.lowerLimit = c.lower; r.setpointWeight = c.weight;
        },
        [&](auto* r) { return GFLIB_CtrlBetaIPDpAW_F16(c.reference, c.measurement, c.derivInput, c.stop, r); },
        [&](frac16_t* out, boolean_t* flag) {
          GFLIB_CtrlBetaIPDpAW_w_F16(c.reference, c.measurement, c.derivInput, c.stop, &ipd, c.propGain, c.integGain,
                                     c.derivGain, c.upper, c.lower, c.weight, out, flag);
        },
        "IPD F16, " + where);
    // The FLT controller on the same values read as Q15 fractions and gains.
    auto q15 = [](std::int32_t raw) { return std::ldexp(static_cast<float>(raw), -15); };
    ExpectAdapterStep<GFLIB_CTRL_BETA_IPD_P_AW_T_FLT, float>(
        &flt,
        [&](auto& r) {
          r.propGain = q15(c.propGain); r.integGain = q15(c.integGain); r.derivGain = q15(c.derivGain);
          r.upperLimit = q15(c.upper); r.lowerLimit = q15(c.lower); r.setpointWeight = q15(c.weight);
        },
        [&](auto* r) {
          return GFLIB_CtrlBetaIPDpAW_FLT(q15(c.reference), q15(c.measurement), q15(c.derivInput), c.stop, r);
        },
        [&](float* out, boolean_t* flag) {
          GFLIB_CtrlBetaIPDpAW_w_FLT(q15(c.reference), q15(c.measurement), q15(c.derivInput), c.stop, &flt,
                                     q15(c.propGain), q15(c.integGain), q15(c.derivGain), q15(c.upper), q15(c.lower),
                                     q15(c.weight), out, flag);
        },
        "IPD FLT, " + where);
  }
}

}  // namespace
