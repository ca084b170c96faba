// Every state block's record carried through the host's bus layout: the block is sized,
// given its work vectors and started by the generic lifecycle against a model that knows
// the shipped bus definitions; then each leaf written into work1 where the host keeps it must
// arrive at its own native field, and back. The host lays buses out unlike the native
// record (elements reversed, each on an 8-byte boundary), so a leaf that landed anywhere
// else would show.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "block.h"
#include "catalogue.h"
#include "host_block.h"
#include "natural_layout.h"

namespace sfb::testing {
namespace {

using catalogue::kStateBlocks;
using platform::CallScope;
using platform::HostBlock;
using platform::HostModel;

// Each block's own error texts, built the way its module builds them.
template <std::size_t... I>
constexpr auto textsOfStateBlocks(std::index_sequence<I...>) {
  return std::array<BlockTexts, sizeof...(I)>{
      sfb::detail::makeTexts<*kStateBlocks[I]>(std::make_index_sequence<kStateBlocks[I]->state.busChecks.size()>{})...};
}
constexpr auto kTexts = textsOfStateBlocks(std::make_index_sequence<kStateBlocks.size()>{});

// Each block's leaf copies, as its steps make them.
struct LeafCopies {
  void (*in)(unsigned char* native, const unsigned char* work, const std::int32_t* workOffsets);
  void (*out)(const unsigned char* native, unsigned char* work, const std::int32_t* workOffsets);
};
template <std::size_t... I>
constexpr auto copiesOfStateBlocks(std::index_sequence<I...>) {
  return std::array<LeafCopies, sizeof...(I)>{
      LeafCopies{&sfb::detail::StateLeaves<*kStateBlocks[I]>::in, &sfb::detail::StateLeaves<*kStateBlocks[I]>::out}...};
}
constexpr auto kCopies = copiesOfStateBlocks(std::make_index_sequence<kStateBlocks.size()>{});

constexpr std::uint8_t kWorkFill = 0xEE;    // host storage outside every leaf
constexpr std::uint8_t kNativeFill = 0xA5;  // native padding

// Where the host keeps a leaf: the sum of the element offsets level by level, as the host's
// own registry answers them, and its bytes.
struct HostLeaf {
  int offset = 0;
  int bytes = 0;
};
HostLeaf hostLeaf(platform::TypeRegistry& types, const ExpectedLeaf& leaf) {
  HostLeaf h{0, leaf.elementSize * leaf.count};
  for (std::size_t m = 0; m < leaf.path.size(); ++m) {
    h.offset += types.elementOffset(types.idOf(leaf.buses[m]), leaf.path[m]);
  }
  return h;
}

// One state block started against the host's SimStruct through the generic lifecycle.
class StartedBlock {
 public:
  StartedBlock(const BlockDescriptor& d, const BlockTexts& texts) : d_(d) {
    platform::resetFunctions();
    platform::installChecksumFunction(shippedBuses());
    shippedBuses().defineAll(model_.types());
    const std::vector<double> dialog(d.params.size(), 0.0);  // one scalar per dialog parameter
    block_ = std::make_unique<HostBlock>(model_, std::string(d.sfunctionName), dialog);
    {
      CallScope scope;
      mdlInitializeSizes(S(), d, texts);
    }
    if (model_.errorStatus() != nullptr) return;
    {
      CallScope scope;
      mdlSetWorkWidths(S(), d);
    }
    block_->prepareRun();
    CallScope scope;
    mdlStart(S(), d);
  }
  ~StartedBlock() {
    mdlTerminate(S(), d_);
    platform::resetFunctions();
  }
  StartedBlock(const StartedBlock&) = delete;
  StartedBlock& operator=(const StartedBlock&) = delete;

  SimStruct* S() { return block_->simStruct(); }
  HostModel& model() { return model_; }
  HostBlock& block() { return *block_; }
  unsigned char* work() { return static_cast<unsigned char*>(block_->dwork(0).data); }
  std::size_t workBytes() const { return block_->dworkBytes(0); }
  StateLayout* layout() { return static_cast<StateLayout*>(ssGetPWork(S())[0]); }
  unsigned char* native() { return layout() != nullptr ? nativeRecordOf(layout()) : nullptr; }

