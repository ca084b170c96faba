// Per-step cost of every module: the full path through the module's entry point (a host
// method call with code 104 into the loaded module) beside the library step alone (its
// adapter called directly), on the same inputs. Their ratio is the framework's cost per step.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "block.h"
#include "catalogue.h"
#include "native_block.h"
#include "bus_library.h"
#include "module_loader.h"
#include "sfb_conv_flta.h"
#include "sfb_conv_fltl.h"
#include "sfb_conv_flts.h"
#include "sfb_convert_f32s.h"
#include "sfb_convertsc_fltsf.h"
#include "sfb_convsc_fltlf.h"
#include "sfb_cos_flta.h"
#include "sfb_dcripple_f16ff.h"
#include "sfb_dflexramp_f16.h"
#include "sfb_dflexramp_flt.h"
#include "sfb_dramp_f16.h"
#include "sfb_dramp_flt.h"
#include "sfb_flexramp_f16.h"
#include "sfb_flexramp_flt.h"
#include "sfb_flexsramp_flt.h"
#include "sfb_iir3_f16.h"
#include "sfb_iir3_flt.h"
#include "sfb_track_a32af.h"
#include "sfb_angletrack_a32ff.h"
#include "sfb_bemf_ab_f16.h"
#include "sfb_bemf_ab_flt.h"
#include "sfb_bemf_dq_a32fff.h"
#include "sfb_mul_f16as.h"
#include "sfb_pi_aw_f16.h"
#include "sfb_pi_aw_flt.h"
#include "sfb_pid_aw_f16.h"
#include "sfb_beta_ip_f16.h"
#include "sfb_beta_ipd_f16.h"
#include "sfb_beta_ipd_flt.h"
#include "sfb_sin_flta.h"
#include "sfb_tan_flta.h"

