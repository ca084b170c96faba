// State blocks validating their bus types against what the host knows of them: the shipped
// definitions pass for every block; a definition a user has edited, or one the host cannot
// answer for, leaves the block's message naming the last type that failed.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "block.h"
#include "catalogue.h"
#include "host_block.h"
#include "natural_layout.h"
#include "sfb_pi_aw_f16.h"

namespace sfb::testing {
namespace {

using platform::BusDefinition;
using platform::BusElement;
using platform::BusLibrary;
using platform::CallScope;
using platform::HostBlock;
using platform::HostModel;

template <const BlockDescriptor& D>
constexpr BlockTexts kTextsOf = sfb::detail::makeTexts<D>(std::make_index_sequence<D.state.busChecks.size()>{});

std::string changedMessage(const std::string& type) {
  return "The Simulink Bus/StructType '" + type + "' definition has changed since the S-Function was generated";
}
std::string unexpectedMessage(const std::string& type) {
  return "Unexpected error when checking the validity of the Simulink Bus/StructType '" + type + "'";
}

void edit(BusLibrary& library, const std::string& bus, const std::function<void(std::vector<BusElement>&)>& change) {
  BusDefinition def = *library.definition(bus);
  change(def.elements);
  library.redefine(def);
}

// Sizes a block through the generic lifecycle in a model whose bus types are `modelTypes`,
// with the host's checksum answer taken from `hostKnows`; returns the error status.
std::string sizeBlock(const BlockDescriptor& d, const BlockTexts& texts, const BusLibrary& modelTypes,
                      const BusLibrary& hostKnows, std::size_t* queries = nullptr) {
  platform::resetFunctions();
  platform::installChecksumFunction(hostKnows);
  HostModel model("model");
  modelTypes.defineAll(model.types());
  HostBlock block(model, std::string(d.sfunctionName), std::vector<double>(d.params.size(), 0.0));
  {
    CallScope scope;
    mdlInitializeSizes(block.simStruct(), d, texts);
  }
  if (queries != nullptr) *queries = platform::callCount(kChecksumFunction);
  const std::string status = model.errorStatus() != nullptr ? model.errorStatus() : "";
  platform::resetFunctions();
  return status;
}

template <std::size_t... I>
std::vector<std::string> sizeEveryStateBlock(std::index_sequence<I...>, std::vector<std::size_t>& queries) {
  using catalogue::kStateBlocks;
  queries.assign(sizeof...(I), 0);
  return {sizeBlock(*kStateBlocks[I], kTextsOf<*kStateBlocks[I]>, shippedBuses(), shippedBuses(), &queries[I])...};
}

TEST(BusValidation, ShippedDefinitionsValidateForEveryStateBlock) {
  std::vector<std::size_t> queries;
  const auto statuses = sizeEveryStateBlock(std::make_index_sequence<catalogue::kStateBlocks.size()>{}, queries);
  for (std::size_t b = 0; b < statuses.size(); ++b) {
    SCOPED_TRACE(std::string(catalogue::kStateBlocks[b]->sfunctionName));
    EXPECT_EQ(statuses[b], "");
    EXPECT_EQ(queries[b], catalogue::kStateBlocks[b]->state.busChecks.size());  // each type asked once
  }
}

struct EditCase {
  const char* name;
  const BlockDescriptor& block;
  const BlockTexts& texts;
  std::function<void(BusLibrary&)> userEdit;     // applied to the model's and the host's definitions
  std::function<void(BusLibrary&)> hostForgets;  // applied to the host's only
  std::string status;
};

TEST(BusValidation, EditedOrUnanswerableDefinitionsReportTheLastFailingType) {
  const auto nothing = [](BusLibrary&) {};
  const EditCase cases[] = {
      {"element type changed in the state bus", catalogue::sfb_pi_aw_f16, kTextsOf<catalogue::sfb_pi_aw_f16>,
       [](BusLibrary& l) { edit(l, "GFLIB_CTRL_PI_P_AW_T_A32", [](auto& e) { e[6].type = "int16"; }); }, nothing,
       changedMessage("GFLIB_CTRL_PI_P_AW_T_A32")},
      {"two elements swapped", catalogue::sfb_dramp_flt, kTextsOf<catalogue::sfb_dramp_flt>,
       [](BusLibrary& l) { edit(l, "GFLIB_DRAMP_T_FLT", [](auto& e) { std::swap(e[0], e[4]); }); }, nothing,
       changedMessage("GFLIB_DRAMP_T_FLT")},
      // Editing a nested record changes the record holding it too; the nested type is
      // checked later, so its message is the one left.
      {"nested record edited", catalogue::sfb_bemf_ab_f16, kTextsOf<catalogue::sfb_bemf_ab_f16>,
       [](BusLibrary& l) { edit(l, "GMCLIB_2COOR_ALBE_T_F32", [](auto& e) { std::swap(e[0], e[1]); }); }, nothing,
       changedMessage("GMCLIB_2COOR_ALBE_T_F32")},
      {"only the state bus edited, nested records intact", catalogue::sfb_bemf_dq_a32fff,
       kTextsOf<catalogue::sfb_bemf_dq_a32fff>,
       [](BusLibrary& l) { edit(l, "AMCLIB_BEMF_OBSRV_DQ_T_FLT", [](auto& e) { e[7].type = "single"; }); }, nothing,
       changedMessage("AMCLIB_BEMF_OBSRV_DQ_T_FLT")},
      {"array size changed", catalogue::sfb_iir3_flt, kTextsOf<catalogue::sfb_iir3_flt>,
       [](BusLibrary& l) { edit(l, "GDFLIB_FILTER_IIR3_T_FLT", [](auto& e) { e[1].count = 4; }); }, nothing,
       changedMessage("GDFLIB_FILTER_IIR3_T_FLT")},
      // The host's answer raises for a type it has no definition of: not a change but an
      // unexpected error, for that type.
      {"host has no definition of the state bus", catalogue::sfb_dramp_f16, kTextsOf<catalogue::sfb_dramp_f16>,
       nothing,
       [](BusLibrary& l) {
         BusLibrary without;
         for (const BusDefinition& def : l.definitions()) {
           if (def.name != "GFLIB_DRAMP_T_F16") without.redefine(def);
         }
         l = without;
       },
       unexpectedMessage("GFLIB_DRAMP_T_F16")},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    BusLibrary modelTypes = shippedBuses();
    c.userEdit(modelTypes);
    BusLibrary hostKnows = modelTypes;
    c.hostForgets(hostKnows);
    std::size_t queries = 0;
    EXPECT_EQ(sizeBlock(c.block, c.texts, modelTypes, hostKnows, &queries), c.status);
    EXPECT_EQ(queries, c.block.state.busChecks.size());  // a failure does not stop the checks
  }
}

// --- a real controller block, bound to its adapters ----------------------------------------

using PiF16 = StateBlock<catalogue::sfb_pi_aw_f16, &GFLIB_CtrlPIpAWInit_w_F16, &GFLIB_CtrlPIpAW_w_F16>;

// The library's own record is the native layout the catalogue describes.
static_assert(sizeof(GFLIB_CTRL_PI_P_AW_T_A32) == catalogue::sfb_pi_aw_f16.state.nativeSize);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_A32, propGain) == catalogue::sfb_pi_aw_f16.state.leaves[0].nativeOffset);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_A32, integGain) == catalogue::sfb_pi_aw_f16.state.leaves[1].nativeOffset);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_A32, integState) == catalogue::sfb_pi_aw_f16.state.leaves[2].nativeOffset);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_A32, prevError) == catalogue::sfb_pi_aw_f16.state.leaves[3].nativeOffset);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_A32, upperLimit) == catalogue::sfb_pi_aw_f16.state.leaves[4].nativeOffset);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_A32, lowerLimit) == catalogue::sfb_pi_aw_f16.state.leaves[5].nativeOffset);
static_assert(offsetof(GFLIB_CTRL_PI_P_AW_T_A32, limitFlag) == catalogue::sfb_pi_aw_f16.state.leaves[6].nativeOffset);

