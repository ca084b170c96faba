// Per-step cost of every module, three ways on the same inputs and host storage:
//   library  the library step alone (its adapters called directly on a native record);
//   floor    (state blocks) a hand-written step doing only the work a step must do: read the
//            inputs and parameters from the host's storage, copy each state leaf from the
//            host's layout into the native record, call the library step, copy the leaves
//            back, write the outputs; generic over the block's descriptor;
//   module   the full path: a host method call with code 104 into the loaded module, with
//            every argument, bounds and state check the entry point and the block make.
// After the runs a table gives each module's figures and full/floor, with the median ratio
// over the state modules: the cost of the entry point and the checks beyond the work itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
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

struct Row;

// What a row measures beside the full path: the library step alone and, for a state block,
// the floor (null for a signal-only block).
struct StepRows {
  void (*library)(benchmark::State&, const Row&);
  void (*floor)(benchmark::State&, const Row&);
};

struct Row {
  const char* module;
  std::vector<double> values;  // inputs, then dialog parameters
  std::size_t inputCount;
  const StepRows* rows;

  std::vector<double> inputs() const {
    return {values.begin(), values.begin() + static_cast<std::ptrdiff_t>(inputCount)};
  }
  std::vector<double> params() const {
    return {values.begin() + static_cast<std::ptrdiff_t>(inputCount), values.end()};
  }
};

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
void signalLibraryRow(benchmark::State& state, const Row& row) {
  using Params = typename sfb::detail::Signature<decltype(Adapter)>::Params;
  adapterSteps<Adapter>(state, row.inputs(), std::make_index_sequence<std::tuple_size_v<Params>>{});
}

// A state block's step adapter on its native record, initialised once, with the dialog values
// of the module row: the library step as the descriptor wires it, without the host.
template <const sfb::BlockDescriptor& D, auto Init, auto Step>
void stateLibraryRow(benchmark::State& state, const Row& row) {
  sfb::testing::NativeBlock<D, Init, Step> block(row.params());
  block.initialize();
  block.setInputs(row.inputs());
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

// A module loaded and bound as a host does, brought to its first step (111, 101, the host's
// storage, 117, 102) with the row's inputs in its input ports; terminated at the end.
class ModuleRun {
 public:
  explicit ModuleRun(const Row& row) {
    module_ = LoadedModule::open(std::string(SFB_MODULE_DIR) + "/" + row.module + ".so", error_);
    if (!module_) return;
    static const BusLibrary buses = BusLibrary::load(SFB_BUS_DEFINITIONS);
    buses.defineAll(model_.types());
    block_ = std::make_unique<HostBlock>(model_, row.module, row.params());
    if (module_->initialize(*block_).raised || model_.errorStatus() != nullptr) {
      error_ = "initialization call refused";
      return;
    }
    const bool stateBlock = S()->methods.mdlStart != nullptr;
    if (stateBlock) module_->method(S(), 111);
    module_->method(S(), 101);
    block_->prepareRun();
    if (stateBlock) {
      module_->method(S(), 117);
      module_->method(S(), 102);
    }
    started_ = true;
    if (model_.errorStatus() != nullptr) error_ = model_.errorStatus();
    const std::vector<double> inputs = row.inputs();
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      writeSample(block_->inputSignal(static_cast<int>(k)), block_->inputPort(static_cast<int>(k)).dataType, inputs[k]);
    }
  }
  ~ModuleRun() {
    if (started_) module_->method(S(), 107);
  }
  ModuleRun(const ModuleRun&) = delete;
  ModuleRun& operator=(const ModuleRun&) = delete;

  bool ready(benchmark::State& state) const {
    if (error_.empty()) return true;
    state.SkipWithError(error_.c_str());
    return false;
  }
  SimStruct* S() { return block_->simStruct(); }
  HostBlock& block() { return *block_; }
  HostModel& model() { return model_; }
  MexFunction entry() const { return module_->entry(); }

 private:
  std::string error_;
  std::unique_ptr<LoadedModule> module_;
  HostModel model_{"model"};
  std::unique_ptr<HostBlock> block_;
  bool started_ = false;
};

