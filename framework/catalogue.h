#pragma once
// The block catalogue: the constant descriptor of every block module, and the checks the
// catalogue makes of itself at compile time.
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "catalogue/signal_blocks.h"
#include "catalogue/state_blocks.h"

namespace sfb::catalogue {

inline constexpr std::array<const BlockDescriptor*, 11> kSignalBlocks = {
    &sfb_conv_flta, &sfb_conv_fltl,  &sfb_conv_flts,      &sfb_convert_f32s, &sfb_convertsc_fltsf, &sfb_convsc_fltlf,
    &sfb_cos_flta,  &sfb_dcripple_f16ff, &sfb_mul_f16as, &sfb_sin_flta,     &sfb_tan_flta};

inline constexpr std::array<const BlockDescriptor*, 20> kStateBlocks = {
    &sfb_angletrack_a32ff, &sfb_bemf_ab_f16,  &sfb_bemf_ab_flt,  &sfb_bemf_dq_a32fff, &sfb_beta_ip_f16,
    &sfb_beta_ipd_f16,     &sfb_beta_ipd_flt, &sfb_dflexramp_f16, &sfb_dflexramp_flt, &sfb_dramp_f16,
    &sfb_dramp_flt,        &sfb_flexramp_f16, &sfb_flexramp_flt, &sfb_flexsramp_flt,  &sfb_iir3_f16,
    &sfb_iir3_flt,         &sfb_pi_aw_f16,    &sfb_pi_aw_flt,    &sfb_pid_aw_f16,     &sfb_track_a32af};

inline constexpr auto kAllBlocks = [] {
  std::array<const BlockDescriptor*, kSignalBlocks.size() + kStateBlocks.size()> all{};
  std::size_t i = 0;
  for (const BlockDescriptor* d : kSignalBlocks) all[i++] = d;
  for (const BlockDescriptor* d : kStateBlocks) all[i++] = d;
  return all;
}();

// --- compile-time checks -------------------------------------------------------------------

namespace checks {

// Size of a builtin type named in a state type list; 0 for a bus type.
constexpr int builtinSize(std::string_view type) { return ssBuiltinTypeSize(ssBuiltinTypeId(type)); }
constexpr bool isBusType(const StateData& st, std::size_t k) {
  return k < st.types.size() && builtinSize(st.types[k]) == 0;
}
constexpr int leafBytes(const StateData& st, const StateLeaf& l) {
  return builtinSize(st.types[l.typeIndex]) * l.count;
}

// The state type list starts with the state bus type, and each leaf's base type is a builtin
// entry of it while every level above the leaf is a bus entry.
constexpr bool typesAreConsistent(const StateData& st) {
  if (st.types.empty() || st.types[0] != st.busType) return false;
  for (const StateLeaf& l : st.leaves) {
    if (l.depth < 1 || l.depth > kMaxNesting || l.count < 1) return false;
    if (l.typeIndex >= st.types.size() || builtinSize(st.types[l.typeIndex]) == 0) return false;
    if (l.busTypeIndex[0] != 0) return false;
    for (std::size_t m = 1; m < kMaxNesting; ++m) {
      if (m < l.depth ? !isBusType(st, l.busTypeIndex[m]) || l.busTypeIndex[m] == 0 : l.busTypeIndex[m] != 0) {
        return false;
      }
    }
  }
  return true;
}

// The leaves walk the record depth-first without skipping an element: each path follows the
// previous one by advancing one level and restarting every level below it at element 0, and
// an element that holds a record names the same bus type for all its leaves.
constexpr bool leavesWalkTheRecordInOrder(const StateData& st) {
  if (st.leaves.empty()) return false;
  for (std::size_t m = 0; m < st.leaves[0].depth; ++m) {
    if (st.leaves[0].path[m] != 0) return false;
  }
  for (std::size_t j = 1; j < st.leaves.size(); ++j) {
    const StateLeaf& a = st.leaves[j - 1];
    const StateLeaf& b = st.leaves[j];
    std::size_t m = 0;
    while (m < a.depth && m < b.depth && a.path[m] == b.path[m]) {
      if (m + 1 < a.depth && m + 1 < b.depth && a.busTypeIndex[m + 1] != b.busTypeIndex[m + 1]) return false;
      ++m;
    }
    if (m >= a.depth || m >= b.depth || b.path[m] != a.path[m] + 1) return false;
    for (std::size_t below = m + 1; below < b.depth; ++below) {
      if (b.path[below] != 0) return false;
    }
  }
  return true;
}

// `types` lists each type at its first appearance in the depth-first walk: walking the leaves
// (each level's bus type, then the base type), every entry is met, and in list order.
constexpr bool typesFollowFirstAppearance(const StateData& st) {
  std::size_t next = 1;  // entry 0, the state bus, is where the walk starts
  auto meet = [&next](std::size_t k) {
    if (k == next) ++next;
    return k < next;
  };
  for (const StateLeaf& l : st.leaves) {
    for (std::size_t m = 1; m < l.depth; ++m) {
      if (!meet(l.busTypeIndex[m])) return false;
    }
    if (!meet(l.typeIndex)) return false;
  }
  return next == st.types.size();
}

// Native offsets strictly increase, leaves do not overlap, each leaf sits on a multiple of
// its own size, and nativeSize covers the last leaf padded to the largest member.
constexpr bool nativeLayoutIsNatural(const StateData& st) {
  int end = 0;
  int largest = 1;
  for (const StateLeaf& l : st.leaves) {
    const int size = l.typeIndex < st.types.size() ? builtinSize(st.types[l.typeIndex]) : 0;
    if (size == 0 || static_cast<int>(l.nativeOffset) < end || l.nativeOffset % size != 0) return false;
    end = l.nativeOffset + leafBytes(st, l);
    largest = size > largest ? size : largest;
  }
  return st.nativeSize >= end && st.nativeSize % largest == 0 && st.nativeSize < end + largest;
}

// busChecks are the bus types of `types`, in the same order.
constexpr bool busChecksFollowTypes(const StateData& st) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < st.types.size(); ++k) {
    if (!isBusType(st, k)) continue;
    if (i >= st.busChecks.size() || st.busChecks[i].busType != st.types[k]) return false;
    ++i;
  }
  return i == st.busChecks.size();
}

