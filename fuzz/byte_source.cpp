/*
 * Turns fuzz bytes into doubles and MEX array descriptions, and stops the process when a promised
 * property fails. array() takes its class, shape and form flags from single bytes and fills each
 * element through value(), so an exhausted input, which reads as zeros, gives the real double
 * scalar 0.
 */
#include "byte_source.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace sfb::fuzz {

double ByteSource::value() {
  static constexpr double kTelling[] = {
      0.0,      -0.0,         1.0,         -1.0,          0.5,           -0.5,    32767.0,
      -32768.0, 32768.0,      65535.0,     2147483647.0,  -2147483648.0, 2147483648.0,
      8480229.0, 1e300,       -1e300,      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
      0x1p-149,  104.9,        3.5e38,     -3.5e38,
  };
  constexpr std::size_t kTellingCount = sizeof kTelling / sizeof kTelling[0];
  const std::uint8_t kind = byte();
  // With 23 entries, bytes 0 to 91 pick a table entry four ways each: byte 30 gives 30 % 23 = 7,
  // which is -32768. Bytes 92 to 223 read a two-byte signed integer, and the rest read eight raw
  // bytes.
  if (kind < kTellingCount * 4) return kTelling[kind % kTellingCount];
  if (kind < 224) return static_cast<double>(static_cast<std::int16_t>(raw<std::uint16_t>()));
  return raw<double>();
}

platform::ArrayContent ByteSource::array() {
  using platform::ArrayClass;
  platform::ArrayContent content{ArrayClass::Double, 1, 1, {}, {}, false};
  const std::uint8_t kind = byte();
  if (kind < 160) {
    content.values = {value()};
    return content;
  }
  static constexpr ArrayClass kClasses[] = {ArrayClass::Double, ArrayClass::Double, ArrayClass::Single, ArrayClass::Int32,
                                            ArrayClass::Logical, ArrayClass::Char,  ArrayClass::Object};
  // Double is listed twice, which doubles its odds. Rows and columns each run 0 to 4, so an array
  // has up to 16 elements and may be empty.
  content.cls = kClasses[below(sizeof kClasses / sizeof kClasses[0])];
  content.rows = below(5);
  content.cols = below(5);
  const std::size_t elements = content.rows * content.cols;
  for (std::size_t i = 0; i < elements; ++i) content.values.push_back(value());
  const std::uint8_t form = byte();
  if ((form & 1) != 0 && (content.cls == ArrayClass::Double || content.cls == ArrayClass::Logical)) content.sparse = true;
  // Sparse, text and object arrays get no imaginary part; any other array gets one value per
  // element.
  if ((form & 2) != 0 && !content.sparse && content.cls != ArrayClass::Char && content.cls != ArrayClass::Object) {
    for (std::size_t i = 0; i < elements; ++i) content.imaginary.push_back(value());
  }
  return content;
}

void propertyFailed(const char* what, const std::string& detail) {
  std::fprintf(stderr, "property failed: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace sfb::fuzz
