#pragma once
// `blockhost describe` and `blockhost list`: what a module declares about its block,
// learned from the module alone.
//
// A command-line initialization call answers the block's parameter count (sizes entry 7).
// A block instance with that many parameters (each 0) is then set up with the host's
// SimStruct: its ports and types, work vectors, options and generator version come from
// mdlInitializeSizes, its run-time parameter types from mdlSetWorkWidths (111) and its
// sample time from mdlInitializeSampleTimes (101). When the set-up leaves an error status
// in a normal run (a state bus the host does not know), the block is set up once more in
// sizes-call-only mode, which declares the same ports without registering types, and the
// status is kept as a note.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "block_metadata.h"
#include "module_loader.h"

namespace sfb::blockhost {
using namespace sfb::runtime;

struct TypedName {
  std::string name;
  int dataTypeId = 0;
  std::string type;
  int width = 1;
};

struct BlockDescription {
  std::string module;
  std::string file;
  std::uint32_t apiRelease = 0;
  std::uint32_t apiArrayInterface = 0;
  std::string kind;  // "state": the block declares work vectors; "signal": it has none
  int parameterCount = 0;
  std::vector<TypedName> runTimeParameters;  // p1, p2, ... with their registered types
  std::vector<TypedName> inputs;             // in1, in2, ...
  std::vector<TypedName> outputs;            // out1, out2, ...
  std::vector<TypedName> dwork;              // work1, ... (DWork 0 of a state block is its state bus)
  int pwork = 0;
  std::vector<std::string> methods;  // the optional methods the block provides
  double sampleTime = 0.0;
  double offsetTime = 0.0;
  std::uint32_t options = 0;  // sizes entry 23 as the initialization call leaves it
  std::string generatorVersion;
  std::string stateBus;                 // type name of DWork 0 for a state block
  std::vector<TypedName> stateLeaves;   // leaf samples of the state bus: element path and type
  std::vector<std::string> notes;       // error statuses met while describing
  // What the block means: its entry in the block metadata, when it agrees with what the
  // module declared; null for a module outside the set.
  const BlockInfo* info = nullptr;
};

// The command-line initialization call MODULE(0, [], [], 0, P1, ...): what a user at the
// command line gets. The reply is the 40 sizes entries, or the error the module raised.
platform::CallResult commandLineQuery(const platform::LoadedModule& module, const std::vector<double>& values);

// Throws a Failure when the module refuses the command-line call (block error).
BlockDescription describeBlock(const platform::LoadedModule& module);

std::string describeText(const BlockDescription& d);
nlohmann::ordered_json describeJson(const BlockDescription& d);

// One row of `blockhost list` for a module, and the header over those rows; a module's
// entry of `list --json`.
std::string listHeader();
std::string listRow(const BlockDescription& d);
nlohmann::ordered_json listJson(const BlockDescription& d);

// The names of the 40 entries of the initialization call's sizes reply ("inputPorts",
// "dialogParameters", ...; "unused" for entries the blocks leave 0).
const std::vector<std::string>& sizesEntryNames();

}  // namespace sfb::blockhost