// Every input port, output port and dialog parameter reaches exactly one adapter argument;
// a state block hands its record to both adapters once.
constexpr bool everyPortAndParameterIsUsedOnce(const BlockDescriptor& d) {
  std::array<int, kMaxPorts> inputs{};
  std::array<int, kMaxPorts> outputs{};
  std::array<int, kMaxParams> params{};
  int states = 0;
  for (const AdapterSpec* a : {&d.init, &d.step}) {
    for (const AdapterArg& arg : a->args) {
      switch (arg.kind) {
        case ArgKind::Input:
          if (arg.index >= d.inputs.size() || a == &d.init) return false;
          ++inputs[arg.index];
          break;
        case ArgKind::Output:
          if (arg.index >= d.outputs.size() || a == &d.init) return false;
          ++outputs[arg.index];
          break;
        case ArgKind::Param:
          if (arg.index >= d.params.size()) return false;
          ++params[arg.index];
          break;
        case ArgKind::State: ++states; break;
      }
    }
  }
  for (std::size_t k = 0; k < d.inputs.size(); ++k) {
    if (inputs[k] != 1) return false;
  }
  for (std::size_t k = 0; k < d.outputs.size(); ++k) {
    if (outputs[k] != 1) return false;
  }
  for (std::size_t k = 0; k < d.params.size(); ++k) {
    if (params[k] != 1 || builtinSize(d.params[k]) == 0) return false;
  }
  return d.isStateBlock() ? states == 2 && !d.init.name.empty() : states == 0 && d.init.name.empty();
}

template <std::size_t N>
constexpr bool namesAreUnique(const std::array<const BlockDescriptor*, N>& blocks) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (blocks[i]->sfunctionName == blocks[j]->sfunctionName) return false;
    }
  }
  return true;
}

// Each validated bus type belongs to exactly one block.
constexpr bool busTypesBelongToOneBlock() {
  for (std::size_t a = 0; a < kStateBlocks.size(); ++a) {
    for (const BusCheck& x : kStateBlocks[a]->state.busChecks) {
      for (std::size_t b = 0; b < kStateBlocks.size(); ++b) {
        for (const BusCheck& y : kStateBlocks[b]->state.busChecks) {
          if (x.busType == y.busType && (a != b || &x != &y)) return false;
        }
      }
    }
  }
  return true;
}

template <bool (*Check)(const StateData&)>
constexpr bool everyStateBlock() {
  for (const BlockDescriptor* d : kStateBlocks) {
    if (!d->isStateBlock() || !Check(d->state)) return false;
  }
  return true;
}

}  // namespace checks

static_assert(checks::namesAreUnique(kAllBlocks), "two blocks share an S-function name");
static_assert([] {
  for (const BlockDescriptor* d : kSignalBlocks) {
    if (d->isStateBlock() || !d->params.empty()) return false;
  }
  return true;
}(), "a signal-only block has neither state nor dialog parameters");
static_assert([] {
  for (const BlockDescriptor* d : kAllBlocks) {
    if (!checks::everyPortAndParameterIsUsedOnce(*d)) return false;
  }
  return true;
}(), "an adapter argument list leaves out or repeats a port or parameter");
static_assert(checks::everyStateBlock<checks::typesAreConsistent>(),
              "state types must start with the bus type; leaves must have builtin base types under bus levels");
static_assert(checks::everyStateBlock<checks::leavesWalkTheRecordInOrder>(),
              "leaf paths must walk the record depth-first without gaps");
static_assert(checks::everyStateBlock<checks::typesFollowFirstAppearance>(),
              "state types must be listed at their first appearance in the depth-first walk");
static_assert(checks::everyStateBlock<checks::nativeLayoutIsNatural>(),
              "native offsets must increase, be naturally aligned and fit in nativeSize");
static_assert(checks::everyStateBlock<checks::busChecksFollowTypes>(),
              "busChecks must be the bus types of the state type list, in order");
static_assert(checks::busTypesBelongToOneBlock(), "a bus type is validated by more than one block");

}  // namespace sfb::catalogue
