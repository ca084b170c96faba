/*
 * Loads, checks and writes back a JSON library of bus type definitions, and installs a host
 * function that reports whether a bus type still matches its recorded checksum. Reader walks the
 * document and adds each bus through redefine, with optional checksum words and fingerprint
 * through setRecord. It then resolves every definition to its canonical text, which rejects
 * unknown or self-containing types. busFingerprint hashes that text, and isUnchanged compares both
 * the words and a freshly computed fingerprint against the record. The installed function captures
 * the library by reference, so the library must outlive it.
 */
#include "bus_library.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "simstruct.h"

#include "mx_host.h"

namespace sfb::platform {
namespace {

using nlohmann::json;

// toJsonText writes this as the "about" text; on reading, "about" is only checked to be a string
// and is otherwise ignored.
constexpr const char* kAbout =
    "Bus types of the state blocks: each definition lists its elements in record order (type: a builtin "
    "type name or another bus type; dims: array size, absent for a scalar). A type the blocks validate "
    "carries the four checksum words the blocks were generated with and the fingerprint of its definition "
    "at that time.";
// Bus types nest only a few levels deep; a deeper chain is a type that contains itself.
constexpr int kMaxNestingDepth = 16;

// Raises HostError rather than BusLibraryError; Reader::library converts it so load errors carry
// the file origin.
[[noreturn]] void unknownType(const std::string& name) {
  throw HostError("BusLibrary:UnknownType", "Bus type '" + name + "' is not defined");
}

// Builtin names are written as they are, and bus types are expanded in full, e.g. P with x:T and
// y:Q, where Q has a:T dims 2, gives "P{x:T[1];y:Q{a:T[2];}[1];}". The count is always written, so
// an absent dims and dims 1 give the same text.
void appendCanonical(std::string& out, const std::string& type, const BusLookup& lookup, int depth) {
  if (isBuiltinTypeName(type)) {
    out += type;
    return;
  }
  // Depth counts from 0 at the requested type, so a self-containing type recurses until depth 17
  // and is then reported here, by the name reached at that depth.
  if (depth > kMaxNestingDepth) {
    throw HostError("BusLibrary:RecursiveType", "Bus type '" + type + "' contains itself");
  }
  const BusDefinition* def = lookup(type);
  if (def == nullptr) unknownType(type);
  out += def->name;
  out += '{';
  for (const BusElement& e : def->elements) {
    out += e.name;
    out += ':';
    appendCanonical(out, e.type, lookup, depth + 1);
    out += '[';
    out += std::to_string(e.count);
    out += "];";
  }
  out += '}';
}

// ---- reading ------------------------------------------------------------------------------

class Reader {
 public:
  explicit Reader(std::string origin) : origin_(std::move(origin)) {}

  // Every message is prefixed with the origin and a location such as "bus 2 ('P'), element 3".
  [[noreturn]] void fail(const std::string& where, const std::string& what) const {
    throw BusLibraryError(origin_ + ": " + where + ": " + what);
  }

  // Rejects unknown keys only; required keys are checked by the caller.
  void requireOnlyKeys(const json& object, const std::string& where, std::initializer_list<const char*> allowed) const {
    for (const auto& item : object.items()) {
      bool known = false;
      for (const char* a : allowed) known = known || item.key() == a;
      if (!known) fail(where, "unexpected key '" + item.key() + "'");
    }
  }

  // A missing key, a non-string value and an empty string all give the same message.
  std::string nonEmptyString(const json& object, const char* key, const std::string& where) const {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
      fail(where, std::string("'") + key + "' must be a non-empty string");
    }
    return it->get<std::string>();
  }

  // Needs exactly "0x" or "0X" followed by `digits` hex digits of either case, e.g. "0x0000abcd"
  // with digits 8 gives 0xABCD. A non-string becomes empty text, which fails the length test, and
  // a bad digit stops the loop and fails.
  std::uint64_t hexWord(const json& value, std::size_t digits, const std::string& where) const {
    const std::string text = value.is_string() ? value.get<std::string>() : std::string();
    bool ok = text.size() == digits + 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::uint64_t word = 0;
    for (std::size_t i = 2; ok && i < text.size(); ++i) {
      const char c = text[i];
      int v = -1;
      if (c >= '0' && c <= '9') v = c - '0';
      if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      ok = v >= 0;
      word = word * 16 + static_cast<std::uint64_t>(v < 0 ? 0 : v);
    }
    if (!ok) fail(where, "expected a string of \"0x\" and " + std::to_string(digits) + " hexadecimal digits");
    return word;
  }

