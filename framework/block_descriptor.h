#pragma once
// The constant data that makes the one generic block framework into one particular block:
// its name and version, dialog parameters, ports, the adapters its methods call with their
// argument orders, and for a state block the layout of its bus-typed state.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace sfb {

// A short list with its capacity fixed at compile time, so that a whole descriptor is one
// aggregate literal.
template <typename T, std::size_t Capacity>
struct FixedList {
  std::array<T, Capacity> items{};
  std::size_t count = 0;

  constexpr FixedList() = default;
  constexpr FixedList(std::initializer_list<T> values) : count(values.size()) {
    if (values.size() > Capacity) throw "list longer than its capacity";  // compile-time error
    std::copy(values.begin(), values.end(), items.begin());
  }
  constexpr std::size_t size() const { return count; }
  constexpr bool empty() const { return count == 0; }
  constexpr const T& operator[](std::size_t i) const { return items[i]; }
  constexpr const T* begin() const { return items.data(); }
  constexpr const T* end() const { return items.data() + count; }
};

// Builtin port data-type ids as the host numbers them.
using DataTypeId = int;

// Where an adapter argument comes from. Indexes are 0-based.
enum class ArgKind : std::uint8_t { Input, Param, State, Output };
struct AdapterArg {
  ArgKind kind;
  std::uint8_t index;
  friend constexpr bool operator==(const AdapterArg&, const AdapterArg&) = default;
};
// Argument shorthands as the catalogue writes them: in(1) is input port 1, p(2) run-time
// parameter 2, out(1) output port 1 (all counted from 1), state the native state record.
constexpr AdapterArg in(int k) { return {ArgKind::Input, static_cast<std::uint8_t>(k - 1)}; }
constexpr AdapterArg p(int k) { return {ArgKind::Param, static_cast<std::uint8_t>(k - 1)}; }
constexpr AdapterArg out(int k) { return {ArgKind::Output, static_cast<std::uint8_t>(k - 1)}; }
inline constexpr AdapterArg state{ArgKind::State, 0};

inline constexpr std::size_t kMaxAdapterArgs = 16;
struct AdapterSpec {
  std::string_view name;
  FixedList<AdapterArg, kMaxAdapterArgs> args;
};

// One leaf element of the state record: its element path from the state bus down (one
// 0-based element index per nesting level), the state-type index of the bus each level
// below the top is an element of, the index of its base type in the block's state type
// list, its element count and its byte offset in the native record.
inline constexpr std::size_t kMaxNesting = 3;
struct StateLeaf {
  std::array<std::uint8_t, kMaxNesting> path{};
  std::array<std::uint8_t, kMaxNesting> busTypeIndex{};  // level 0 is the state bus (index 0)
  std::uint8_t depth = 0;
  std::uint8_t typeIndex = 0;
  std::uint8_t count = 1;
  std::uint16_t nativeOffset = 0;

  // The same leaf inside a nested record: `nested` is the state-type index of the bus that
  // element path[0] of the state bus has as its type.
  constexpr StateLeaf in(int nested) const {
    StateLeaf l = *this;
    l.busTypeIndex[1] = static_cast<std::uint8_t>(nested);
    return l;
  }
};
// A leaf as the catalogue writes it: element path counted from 1 ({3, 2} is element 2 of
// the record that is element 3 of the state bus), base type index, native offset, count.
constexpr StateLeaf leaf(std::initializer_list<int> path1, int typeIndex, int nativeOffset, int count = 1) {
  StateLeaf l{};
  for (int e : path1) l.path[l.depth++] = static_cast<std::uint8_t>(e - 1);
  l.typeIndex = static_cast<std::uint8_t>(typeIndex);
  l.count = static_cast<std::uint8_t>(count);
  l.nativeOffset = static_cast<std::uint16_t>(nativeOffset);
  return l;
}

// A bus type the block validates, with the four checksum words it was generated against.
struct BusCheck {
  std::string_view busType;
  std::array<std::uint32_t, 4> checksum;
};

inline constexpr std::size_t kMaxStateTypes = 8;
inline constexpr std::size_t kMaxBusChecks = 4;
inline constexpr std::size_t kMaxLeaves = 16;
struct StateData {
  std::string_view busType;                           // empty for a signal-only block
  FixedList<std::string_view, kMaxStateTypes> types;  // bus type first, then depth-first first appearances
  FixedList<BusCheck, kMaxBusChecks> busChecks;       // in checking order
  FixedList<StateLeaf, kMaxLeaves> leaves;            // in record order
  std::uint16_t nativeSize = 0;
};

inline constexpr std::size_t kMaxParams = 8;
inline constexpr std::size_t kMaxPorts = 8;
struct BlockDescriptor {
  std::string_view sfunctionName;
  std::string_view generatorVersion;
  FixedList<std::string_view, kMaxParams> params;  // run-time type name of each dialog parameter
  FixedList<DataTypeId, kMaxPorts> inputs;
  FixedList<DataTypeId, kMaxPorts> outputs;
  AdapterSpec init;  // state blocks only
  AdapterSpec step;
  StateData state;

  constexpr bool isStateBlock() const { return !state.busType.empty(); }
};

// The two words a module reports to its loader: the host release it was built for and the
// array interface level. They always come paired with the generator version.
struct ApiVersion {
  std::uint32_t release;
  std::uint32_t arrayInterface;
};
constexpr ApiVersion apiVersionFor(std::string_view generatorVersion) {
  return {generatorVersion == "10.1" ? 0x2020Au : 0x2019Au, 0x07000000u};
}

}  // namespace sfb
