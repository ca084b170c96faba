#pragma once
// Shared by the ramp tests: bit-exact float comparison and readable records in failure
// messages.
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

#include "value_print.h"

namespace ramp_test {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

inline std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Bit-exact comparison that also accepts NaN == NaN (any payload).
inline bool SameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b); }
// The same for any sample: integers compare equal, floats by SameFloat.
inline bool Same(float a, float b) { return SameFloat(a, b); }
inline bool Same(std::int32_t a, std::int32_t b) { return a == b; }
inline bool Same(std::int16_t a, std::int16_t b) { return a == b; }

// "name F32 ..." or "name FLT ..." for one record field.
inline std::string Field(const char* name, std::int32_t v) { return std::string(name) + " " + value_print::ShowF32(v); }
inline std::string Field(const char* name, std::int16_t v) { return std::string(name) + " " + value_print::ShowF16(v); }
inline std::string Field(const char* name, float v) { return std::string(name) + " " + value_print::ShowFlt(v); }
inline std::string Field(const char* name, std::uint16_t v) { return std::string(name) + " " + std::to_string(v); }

// "{field, field, ...}".
inline std::string Record(std::initializer_list<std::string> fields) {
  std::string text = "{";
  for (const std::string& f : fields) {
    if (text.size() > 1) text += ", ";
    text += f;
  }
  text += "}";
  return text;
}

}  // namespace ramp_test
