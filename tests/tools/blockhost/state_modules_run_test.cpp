// Every state module run through `blockhost run` (the real entry point, the host's bus layout,
// the marshalling, re-initialisation mid-run) agrees bit for bit, output for output and leaf
// for leaf, with its adapters run directly on a native record.
#include <gtest/gtest.h>

#include "catalogue.h"
#include "native_agreement.h"
#include "sfb_pi_aw_f16.h"
#include "sfb_pi_aw_flt.h"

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

}  // namespace
}  // namespace sfb::blockhost::testing
