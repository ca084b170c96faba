// Every state module run through `blockhost run` (the real entry point, the host's bus layout,
// the marshalling, re-initialisation mid-run) agrees bit for bit, output for output and leaf
// for leaf, with its adapters run directly on a native record.
#include <gtest/gtest.h>

#include <limits>

#include "catalogue.h"
#include "native_agreement.h"
#include "sfb_dflexramp_f16.h"
#include "sfb_dflexramp_flt.h"
#include "sfb_dramp_f16.h"
#include "sfb_dramp_flt.h"
#include "sfb_flexramp_f16.h"
#include "sfb_flexramp_flt.h"
#include "sfb_flexsramp_flt.h"
#include "sfb_pi_aw_f16.h"
#include "sfb_pi_aw_flt.h"
#include "sfb_pid_aw_f16.h"
#include "sfb_beta_ip_f16.h"
#include "sfb_beta_ipd_f16.h"
#include "sfb_beta_ipd_flt.h"
#include "sfb_iir3_f16.h"
#include "sfb_iir3_flt.h"
#include "sfb_track_a32af.h"
#include "sfb_angletrack_a32ff.h"
#include "sfb_bemf_ab_f16.h"
#include "sfb_bemf_ab_flt.h"
#include "sfb_bemf_dq_a32fff.h"

