#pragma once
// An independent formulation of a state record, worked out from its bus definition alone:
// the depth-first walk over the elements (leaf paths, base types, counts, the bus type of
// each level), the order in which types first appear, and the native layout by natural
// alignment (each field aligned to its own size, a nested record to its largest member, the
// total padded to the largest member). The catalogue's descriptors are checked against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bus_library.h"

namespace sfb::testing {

struct ExpectedLeaf {
  std::vector<int> path;           // element index per level, from 0
  std::vector<std::string> buses;  // the bus type each level is an element of (level 0: the state bus)
  std::string type;                // builtin base type
  int count = 1;
  int nativeOffset = 0;
  int elementSize = 0;  // bytes of one value of the base type
  std::string name;     // element path by names, e.g. "ctrl.integStateAlpha"
};

struct ExpectedRecord {
  std::vector<ExpectedLeaf> leaves;
  std::vector<std::string> types;  // the state bus, then each type at its first appearance
  int nativeSize = 0;
};

// Bytes of a builtin type as a C compiler lays it out.
inline int naturalSizeOf(const std::string& builtin) {
  static const std::map<std::string, int> sizes = {{"double", 8}, {"single", 4}, {"int8", 1},   {"uint8", 1},
                                                   {"int16", 2},  {"uint16", 2}, {"int32", 4},  {"uint32", 4},
                                                   {"boolean", 1}};
  auto it = sizes.find(builtin);
  return it == sizes.end() ? 0 : it->second;
}

namespace natural {

inline int roundUp(int n, int to) { return (n + to - 1) / to * to; }

struct Walk {
  const platform::BusLibrary& library;
  ExpectedRecord out;

  void meet(const std::string& type) {
    if (std::find(out.types.begin(), out.types.end(), type) == out.types.end()) out.types.push_back(type);
  }

  // Lays out one record from offset 0 and appends its leaves (offsets relative to the
  // record); returns the record's size and alignment.
  std::pair<int, int> record(const std::string& bus, std::vector<int> path, std::vector<std::string> buses,
                             const std::string& prefix) {
    const platform::BusDefinition* def = library.definition(bus);
    if (def == nullptr) {
      ADD_FAILURE() << "no definition of bus type " << bus;
      return {0, 1};
    }
    buses.push_back(bus);
    int offset = 0;
    int alignment = 1;
    for (std::size_t k = 0; k < def->elements.size(); ++k) {
      const platform::BusElement& e = def->elements[k];
      path.push_back(static_cast<int>(k));
      const std::string name = prefix + e.name;
      if (const int size = naturalSizeOf(e.type); size > 0) {
        meet(e.type);
        offset = roundUp(offset, size);
        out.leaves.push_back({path, buses, e.type, e.count, offset, size, name});
        offset += size * e.count;
        alignment = std::max(alignment, size);
      } else {
        meet(e.type);
        EXPECT_EQ(e.count, 1) << "an array of records is not a state leaf: " << name;
        const std::size_t first = out.leaves.size();
        const auto [nestedSize, nestedAlignment] = record(e.type, path, buses, name + ".");
        offset = roundUp(offset, nestedAlignment);
        for (std::size_t j = first; j < out.leaves.size(); ++j) out.leaves[j].nativeOffset += offset;
        offset += nestedSize;
        alignment = std::max(alignment, nestedAlignment);
      }
      path.pop_back();
    }
    return {roundUp(offset, alignment), alignment};
  }
};

}  // namespace natural

inline ExpectedRecord naturalRecord(const platform::BusLibrary& library, const std::string& stateBus) {
  natural::Walk walk{library, {}};
  walk.out.types.push_back(stateBus);
  walk.out.nativeSize = walk.record(stateBus, {}, {}, "").first;
  return walk.out;
}

// The bus definitions as shipped next to the build tree.
inline const platform::BusLibrary& shippedBuses() {
  static const platform::BusLibrary library = platform::BusLibrary::load(SFB_BUS_DEFINITIONS);
  return library;
}

}  // namespace sfb::testing
