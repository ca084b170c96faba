// A batch of live blocks through the host core: one batch step of n instances of the F16 PI
// controller, items being instance-steps so that the cost per instance reads beside the
// liveBlockStep row; and the memory one instance takes, measured as the growth of the
// resident set over opening 1000 instances.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "batch_block.h"

namespace {

using sfb::runtime::BatchBlock;
using sfb::runtime::BatchParameter;

std::unique_ptr<BatchBlock> piBatch(std::size_t n) {
  setenv("BLOCKHOST_BUSES", SFB_BUS_DEFINITIONS, 0);
  const std::vector<BatchParameter> given = {{"", {"8192"}}, {"", {"49152"}}, {"", {"2048"}}, {"", {"24576"}}, {"", {"-16384"}}};
  return BatchBlock::open("sfb_pi_aw_f16", n, given, {false, false, SFB_MODULE_DIR});
}

// Resident bytes of this process (the second field of /proc/self/statm, in pages).
double residentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0.0;
  unsigned long size = 0;
  unsigned long resident = 0;
  const int read = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return read == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0.0;
}

void batchBlockStep(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  auto batch = piBatch(n);
  std::vector<std::int16_t> errors(n);
  std::vector<std::uint8_t> flags(n, 0);
  for (std::size_t j = 0; j < n; ++j) errors[j] = static_cast<std::int16_t>((j * 7919) % 4000);
  std::vector<std::int16_t> out(n);
  std::vector<std::uint8_t> limited(n);
  const void* in[] = {errors.data(), flags.data()};
  void* outs[] = {out.data(), limited.data()};
  for (auto _ : state) {
    for (auto& e : errors) e = static_cast<std::int16_t>(-e);
    batch->step(in, nullptr, outs);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * static_cast<std::int64_t>(n)));
}
BENCHMARK(batchBlockStep)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->ArgName("instances");

// A batch run of 100 steps over packed rows, items being instance-steps: what a front end's
// batch run costs per instance beside the step row.
void batchBlockRun(benchmark::State& state) {
  constexpr std::size_t kSteps = 100;
  const auto n = static_cast<std::size_t>(state.range(0));
  auto batch = piBatch(n);
  std::vector<std::int16_t> errors(kSteps * n);
  std::vector<std::uint8_t> flags(kSteps * n, 0);
  for (std::size_t at = 0; at < errors.size(); ++at) errors[at] = static_cast<std::int16_t>((at * 7919) % 4000 - 2000);
  std::vector<std::int16_t> out(kSteps * n);
  std::vector<std::uint8_t> limited(kSteps * n);
  const void* in[] = {errors.data(), flags.data()};
  void* outs[] = {out.data(), limited.data()};
  for (auto _ : state) {
    batch->run(kSteps, in, nullptr, outs, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * static_cast<std::int64_t>(kSteps * n)));
}
BENCHMARK(batchBlockRun)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->ArgName("instances");

// Heap bytes in use (small blocks and mapped chunks).
double heapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

// The memory of one instance over opening 1000: the growth of the heap in use, and of the
// resident set (which reads low when an earlier row left freed pages for the allocator to
// reuse). A batch of one opened first keeps the module loaded, so that its code and data
// count in no instance.
void batchBlockMemory(benchmark::State& state) {
  constexpr std::size_t kInstances = 1000;
  auto loaded = piBatch(1);
  double heap = 0.0;
  double resident = 0.0;
  for (auto _ : state) {
    const double heapBefore = heapBytes();
    const double residentBefore = residentBytes();
    auto batch = piBatch(kInstances);
    heap = (heapBytes() - heapBefore) / static_cast<double>(kInstances);
    resident = (residentBytes() - residentBefore) / static_cast<double>(kInstances);
    benchmark::DoNotOptimize(batch.get());
  }
  state.counters["heap_bytes_per_instance"] = heap;
  state.counters["resident_bytes_per_instance"] = resident;
}
BENCHMARK(batchBlockMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
