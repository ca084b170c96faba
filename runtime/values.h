#pragma once
// Numbers as the host program reads and writes them: dialog parameter VALUEs, port samples
// in CSV fields, and the text of output samples.
//
// VALUE: a decimal integer or real (`-20000`, `2.5e-3`), a C99 hex float (`0x1.8p-1`,
// `-0x1p-31`), `nan`, `inf` or `-inf`. The whole text must be the number: no blanks, no
// trailing characters.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sfb::runtime {

// A VALUE as a double (rounded once to double).
std::optional<double> parseValue(std::string_view text);
// A VALUE as a single, rounded once from the text to single (never through a double).
std::optional<float> parseSingle(std::string_view text);
// What a VALUE looks like, for diagnostics.
inline constexpr const char* kValueSyntax = "a number (decimal, hex float such as 0x1.8p-1, nan, inf or -inf)";

// The builtin sample types a port of a block may carry, and how the host reads and writes
// them. Every sample lives in one 8-byte slot.
struct SampleType {
  int id;            // host data-type id
  const char* name;  // host data-type name
  int size;          // bytes
  bool integer;      // integer types take decimal integers in [min, max]
  std::int64_t min;
  std::int64_t max;
};

// The sample type of a data-type id, or null when the host cannot drive a port of it.
const SampleType* sampleType(int dataTypeId);

// Parses one field for a sample of the given type into `out` (the type's size in bytes).
// Integers: a decimal integer in range. Booleans: 0 or 1. Single: any VALUE, rounded once
// to single. Double: any VALUE. Returns false when the text is refused.
bool parseSample(const SampleType& type, std::string_view text, void* out);
// Stores an integer that lies in the range of an integer type (boolean included) as that type.
void storeInteger(const SampleType& type, std::int64_t value, void* out);
// The integer a sample of an integer type holds.
std::int64_t loadInteger(const SampleType& type, const void* sample);

// What parseSample expects for a type, as a diagnostic phrase:
// "an int16 integer in [-32768, 32767]".
std::string expectation(const SampleType& type);

// Room that is always enough for one formatted sample.
inline constexpr std::size_t kMaxSampleText = 48;

// Writes the text of one sample at `out` (at least kMaxSampleText bytes) and returns the
// end. Integers in decimal; booleans as their stored value (0 or 1 from a well-behaved
// block); single and double in the shortest decimal that reads back to the same value, or
// with `hex` as a C99 hex float. NaN is written `nan`, infinities `inf` and `-inf`.
char* formatSample(const SampleType& type, const void* sample, bool hex, char* out);
char* formatSingle(float value, bool hex, char* out);
char* formatDouble(double value, bool hex, char* out);

// A double that holds an integer (a sizes entry, a count) in plain decimal digits; any
// other value as formatDouble would write it.
std::string formatCount(double value);

// Quotes a text for a diagnostic: "40000", with control characters shown as \xNN and long
// texts cut, so that a diagnostic stays on one line.
std::string inQuotes(std::string_view text);

}  // namespace sfb::runtime
