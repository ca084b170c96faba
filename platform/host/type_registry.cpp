/*
 * Keeps the bus definitions a model knows and lays them out on demand, looking a name up among the
 * model's own definitions before the shared set. Registering a bus lays out each nested bus first,
 * so nested types get lower ids. Ids run from kFirstBusId in layout order, which lets sizeOf,
 * elementOffset and nameOf index the layouts directly.
 */
#include "type_registry.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "host_block.h"
#include "simstruct.h"

namespace sfb::platform {
namespace {

int builtinId(const std::string& name) { return ssBuiltinTypeId(name); }

// Rounds a byte count up to a multiple of 8: 12 gives 16, 16 stays 16, 0 stays 0.
std::int64_t roundUp8(std::int64_t n) { return (n + 7) / 8 * 8; }

}  // namespace

void TypeRegistry::define(BusDefinition definition) {
  std::string name = definition.name;
  // Redefining a name that is already registered changes nothing, since registerNamed answers from
  // the stored id first.
  known_[name] = std::move(definition);
}

const BusDefinition* TypeRegistry::definition(const std::string& name) const {
  if (auto it = known_.find(name); it != known_.end()) return &it->second;
  if (shared_ != nullptr) {
    if (auto it = shared_->find(name); it != shared_->end()) return &it->second;
  }
  return nullptr;
}

int TypeRegistry::registerNamed(const std::string& name) {
  if (int id = idOf(name); id != INVALID_DTYPE_ID) return id;
  const BusDefinition* def = definition(name);
  if (def == nullptr) return INVALID_DTYPE_ID;
  // A name still being laid out means the bus contains itself; refusing it makes the outer layout
  // fail on that element.
  if (std::find(registering_.begin(), registering_.end(), name) != registering_.end()) return INVALID_DTYPE_ID;
  registering_.push_back(name);
  const int id = layOut(name, *def);
  registering_.pop_back();
  return id;
}

int TypeRegistry::layOut(const std::string& name, const BusDefinition& def) {
  Layout layout{name, std::vector<int>(def.elements.size()), 0};
  // Reverse order, every element on an 8-byte boundary. A bus larger than a 32-bit size can
  // say (arrays of large arrays) cannot be laid out.
  std::int64_t at = 0;
  // Example: elements {double x1, int8 x3}. k=1 gets offset 0 and at=8, k=0 gets offset 8, so the
  // size is 16.
  for (std::size_t k = def.elements.size(); k-- > 0;) {
    const BusElement& e = def.elements[k];
    int elementType = builtinId(e.type);
    if (elementType == INVALID_DTYPE_ID) elementType = registerNamed(e.type);
    if (elementType == INVALID_DTYPE_ID || e.count < 1) return INVALID_DTYPE_ID;
    layout.offsets[k] = static_cast<int>(at);
    at += roundUp8(std::int64_t{sizeOf(elementType)} * e.count);
    // Checked after each element, in 64 bits, so the running total cannot wrap before it is
    // refused.
    if (at > std::numeric_limits<std::int32_t>::max()) return INVALID_DTYPE_ID;
  }
  layout.size = static_cast<int>(at);
  const int id = kFirstBusId + static_cast<int>(layouts_.size());
  layouts_.push_back(std::move(layout));
  registered_[name] = id;
  return id;
}

int TypeRegistry::idOf(const std::string& name) const {
  if (int id = builtinId(name); id != INVALID_DTYPE_ID) return id;
  auto it = registered_.find(name);
  return it == registered_.end() ? INVALID_DTYPE_ID : it->second;
}

int TypeRegistry::sizeOf(int id) const {
  // isBus keeps the index inside layouts_; ids that are not buses fall through to the builtin
  // table.
  if (isBus(id)) return layouts_[static_cast<std::size_t>(id - kFirstBusId)].size;
  return ssBuiltinTypeSize(id);
}

int TypeRegistry::elementOffset(int busId, int elementIndex) const {
  if (!isBus(busId)) return -1;
  const Layout& l = layouts_[static_cast<std::size_t>(busId - kFirstBusId)];
  if (elementIndex < 0 || elementIndex >= static_cast<int>(l.offsets.size())) return -1;
  return l.offsets[static_cast<std::size_t>(elementIndex)];
}

std::string TypeRegistry::nameOf(int id) const {
  if (id >= 0 && id < kSsNumBuiltinTypes) return std::string(kSsBuiltinTypes[id].name);
  if (isBus(id)) return layouts_[static_cast<std::size_t>(id - kFirstBusId)].name;
  return {};
}

}  // namespace sfb::platform
