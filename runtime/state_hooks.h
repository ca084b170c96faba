#pragma once
// What the host knows of a state block's bus-typed state (DWork 0, `work1`): the bus
// definitions every model knows (buses/state_buses.json beside the build tree, or the file
// named by BLOCKHOST_BUSES), and the leaves of a block's state bus in the host's layout.
#include <cstddef>
#include <string>
#include <vector>

#include "host_block.h"

namespace sfb::runtime {

// The bus definition file: BLOCKHOST_BUSES when set, else buses/state_buses.json beside the
// program's own folder (the build tree puts the program in bin/ and the buses in buses/), or
// share/sfb-blockset/buses/state_buses.json in an installed tree.
std::string busDefinitionFile();

// Makes the state bus definitions known to a model before any block is set up, and installs
// the host's answer to the blocks' checksum queries. A missing file leaves the model without
// bus types (a state block's set-up then fails on its bus); a malformed file is bad input.
void defineStateBuses(platform::HostModel& model);

// One leaf sample of the state bus, as an output column of --log-state. An array leaf gives
// one column per element, `path(1)`, `path(2)`, ...
struct StateLeaf {
  std::string path;        // element path, e.g. "integState" or "ctrl.integStateAlpha"
  int dataTypeId = 0;      // builtin type of the sample
  std::size_t offset = 0;  // bytes from the start of DWork 0 in the host's layout
};

// The leaves of a set-up block's state (DWork 0), in element order; none for a block
// without a registered state bus.
std::vector<StateLeaf> stateLeaves(platform::HostBlock& block);

}  // namespace sfb::runtime
