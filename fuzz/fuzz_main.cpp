// A libFuzzer program for one of the project's fuzz targets, chosen by name at build time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto run = [] {
    for (const sfb::fuzz::Target& t : sfb::fuzz::kTargets) {
      if (t.name == SFB_FUZZ_TARGET_NAME) return t.run;
    }
    std::fprintf(stderr, "no fuzz target named %s\n", SFB_FUZZ_TARGET_NAME);
    std::abort();
  }();
  return run(data, size);
}
