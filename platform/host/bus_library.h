#pragma once
// The bus types a model needs for the state blocks, as the host keeps them: each definition
// (element names, types, array sizes, nesting) and, for a type the blocks validate, what was
// recorded when the blocks were generated: the four checksum words the blocks carry and a
// fingerprint of the definition as it was then.
//
// The host answers a block's checksum query from this: a type is unchanged only when the
// block's words are the recorded ones and the current definition still has the recorded
// fingerprint, so a definition a user has edited (an element's type, order, name or array
// size, here or in a record nested in it) comes back as changed.
//
// Fingerprint: FNV-1a (64-bit) over the bytes of the definition's canonical text, where
//   canonical(builtin type)  = its name, e.g. "int16"
//   canonical(bus type B)    = B.name "{" element ";" element ";" ... "}"
//   element                  = name ":" canonical(type) "[" array size "]"
// (elements in record order, array size 1 for a scalar, nested bus types written out in
// full), so any change in a nested record changes the fingerprint of every record holding it.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "type_registry.h"

namespace sfb::platform {

using ChecksumWords = std::array<std::uint32_t, 4>;

// What was recorded for a validated bus type when the blocks were generated.
struct BusRecord {
  ChecksumWords checksum{};
  std::uint64_t fingerprint = 0;
};

// A bus definition file that cannot be read or is not well formed; the text names the file
// (when there is one) and what is wrong where.
class BusLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Finds the definition of a bus type by name; null when there is none.
using BusLookup = std::function<const BusDefinition*(const std::string&)>;

// True for the host's builtin type names (double, single, int8, ..., boolean).
bool isBuiltinTypeName(std::string_view name);

// The canonical text and the fingerprint of a bus type's current definition. Raise HostError
// ("BusLibrary:UnknownType") when the type or a type nested in it has no definition, and
// ("BusLibrary:RecursiveType") when a type contains itself.
std::string canonicalDefinition(const std::string& busType, const BusLookup& lookup);
std::uint64_t busFingerprint(const std::string& busType, const BusLookup& lookup);
std::string formatFingerprint(std::uint64_t fingerprint);  // "0x" and 16 upper-case hex digits

class BusLibrary {
 public:
  // Reads a definition file (JSON). Throws BusLibraryError.
  static BusLibrary load(const std::string& path);
  static BusLibrary fromJsonText(std::string_view text, const std::string& origin = "bus definitions");
  // The library as a definition file, in definition order; what load() reads back.
  std::string toJsonText() const;

  const std::vector<BusDefinition>& definitions() const { return definitions_; }
  const BusDefinition* definition(const std::string& name) const;
  const BusRecord* record(const std::string& name) const;
  BusLookup lookup() const;

  // Replaces a definition of the same name (or adds a new one), as a user editing a bus type
  // does; what was recorded for it stays.
  void redefine(BusDefinition definition);
  void setRecord(const std::string& name, const BusRecord& record);
  // Records each recorded type's fingerprint afresh from its current definition: how the
  // shipped file is regenerated after a deliberate change of a definition.
  void recordFingerprints();

  // Makes every definition known to a model's type registry.
  void defineAll(TypeRegistry& types) const;

  // The checksum answer: true when `words` are the words recorded for `busType` and its
  // current definition has the recorded fingerprint. Raises HostError
  // ("BusLibrary:UnknownType") for a type without a definition.
  bool isUnchanged(const std::string& busType, const ChecksumWords& words) const;

 private:
  std::vector<BusDefinition> definitions_;
  std::map<std::string, std::size_t> index_;
  std::map<std::string, BusRecord> records_;
};

// The name the blocks call to validate their bus types.
inline constexpr const char* kChecksumFunctionName = "legacycode.LCT.getOrCompareDataTypeChecksum";

// Installs the checksum answer of `library` as the host function the blocks call by name:
// arguments block path (string), bus type name (string), the four words (real 1x4 double);
// answer a double scalar, 1 unchanged or 0 changed. Raises HostError for an unknown type or
// malformed arguments. The library must outlive the installation (until the function is
// replaced or the host functions are reset); later edits of it are seen by later queries.
void installChecksumFunction(const BusLibrary& library);

}  // namespace sfb::platform