  BusElement element(const json& e, const std::string& where) const {
    if (!e.is_object()) fail(where, "an element must be an object");
    requireOnlyKeys(e, where, {"name", "type", "dims"});
    // Count defaults to 1 when "dims" is absent.
    BusElement out{nonEmptyString(e, "name", where), nonEmptyString(e, "type", where), 1};
    if (auto dims = e.find("dims"); dims != e.end()) {
      // The range is checked on the 64-bit value before narrowing to int; a number with a fraction
      // is not an integer and is rejected.
      if (!dims->is_number_integer() || dims->get<std::int64_t>() < 1 || dims->get<std::int64_t>() > 65535) {
        fail(where, "'dims' must be an integer from 1 to 65535");
      }
      out.count = dims->get<int>();
    }
    return out;
  }

  void bus(const json& b, std::size_t position, BusLibrary& library) const {
    // Position is zero-based; messages number buses from 1.
    std::string where = "bus " + std::to_string(position + 1);
    if (!b.is_object()) fail(where, "a bus must be an object");
    const std::string name = nonEmptyString(b, "name", where);
    where += " ('" + name + "')";
    requireOnlyKeys(b, where, {"name", "elements", "checksum", "fingerprint"});
    // Because duplicates stop here, redefine always appends while a file is read, so definitions
    // keep file order.
    if (library.definition(name) != nullptr) fail(where, "defined twice");
    if (isBuiltinTypeName(name)) fail(where, "a bus type cannot take a builtin type's name");

    auto elements = b.find("elements");
    if (elements == b.end() || !elements->is_array() || elements->empty()) {
      fail(where, "'elements' must be a non-empty array");
    }
    BusDefinition def{name, {}};
    std::set<std::string> names;
    for (std::size_t k = 0; k < elements->size(); ++k) {
      const std::string at = where + ", element " + std::to_string(k + 1);
      def.elements.push_back(element((*elements)[k], at));
      if (!names.insert(def.elements.back().name).second) fail(at, "element name used twice");
    }
    // The definition is stored before its checksum is checked; a later failure throws, and
    // fromJsonText then never returns the partly filled library.
    library.redefine(std::move(def));

    const bool hasChecksum = b.contains("checksum");
    if (hasChecksum != b.contains("fingerprint")) fail(where, "'checksum' and 'fingerprint' come together");
    if (!hasChecksum) return;
    const json& words = b["checksum"];
    if (!words.is_array() || words.size() != 4) fail(where, "'checksum' must be an array of four words");
    BusRecord record;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::string at = where + ", checksum word " + std::to_string(k + 1);
      // Eight hex digits always fit in 32 bits, so the cast loses nothing.
      record.checksum[k] = static_cast<std::uint32_t>(hexWord(words[k], 8, at));
    }
    // The fingerprint is stored as read and is not recomputed; isUnchanged compares it with the
    // definition as it is now.
    record.fingerprint = hexWord(b["fingerprint"], 16, where + ", fingerprint");
    library.setRecord(name, record);
  }

  void library(const json& doc, BusLibrary& library) const {
    if (!doc.is_object()) fail("top level", "expected an object");
    requireOnlyKeys(doc, "top level", {"about", "buses"});
    if (auto about = doc.find("about"); about != doc.end() && !about->is_string()) {
      fail("top level", "'about' must be a string");
    }
    auto buses = doc.find("buses");
    if (buses == doc.end() || !buses->is_array()) fail("top level", "'buses' must be an array");
    // Element types are resolved only after all buses are read, so an element can name a bus
    // defined later in the array.
    for (std::size_t i = 0; i < buses->size(); ++i) bus((*buses)[i], i, library);
    // Every element type resolves, and no type contains itself.
    const BusLookup lookup = library.lookup();
    for (const BusDefinition& def : library.definitions()) {
      try {
        (void)canonicalDefinition(def.name, lookup);
      } catch (const HostError& e) {
        // Unknown or self-containing types become BusLibraryError with the origin.
        fail("bus '" + def.name + "'", e.what());
      }
    }
  }

