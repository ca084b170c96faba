/*
 * Turns the text of dialog VALUEs and CSV sample fields into numbers and host sample bytes, and
 * turns samples back into text. Real texts go through convertWhole, which hands strtod or strtof a
 * terminated copy and refuses any text they do not read in full. Integer texts go through
 * from_chars and a range check against the kTypes row that sampleType finds. Samples are read and
 * written with memcpy, so the buffers need no alignment. Formatting writes into a caller's buffer
 * of kMaxSampleText bytes, returns the end and writes no terminator.
 */
#include "values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "simstruct.h"

namespace sfb::runtime {
namespace {

// strtod and strtof want a terminated text; short fields (all real numbers) use the stack.
template <typename Convert>
auto convertWhole(std::string_view text, Convert convert) -> std::optional<decltype(convert("", nullptr))> {
  // strtod would skip leading blanks; a VALUE has none. An empty text is no number.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) != 0) return std::nullopt;
  // A terminating zero inside the text would hide the rest of it from strtod.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // This buffer holds up to 127 characters plus the terminator, so the test below is strictly
  // less-than; a text of 128 characters or more is copied into the std::string instead.
  char small[128];
  std::string large;
  const char* begin = small;
  if (text.size() < sizeof small) {
    std::memcpy(small, text.data(), text.size());
    small[text.size()] = '\0';
  } else {
    large.assign(text);
    begin = large.c_str();
  }
  char* end = nullptr;
  // Overflow and underflow give the correctly rounded infinity, subnormal or zero; ERANGE
  // is no refusal.
  const auto value = convert(begin, &end);
  // strtod stops at the first character it cannot use, or leaves end at begin when nothing parses.
  // A text not consumed to its last character is therefore refused: "2.5x" stops after "2.5", and
  // "x" alone stops at once.
  if (end != begin + text.size()) return std::nullopt;
  return value;
}

// Each row gives an id, a name, a byte count, whether the type is an integer, and the inclusive
// range that parseSample checks. The real rows carry [0, 0], which is never read because their
// integer flag is false.
constexpr SampleType kTypes[] = {
    {SS_DOUBLE, "double", 8, false, 0, 0},
    {SS_SINGLE, "single", 4, false, 0, 0},
    {SS_INT8, "int8", 1, true, std::numeric_limits<std::int8_t>::min(), std::numeric_limits<std::int8_t>::max()},
    {SS_UINT8, "uint8", 1, true, 0, std::numeric_limits<std::uint8_t>::max()},
    {SS_INT16, "int16", 2, true, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()},
    {SS_UINT16, "uint16", 2, true, 0, std::numeric_limits<std::uint16_t>::max()},
    {SS_INT32, "int32", 4, true, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
    {SS_UINT32, "uint32", 4, true, 0, std::numeric_limits<std::uint32_t>::max()},
    {SS_BOOLEAN, "boolean", 1, true, 0, 1},
};

// from_chars refuses a '+' but takes a '-', so one '+' is stripped here first. The second test
// then refuses a lone "+" and "++5". from_chars skips no blanks and reports too many digits as an
// error, so " 5" and "99999999999999999999" are refused, and "42x" fails the end check.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

template <typename T>
void storeAs(std::int64_t value, void* out) {
  const auto narrow = static_cast<T>(value);  // in range: checked by the caller
  std::memcpy(out, &narrow, sizeof narrow);
}

template <typename T>
std::int64_t loadAs(const void* sample) {
  T value;
  std::memcpy(&value, sample, sizeof value);
  return value;
}

char* copyText(const char* text, char* out) {
  const std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

// NaN is written without its sign or payload. For hex, the sign is written here and the magnitude
// follows "0x", so -0.75 gives "-0x1.8p-1". signbit keeps the minus of -0.0.
template <typename T>
char* formatReal(T value, bool hex, char* out) {
  if (std::isnan(value)) return copyText("nan", out);
  if (std::isinf(value)) return copyText(value < 0 ? "-inf" : "inf", out);
  char* const end = out + kMaxSampleText;
  if (!hex) return std::to_chars(out, end, value).ptr;
  if (std::signbit(value)) {
    *out++ = '-';
    value = -value;
  }
  out = copyText("0x", out);
  return std::to_chars(out, end, value, std::chars_format::hex).ptr;
}

template <typename T>
char* formatInteger(const void* sample, char* out) {
  T value;
  std::memcpy(&value, sample, sizeof value);
  return std::to_chars(out, out + kMaxSampleText, value).ptr;
}

}  // namespace

std::optional<double> parseValue(std::string_view text) {
  return convertWhole(text, [](const char* s, char** end) { return std::strtod(s, end); });
}

std::optional<float> parseSingle(std::string_view text) {
  return convertWhole(text, [](const char* s, char** end) { return std::strtof(s, end); });
}

const SampleType* sampleType(int dataTypeId) {
  for (const SampleType& t : kTypes) {
    if (t.id == dataTypeId) return &t;
  }
  return nullptr;
}

bool parseSample(const SampleType& type, std::string_view text, void* out) {
  switch (type.id) {
    case SS_DOUBLE: {
      const auto v = parseValue(text);
      if (v) std::memcpy(out, &*v, sizeof *v);
      return v.has_value();
    }
    case SS_SINGLE: {
      const auto v = parseSingle(text);
      if (v) std::memcpy(out, &*v, sizeof *v);
      return v.has_value();
    }
    case SS_BOOLEAN:
      // Exactly one digit: a boolean is no count, so "+1", "01" or "-0" are refused.
      if (text != "0" && text != "1") return false;
      storeAs<std::uint8_t>(text == "1" ? 1 : 0, out);
      return true;
    default:
      break;
  }
  const auto v = parseDecimalInteger(text);
  // Example for int16: "40000" parses to 40000, which is above the max of 32767, so it is refused.
  // For uint8, "-1" is below the min of 0 and is refused too.
  if (!type.integer || !v || *v < type.min || *v > type.max) return false;
  storeInteger(type, *v, out);
  return true;
}

// Boolean shares uint8's single byte. A type outside the six integer types and boolean leaves out
// untouched.
void storeInteger(const SampleType& type, std::int64_t value, void* out) {
  switch (type.id) {
    case SS_INT8: storeAs<std::int8_t>(value, out); break;
    case SS_UINT8:
    case SS_BOOLEAN: storeAs<std::uint8_t>(value, out); break;
    case SS_INT16: storeAs<std::int16_t>(value, out); break;
    case SS_UINT16: storeAs<std::uint16_t>(value, out); break;
    case SS_INT32: storeAs<std::int32_t>(value, out); break;
    case SS_UINT32: storeAs<std::uint32_t>(value, out); break;
    default: break;
  }
}

// A boolean is read as its raw byte, so a stored 2 loads as 2. A real type loads 0.
std::int64_t loadInteger(const SampleType& type, const void* sample) {
  switch (type.id) {
    case SS_INT8: return loadAs<std::int8_t>(sample);
    case SS_UINT8:
    case SS_BOOLEAN: return loadAs<std::uint8_t>(sample);
    case SS_INT16: return loadAs<std::int16_t>(sample);
    case SS_UINT16: return loadAs<std::uint16_t>(sample);
    case SS_INT32: return loadAs<std::int32_t>(sample);
    case SS_UINT32: return loadAs<std::uint32_t>(sample);
    default: return 0;
  }
}

std::string expectation(const SampleType& type) {
  switch (type.id) {
    case SS_DOUBLE: return std::string("a double value: ") + kValueSyntax;
    case SS_SINGLE: return std::string("a single value: ") + kValueSyntax;
    case SS_BOOLEAN: return "a boolean 0 or 1";
    default: break;
  }
  // Only the signed names start with 'i', so int16 gets "an" while uint16 gets "a": "a uint16
  // integer in [0, 65535]".
  const char* article = type.name[0] == 'i' ? "an " : "a ";
  return article + std::string(type.name) + " integer in [" + std::to_string(type.min) + ", " +
         std::to_string(type.max) + "]";
}

// A boolean prints its raw byte, not a value clamped to 0 or 1. An unknown type writes nothing and
// returns out unchanged.
char* formatSample(const SampleType& type, const void* sample, bool hex, char* out) {
  switch (type.id) {
    case SS_DOUBLE: {
      double v;
      std::memcpy(&v, sample, sizeof v);
      return formatDouble(v, hex, out);
    }
    case SS_SINGLE: {
      float v;
      std::memcpy(&v, sample, sizeof v);
      return formatSingle(v, hex, out);
    }
    case SS_INT8: return formatInteger<std::int8_t>(sample, out);
    case SS_UINT8: return formatInteger<std::uint8_t>(sample, out);
    case SS_INT16: return formatInteger<std::int16_t>(sample, out);
    case SS_UINT16: return formatInteger<std::uint16_t>(sample, out);
    case SS_INT32: return formatInteger<std::int32_t>(sample, out);
    case SS_UINT32: return formatInteger<std::uint32_t>(sample, out);
    case SS_BOOLEAN: return formatInteger<std::uint8_t>(sample, out);
    default: return out;
  }
}

char* formatSingle(float value, bool hex, char* out) { return formatReal(value, hex, out); }
char* formatDouble(double value, bool hex, char* out) { return formatReal(value, hex, out); }

std::string formatCount(double value) {
  // Every sizes entry is a 32-bit word, signed or unsigned: well inside int64.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15) {
    return std::to_string(static_cast<std::int64_t>(value));
  }
  char text[kMaxSampleText];
  return std::string(text, formatDouble(value, false, text));
}

std::string inQuotes(std::string_view text) {
  constexpr std::size_t kLongest = 60;
  std::string q = "\"";
  // At most 60 bytes are shown, and "..." goes inside the closing quote when more were cut.
  // Control bytes and DEL become \xNN in lowercase hex, and bytes from 0x80 up pass through
  // unchanged: "a\tb" gives "a\x09b".
  for (std::size_t i = 0; i < text.size() && i < kLongest; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      q += "\\x";
      q += kHex[c >> 4];
      q += kHex[c & 0xf];
    } else if (c == '"' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else {
      q += static_cast<char>(c);
    }
  }
  if (text.size() > kLongest) q += "...";
  q += '"';
  return q;
}

}  // namespace sfb::runtime