// The one started module of a row, shared by its floor and full-path rows and their
// repetitions: both then step the same SimStruct, storage and native record, so that where
// the allocations happen to lie (cache sets, store-to-load aliasing) weighs on both alike.
ModuleRun& runOf(const Row& row) {
  static std::map<std::string, std::unique_ptr<ModuleRun>> runs;
  std::unique_ptr<ModuleRun>& run = runs[row.module];
  if (!run) run = std::make_unique<ModuleRun>(row);
  return *run;
}

// The full path: one mexFunction method call with code 104 per step.
void moduleRow(benchmark::State& state, const Row& row) {
  ModuleRun& run = runOf(row);
  if (!run.ready(state)) return;
  const MexFunction entry = run.entry();
  ArrayPtr code = makeDouble(104);
  mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(run.S())};
  const mxArray* prhs[4] = {nullptr, nullptr, nullptr, code.get()};
  for (auto _ : state) {
    entry(-1, plhs, 4, prhs);
    benchmark::ClobberMemory();
  }
  if (run.model().errorStatus() != nullptr) state.SkipWithError(run.model().errorStatus());
}

// The floor of a state block's step: what any step of the block must do, written out for
// the descriptor with no check and no dispatch. Like every block method it receives only the
// SimStruct, since the host may move its storage between calls: it reaches each argument's
// storage (input and output samples, converted parameters) and work1 through the SimStruct,
// the native record through PWork 0, reads each leaf's offset in work1 from dtBusInfo, copies
// the leaves in, calls the step adapter and copies them back.
template <const sfb::BlockDescriptor& D, auto Step>
struct Floor {
  template <sfb::AdapterArg A>
  static void* storage(SimStruct* S, unsigned char* native) {
    if constexpr (A.kind == sfb::ArgKind::Input) return S->inputPorts[A.index].signal;
    else if constexpr (A.kind == sfb::ArgKind::Param) return S->runTimeParams[A.index].data;
    else if constexpr (A.kind == sfb::ArgKind::State) return native;
    else return S->outputPorts[A.index].signal;
  }
  template <std::size_t... I>
  static void call(SimStruct* S, unsigned char* native, std::index_sequence<I...>) {
    using Params = typename sfb::detail::Signature<decltype(Step)>::Params;
    constexpr const sfb::AdapterSpec& adapter = D.step;
    Step(sfb::detail::argumentAt<D, adapter.args[I], std::tuple_element_t<I, Params>>(storage<adapter.args[I]>(S, native))...);
  }
  [[gnu::noinline]] static void step(SimStruct* S) {
    unsigned char* native = sfb::nativeRecordOf(static_cast<sfb::StateLayout*>(S->pwork[0]));
    auto* work = static_cast<unsigned char*>(S->dwork[0].data);
    const auto* busInfo = static_cast<const std::int32_t*>(S->dwork[2].data);
    sfb::detail::StateLeaves<D, 2>::in(native, work, busInfo);
    call(S, native, std::make_index_sequence<D.step.args.size()>{});
    sfb::detail::StateLeaves<D, 2>::out(native, work, busInfo);
  }
};

// work1 and the output samples of a run, to compare one step of the floor with one of the
// module.
std::vector<unsigned char> stepResult(ModuleRun& run) {
  HostBlock& block = run.block();
  const auto* work = static_cast<const unsigned char*>(block.dwork(0).data);
  std::vector<unsigned char> bytes(work, work + block.dworkBytes(0));
  for (int k = 0; k < ssGetNumOutputPorts(run.S()); ++k) {
    const auto* out = static_cast<const unsigned char*>(block.outputSignal(k));
    bytes.insert(bytes.end(), out, out + 8);
  }
  return bytes;
}
void restore(ModuleRun& run, const std::vector<unsigned char>& bytes) {
  HostBlock& block = run.block();
  std::memcpy(block.dwork(0).data, bytes.data(), block.dworkBytes(0));
  std::size_t at = block.dworkBytes(0);
  for (int k = 0; k < ssGetNumOutputPorts(run.S()); ++k, at += 8) std::memcpy(block.outputSignal(k), bytes.data() + at, 8);
}

