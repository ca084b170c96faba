// The state-block descriptors against their bus definitions, worked out independently: the
// leaves of a depth-first walk over each definition, the natural native layout, the types in
// order of first appearance, the documented widths of the work vectors, and the bus types
// each block validates with the words recorded for them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue.h"
#include "natural_layout.h"

namespace sfb::testing {
namespace {

using catalogue::kStateBlocks;

std::string str(std::string_view s) { return std::string(s); }

// The published widths of each state block: entries of stateTypes, leaves, the width of
// dtBusInfo (two entries per leaf) and the native record size.
struct Widths {
  const char* module;
  int stateTypes;
  int leaves;
  int busInfoWidth;
  int nativeSize;
};
constexpr Widths kWidths[] = {
    {"sfb_bemf_dq_a32fff", 5, 13, 26, 52}, {"sfb_flexramp_f16", 3, 6, 12, 24},   {"sfb_pi_aw_flt", 3, 7, 14, 28},
    {"sfb_track_a32af", 3, 6, 12, 24},     {"sfb_bemf_ab_f16", 6, 14, 28, 52},   {"sfb_bemf_ab_flt", 5, 14, 28, 56},
    {"sfb_dflexramp_f16", 3, 8, 16, 32},   {"sfb_beta_ipd_f16", 4, 10, 20, 28},  {"sfb_iir3_flt", 3, 9, 18, 52},
    {"sfb_iir3_f16", 4, 9, 18, 48},        {"sfb_flexsramp_flt", 3, 12, 24, 44}, {"sfb_beta_ipd_flt", 3, 10, 20, 40},
    {"sfb_dflexramp_flt", 3, 8, 16, 32},   {"sfb_angletrack_a32ff", 3, 8, 16, 32}, {"sfb_pid_aw_f16", 4, 9, 18, 28},
    {"sfb_beta_ip_f16", 4, 8, 16, 24},     {"sfb_pi_aw_f16", 4, 7, 14, 20},      {"sfb_dramp_f16", 3, 6, 12, 12},
    {"sfb_dramp_flt", 3, 6, 12, 24},       {"sfb_flexramp_flt", 3, 6, 12, 24},
};

const Widths* widthsOf(std::string_view module) {
  for (const Widths& w : kWidths) {
    if (module == w.module) return &w;
  }
  return nullptr;
}

std::vector<int> pathOf(const StateLeaf& l) { return {l.path.begin(), l.path.begin() + l.depth}; }

TEST(StateCatalogue, CatalogueHoldsEveryModuleOnceAndStateBlocksAreTheOnesWithState) {
  const std::set<std::string> expected = {
      "sfb_angletrack_a32ff", "sfb_bemf_ab_f16",   "sfb_bemf_ab_flt",  "sfb_bemf_dq_a32fff", "sfb_beta_ip_f16",
      "sfb_beta_ipd_f16",     "sfb_beta_ipd_flt",  "sfb_dflexramp_f16", "sfb_dflexramp_flt", "sfb_dramp_f16",
      "sfb_dramp_flt",        "sfb_flexramp_f16",  "sfb_flexramp_flt", "sfb_flexsramp_flt",  "sfb_iir3_f16",
      "sfb_iir3_flt",         "sfb_pi_aw_f16",     "sfb_pi_aw_flt",    "sfb_pid_aw_f16",     "sfb_track_a32af",
      "sfb_conv_flta",        "sfb_conv_fltl",     "sfb_conv_flts",    "sfb_convert_f32s",   "sfb_convertsc_fltsf",
      "sfb_convsc_fltlf",     "sfb_cos_flta",      "sfb_dcripple_f16ff", "sfb_mul_f16as",    "sfb_sin_flta",
      "sfb_tan_flta"};
  std::set<std::string> all;
  for (const BlockDescriptor* d : catalogue::kAllBlocks) EXPECT_TRUE(all.insert(str(d->sfunctionName)).second);
  EXPECT_EQ(all, expected);
  for (const BlockDescriptor* d : kStateBlocks) EXPECT_TRUE(d->isStateBlock()) << d->sfunctionName;
  for (const BlockDescriptor* d : catalogue::kSignalBlocks) EXPECT_FALSE(d->isStateBlock()) << d->sfunctionName;
}

// The descriptor's leaves are exactly the leaves of a depth-first walk over the definition:
// same paths, same base types and counts, and each nested level names the right bus type.
TEST(StateCatalogue, LeavesAreTheDepthFirstWalkOfTheBusDefinition) {
  for (const BlockDescriptor* d : kStateBlocks) {
    SCOPED_TRACE(str(d->sfunctionName));
    const StateData& st = d->state;
    const ExpectedRecord expected = naturalRecord(shippedBuses(), str(st.busType));
    ASSERT_EQ(st.leaves.size(), expected.leaves.size());
    for (std::size_t j = 0; j < st.leaves.size(); ++j) {
      const StateLeaf& l = st.leaves[j];
      const ExpectedLeaf& e = expected.leaves[j];
      SCOPED_TRACE("leaf " + std::to_string(j) + " " + e.name);
      EXPECT_EQ(pathOf(l), e.path);
      ASSERT_LT(l.typeIndex, st.types.size());
      EXPECT_EQ(str(st.types[l.typeIndex]), e.type);
      EXPECT_EQ(l.count, e.count);
      for (std::size_t m = 0; m < e.buses.size(); ++m) {
        ASSERT_LT(l.busTypeIndex[m], st.types.size());
        EXPECT_EQ(str(st.types[l.busTypeIndex[m]]), e.buses[m]) << "level " << m;
      }
    }
  }
}

// Native offsets and the record size are those a C compiler gives the record by natural
// alignment; the arrays and the 16-bit tails are where padding appears.
TEST(StateCatalogue, NativeOffsetsAndSizeFollowNaturalAlignment) {
  for (const BlockDescriptor* d : kStateBlocks) {
    SCOPED_TRACE(str(d->sfunctionName));
    const ExpectedRecord expected = naturalRecord(shippedBuses(), str(d->state.busType));
    ASSERT_EQ(d->state.leaves.size(), expected.leaves.size());
    for (std::size_t j = 0; j < expected.leaves.size(); ++j) {
      EXPECT_EQ(d->state.leaves[j].nativeOffset, expected.leaves[j].nativeOffset) << expected.leaves[j].name;
    }
    EXPECT_EQ(d->state.nativeSize, expected.nativeSize);
  }
}

TEST(StateCatalogue, StateTypesAreTheBusTypeThenFirstAppearancesOfTheWalk) {
  for (const BlockDescriptor* d : kStateBlocks) {
    SCOPED_TRACE(str(d->sfunctionName));
    const std::vector<std::string> types(d->state.types.begin(), d->state.types.end());
    EXPECT_EQ(types, naturalRecord(shippedBuses(), str(d->state.busType)).types);
  }
}

// What mdlInitializeSizes declares (dtSizeInfo: one entry per state type; dtBusInfo: two per
// leaf) and what mdlStart allocates agree with the published widths of every block.
TEST(StateCatalogue, WorkVectorWidthsAndNativeSizeMatchThePublishedWidths) {
  std::set<std::string> listed;
  for (const Widths& w : kWidths) EXPECT_TRUE(listed.insert(w.module).second) << w.module;
  EXPECT_EQ(listed.size(), kStateBlocks.size());
  for (const BlockDescriptor* d : kStateBlocks) {
    SCOPED_TRACE(str(d->sfunctionName));
    const Widths* w = widthsOf(d->sfunctionName);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(static_cast<int>(d->state.types.size()), w->stateTypes);
    EXPECT_EQ(static_cast<int>(d->state.leaves.size()), w->leaves);
    EXPECT_EQ(2 * static_cast<int>(d->state.leaves.size()), w->busInfoWidth);
    EXPECT_EQ(d->state.nativeSize, w->nativeSize);
  }
}

// A block validates every bus type of its record, outermost first in walk order, with the
// words recorded for that type in the shipped definitions (two transcriptions of one table).
TEST(StateCatalogue, BusChecksAreTheBusTypesOfTheRecordWithTheRecordedWords) {
  for (const BlockDescriptor* d : kStateBlocks) {
    SCOPED_TRACE(str(d->sfunctionName));
    std::vector<std::string> busTypes;
    for (std::string_view t : d->state.types) {
      if (naturalSizeOf(str(t)) == 0) busTypes.push_back(str(t));
    }
    std::vector<std::string> checked;
    for (const BusCheck& c : d->state.busChecks) {
      checked.push_back(str(c.busType));
      const platform::BusRecord* recorded = shippedBuses().record(str(c.busType));
      ASSERT_NE(recorded, nullptr) << c.busType;
      EXPECT_EQ(recorded->checksum, c.checksum) << c.busType;
    }
    EXPECT_EQ(checked, busTypes);
  }
}

// The shipped file defines exactly the bus types the blocks use, each owned by one block.
TEST(StateCatalogue, EveryShippedBusTypeBelongsToExactlyOneStateBlock) {
  std::map<std::string, std::string> owner;
  for (const BlockDescriptor* d : kStateBlocks) {
    for (const BusCheck& c : d->state.busChecks) {
      const auto [it, inserted] = owner.emplace(str(c.busType), str(d->sfunctionName));
      EXPECT_TRUE(inserted) << c.busType << " checked by " << it->second << " and " << d->sfunctionName;
    }
  }
  std::set<std::string> shipped;
  for (const platform::BusDefinition& def : shippedBuses().definitions()) shipped.insert(def.name);
  std::set<std::string> used;
  for (const auto& [type, block] : owner) used.insert(type);
  EXPECT_EQ(shipped, used);
}

}  // namespace
}  // namespace sfb::testing
