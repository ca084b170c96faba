#pragma once
// What the host knows of a state block's bus-typed state (DWork 0, `work1`).
//
// TODO(state buses): the bus definitions that ship as data in buses/ and the host's bus
// layout arrive with the bus-typed state. Then:
//   - defineStateBuses() defines every state bus of buses/ in the model, so that a state
//     block can register its state bus in a normal run;
//   - stateLeaves() walks the registered bus of DWork 0 and names every leaf by its element
//     path (`integState`, `ctrl.integStateAlpha`) with its type and offset;
//   - stateLoggingAvailable() becomes true: `describe` lists the leaves and
//     `run --log-state` adds one output column per leaf.
// Until then no bus is defined, no leaf is listed, and --log-state is refused for a block
// that has state.
#include <cstddef>
#include <string>
#include <vector>

#include "host_block.h"

namespace sfb::blockhost {

// Makes the state bus definitions known to a model before any block is set up.
void defineStateBuses(platform::HostModel& model);

// One leaf of the state bus, as an output column of --log-state.
struct StateLeaf {
  std::string path;    // element path, e.g. "ctrl.integStateAlpha"
  int dataTypeId = 0;  // builtin type of the leaf
  std::size_t offset = 0;  // bytes from the start of DWork 0 in the host's layout
};

// The leaves of a set-up block's state (DWork 0), in element order.
std::vector<StateLeaf> stateLeaves(platform::HostBlock& block);

// Whether the host can list and log state leaves.
bool stateLoggingAvailable();

}  // namespace sfb::blockhost