template <const sfb::BlockDescriptor& D, auto Init, auto Step>
void floorRow(benchmark::State& state, const Row& row) {
  ModuleRun& run = runOf(row);
  if (!run.ready(state)) return;
  SimStruct* S = run.S();
  // The floor does the step the module does: from the same state, the same result.
  const std::vector<unsigned char> before = stepResult(run);
  Floor<D, Step>::step(S);
  const std::vector<unsigned char> floorResult = stepResult(run);
  restore(run, before);
  ArrayPtr code = makeDouble(104);
  mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(S)};
  const mxArray* prhs[4] = {nullptr, nullptr, nullptr, code.get()};
  run.entry()(-1, plhs, 4, prhs);
  if (stepResult(run) != floorResult) {
    state.SkipWithError("the floor's step differs from the module's");
    return;
  }
  for (auto _ : state) {
    Floor<D, Step>::step(S);
    benchmark::ClobberMemory();
  }
}

// The rows of a signal-only module's adapter and of a state module's adapters.
template <auto Adapter>
inline constexpr StepRows libraryStep{&signalLibraryRow<Adapter>, nullptr};
template <const sfb::BlockDescriptor& D, auto Init, auto Step>
inline constexpr StepRows stateLibraryStep{&stateLibraryRow<D, Init, Step>, &floorRow<D, Init, Step>};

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

// --- the ratios -----------------------------------------------------------------------------

// Keeps each benchmark's CPU time per step while the console shows the runs as usual. When
// runs are repeated it keeps the fastest: on a machine shared with other work, interference
// only ever adds time, so the fastest repetition is the closest to the step's own cost.
class StepTimes : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool fastest = r.run_type == Run::RT_Aggregate && r.aggregate_name == "min";
      if (fastest || (r.run_type == Run::RT_Iteration && times_.count(r.run_name.function_name) == 0)) {
        times_[r.run_name.function_name] = r.GetAdjustedCPUTime();
      }
    }
  }
  double time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

void printRatios(const StepTimes& times) {
  std::printf("\nPer-step CPU time (ns)          library     floor      full   full/floor\n");
  std::vector<double> ratios;
  for (const Row& row : kRows) {
    const std::string name = row.module;
    const double library = times.time(name + "/library");
    const double floor = times.time(name + "/floor");
    const double full = times.time(name + "/module");
    if (full == 0.0) continue;  // not run (filtered out, or skipped)
    if (floor > 0.0) {
      ratios.push_back(full / floor);
      std::printf("%-28s %9.2f %9.2f %9.2f %12.2f\n", row.module, library, floor, full, full / floor);
    } else {
      std::printf("%-28s %9.2f %9s %9.2f %12s\n", row.module, library, "-", full, "-");
    }
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  const std::size_t n = ratios.size();
  const double median = n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2.0;
  std::printf("median full/floor over %zu state module%s: %.2f\n", n, n == 1 ? "" : "s", median);
}

}  // namespace

double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

int main(int argc, char** argv) {
  const auto add = [](const std::string& name, void (*fn)(benchmark::State&, const Row&), const Row& row) {
    benchmark::RegisterBenchmark(name.c_str(), fn, row)->Unit(benchmark::kNanosecond)->ComputeStatistics("min", &fastest);
  };
  for (const Row& row : kRows) {
    const std::string name = row.module;
    add(name + "/library", row.rows->library, row);
    if (row.rows->floor != nullptr) add(name + "/floor", row.rows->floor, row);
    add(name + "/module", &moduleRow, row);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  StepTimes times;
  benchmark::RunSpecifiedBenchmarks(&times);
  printRatios(times);
  benchmark::Shutdown();
  return 0;
}
