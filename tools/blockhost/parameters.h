#pragma once
// A run's dialog parameters as the user gives them: `-p VALUE` in order P1, P2, ...,
// `-p NAME=VALUE` by name (the block's parameter names, or p1, p2, ...), and `--params FILE`,
// a JSON object of names and values that -p options override.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "block_metadata.h"

namespace sfb::blockhost {
using namespace sfb::runtime;

// One dialog value on its way to the block, with where it came from.
struct ParameterValue {
  double value = 0.0;  // the dialog value the block receives
  std::string text;    // the value as the user wrote it
  std::string where;   // "-p #2 (propGain)", "-p propGain", "gains.json: propGain"
};

struct ParameterArguments {
  std::vector<std::string> options;  // the text of each -p, in order
  std::optional<std::string> file;   // --params FILE
};

// The dialog values in parameter order. Positional values alone keep their number unchecked
// (the block compares it with its parameter count); with names or a file, every parameter
// must be given once. `info` supplies the names (null for a module outside the set) and
// `parameterCount` the block's count when needed. Throws a bad-input Failure.
std::vector<ParameterValue> resolveParameters(const ParameterArguments& arguments, const std::string& module,
                                              const BlockInfo* info, const std::function<int()>& parameterCount);

// Under --real: a value of a fixed-point parameter is a real number in its format; the block
// receives it in raw units, rounded by the host's conversion.
void scaleToRawUnits(std::vector<ParameterValue>& values, const BlockInfo* info);

// The name of parameter i (0-based) for messages: "propGain (p2)" or "p2".
std::string parameterLabel(const BlockInfo* info, std::size_t i);

}  // namespace sfb::blockhost
