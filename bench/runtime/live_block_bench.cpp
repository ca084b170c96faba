// Per-step cost of a live block through the host core (the path every front end takes) beside
// the raw entry path (the module's mexFunction called directly with method code 104 on the
// same block, as the module rows of the step benchmark call it), for the F16 PI controller: one step at a time, and a run of 10^5 rows over packed arrays.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "live_block.h"

namespace {

using sfb::runtime::LiveBlock;

std::unique_ptr<LiveBlock> piBlock() {
  setenv("BLOCKHOST_BUSES", SFB_BUS_DEFINITIONS, 0);
  return LiveBlock::open("sfb_pi_aw_f16", {8192, 49152, 2048, 24576, -16384}, SFB_MODULE_DIR);
}

void rawEntryPath(benchmark::State& state) {
  auto block = piBlock();
  auto& session = block->session();
  // What the module row of the step benchmark does: the module's entry called directly with a
  // method-code array made once.
  const sfb::platform::ArrayPtr code = sfb::platform::makeDouble(104);
  mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(session.simStruct())};
  const mxArray* prhs[4] = {nullptr, nullptr, nullptr, code.get()};
  const auto entry = session.module().entry();
  std::int16_t error = 1000;
  for (auto _ : state) {
    error = static_cast<std::int16_t>(-error);
    *static_cast<std::int16_t*>(block->inputSample(0)) = error;
    entry(-1, plhs, 4, prhs);
    benchmark::DoNotOptimize(block->outputSample(0));
  }
}
BENCHMARK(rawEntryPath);

void liveBlockStep(benchmark::State& state) {
  auto block = piBlock();
  std::int16_t error = 1000;
  for (auto _ : state) {
    error = static_cast<std::int16_t>(-error);
    *static_cast<std::int16_t*>(block->inputSample(0)) = error;
    block->step();
    benchmark::DoNotOptimize(block->outputSample(0));
  }
}
BENCHMARK(liveBlockStep);

// A run of 10^5 rows, with and without every state leaf; items are rows.
void liveBlockRun(benchmark::State& state) {
  auto block = piBlock();
  constexpr std::size_t kRows = 100000;
  std::vector<std::int16_t> errors(kRows);
  std::vector<std::uint8_t> flags(kRows, 0);
  for (std::size_t i = 0; i < kRows; ++i) errors[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
  std::vector<std::int16_t> out(kRows);
  std::vector<std::uint8_t> limited(kRows);
  std::vector<std::vector<std::uint64_t>> leaves(block->stateLeaves().size(), std::vector<std::uint64_t>(kRows));
  std::vector<void*> leafData;
  for (auto& l : leaves) leafData.push_back(l.data());
  const void* in[] = {errors.data(), flags.data()};
  void* outs[] = {out.data(), limited.data()};
  const bool logState = state.range(0) != 0;
  for (auto _ : state) {
    block->run(kRows, in, outs, logState ? leafData.data() : nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(liveBlockRun)->Arg(0)->Arg(1)->ArgName("log_state")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
