// Every state module run through `blockhost run` (the real entry point, the host's bus layout,
// the marshalling, re-initialisation mid-run) agrees bit for bit, output for output and leaf
// for leaf, with its adapters run directly on a native record.
#include <gtest/gtest.h>

#include "catalogue.h"
#include "native_agreement.h"
#include "sfb_pi_aw_f16.h"
#include "sfb_pi_aw_flt.h"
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
