#pragma once
// The block methods of one module: the generic lifecycle bound to a constant descriptor and
// to the module's adapters. Everything here is resolved at compile time from the descriptor:
// each adapter argument is fetched in the port's or parameter's own type and checked against
// the adapter's signature.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "block_descriptor.h"
#include "lifecycle.h"
#include "port_types.h"
#include "simstruct.h"

namespace sfb {

namespace detail {

template <DataTypeId Id>
constexpr auto portSample() {
  if constexpr (Id == SS_DOUBLE) return double{};
  else if constexpr (Id == SS_SINGLE) return float{};
  else if constexpr (Id == SS_INT8) return std::int8_t{};
  else if constexpr (Id == SS_UINT8) return std::uint8_t{};
  else if constexpr (Id == SS_INT16) return std::int16_t{};
  else if constexpr (Id == SS_UINT16) return std::uint16_t{};
  else if constexpr (Id == SS_INT32) return std::int32_t{};
  else if constexpr (Id == SS_UINT32) return std::uint32_t{};
  else if constexpr (Id == SS_BOOLEAN) return boolean_t{};
  else static_assert(Id == SS_DOUBLE, "port of an unknown builtin type");
}
template <DataTypeId Id>
using PortSample = decltype(portSample<Id>());

template <typename F>
struct Signature;
template <typename... P>
struct Signature<void (*)(P...) noexcept> {
  using Params = std::tuple<P...>;
};
template <typename... P>
struct Signature<void (*)(P...)> {
  using Params = std::tuple<P...>;
};

// A sample read in its port or parameter type may widen into the adapter's parameter
// (a boolean input into a 16-bit flag); anything else must match exactly.
template <typename From, typename To>
inline constexpr bool kLosslessArg =
    std::is_same_v<From, To> ||
    (std::is_integral_v<From> && std::is_integral_v<To> && sizeof(To) > sizeof(From) &&
     (std::is_signed_v<To> || !std::is_signed_v<From>));

enum class Role { Init, Step };

template <const BlockDescriptor& D, Role R>
constexpr const AdapterSpec& adapterOf() {
  if constexpr (R == Role::Init) return D.init;
  else return D.step;
}

// How many input ports, run-time parameters and output ports an adapter's arguments reach
// (the highest index used, plus one).
template <const BlockDescriptor& D, Role R, ArgKind K>
constexpr int kReach = [] {
  int reach = 0;
  for (const AdapterArg& a : adapterOf<D, R>().args) {
    if (a.kind == K && a.index + 1 > reach) reach = a.index + 1;
  }
  return reach;
}();

// Where an adapter argument lives: the input port's sample, the run-time parameter's
// converted value, the native record or the output port's sample; read once the host's
// port and parameter tables are known to reach it (AdapterCall::gather). Null when the host
// holds no such storage.
template <const BlockDescriptor& D, AdapterArg A>
void* storageOf(SimStruct* S, void* native) {
  if constexpr (A.kind == ArgKind::Input) {
    return S->inputPorts[A.index].signal;
  } else if constexpr (A.kind == ArgKind::Param) {
    return S->runTimeParams[A.index].data;
  } else if constexpr (A.kind == ArgKind::State) {
    return native;
  } else {
    return S->outputPorts[A.index].signal;
  }
}

// The adapter argument read from its storage in the port's or parameter's own type.
template <const BlockDescriptor& D, AdapterArg A, typename P>
P argumentAt(void* at) {
  if constexpr (A.kind == ArgKind::Input) {
    using T = PortSample<D.inputs[A.index]>;
    static_assert(kLosslessArg<T, P>, "input port type does not fit the adapter parameter");
    return static_cast<P>(*static_cast<const T*>(at));
  } else if constexpr (A.kind == ArgKind::Param) {
    using T = PortSample<ssBuiltinTypeId(D.params[A.index])>;
    static_assert(kLosslessArg<T, P>, "run-time parameter type does not fit the adapter parameter");
    return static_cast<P>(*static_cast<const T*>(at));
  } else if constexpr (A.kind == ArgKind::State) {
    static_assert(std::is_pointer_v<P>, "the state argument is the native record pointer");
    return static_cast<P>(at);
  } else {
    using T = PortSample<D.outputs[A.index]>;
    static_assert(std::is_same_v<P, T*>, "output port type does not match the adapter's output pointer");
    return static_cast<T*>(at);
  }
}

// The storage of every argument of an adapter, in the adapter's order.
template <const BlockDescriptor& D, Role R>
struct AdapterCall {
  static constexpr std::size_t kArity = adapterOf<D, R>().args.size();
  std::array<void*, kArity> at{};

