#pragma once
// `blockhost run`: one block through its whole lifecycle, in the host's order.
//
//   initialization call (the host's SimStruct), checks of parameters and ports
//   111 mdlSetWorkWidths          when the block provides it
//   101 mdlInitializeSampleTimes
//       (the host allocates work vectors and port samples)
//   117 mdlStart                  when the block provides it
//   102 mdlInitializeConditions   when the block provides it
//   for step = 1 .. steps:
//       102 again                 when step is one of --reinit-at
//       write the step's input samples, 104 mdlOutputs, write the output row
//   107 mdlTerminate              once the run has started (after a successful 117)
//
// After every call the host reads the error status; a set status stops the run and is
// reported (exit 1). Bad input is refused before the block's first method call (exit 2).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module_loader.h"

namespace sfb::blockhost {

struct RunOptions {
  std::vector<double> parameters;       // P1, P2, ... as dialog values
  std::optional<std::string> input;     // CSV path, "-" for standard input (the default)
  std::string output = "-";             // CSV path, "-" for standard output
  std::optional<std::uint64_t> steps;   // for a block without input ports
  bool hex = false;                     // single and double outputs as C99 hex floats
  std::vector<std::uint64_t> reinitAt;  // steps, counted from 1, that 102 precedes again
  bool logState = false;                // one more output column per state leaf
};

// Runs the block; throws a Failure (bad input or block error) when the run does not
// complete. On success the output CSV is in place.
void runBlock(const platform::LoadedModule& module, const RunOptions& options);

}  // namespace sfb::blockhost
