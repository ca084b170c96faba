#pragma once
// Data types a model knows: the builtin types and the bus types registered by name from
// their definitions. The host lays a bus out its own way, deliberately unlike a native
// record: elements are stored in reverse order, each on an 8-byte boundary. Blocks must
// therefore reach every element through the offsets the host answers.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sfb::platform {

struct BusElement {
  std::string name;
  std::string type;  // a builtin type name or another bus type's name
  int count = 1;     // array size
};

struct BusDefinition {
  std::string name;
  std::vector<BusElement> elements;
};

class TypeRegistry {
 public:
  using Definitions = std::map<std::string, BusDefinition>;

  // Makes a definition known to the model (it is registered only when a block asks).
  void define(BusDefinition definition);
  // Makes a whole set of definitions known without copying it: every model of a process can
  // share one immutable set (a model's bus library) and pay nothing per model. A definition
  // given by define() takes precedence over a shared one of the same name.
  void defineShared(std::shared_ptr<const Definitions> definitions) { shared_ = std::move(definitions); }
  const BusDefinition* definition(const std::string& name) const;

  // Registers a known bus type and the bus types nested in it; -10 when it is not known
  // (or nests an unknown type).
  int registerNamed(const std::string& name);
  int idOf(const std::string& name) const;  // builtin or registered; -10 otherwise
  int sizeOf(int id) const;                 // bytes; 0 for an unknown id
  int elementOffset(int busId, int elementIndex) const;  // -1 for a bad pair
  std::string nameOf(int id) const;
  bool isBus(int id) const { return id >= kFirstBusId && id - kFirstBusId < static_cast<int>(layouts_.size()); }

  static constexpr int kFirstBusId = 100;

 private:
  struct Layout {
    std::string name;
    std::vector<int> offsets;
    int size = 0;
  };
  int layOut(const std::string& name, const BusDefinition& definition);

  Definitions known_;
  std::shared_ptr<const Definitions> shared_;
  std::vector<Layout> layouts_;
  std::map<std::string, int> registered_;
  std::vector<std::string> registering_;  // the types being laid out, to refuse a type that contains itself
};

}  // namespace sfb::platform
