#pragma once
// `blockhost run`: one block through its whole lifecycle, in the host's order, one step per
// input row, streamed: each row is read, stepped and written before the next is read.
//
//   initialization call (the host's SimStruct), checks of parameters and ports
//   input header matched to the ports
//   111 mdlSetWorkWidths          when the block provides it; then parameter values the
//                                 host's conversion changes are reported
//   101 mdlInitializeSampleTimes
//       (the host allocates work vectors and port samples)
//   117 mdlStart                  when the block provides it
//   102 mdlInitializeConditions   when the block provides it
//   for step = 1 .. steps:
//       read and check the step's input row
//       102 again                 when step is one of --reinit-at
//       write the step's input samples, 104 mdlOutputs, write the output row
//   107 mdlTerminate              once the run has started (after a successful 117)
//
// After every call the host reads the error status; a set status stops the run and is
// reported (exit 1). Bad input stops the run too (exit 2): before the block's first method
// call when it is in the arguments or the input header, at its row otherwise. Either way a
// file output is not left behind.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "csv_input.h"
#include "module_loader.h"
#include "parameters.h"
#include "value_changes.h"

namespace sfb::blockhost {
using namespace sfb::runtime;

struct RunOptions {
  std::vector<ParameterValue> parameters;  // P1, P2, ... as dialog values
  std::optional<std::string> input;        // CSV path, "-" for standard input (the default)
  std::string output = "-";                // CSV path, "-" for standard output
  std::optional<std::uint64_t> steps;      // for a block without input ports
  bool hex = false;                        // single and double outputs as C99 hex floats
  std::vector<std::uint64_t> reinitAt;     // steps, counted from 1, that 102 precedes again
  bool logState = false;                   // one more output column per state leaf
  bool realUnits = false;                  // fixed-point values as real numbers in their format
  bool echoInputs = false;                 // the input samples as output columns, before the outputs
  bool stepColumn = false;                 // a first output column "step"
  bool portNames = false;                  // output columns named by port names
  std::vector<ColumnChoice> columns;       // --columns
};

// Runs the block; throws a Failure (bad input or block error) when the run does not
// complete. On success the output CSV is in place. Values that change on their way into the
// block go to `changes`.
void runBlock(const platform::LoadedModule& module, const RunOptions& options, ChangeReport& changes);

}  // namespace sfb::blockhost