 private:
  const BlockDescriptor& d_;
  HostModel model_{"model"};
  std::unique_ptr<HostBlock> block_;
};

TEST(StateMarshalling, StartFillsSizeAndOffsetVectorsFromTheHostLayoutForEveryBlock) {
  for (std::size_t b = 0; b < kStateBlocks.size(); ++b) {
    const BlockDescriptor& d = *kStateBlocks[b];
    SCOPED_TRACE(std::string(d.sfunctionName));
    StartedBlock run(d, kTexts[b]);
    ASSERT_EQ(run.model().errorStatus(), nullptr) << run.model().errorStatus();
    auto& types = run.model().types();
    ASSERT_EQ(run.block().dwork(1).width, static_cast<int>(d.state.types.size()));
    ASSERT_EQ(run.block().dwork(2).width, 2 * static_cast<int>(d.state.leaves.size()));
    EXPECT_EQ(run.block().dwork(0).dataType, types.idOf(std::string(d.state.busType)));

    const auto* sizeInfo = static_cast<const std::int32_t*>(run.block().dwork(1).data);
    for (std::size_t k = 0; k < d.state.types.size(); ++k) {
      EXPECT_EQ(sizeInfo[k], types.sizeOf(types.idOf(std::string(d.state.types[k])))) << d.state.types[k];
    }
    const ExpectedRecord record = naturalRecord(shippedBuses(), std::string(d.state.busType));
    ASSERT_EQ(record.leaves.size(), d.state.leaves.size());
    const auto* busInfo = static_cast<const std::int32_t*>(run.block().dwork(2).data);
    bool layoutsDiffer = false;
    for (std::size_t j = 0; j < record.leaves.size(); ++j) {
      const HostLeaf h = hostLeaf(types, record.leaves[j]);
      EXPECT_EQ(busInfo[2 * j], h.offset) << record.leaves[j].name;
      EXPECT_EQ(busInfo[2 * j + 1], h.bytes) << record.leaves[j].name;
      layoutsDiffer = layoutsDiffer || h.offset != record.leaves[j].nativeOffset;
    }
    EXPECT_TRUE(layoutsDiffer) << "the host layout must differ from the native one for this test to mean anything";
    EXPECT_NE(run.native(), nullptr);
  }
}

// Every byte of every leaf gets its own value, so a leaf copied from or to the wrong place,
// or with the wrong length, shows as a wrong byte; padding on both sides must stay untouched.
TEST(StateMarshalling, EveryLeafLandsOnItsOwnFieldInBothDirections) {
  for (std::size_t b = 0; b < kStateBlocks.size(); ++b) {
    const BlockDescriptor& d = *kStateBlocks[b];
    SCOPED_TRACE(std::string(d.sfunctionName));
    StartedBlock run(d, kTexts[b]);
    ASSERT_EQ(run.model().errorStatus(), nullptr) << run.model().errorStatus();
    ASSERT_NE(run.native(), nullptr);
    const ExpectedRecord record = naturalRecord(shippedBuses(), std::string(d.state.busType));
    ASSERT_EQ(record.leaves.size(), d.state.leaves.size());

    std::vector<HostLeaf> host;
    for (const ExpectedLeaf& l : record.leaves) host.push_back(hostLeaf(run.model().types(), l));
    std::vector<bool> workLeafByte(run.workBytes(), false);
    std::vector<bool> nativeLeafByte(static_cast<std::size_t>(record.nativeSize), false);
    for (std::size_t j = 0; j < host.size(); ++j) {
      ASSERT_LE(static_cast<std::size_t>(host[j].offset + host[j].bytes), run.workBytes());
      for (int i = 0; i < host[j].bytes; ++i) {
        workLeafByte[static_cast<std::size_t>(host[j].offset + i)] = true;
        nativeLeafByte[static_cast<std::size_t>(record.leaves[j].nativeOffset + i)] = true;
      }
    }

    // work1 -> native record.
    std::memset(run.work(), kWorkFill, run.workBytes());
    std::memset(run.native(), kNativeFill, d.state.nativeSize);
    std::uint8_t next = 1;
    for (const HostLeaf& h : host) {
      for (int i = 0; i < h.bytes; ++i) run.work()[h.offset + i] = next++;
    }
    kCopies[b].in(run.native(), run.work(), run.layout()->workOffsets.data());
    next = 1;
    for (std::size_t j = 0; j < host.size(); ++j) {
      for (int i = 0; i < host[j].bytes; ++i, ++next) {
        EXPECT_EQ(run.native()[record.leaves[j].nativeOffset + i], next) << record.leaves[j].name << " byte " << i;
      }
    }
    for (std::size_t i = 0; i < nativeLeafByte.size(); ++i) {
      if (!nativeLeafByte[i]) {
        EXPECT_EQ(run.native()[i], kNativeFill) << "native padding byte " << i;
      }
    }

    // native record -> work1, with other values so nothing from the first copy can pass.
    std::memset(run.work(), kWorkFill, run.workBytes());
    next = 0x80;
    for (std::size_t j = 0; j < host.size(); ++j) {
      for (int i = 0; i < host[j].bytes; ++i) run.native()[record.leaves[j].nativeOffset + i] = next++;
    }
    kCopies[b].out(run.native(), run.work(), run.layout()->workOffsets.data());
    next = 0x80;
    for (std::size_t j = 0; j < host.size(); ++j) {
      for (int i = 0; i < host[j].bytes; ++i, ++next) {
        EXPECT_EQ(run.work()[host[j].offset + i], next) << record.leaves[j].name << " byte " << i;
      }
    }
    for (std::size_t i = 0; i < workLeafByte.size(); ++i) {
      if (!workLeafByte[i]) {
        EXPECT_EQ(run.work()[i], kWorkFill) << "host storage byte " << i << " outside every leaf";
      }
    }
  }
}

}  // namespace
}  // namespace sfb::testing
