#pragma once
// The bytes of one fuzz input, read as a sequence of choices. A fuzzer mutates bytes; each
// read takes the next few and turns them into a choice, a count or a value, so that every
// input, however short, decodes into something to run (an exhausted input reads as zeros).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "mx_host.h"

namespace sfb::fuzz {

class ByteSource {
 public:
  ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool exhausted() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A choice among n (n > 0).
  std::size_t below(std::size_t n) { return byte() % n; }
  bool flag() { return (byte() & 1) != 0; }
  template <typename T>
  T raw() {
    unsigned char bytes[sizeof(T)] = {};
    for (unsigned char& b : bytes) b = byte();
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  // A double: mostly one that tells (zeros, limits of the port types, the SimStruct version
  // tag, non-finite values), else a small integer or any bit pattern.
  double value();
  // The rest of the input.
  std::string_view rest() {
    const std::string_view r(reinterpret_cast<const char*>(data_) + (at_ < size_ ? at_ : size_), at_ < size_ ? size_ - at_ : 0);
    at_ = size_;
    return r;
  }
  // An array of any class and shape the MEX interface can describe: most often a real double
  // scalar of value(), else empty, a row, a column, complex, sparse, text, int32, single,
  // logical or an object.
  platform::ArrayContent array();

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Stops the fuzzer with a message when a property the code promises does not hold.
[[noreturn]] void propertyFailed(const char* what, const std::string& detail);
#define SFB_FUZZ_REQUIRE(condition, detail) \
  do {                                      \
    if (!(condition)) ::sfb::fuzz::propertyFailed(#condition, detail); \
  } while (false)

}  // namespace sfb::fuzz