  // Gathers the storage; false when any of it is missing.
  bool gather(SimStruct* S, void* native) { return gather(S, native, std::make_index_sequence<kArity>{}); }

  // Calls adapter Fn with the arguments its descriptor entry lists, in that order.
  template <auto Fn>
  void call() const {
    using Params = typename Signature<decltype(Fn)>::Params;
    static_assert(std::tuple_size_v<Params> == kArity, "adapter argument count differs from the catalogue");
    invoke<Fn>(std::make_index_sequence<kArity>{});
  }

 private:
  template <std::size_t... I>
  bool gather(SimStruct* S, void* native, std::index_sequence<I...>) {
    // The host's tables must reach every port and parameter the adapter takes; each is
    // checked once, not once per argument.
    constexpr int inputs = kReach<D, R, ArgKind::Input>;
    constexpr int params = kReach<D, R, ArgKind::Param>;
    constexpr int outputs = kReach<D, R, ArgKind::Output>;
    if (inputs > 0 && (S->inputPorts == nullptr || ssGetNumInputPorts(S) < inputs)) return false;
    if (params > 0 && (S->runTimeParams == nullptr || S->numRunTimeParams < params)) return false;
    if (outputs > 0 && (S->outputPorts == nullptr || ssGetNumOutputPorts(S) < outputs)) return false;
    ((at[I] = storageOf<D, adapterOf<D, R>().args[I]>(S, native)), ...);
    return ((at[I] != nullptr) && ...);
  }
  template <auto Fn, std::size_t... I>
  void invoke(std::index_sequence<I...>) const {
    using Params = typename Signature<decltype(Fn)>::Params;
    Fn(argumentAt<D, adapterOf<D, R>().args[I], std::tuple_element_t<I, Params>>(at[I])...);
  }
};

// The leaf copies between work1 and the native record, unrolled over the descriptor's leaves:
// leaf J's bytes are a constant (its base type's size times its count, the size mdlStart
// required the host to give that type), its place in work1 is workOffsets[J * Stride] (a
// stride of 2 reads the offsets of dtBusInfo, which pairs each with a size).
template <const BlockDescriptor& D, std::size_t Stride = 1>
struct StateLeaves {
  template <std::size_t J>
  static constexpr std::size_t kBytes =
      static_cast<std::size_t>(ssBuiltinTypeSize(ssBuiltinTypeId(D.state.types[D.state.leaves[J].typeIndex]))) *
      D.state.leaves[J].count;
  static constexpr auto kLeafIndexes = std::make_index_sequence<D.state.leaves.size()>{};

  static void in(unsigned char* native, const unsigned char* work, const std::int32_t* workOffsets) {
    copyIn(native, work, workOffsets, kLeafIndexes);
  }
  static void out(const unsigned char* native, unsigned char* work, const std::int32_t* workOffsets) {
    copyOut(native, work, workOffsets, kLeafIndexes);
  }

