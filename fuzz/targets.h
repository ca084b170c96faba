#pragma once
// The project's fuzz targets. Each runs one input and returns 0; a promised property that
// does not hold stops the process, as the sanitizers do for memory and undefined behaviour.
// The fuzzers (fuzz_<name>, built with -DSFB_FUZZ=ON) run them on mutated inputs; the replay
// suite runs every seed and regression input of each in the ordinary builds.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sfb::fuzz {

// Every built module through its entry point and the project's own host side: argument
// shapes, method codes, lifecycle orders, run modes, host answers, bus definitions and
// parameter values.
int moduleEntry(const std::uint8_t* data, std::size_t size);
// blockhost's reading of what a user gives it: values (-p, query), input CSV and bus
// definition files.
int blockhostInput(const std::uint8_t* data, std::size_t size);
// The initialization call's argument checks, as a caller from the MATLAB or Octave command
// line reaches them: any number of results and arguments, of any class and shape.
int initializationCall(const std::uint8_t* data, std::size_t size);

struct Target {
  std::string_view name;  // also the folder of its seeds and regression inputs
  int (*run)(const std::uint8_t* data, std::size_t size);
};
inline constexpr Target kTargets[] = {
    {"module_entry", &moduleEntry},
    {"blockhost_input", &blockhostInput},
    {"initialization_call", &initializationCall},
};

}  // namespace sfb::fuzz