namespace {

using namespace sfb::platform;

template <typename P, typename V>
P argument(V& value) {
  if constexpr (std::is_pointer_v<P>) {
    return &value;
  } else {
    return value;
  }
}

// The adapter of a signal-only block takes its inputs by value, then its output pointers.
template <auto Adapter, std::size_t... I>
void adapterSteps(benchmark::State& state, const std::vector<double>& inputs, std::index_sequence<I...>) {
  using Params = typename sfb::detail::Signature<decltype(Adapter)>::Params;
  std::tuple<std::remove_pointer_t<std::tuple_element_t<I, Params>>...> values{};
  ((std::get<I>(values) = static_cast<std::remove_pointer_t<std::tuple_element_t<I, Params>>>(I < inputs.size() ? inputs[I] : 0.0)), ...);
  for (auto _ : state) {
    (benchmark::DoNotOptimize(std::get<I>(values)), ...);
    Adapter(argument<std::tuple_element_t<I, Params>>(std::get<I>(values))...);
    benchmark::ClobberMemory();
  }
}

template <auto Adapter>
void libraryStep(benchmark::State& state, std::vector<double> inputs) {
  using Params = typename sfb::detail::Signature<decltype(Adapter)>::Params;
  adapterSteps<Adapter>(state, inputs, std::make_index_sequence<std::tuple_size_v<Params>>{});
}

// A state block's step adapter on its native record, initialised once, with the dialog values
// of the module row: the library step as the descriptor wires it, without the host.
template <const sfb::BlockDescriptor& D, auto Init, auto Step>
void stateLibraryStep(benchmark::State& state, std::vector<double> values) {
  const std::vector<double> inputs(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(D.inputs.size()));
  const std::vector<double> params(values.begin() + static_cast<std::ptrdiff_t>(D.inputs.size()), values.end());
  sfb::testing::NativeBlock<D, Init, Step> block(params);
  block.initialize();
  block.setInputs(inputs);
  for (auto _ : state) {
    block.step();
    benchmark::DoNotOptimize(block.record());
    benchmark::ClobberMemory();
  }
}

void writeSample(void* at, int type, double v) {
  switch (type) {
    case SS_SINGLE: { const auto x = static_cast<float>(v); std::memcpy(at, &x, sizeof x); break; }
    case SS_INT16: { const auto x = static_cast<std::int16_t>(v); std::memcpy(at, &x, sizeof x); break; }
    case SS_INT32: { const auto x = static_cast<std::int32_t>(v); std::memcpy(at, &x, sizeof x); break; }
    case SS_BOOLEAN: { const auto x = static_cast<std::uint8_t>(v != 0.0); std::memcpy(at, &x, sizeof x); break; }
    default: break;
  }
}

// The full path: the module loaded and bound as a host does, then one mexFunction method
// call with code 104 per step. A row's values are its inputs, then its dialog parameters.
void moduleStep(benchmark::State& state, std::string name, std::vector<double> values, std::size_t inputCount) {
  const std::vector<double> inputs(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(inputCount));
  const std::vector<double> params(values.begin() + static_cast<std::ptrdiff_t>(inputCount), values.end());
  std::string error;
  auto module = LoadedModule::open(std::string(SFB_MODULE_DIR) + "/" + name + ".so", error);
  if (!module) {
    state.SkipWithError(error.c_str());
    return;
  }
  HostModel model("model");
  static const BusLibrary buses = BusLibrary::load(SFB_BUS_DEFINITIONS);
  buses.defineAll(model.types());
  HostBlock block(model, name, params);
  if (module->initialize(block).raised || model.errorStatus() != nullptr) {
    state.SkipWithError("initialization call refused");
    return;
  }
  SimStruct* S = block.simStruct();
  const bool stateBlock = S->methods.mdlStart != nullptr;
  if (stateBlock) module->method(S, 111);
  module->method(S, 101);
  block.prepareRun();
  if (stateBlock) {
    module->method(S, 117);
    module->method(S, 102);
  }
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    writeSample(block.inputSignal(static_cast<int>(k)), block.inputPort(static_cast<int>(k)).dataType, inputs[k]);
  }
  const MexFunction entry = module->entry();
  ArrayPtr code = makeDouble(104);
  mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(S)};
  const mxArray* prhs[4] = {nullptr, nullptr, nullptr, code.get()};
  for (auto _ : state) {
    entry(-1, plhs, 4, prhs);
    benchmark::ClobberMemory();
  }
  if (model.errorStatus() != nullptr) state.SkipWithError(model.errorStatus());
  module->method(S, 107);
}

struct Row {
  const char* module;
  std::vector<double> values;  // inputs, then dialog parameters
  std::size_t inputCount;
  void (*library)(benchmark::State&, std::vector<double>);
};