 private:
  std::string origin_;
};

// ---- writing ------------------------------------------------------------------------------

std::string hexText(std::uint64_t value, int digits) {
  // "0x", up to 16 digits and the terminator fit in 24 bytes.
  char buf[24];
  // Upper-case hex, zero-padded to `digits`, matching the form hexWord reads back.
  std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return buf;
}

// Serialising through json adds the quotes and escapes, so names and kAbout are valid JSON
// strings.
std::string quoted(const std::string& text) { return json(text).dump(); }

// ---- the checksum answer ------------------------------------------------------------------

[[noreturn]] void badArguments(const std::string& what) {
  throw HostError("BusLibrary:BadArguments", std::string(kChecksumFunctionName) + ": " + what);
}

// The words as the blocks pass them: each an exact unsigned 32-bit value held in a double.
// Anything else cannot be a recorded checksum.
bool wordsOf(const mxArray* array, ChecksumWords& words) {
  // The caller has already required a real 1x4 double, which indexing four values relies on.
  const std::vector<double> values = valuesOf(array);
  for (std::size_t k = 0; k < 4; ++k) {
    const double v = values[k];
    // The negated range test also rejects NaN, and the floor test rejects fractions, e.g. 3.5 or
    // 4294967296.0 give false.
    if (!(v >= 0.0 && v <= 4294967295.0) || std::floor(v) != v) return false;
    words[k] = static_cast<std::uint32_t>(v);
  }
  return true;
}

}  // namespace

bool isBuiltinTypeName(std::string_view name) { return ssBuiltinTypeId(name) != INVALID_DTYPE_ID; }

std::string canonicalDefinition(const std::string& busType, const BusLookup& lookup) {
  // Only bus types get a canonical form, so a builtin name raises as unknown.
  if (isBuiltinTypeName(busType)) unknownType(busType);  // a builtin type is not a bus definition
  std::string out;
  appendCanonical(out, busType, lookup, 0);
  return out;
}

std::uint64_t busFingerprint(const std::string& busType, const BusLookup& lookup) {
  // Each byte is XORed in and then multiplied by the FNV prime, wrapping mod 2^64. Nested bus
  // definitions are part of the text, so editing an inner bus changes the outer fingerprint.
  std::uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a, 64-bit
  for (const char c : canonicalDefinition(busType, lookup)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3u;
  }
  return hash;
}

std::string formatFingerprint(std::uint64_t fingerprint) { return hexText(fingerprint, 16); }

BusLibrary BusLibrary::load(const std::string& path) {
  // Binary mode hands the bytes to the parser unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BusLibraryError(path + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return fromJsonText(text.str(), path);
}

