#include "state_hooks.h"

namespace sfb::blockhost {

// TODO(state buses): define the buses of buses/ here.
void defineStateBuses(platform::HostModel&) {}

// TODO(state buses): walk the bus type of DWork 0 through the model's type registry.
std::vector<StateLeaf> stateLeaves(platform::HostBlock&) { return {}; }

bool stateLoggingAvailable() { return false; }

}  // namespace sfb::blockhost
