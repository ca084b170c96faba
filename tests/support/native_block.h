#pragma once
// A block's adapters run directly on a native record, wired exactly as its catalogue descriptor
// wires them (the same argument lists, the same port and parameter types), with no host, no
// SimStruct and no bus layout in between. It is the reference a run through the real module
// must match, leaf for leaf, and the library-alone row of the benchmarks.
//
//   sfb::testing::NativeBlock<sfb::catalogue::sfb_pi_aw_f16, &GFLIB_CtrlPIpAWInit_w_F16,
//                             &GFLIB_CtrlPIpAW_w_F16> pi({0, 16384, 3277, 16384, -16384});
//   pi.initialize();
//   pi.setInputs({-1234, 0});
//   pi.step();
//   pi.cells();   // outputs, then every state leaf element, as canonical text
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "block.h"
#include "block_descriptor.h"
#include "host_block.h"
#include "simstruct.h"

namespace sfb::testing {

// One sample of any builtin type, stored in its own representation.
using SampleBytes = std::array<unsigned char, 8>;

// A dialog or port value converted as the host converts dialog values (integer types round
// half away from zero and saturate, NaN gives 0; single rounds to nearest).
inline SampleBytes sampleOf(double value, int typeId) {
  SampleBytes out{};
  platform::convertDialogValue(value, typeId, out.data());
  return out;
}

// Canonical text of a sample: integers in decimal, singles and doubles as their bit pattern
// ("f:0x3f800000"), so that two runs agree exactly when their texts are equal.
inline std::string cellOf(const void* at, int typeId) {
  char buf[32];
  auto load = [at](auto zero) {
    decltype(zero) v;
    std::memcpy(&v, at, sizeof v);
    return v;
  };
  switch (typeId) {
    case SS_DOUBLE: std::snprintf(buf, sizeof buf, "d:0x%016llx", static_cast<unsigned long long>(load(std::uint64_t{}))); break;
    case SS_SINGLE: std::snprintf(buf, sizeof buf, "f:0x%08x", static_cast<unsigned>(load(std::uint32_t{}))); break;
    case SS_INT8: return std::to_string(load(std::int8_t{}));
    case SS_UINT8: return std::to_string(load(std::uint8_t{}));
    case SS_INT16: return std::to_string(load(std::int16_t{}));
    case SS_UINT16: return std::to_string(load(std::uint16_t{}));
    case SS_INT32: return std::to_string(load(std::int32_t{}));
    case SS_UINT32: return std::to_string(load(std::uint32_t{}));
    case SS_BOOLEAN: return std::to_string(load(std::uint8_t{}));
    default: return "?";
  }
  return buf;
}

// The same canonical text from a value printed by blockhost (decimal, shortest decimal or C99
// hex float).
inline std::string cellOfText(const std::string& text, int typeId) {
  if (typeId == SS_SINGLE) {
    const float f = std::strtof(text.c_str(), nullptr);
    return cellOf(&f, typeId);
  }
  if (typeId == SS_DOUBLE) {
    const double d = std::strtod(text.c_str(), nullptr);
    return cellOf(&d, typeId);
  }
  return text;
}

template <const BlockDescriptor& D, auto Init, auto Step>
class NativeBlock {
 public:
  // Dialog values P1, P2, ... as the user types them.
  explicit NativeBlock(const std::vector<double>& dialog) {
    for (std::size_t k = 0; k < D.params.size(); ++k) {
      params_[k] = sampleOf(k < dialog.size() ? dialog[k] : 0.0, ssBuiltinTypeId(D.params[k]));
    }
  }

  void initialize() noexcept {
    if constexpr (D.isStateBlock()) call<detail::Role::Init, Init>();
  }
  void setInputs(const std::vector<double>& values) {
    for (std::size_t k = 0; k < D.inputs.size(); ++k) inputs_[k] = sampleOf(k < values.size() ? values[k] : 0.0, D.inputs[k]);
  }
  void step() noexcept { call<detail::Role::Step, Step>(); }

  // Every output, then every element of every state leaf in record order: the columns of a
  // `blockhost run --log-state` row.
  std::vector<std::string> cells() const {
    std::vector<std::string> row;
    for (std::size_t k = 0; k < D.outputs.size(); ++k) row.push_back(cellOf(outputs_[k].data(), D.outputs[k]));
    for (const StateLeaf& leaf : D.state.leaves) {
      const int type = ssBuiltinTypeId(D.state.types[leaf.typeIndex]);
      for (int i = 0; i < leaf.count; ++i) {
        row.push_back(cellOf(native_.data() + leaf.nativeOffset + static_cast<std::size_t>(i * ssBuiltinTypeSize(type)), type));
      }
    }
    return row;
  }
  // The builtin type of each column of cells().
  static std::vector<int> columnTypes() {
    std::vector<int> types(D.outputs.begin(), D.outputs.end());
    for (const StateLeaf& leaf : D.state.leaves) types.insert(types.end(), leaf.count, ssBuiltinTypeId(D.state.types[leaf.typeIndex]));
    return types;
  }

  void* record() noexcept { return native_.data(); }

 private:
  // Where each argument lives; the framework's own fetch reads it in its port's or
  // parameter's type, so the adapter sees exactly what a module step hands it.
  template <AdapterArg A>
  void* storage() noexcept {
    if constexpr (A.kind == ArgKind::Input) return inputs_[A.index].data();
    else if constexpr (A.kind == ArgKind::Param) return params_[A.index].data();
    else if constexpr (A.kind == ArgKind::State) return native_.data();
    else return outputs_[A.index].data();
  }
  template <detail::Role R, auto Fn, std::size_t... I>
  void invoke(std::index_sequence<I...>) noexcept {
    using Params = typename detail::Signature<decltype(Fn)>::Params;
    constexpr const AdapterSpec& adapter = detail::adapterOf<D, R>();
    Fn(detail::argumentAt<D, adapter.args[I], std::tuple_element_t<I, Params>>(storage<adapter.args[I]>())...);
  }
  template <detail::Role R, auto Fn>
  void call() noexcept {
    using Params = typename detail::Signature<decltype(Fn)>::Params;
    invoke<R, Fn>(std::make_index_sequence<std::tuple_size_v<Params>>{});
  }

  alignas(8) std::array<SampleBytes, kMaxParams> params_{};
  alignas(8) std::array<SampleBytes, kMaxPorts> inputs_{};
  alignas(8) std::array<SampleBytes, kMaxPorts> outputs_{};
  alignas(16) std::array<unsigned char, (D.state.nativeSize + 15) / 16 * 16 + 16> native_{};
};

}  // namespace sfb::testing