namespace sfb::blockhost::testing {
namespace {

using namespace sfb::catalogue;

TEST(StateModuleRuns, FixedPointPiController) {
  expectRunMatchesNative<sfb_pi_aw_f16, &GFLIB_CtrlPIpAWInit_w_F16, &GFLIB_CtrlPIpAW_w_F16>(
      {{8192, 49152, 2048, 24576, -16384}, randomInputs<sfb_pi_aw_f16>(3, 300), 0, {100, 200}});
}

TEST(StateModuleRuns, FloatPiController) {
  expectRunMatchesNative<sfb_pi_aw_flt, &GFLIB_CtrlPIpAWInit_w_FLT, &GFLIB_CtrlPIpAW_w_FLT>(
      {{-0.125, 1.25, 0.03125, 2.5, -3}, randomInputs<sfb_pi_aw_flt>(4, 300), 0, {50}});
}

// init -0.125, Kp 1.5, Ki 0.0625, Kd 0.75, limits 0.75 / -0.5: the random derivative input
// drives the sum into both limits.
TEST(StateModuleRuns, FixedPointPidController) {
  expectRunMatchesNative<sfb_pid_aw_f16, &GFLIB_CtrlPIDpAWInit_w_F16, &GFLIB_CtrlPIDpAW_w_F16>(
      {{-4096, 49152, 2048, 24576, 24576, -16384}, randomInputs<sfb_pid_aw_f16>(5, 300), 0, {1, 120, 121, 250}});
}

// Weight -1.0 so that the weighted reference wraps whenever the reference is -1.0.
TEST(StateModuleRuns, FixedPointBetaIpController) {
  auto inputs = randomInputs<sfb_beta_ip_f16>(6, 300);
  for (std::size_t k = 0; k < inputs.size(); k += 7) inputs[k][0] = -32768;
  expectRunMatchesNative<sfb_beta_ip_f16, &GFLIB_CtrlBetaIPpAWInit_w_F16, &GFLIB_CtrlBetaIPpAW_w_F16>(
      {{16384, 40000, 3000, 30000, -30000, -32768}, inputs, 0, {100, 200}});
}

TEST(StateModuleRuns, FixedPointBetaIpdController) {
  expectRunMatchesNative<sfb_beta_ipd_f16, &GFLIB_CtrlBetaIPDpAWInit_w_F16, &GFLIB_CtrlBetaIPDpAW_w_F16>(
      {{0, 32768, 1024, 8192, 32767, -32768, 24576}, randomInputs<sfb_beta_ipd_f16>(7, 300), 0, {150}});
}

// Limits crossed (upper below lower) in one run, ordinary in the other; a NaN and infinities in
// the inputs of the second.
TEST(StateModuleRuns, FloatBetaIpdController) {
  expectRunMatchesNative<sfb_beta_ipd_flt, &GFLIB_CtrlBetaIPDpAWInit_w_FLT, &GFLIB_CtrlBetaIPDpAW_w_FLT>(
      {{0.25, 1.5, 0.125, 0.0625, -1, 1, 0.75}, randomInputs<sfb_beta_ipd_flt>(8, 200), 0, {60}});
  auto inputs = randomInputs<sfb_beta_ipd_flt>(9, 300);
  inputs[40][0] = std::numeric_limits<double>::quiet_NaN();
  inputs[90][1] = std::numeric_limits<double>::infinity();
  inputs[91][2] = -std::numeric_limits<double>::infinity();
  expectRunMatchesNative<sfb_beta_ipd_flt, &GFLIB_CtrlBetaIPDpAWInit_w_FLT, &GFLIB_CtrlBetaIPDpAW_w_FLT>(
      {{-0.5, 0.75, 0.25, 0.5, 3, -2.5, 0.5}, inputs, 0, {60, 200}});
}

// The ramps. Increments of 0.1 and 0.05 (instant set) on random targets and instant values.
TEST(StateModuleRuns, FixedPointDualRamp) {
  expectRunMatchesNative<sfb_dramp_f16, &GFLIB_DRampInit_w_F16, &GFLIB_DRamp_w_F16>(
      {{-8192, 3277, 6554, 1638, 819}, randomInputs<sfb_dramp_f16>(5, 300), 0, {120, 240}});
}

TEST(StateModuleRuns, FloatDualRamp) {
  expectRunMatchesNative<sfb_dramp_flt, &GFLIB_DRampInit_w_FLT, &GFLIB_DRamp_w_FLT>(
      {{0.5, 0.25, 0.375, 0x1p-5, 0.1}, randomInputs<sfb_dramp_flt>(6, 300), 0, {150}});
}

// The generators run on --steps alone. From -0.5 to 0.75 within 0.05 at 0.001 (F32 2147484,
// A32 1638): about fifty steps on the ramp, then the target; re-initialised mid-ramp and after.
TEST(StateModuleRuns, FixedPointFlexibleRampGenerator) {
  expectRunMatchesNative<sfb_flexramp_f16, &GFLIB_FlexRampInit_w_F16, &GFLIB_FlexRamp_w_F16>(
      {{-16384, 1638, 24576, 2147484, 0x7FFFFFFF, 77}, {}, 120, {30, 90}});
}

TEST(StateModuleRuns, FloatFlexibleRampGenerator) {
  expectRunMatchesNative<sfb_flexramp_flt, &GFLIB_FlexRampInit_w_FLT, &GFLIB_FlexRamp_w_FLT>(
      {{2.5, 0.05, -1.25, 0.001, 0.2, -5}, {}, 120, {40}});
}

TEST(StateModuleRuns, FixedPointDualFlexibleRamp) {
  expectRunMatchesNative<sfb_dflexramp_f16, &GFLIB_DFlexInit_w_F16, &GFLIB_DFlexRamp_w_F16>(
      {{-16384, 3277, 24576, 0x00400000, -0x00200000, 2147484, 0x7FFFFFFF, 9},
       randomInputs<sfb_dflexramp_f16>(7, 300), 0, {100, 200}});
}

TEST(StateModuleRuns, FloatDualFlexibleRamp) {
  expectRunMatchesNative<sfb_dflexramp_flt, &GFLIB_DFlexInit_w_FLT, &GFLIB_DFlexRamp_w_FLT>(
      {{3.0, 0.2, -2.0, 0.05, -0.025, 0.001, 1.0, 0}, randomInputs<sfb_dflexramp_flt>(8, 300), 0, {120}});
}

// 0 to 10 within 1 at 0.01 with accel 60: grow, hold and shrink within about a hundred steps.
TEST(StateModuleRuns, FloatSRampGenerator) {
  expectRunMatchesNative<sfb_flexsramp_flt, &GFLIB_FlexSRampInit_w_FLT, &GFLIB_FlexSRamp_w_FLT>(
      {{0.0, 1.0, 10.0, 0.01, 1000.0, 60.0, 3}, {}, 160, {70, 150}});
}

// The command-line query of every ramp, filter and observer module: the 40-entry sizes reply,
// zero but for the dialog parameter count (entry 8), the version tag and the options word.
TEST(StateModuleRuns, RampFilterAndObserverModulesAnswerTheQueryWithTheirParameterCount) {
  for (const BlockDescriptor* d : {&sfb_dramp_f16, &sfb_dramp_flt, &sfb_flexramp_f16, &sfb_flexramp_flt,
                                   &sfb_dflexramp_f16, &sfb_dflexramp_flt, &sfb_flexsramp_flt, &sfb_iir3_f16,
                                   &sfb_iir3_flt, &sfb_track_a32af, &sfb_angletrack_a32ff, &sfb_bemf_ab_f16,
                                   &sfb_bemf_ab_flt, &sfb_bemf_dq_a32fff}) {
    const std::string module(d->sfunctionName);
    const Outcome o = runBlockhost({"query", module});
    ASSERT_EQ(o.status, 0) << module << ": " << o.err;
    const std::vector<std::string> entries = lines(o.out);
    ASSERT_EQ(entries.size(), 40u) << module;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string expected = i == 7 ? std::to_string(d->params.size()) : i == 19 ? "8480229" : i == 23 ? "8192" : "0";
      EXPECT_EQ(entries[i], expected) << module << " entry " << i + 1;
    }
  }
}

// A low-pass filter (b = 0.05, 0.15, 0.15, 0.05; a = 1.2, -0.6, 0.1) and a saturating one
// (b0 near 4) on full-range inputs; the histories are array leaves inside the record.
TEST(StateModuleRuns, FixedPointThirdOrderFilter) {
  expectRunMatchesNative<sfb_iir3_f16, &GDFLIB_FilterIIR3Init_w_F16, &GDFLIB_FilterIIR3_w_F16>(
      {{26843546, 80530637, 80530637, 26843546, 644245094, -322122547, 53687091}, randomInputs<sfb_iir3_f16>(5, 300),
       0, {120, 240}});
  expectRunMatchesNative<sfb_iir3_f16, &GDFLIB_FilterIIR3Init_w_F16, &GDFLIB_FilterIIR3_w_F16>(
      {{2147483647, -1073741824, 0, 0, 536870912, 0, 0}, randomInputs<sfb_iir3_f16>(6, 100), 0, {50}});
}

TEST(StateModuleRuns, FloatThirdOrderFilter) {
  expectRunMatchesNative<sfb_iir3_flt, &GDFLIB_FilterIIR3Init_w_FLT, &GDFLIB_FilterIIR3_w_FLT>(
      {{0.05, 0.15, 0.15, 0.05, 1.2, -0.6, 0.1}, randomInputs<sfb_iir3_flt>(7, 300), 0, {120, 240}});
}

// Random position errors over the whole A32 range, so the speed conversion saturates and the
// position wraps; the ignored fifth parameter is set.
TEST(StateModuleRuns, TrackingObserver) {
  expectRunMatchesNative<sfb_track_a32af, &AMCLIB_TrackObsrvInit_w_A32af, &AMCLIB_TrackObsrv_w_A32af>(
      {{40000, 0.01, 0.5, 0.015625, 77}, randomInputs<sfb_track_a32af>(8, 300), 0, {100, 200}});
}

TEST(StateModuleRuns, AngleTrackingObserver) {
  expectRunMatchesNative<sfb_angletrack_a32ff, &AMCLIB_AngleTrackObsrvInit_w_A32, &AMCLIB_AngleTrackObsrv_w_A32ff>(
      {{-20000, 0.8, 0.0273, 0.000977, 5}, randomInputs<sfb_angletrack_a32ff>(9, 300), 0, {100, 200}});
}

// Observer records with nested pair and PI records. The F16 run takes random full-range
// inputs (saturating errors and integrators); the FLT run random currents and voltages.
TEST(StateModuleRuns, FixedPointAlphaBetaBackEmfObserver) {
  expectRunMatchesNative<sfb_bemf_ab_f16, &AMCLIB_PMSMBemfObsrvABInit_w_F16, &AMCLIB_PMSMBemfObsrvAB_w_F16>(
      {{16384, 4096, 31130, 1638, 1500, -1638}, randomInputs<sfb_bemf_ab_f16>(10, 300), 0, {100, 200}});
}

TEST(StateModuleRuns, FloatAlphaBetaBackEmfObserver) {
  expectRunMatchesNative<sfb_bemf_ab_flt, &AMCLIB_PMSMBemfObsrvABInit_w_FLT, &AMCLIB_PMSMBemfObsrvAB_w_FLT>(
      {{0.5, 0.125, 0.95, 0.05, 0.045, 0.05}, randomInputs<sfb_bemf_ab_flt>(11, 300), 0, {100, 200}});
}

// Random speeds of both signs (and exact zeros) steer the direction step and the four
// quadrants of the arc tangent; angleError is an int32 leaf beside the nested records.
TEST(StateModuleRuns, DqBackEmfObserver) {
  expectRunMatchesNative<sfb_bemf_dq_a32fff, &AMCLIB_PMSMBemfObsrvDQInit_w_A32fff, &AMCLIB_PMSMBemfObsrvDQ_w_A32fff>(
      {{0.5, 0.125, 0.95, 0.05, 0.045, 0.05}, randomInputs<sfb_bemf_dq_a32fff>(12, 300), 0, {100, 200}});
}

}  // namespace
}  // namespace sfb::blockhost::testing