BusLibrary BusLibrary::fromJsonText(std::string_view text, const std::string& origin) {
  json doc;
  try {
    doc = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {  // a syntax error, or a number no double holds
    // Syntax errors are reported with the origin; structural errors come from Reader.
    throw BusLibraryError(origin + ": not valid JSON (" + e.what() + ")");
  }
  BusLibrary library;
  Reader(origin).library(doc, library);
  return library;
}

std::string BusLibrary::toJsonText() const {
  // Mirrors the reader's format: "dims" is written only when the count is not 1, and "checksum"
  // and "fingerprint" only for types with a record. Buses appear in definitions_ order, so a load
  // and save keeps their order.
  std::string out = "{\n  \"about\": " + quoted(kAbout) + ",\n  \"buses\": [";
  for (std::size_t i = 0; i < definitions_.size(); ++i) {
    const BusDefinition& def = definitions_[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\n      \"name\": " + quoted(def.name) + ",\n      \"elements\": [\n";
    for (std::size_t k = 0; k < def.elements.size(); ++k) {
      const BusElement& e = def.elements[k];
      out += "        {\"name\": " + quoted(e.name) + ", \"type\": " + quoted(e.type);
      if (e.count != 1) out += ", \"dims\": " + std::to_string(e.count);
      out += k + 1 < def.elements.size() ? "},\n" : "}\n";
    }
    out += "      ]";
    if (const BusRecord* r = record(def.name); r != nullptr) {
      out += ",\n      \"checksum\": [";
      for (std::size_t k = 0; k < 4; ++k) out += (k == 0 ? "\"" : ", \"") + hexText(r->checksum[k], 8) + "\"";
      out += "],\n      \"fingerprint\": \"" + formatFingerprint(r->fingerprint) + "\"";
    }
    out += "\n    }";
  }
  out += "\n  ]\n}\n";
  return out;
}

const BusDefinition* BusLibrary::definition(const std::string& name) const {
  auto it = index_.find(name);
  // index_ maps each name to its position in definitions_.
  return it == index_.end() ? nullptr : &definitions_[it->second];
}

const BusRecord* BusLibrary::record(const std::string& name) const {
  auto it = records_.find(name);
  return it == records_.end() ? nullptr : &it->second;
}

BusLookup BusLibrary::lookup() const {
  // The returned function captures this, so it is valid only while this library exists at the same
  // address.
  return [this](const std::string& name) { return definition(name); };
}

// Replaces a known definition in place, keeping its position; otherwise appends it and indexes its
// new position.
void BusLibrary::redefine(BusDefinition def) {
  if (auto it = index_.find(def.name); it != index_.end()) {
    definitions_[it->second] = std::move(def);
    return;
  }
  index_[def.name] = definitions_.size();
  definitions_.push_back(std::move(def));
}

// Overwrites any earlier record; it does not check that the type is defined.
void BusLibrary::setRecord(const std::string& name, const BusRecord& r) { records_[name] = r; }

void BusLibrary::recordFingerprints() {
  // Recomputes each recorded fingerprint from the current definitions, after which isUnchanged
  // depends only on the checksum words. A record for an undefined type throws here.
  for (auto& [name, r] : records_) r.fingerprint = busFingerprint(name, lookup());
}

void BusLibrary::defineAll(TypeRegistry& types) const {
  for (const BusDefinition& def : definitions_) types.define(def);
}

bool BusLibrary::isUnchanged(const std::string& busType, const ChecksumWords& words) const {
  // An undefined type raises instead of returning false.
  if (definition(busType) == nullptr) unknownType(busType);
  const BusRecord* r = record(busType);
  // A type nothing was recorded for cannot be vouched for.
  if (r == nullptr || r->checksum != words) return false;
  // True only when a record exists, all four words match, and the current definition still hashes
  // to the recorded fingerprint.
  return busFingerprint(busType, lookup()) == r->fingerprint;
}

void installChecksumFunction(const BusLibrary& library) {
  setFunction(kChecksumFunctionName, [&library](int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    if (nrhs != 3) badArguments("expected 3 arguments, got " + std::to_string(nrhs));
    // The block path is only type-checked; nothing else uses it.
    if (classOf(prhs[0]) != ArrayClass::Char) badArguments("argument 1 must be the block path");
    if (classOf(prhs[1]) != ArrayClass::Char || mxIsEmpty(prhs[1])) badArguments("argument 2 must be a bus type name");
    if (classOf(prhs[2]) != ArrayClass::Double || mxIsComplex(prhs[2]) || mxGetM(prhs[2]) != 1 ||
        mxGetN(prhs[2]) != 4) {
      badArguments("argument 3 must be a real 1x4 double of checksum words");
    }
    ChecksumWords words{};
    // Inexact words leave the rest of `words` unset beyond the first bad one, which is why the
    // result also requires wordsAreExact.
    const bool wordsAreExact = wordsOf(prhs[2], words);
    // Asked even for inexact words, so that an unknown type always raises.
    const bool unchanged = library.isUnchanged(stringOf(prhs[1]), words) && wordsAreExact;
    // Answers 1.0 or 0.0; with no output requested nothing is created.
    if (nlhs > 0) plhs[0] = mxCreateDoubleScalar(unchanged ? 1.0 : 0.0);
  });
}

}  // namespace sfb::platform
