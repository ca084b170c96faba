#pragma once
// A run's dialog parameters as the user gives them: `-p VALUE` in order P1, P2, ...,
// `-p NAME=VALUE` by name (the block's parameter names, or p1, p2, ...), and `--params FILE`,
// a JSON object of names and values that -p options override.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "block_metadata.h"
#include "engineering.h"

namespace sfb::blockhost {
using namespace sfb::runtime;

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

}  // namespace sfb::blockhost