 private:
  template <std::size_t... J>
  static void copyIn(unsigned char* native, const unsigned char* work, const std::int32_t* at, std::index_sequence<J...>) {
    (std::memcpy(native + D.state.leaves[J].nativeOffset, work + at[J * Stride], kBytes<J>), ...);
  }
  template <std::size_t... J>
  static void copyOut(const unsigned char* native, unsigned char* work, const std::int32_t* at, std::index_sequence<J...>) {
    (std::memcpy(work + at[J * Stride], native + D.state.leaves[J].nativeOffset, kBytes<J>), ...);
  }
};

// Error texts naming one bus type, as constant character arrays.
template <const BlockDescriptor& D, std::size_t I, bool Changed>
struct BusText {
  static constexpr std::string_view head =
      Changed ? "The Simulink Bus/StructType '" : "Unexpected error when checking the validity of the Simulink Bus/StructType '";
  static constexpr std::string_view name = D.state.busChecks[I].busType;
  static constexpr std::string_view tail = Changed ? "' definition has changed since the S-Function was generated" : "'";
  static constexpr auto text = [] {
    std::array<char, head.size() + name.size() + tail.size() + 1> t{};
    auto it = t.begin();
    for (std::string_view part : {head, name, tail}) {
      for (char c : part) *it++ = c;
    }
    return t;
  }();
};

template <const BlockDescriptor& D, std::size_t... I>
constexpr BlockTexts makeTexts(std::index_sequence<I...>) {
  BlockTexts t{};
  ((t.busUnexpected[I] = BusText<D, I, false>::text.data(), t.busChanged[I] = BusText<D, I, true>::text.data()), ...);
  return t;
}

}  // namespace detail

// A signal-only block: no parameters, no state, one step adapter per output step.
template <const BlockDescriptor& D, auto Step>
struct SignalBlock {
  static_assert(!D.isStateBlock(), "a signal-only block has no state");
  static constexpr BlockTexts texts{};

  static void initializeSizes(SimStruct* S) { mdlInitializeSizes(S, D, texts); }
  static void initializeSampleTimes(SimStruct* S) { mdlInitializeSampleTimes(S); }
  static void outputs(SimStruct* S, int /*tid*/) {
    detail::AdapterCall<D, detail::Role::Step> adapter;
    if (!adapter.gather(S, nullptr)) {
      ssSetErrorStatus(S, kNoSignalStorageError);
      return;
    }
    adapter.template call<Step>();
  }
  static void terminate(SimStruct*) {}
};

// A state block: bus-typed state marshalled around an init adapter (at each
// initialisation of conditions) and a step adapter (at each output step).
template <const BlockDescriptor& D, auto Init, auto Step>
struct StateBlock {
  static_assert(D.isStateBlock(), "a state block needs its state layout");
  static constexpr BlockTexts texts = detail::makeTexts<D>(std::make_index_sequence<D.state.busChecks.size()>{});

  static void initializeSizes(SimStruct* S) { mdlInitializeSizes(S, D, texts); }
  static void checkParameters(SimStruct* S) { mdlCheckParameters(S, D); }
  static void setWorkWidths(SimStruct* S) { mdlSetWorkWidths(S, D); }
  static void processParameters(SimStruct* S) { mdlProcessParameters(S); }
  static void initializeSampleTimes(SimStruct* S) { mdlInitializeSampleTimes(S); }
  static void start(SimStruct* S) { mdlStart(S, D); }
  static void initializeConditions(SimStruct* S) { run<detail::Role::Init, Init>(S); }
  static void outputs(SimStruct* S, int /*tid*/) { run<detail::Role::Step, Step>(S); }
  static void terminate(SimStruct* S) { mdlTerminate(S, D); }

 private:
  // Nothing is copied or computed unless the run has started and the host holds every
  // argument's storage.
  template <detail::Role R, auto Fn>
  static void run(SimStruct* S) {
    if (!isSimulationContext(S)) return;
    StateLayout* layout = startedLayout(S);
    if (layout == nullptr) return;
    unsigned char* native = nativeRecordOf(layout);
    detail::AdapterCall<D, R> adapter;
    if (!adapter.gather(S, native)) {
      ssSetErrorStatus(S, kNoSignalStorageError);
      return;
    }
    auto* work = static_cast<unsigned char*>(ssDWorkRecord(S, 0)->data);
    detail::StateLeaves<D>::in(native, work, layout->workOffsets.data());
    adapter.template call<Fn>();
    detail::StateLeaves<D>::out(native, work, layout->workOffsets.data());
  }
};

}  // namespace sfb
