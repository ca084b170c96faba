// Every state module run through `blockhost run` (the real entry point, the host's bus layout,
// the marshalling, re-initialisation mid-run) agrees bit for bit, output for output and leaf
// for leaf, with its adapters run directly on a native record.
#include <gtest/gtest.h>

#include <limits>

#include "catalogue.h"
#include "native_agreement.h"
#include "sfb_pi_aw_f16.h"
#include "sfb_pi_aw_flt.h"
#include "sfb_pid_aw_f16.h"
#include "sfb_beta_ip_f16.h"
#include "sfb_beta_ipd_f16.h"
#include "sfb_beta_ipd_flt.h"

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

}  // namespace
}  // namespace sfb::blockhost::testing
