#pragma once
// What the blocks of this set mean to an engineer: for every module a one-line description,
// and for every dialog parameter, port and state leaf a name, a meaning, a value format and
// units where the domain has them. The data lives in one file, block_metadata.json, built
// into the program; this is its reader. It knows nothing of files or command lines.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "value_format.h"

namespace sfb::runtime {

// One parameter, port or state leaf.
struct SignalInfo {
  std::string name;     // "propGain"; a state leaf's element path, "ctrl.integStateAlpha"
  const ValueFormat* format = nullptr;
  std::string unit;     // "V", "A", "rad/s", "s"; empty where the value has none
  std::string meaning;  // one phrase
  // For a parameter: a changed value reaches the block only when it is re-initialised (its
  // step never reads it); else from the next step.
  bool appliesAtReinit = false;
};

struct BlockInfo {
  std::string module;
  std::string description;
  std::vector<SignalInfo> parameters;  // p1, p2, ...
  std::vector<SignalInfo> inputs;      // in1, in2, ...
  std::vector<SignalInfo> outputs;     // out1, out2, ...
  std::vector<SignalInfo> state;       // leaves of the state bus, in record order

  // The state leaf of a column name such as "outHistory(2)" (array elements share the
  // entry of their array), or null.
  const SignalInfo* stateLeaf(std::string_view path) const;
};

// Every block of the set, in the metadata's order.
const std::vector<BlockInfo>& allBlockInfo();
// The block of that module name, or null for a module outside the set.
const BlockInfo* findBlockInfo(std::string_view module);

// The units of an entry: its own, else its format's ("rad" for angles); empty for none.
std::string unitsOf(const SignalInfo& entry);

// What a block's values mean, one record for every front end: module, description, and
// parameters, inputs, outputs and state, each a list of {name, format, units (null for none),
// meaning}; a parameter also says when a changed value applies ("step" or "reinit").
nlohmann::ordered_json describeMetadata(const BlockInfo& block);

// Module names of the set nearest to a misspelt one (at most three), for "did you mean".
std::vector<std::string> nearestModules(const std::string& name);
// " (did you mean sfb_pi_aw_f16?)" for a misspelt module name, or empty.
std::string didYouMean(const std::string& name);

// The index of the entry with that name, or nothing.
std::optional<std::size_t> indexByName(const std::vector<SignalInfo>& entries, std::string_view name);

// Reads metadata text (the format of block_metadata.json). Throws std::runtime_error naming
// the entry at fault. The built-in data is read once through this function.
std::vector<BlockInfo> parseBlockMetadata(std::string_view text);

}  // namespace sfb::runtime
