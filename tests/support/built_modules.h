#pragma once
// The block modules this build made, as the build lists them (SFB_MODULE_NAMES, the names
// separated by commas), each with its catalogue descriptor: suites and fuzzers that cover
// every module iterate this list, so a module added to the build is covered without code of
// its own.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "block_descriptor.h"
#include "catalogue.h"

namespace sfb::testing {

struct BuiltModule {
  std::string name;
  const BlockDescriptor* descriptor;  // null for a module the catalogue does not hold
};

inline const BlockDescriptor* catalogueEntry(std::string_view name) {
  for (const BlockDescriptor* d : catalogue::kAllBlocks) {
    if (d->sfunctionName == name) return d;
  }
  return nullptr;
}

inline const std::vector<BuiltModule>& builtModules() {
  static const std::vector<BuiltModule> modules = [] {
    std::vector<BuiltModule> list;
    const std::string_view names = SFB_MODULE_NAMES;
    for (std::size_t at = 0; at < names.size();) {
      const std::size_t end = std::min(names.find(',', at), names.size());
      const std::string name(names.substr(at, end - at));
      list.push_back({name, catalogueEntry(name)});
      at = end + 1;
    }
    return list;
  }();
  return modules;
}

}  // namespace sfb::testing
