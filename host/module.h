/*
 * Builds method tables for two kinds of blocks, and macros that bind a catalogue descriptor and
 * its block adapter into one constexpr Module and export the host's two entry functions for it.
 * signalBlockMethods fills the slots every block has. stateBlockMethods starts from it and adds
 * the work-width, condition, start and parameter methods. Each module macro forwards both exports
 * to the host glue with its Module.
 */
#pragma once
// Binds one catalogue descriptor, the framework and the host glue into a loadable module.
// A module source names its descriptor and adapters in one line:
//
//   SFB_SIGNAL_MODULE(sfb_conv_flts, MLIB_Conv_w_FLTs)
//   SFB_STATE_MODULE(sfb_pi_aw_f16, GFLIB_CtrlPIpAWInit_w_F16, GFLIB_CtrlPIpAW_w_F16)
//
// and exports exactly mexFunction and mexfilerequiredapiversion.
#include "block.h"
#include "catalogue.h"
#include "entry.h"

namespace sfb::host {

template <typename Block>
constexpr SsMethodTable signalBlockMethods() {
  SsMethodTable t{};
  t.mdlInitializeSizes = &Block::initializeSizes;
  t.mdlInitializeSampleTimes = &Block::initializeSampleTimes;
  // Filled with the refusal method rather than left empty, so a host call for it sets that
  // method's diagnostic.
  t.mdlGetTimeOfNextVarHit = &refuseTimeOfNextVarHit;
  t.mdlOutputs = &Block::outputs;
  t.mdlZeroCrossings = &refuseZeroCrossings;
  t.mdlTerminate = &Block::terminate;
  return t;
}

template <typename Block>
constexpr SsMethodTable stateBlockMethods() {
  // Starting from the signal table gives state blocks the same outputs, terminate and refusal
  // slots; only the five slots below are added.
  SsMethodTable t = signalBlockMethods<Block>();
  t.mdlSetWorkWidths = &Block::setWorkWidths;
  t.mdlInitializeConditions = &Block::initializeConditions;
  t.mdlStart = &Block::start;
  t.mdlCheckParameters = &Block::checkParameters;
  t.mdlProcessParameters = &Block::processParameters;
  return t;
}

}  // namespace sfb::host

// extern "C" keeps the unmangled names the MEX host looks up, and default visibility exports them
// even when the build hides symbols by default.
#define SFB_EXPORT extern "C" __attribute__((visibility("default")))

#define SFB_MODULE_EXPORTS(MODULE)                                                                  \
  SFB_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {          \
    sfb::host::mexFunction<MODULE>(nlhs, plhs, nrhs, prhs);                                          \
  }                                                                                                 \
  SFB_EXPORT void mexfilerequiredapiversion(unsigned int* release, unsigned int* arrayInterface) { \
    sfb::host::requiredApiVersion(MODULE, release, arrayInterface);                                 \
  }

// kModule is the reference argument of mexFunction<M>, so the step-call path reaches this block's
// outputs directly. The static_assert stops the build when the catalogue's step name differs from
// the adapter name as spelled.
#define SFB_SIGNAL_MODULE(NAME, STEP)                                                          \
  namespace {                                                                                   \
  constexpr sfb::host::Module kModule{                                                          \
      sfb::catalogue::NAME,                                                                     \
      sfb::host::signalBlockMethods<sfb::SignalBlock<sfb::catalogue::NAME, &STEP>>()};          \
  static_assert(sfb::catalogue::NAME.step.name == #STEP, "adapter name differs from the catalogue"); \
  }                                                                                             \
  SFB_MODULE_EXPORTS(kModule)

// Both adapters are checked against the catalogue, init and step separately.
#define SFB_STATE_MODULE(NAME, INIT, STEP)                                                     \
  namespace {                                                                                   \
  constexpr sfb::host::Module kModule{                                                          \
      sfb::catalogue::NAME,                                                                     \
      sfb::host::stateBlockMethods<sfb::StateBlock<sfb::catalogue::NAME, &INIT, &STEP>>()};     \
  static_assert(sfb::catalogue::NAME.init.name == #INIT, "init adapter name differs from the catalogue"); \
  static_assert(sfb::catalogue::NAME.step.name == #STEP, "step adapter name differs from the catalogue"); \
  }                                                                                             \
  SFB_MODULE_EXPORTS(kModule)