class RealControllerBlock : public ::testing::Test {
 protected:
  void SetUp() override { platform::resetFunctions(); }
  void TearDown() override { platform::resetFunctions(); }

  // Gains and limits as dialog values: init value 0, Kp 1.0, Ki 0.5 (A32), limits +-0.5 (F16).
  void make(const BusLibrary& library) {
    platform::installChecksumFunction(library);
    model = std::make_unique<HostModel>("model");
    library.defineAll(model->types());
    block = std::make_unique<HostBlock>(*model, "sfb_pi_aw_f16", std::vector<double>{0, 32768, 16384, 16384, -16384});
  }
  template <typename Method>
  void call(Method method) {
    CallScope scope;
    method(block->simStruct());
  }
  template <typename T>
  T hostLeaf(int element) {
    auto& types = model->types();
    const int offset = types.elementOffset(types.idOf("GFLIB_CTRL_PI_P_AW_T_A32"), element);
    T value;
    std::memcpy(&value, static_cast<const char*>(block->dwork(0).data) + offset, sizeof value);
    return value;
  }

  std::unique_ptr<HostModel> model;
  std::unique_ptr<HostBlock> block;
};

TEST_F(RealControllerBlock, UnchangedDefinitionRunsAndEachFieldReachesItsHostElement) {
  make(shippedBuses());
  call(&PiF16::initializeSizes);
  ASSERT_EQ(model->errorStatus(), nullptr) << model->errorStatus();
  call(&PiF16::setWorkWidths);
  call(&PiF16::initializeSampleTimes);
  block->prepareRun();
  call(&PiF16::start);
  call(&PiF16::initializeConditions);
  const std::int16_t error = 8192;  // 0.25
  std::memcpy(block->inputSignal(0), &error, sizeof error);
  call([](SimStruct* S) { PiF16::outputs(S, 0); });
  call(&PiF16::terminate);
  EXPECT_EQ(model->errorStatus(), nullptr);
  // The step stored the gains and limits into the native record; each came back to the
  // host's element of the same name.
  EXPECT_EQ(hostLeaf<std::int32_t>(0), 32768);   // propGain
  EXPECT_EQ(hostLeaf<std::int32_t>(1), 16384);   // integGain
  EXPECT_EQ(hostLeaf<std::int16_t>(3), 8192);    // prevError: the error just integrated
  EXPECT_EQ(hostLeaf<std::int16_t>(4), 16384);   // upperLimit
  EXPECT_EQ(hostLeaf<std::int16_t>(5), -16384);  // lowerLimit
}

TEST_F(RealControllerBlock, ChangedDefinitionIsReportedByTheBlock) {
  BusLibrary edited = shippedBuses();
  edit(edited, "GFLIB_CTRL_PI_P_AW_T_A32", [](auto& e) { std::swap(e[4], e[5]); });
  make(edited);
  call(&PiF16::initializeSizes);
  ASSERT_NE(model->errorStatus(), nullptr);
  EXPECT_EQ(std::string(model->errorStatus()), changedMessage("GFLIB_CTRL_PI_P_AW_T_A32"));
}

}  // namespace
}  // namespace sfb::testing
