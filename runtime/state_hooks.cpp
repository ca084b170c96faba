/*
 * Gives host models the state bus definitions and flattens a block's bus-typed DWork 0 into leaf
 * samples. busDefinitionFile locates the file and busLibrary parses it once per process;
 * defineStateBuses hands one shared copy of its definitions to every model and installs the
 * checksum function. stateLeaves then walks the block's bus type through collectLeaves, which
 * recurses into nested buses and gives each leaf its dotted path, type id and byte offset.
 */
#include "state_hooks.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "bus_library.h"
#include "diagnostics.h"
#include "module_locator.h"

namespace sfb::runtime {
namespace {

namespace fs = std::filesystem;

// The definitions are read once per process and live as long as the checksum answer that
// refers to them.
const platform::BusLibrary* busLibrary() {
  // A missing file yields no library and a parse error becomes a bad-input Failure; when that
  // throw leaves the static uninitialised, the next call tries to load again.
  static const std::optional<platform::BusLibrary> library = []() -> std::optional<platform::BusLibrary> {
    const std::string file = busDefinitionFile();
    std::error_code error;
    if (!fs::exists(file, error)) return std::nullopt;
    try {
      return platform::BusLibrary::load(file);
    } catch (const platform::BusLibraryError& e) {
      // The reader's message starts with the file's name already.
      throw Failure(kExitBadInput, oneLine(e.what()));
    }
  }();
  return library ? &*library : nullptr;
}

void collectLeaves(const platform::TypeRegistry& types, const std::string& busType, const std::string& prefix,
                   std::size_t base, std::vector<StateLeaf>& leaves) {
  const platform::BusDefinition* definition = types.definition(busType);
  const int busId = types.idOf(busType);
  // An unknown bus name, or one without an id, contributes no leaves.
  if (definition == nullptr || busId == INVALID_DTYPE_ID) return;
  for (std::size_t k = 0; k < definition->elements.size(); ++k) {
    const platform::BusElement& e = definition->elements[k];
    const std::string path = prefix.empty() ? e.name : prefix + "." + e.name;
    // Offsets accumulate down the recursion: an element at 8 inside a nested bus starting at 16
    // lands at 24.
    const std::size_t offset = base + static_cast<std::size_t>(types.elementOffset(busId, static_cast<int>(k)));
    const int id = types.idOf(e.type);
    if (types.isBus(id)) {
      // Nested buses recurse with the dotted path, so "ctrl" leads to "ctrl.integStateAlpha".
      collectLeaves(types, e.type, path, offset, leaves);
    } else if (e.count == 1) {
      leaves.push_back({path, id, offset});
    } else {
      const auto size = static_cast<std::size_t>(types.sizeOf(id));
      // Array elements are numbered from 1 and spaced by the element size: three 4-byte samples at
      // offset 8 give path(1) at 8, path(2) at 12, path(3) at 16.
      for (int i = 0; i < e.count; ++i) {
        leaves.push_back({path + "(" + std::to_string(i + 1) + ")", id, offset + static_cast<std::size_t>(i) * size});
      }
    }
  }
}

}  // namespace

std::string busDefinitionFile() {
  // An empty BLOCKHOST_BUSES counts as unset.
  if (const char* fromEnvironment = std::getenv("BLOCKHOST_BUSES"); fromEnvironment != nullptr && *fromEnvironment != '\0') {
    return fromEnvironment;
  }
  return besideProgram("buses/state_buses.json", "buses/state_buses.json");
}

void defineStateBuses(platform::HostModel& model) {
  if (const platform::BusLibrary* library = busLibrary()) {
    // One immutable copy of the definitions for the whole process: every block has a model of
    // its own, and a batch of a thousand would otherwise hold a thousand copies.
    static const std::shared_ptr<const platform::TypeRegistry::Definitions> shared = [library] {
      auto definitions = std::make_shared<platform::TypeRegistry::Definitions>();
      for (const platform::BusDefinition& definition : library->definitions()) (*definitions)[definition.name] = definition;
      return definitions;
    }();
    model.types().defineShared(shared);
    platform::installChecksumFunction(*library);
  }
}

std::vector<StateLeaf> stateLeaves(platform::HostBlock& block) {
  std::vector<StateLeaf> leaves;
  // A block with no DWork, or whose DWork 0 is not a bus, has no leaves.
  if (ssGetNumDWork(block.simStruct()) < 1) return leaves;
  const platform::TypeRegistry& types = block.model().types();
  const int busId = block.dwork(0).dataType;
  if (types.isBus(busId)) collectLeaves(types, types.nameOf(busId), "", 0, leaves);
  return leaves;
}

}  // namespace sfb::runtime