const Row kRows[] = {
    {"sfb_conv_flts", {-12345}, 1, &libraryStep<&MLIB_Conv_w_FLTs>},
    {"sfb_conv_fltl", {123456789}, 1, &libraryStep<&MLIB_Conv_w_FLTl>},
    {"sfb_conv_flta", {-987654}, 1, &libraryStep<&MLIB_Conv_w_FLTa>},
    {"sfb_convsc_fltlf", {123456789, 48.0}, 2, &libraryStep<&MLIB_ConvSc_w_FLTlf>},
    {"sfb_convertsc_fltsf", {-12345, 48.0}, 2, &libraryStep<&MLIB_ConvertSc_w_FLTsf>},
    {"sfb_convert_f32s", {-12345}, 1, &libraryStep<&MLIB_Convert_w_F32s>},
    {"sfb_mul_f16as", {98765, -12345}, 2, &libraryStep<&MLIB_Mul_w_F16as>},
    {"sfb_sin_flta", {12345}, 1, &libraryStep<&GFLIB_Sin_w_FLTa>},
    {"sfb_cos_flta", {12345}, 1, &libraryStep<&GFLIB_Cos_w_FLTa>},
    {"sfb_tan_flta", {12345}, 1, &libraryStep<&GFLIB_Tan_w_FLTa>},
    {"sfb_dcripple_f16ff", {24.0, 9.5, -7.25}, 3, &libraryStep<&GMCLIB_ElimDcBusRipFOC_w_F16ff>},
    {"sfb_pi_aw_f16", {-1234, 0, 0, 16384, 3277, 16384, -16384}, 2,
     &stateLibraryStep<sfb::catalogue::sfb_pi_aw_f16, &GFLIB_CtrlPIpAWInit_w_F16, &GFLIB_CtrlPIpAW_w_F16>},
    {"sfb_pi_aw_flt", {-0.0377, 0, 0, 0.5, 0.1, 0.5, -0.5}, 2,
     &stateLibraryStep<sfb::catalogue::sfb_pi_aw_flt, &GFLIB_CtrlPIpAWInit_w_FLT, &GFLIB_CtrlPIpAW_w_FLT>},
    {"sfb_pid_aw_f16", {-1234, 2345, 0, 0, 16384, 3277, 8192, 16384, -16384}, 3,
     &stateLibraryStep<sfb::catalogue::sfb_pid_aw_f16, &GFLIB_CtrlPIDpAWInit_w_F16, &GFLIB_CtrlPIDpAW_w_F16>},
    {"sfb_beta_ip_f16", {12000, 11000, 0, 0, 16384, 3277, 16384, -16384, 24576}, 3,
     &stateLibraryStep<sfb::catalogue::sfb_beta_ip_f16, &GFLIB_CtrlBetaIPpAWInit_w_F16, &GFLIB_CtrlBetaIPpAW_w_F16>},
    {"sfb_beta_ipd_f16", {12000, 11000, 2345, 0, 0, 16384, 3277, 8192, 16384, -16384, 24576}, 4,
     &stateLibraryStep<sfb::catalogue::sfb_beta_ipd_f16, &GFLIB_CtrlBetaIPDpAWInit_w_F16, &GFLIB_CtrlBetaIPDpAW_w_F16>},
    {"sfb_beta_ipd_flt", {0.37, 0.34, 0.07, 0, 0, 0.5, 0.1, 0.25, 0.5, -0.5, 0.75}, 4,
     &stateLibraryStep<sfb::catalogue::sfb_beta_ipd_flt, &GFLIB_CtrlBetaIPDpAWInit_w_FLT, &GFLIB_CtrlBetaIPDpAW_w_FLT>},
    {"sfb_dramp_f16", {16384, 8192, 1, 0, 3277, 3277, 1638, 1638}, 3,
     &stateLibraryStep<sfb::catalogue::sfb_dramp_f16, &GFLIB_DRampInit_w_F16, &GFLIB_DRamp_w_F16>},
    {"sfb_dramp_flt", {0.5, 0.25, 1, 0.0, 0.1, 0.1, 0.05, 0.05}, 3,
     &stateLibraryStep<sfb::catalogue::sfb_dramp_flt, &GFLIB_DRampInit_w_FLT, &GFLIB_DRamp_w_FLT>},
    {"sfb_flexramp_f16", {0, 328, 16384, 2147484, 0x7FFFFFFF, 0}, 0,
     &stateLibraryStep<sfb::catalogue::sfb_flexramp_f16, &GFLIB_FlexRampInit_w_F16, &GFLIB_FlexRamp_w_F16>},
    {"sfb_flexramp_flt", {0.0, 0.01, 0.5, 0.001, 1.0, 0}, 0,
     &stateLibraryStep<sfb::catalogue::sfb_flexramp_flt, &GFLIB_FlexRampInit_w_FLT, &GFLIB_FlexRamp_w_FLT>},
    {"sfb_dflexramp_f16", {8192, 0, 0, 0, 328, 16384, 0x00400000, 0x00200000, 2147484, 0x7FFFFFFF, 0}, 3,
     &stateLibraryStep<sfb::catalogue::sfb_dflexramp_f16, &GFLIB_DFlexInit_w_F16, &GFLIB_DFlexRamp_w_F16>},
    {"sfb_dflexramp_flt", {0.25, 0, 0, 0.0, 0.01, 0.5, 0.05, 0.025, 0.001, 1.0, 0}, 3,
     &stateLibraryStep<sfb::catalogue::sfb_dflexramp_flt, &GFLIB_DFlexInit_w_FLT, &GFLIB_DFlexRamp_w_FLT>},
    {"sfb_flexsramp_flt", {0.0, 1.0, 10.0, 0.01, 1000.0, 60.0, 0}, 0,
     &stateLibraryStep<sfb::catalogue::sfb_flexsramp_flt, &GFLIB_FlexSRampInit_w_FLT, &GFLIB_FlexSRamp_w_FLT>},
    {"sfb_iir3_f16", {-12345, 26843546, 80530637, 80530637, 26843546, 644245094, -322122547, 53687091}, 1,
     &stateLibraryStep<sfb::catalogue::sfb_iir3_f16, &GDFLIB_FilterIIR3Init_w_F16, &GDFLIB_FilterIIR3_w_F16>},
    {"sfb_iir3_flt", {-0.377, 0.05, 0.15, 0.15, 0.05, 1.2, -0.6, 0.1}, 1,
     &stateLibraryStep<sfb::catalogue::sfb_iir3_flt, &GDFLIB_FilterIIR3Init_w_FLT, &GDFLIB_FilterIIR3_w_FLT>},
    {"sfb_track_a32af", {1234, 0, 0.16, 4.48, 0.015625, 0}, 1,
     &stateLibraryStep<sfb::catalogue::sfb_track_a32af, &AMCLIB_TrackObsrvInit_w_A32af, &AMCLIB_TrackObsrv_w_A32af>},
    {"sfb_angletrack_a32ff", {0.6, 0.8, 0, 0.815, 0.0273, 0.000977, 0}, 2,
     &stateLibraryStep<sfb::catalogue::sfb_angletrack_a32ff, &AMCLIB_AngleTrackObsrvInit_w_A32,
                       &AMCLIB_AngleTrackObsrv_w_A32ff>},
    {"sfb_bemf_ab_f16", {3277, 9830, -4915, 12000, 5000, 16384, 4096, 31130, 1638, 1500, -1638}, 5,
     &stateLibraryStep<sfb::catalogue::sfb_bemf_ab_f16, &AMCLIB_PMSMBemfObsrvABInit_w_F16,
                       &AMCLIB_PMSMBemfObsrvAB_w_F16>},
    {"sfb_bemf_ab_flt", {0.1, 0.3, -0.15, 0.37, 0.15, 0.5, 0.125, 0.95, 0.05, 0.045, 0.05}, 5,
     &stateLibraryStep<sfb::catalogue::sfb_bemf_ab_flt, &AMCLIB_PMSMBemfObsrvABInit_w_FLT,
                       &AMCLIB_PMSMBemfObsrvAB_w_FLT>},
    {"sfb_bemf_dq_a32fff", {0.1, 0.3, -0.15, 0.37, 0.15, 0.5, 0.125, 0.95, 0.05, 0.045, 0.05}, 5,
     &stateLibraryStep<sfb::catalogue::sfb_bemf_dq_a32fff, &AMCLIB_PMSMBemfObsrvDQInit_w_A32fff,
                       &AMCLIB_PMSMBemfObsrvDQ_w_A32fff>},
};

const bool kRegistered = [] {
  for (const Row& row : kRows) {
    benchmark::RegisterBenchmark((std::string(row.module) + "/library").c_str(), row.library, row.values);
    benchmark::RegisterBenchmark((std::string(row.module) + "/module").c_str(), moduleStep, std::string(row.module),
                                 row.values, row.inputCount);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
