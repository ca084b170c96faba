// Fuzz target: what blockhost reads from its user. The first byte chooses the reader, the
// rest is the text given to it:
//   values          a VALUE (-p, query) and one CSV field for every sample type;
//   input CSV       a file for a block whose port types the next bytes choose;
//   bus definitions a definition file, then laid out and fingerprinted as a model does.
// Text a reader refuses must be refused with a bad-input diagnostic of one line; text it
// accepts must read back the same after it is written out again.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bus_library.h"
#include "byte_source.h"
#include "csv_input.h"
#include "diagnostics.h"
#include "simstruct.h"
#include "targets.h"
#include "type_registry.h"
#include "values.h"

namespace sfb::fuzz {
namespace {

using runtime::SampleType;

std::string shown(std::string_view text) { return runtime::inQuotes(text); }

// A sample written out (decimal and hex forms) reads back to the same bytes.
void requireRoundTrip(const SampleType& type, const void* sample) {
  for (bool hex : {false, true}) {
    char text[runtime::kMaxSampleText + 1];
    char* end = runtime::formatSample(type, sample, hex, text);
    std::uint64_t again = 0;
    const std::string_view written(text, static_cast<std::size_t>(end - text));
    SFB_FUZZ_REQUIRE(runtime::parseSample(type, written, &again), std::string(type.name) + " " + shown(written));
    SFB_FUZZ_REQUIRE(std::memcmp(&again, sample, static_cast<std::size_t>(type.size)) == 0 || written == "nan",
                     std::string(type.name) + " " + shown(written));
  }
}

void values(std::string_view text) {
  if (const auto v = runtime::parseValue(text)) {
    const SampleType& type = *runtime::sampleType(SS_DOUBLE);
    requireRoundTrip(type, &*v);
  }
  for (int id = 0; id < kSsNumBuiltinTypes; ++id) {
    const SampleType* type = runtime::sampleType(id);
    if (type == nullptr) continue;
    std::uint64_t sample = 0;
    if (!runtime::parseSample(*type, text, &sample)) continue;
    requireRoundTrip(*type, &sample);
  }
  SFB_FUZZ_REQUIRE(shown(text).find('\n') == std::string::npos, "a quoted text stays on one line");
}

void inputCsv(ByteSource& in) {
  std::vector<const SampleType*> types;
  const std::size_t ports = in.below(6) + 1;
  for (std::size_t k = 0; k < ports; ++k) types.push_back(runtime::sampleType(static_cast<int>(in.below(kSsNumBuiltinTypes))));
  const std::string_view content = in.rest();
  try {
    const blockhost::InputTable table = blockhost::readInputTable("fuzz.csv", content, types);
    SFB_FUZZ_REQUIRE(table.ports == ports && table.slots.size() == table.rows * ports, "table shape");
    for (std::size_t r = 0; r < table.rows; ++r) {
      for (std::size_t k = 0; k < ports; ++k) requireRoundTrip(*types[k], table.row(r) + k);
    }
  } catch (const runtime::Failure& f) {
    const std::string line = f.what();
    SFB_FUZZ_REQUIRE(f.status() == runtime::kExitBadInput && line.rfind("fuzz.csv:", 0) == 0 &&
                         line.find('\n') == std::string::npos,
                     line);
  }
}

void busDefinitions(std::string_view text) {
  platform::BusLibrary library;
  try {
    library = platform::BusLibrary::fromJsonText(text, "fuzz.json");
  } catch (const platform::BusLibraryError& e) {
    const std::string line = e.what();
    SFB_FUZZ_REQUIRE(line.rfind("fuzz.json", 0) == 0, line);
    return;
  }
  // Written out and read again, the definitions are the same.
  const platform::BusLibrary again = platform::BusLibrary::fromJsonText(library.toJsonText(), "written");
  SFB_FUZZ_REQUIRE(again.toJsonText() == library.toJsonText(), "definitions survive writing and reading");

  // A model lays every type out; each element of a laid-out type lies inside it.
  platform::TypeRegistry types;
  library.defineAll(types);
  for (const platform::BusDefinition& d : library.definitions()) {
    const int id = types.registerNamed(d.name);
    if (id == INVALID_DTYPE_ID) continue;
    for (std::size_t k = 0; k < d.elements.size(); ++k) {
      const int offset = types.elementOffset(id, static_cast<int>(k));
      const int element = types.idOf(d.elements[k].type);
      const long long bytes = static_cast<long long>(types.sizeOf(element)) * d.elements[k].count;
      SFB_FUZZ_REQUIRE(offset >= 0 && offset + bytes <= types.sizeOf(id), d.name + " element " + std::to_string(k + 1));
    }
    try {
      platform::busFingerprint(d.name, library.lookup());
      library.isUnchanged(d.name, {0, 0, 0, 0});
    } catch (const platform::HostError&) {
      // A type that nests an unknown type or itself has no fingerprint.
    }
  }
}

}  // namespace

int blockhostInput(const std::uint8_t* data, std::size_t size) {
  ByteSource in(data, size);
  switch (in.below(3)) {
    case 0: values(in.rest()); break;
    case 1: inputCsv(in); break;
    default: busDefinitions(in.rest()); break;
  }
  return 0;
}

}  // namespace sfb::fuzz
