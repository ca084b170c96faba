// The block metadata: an entry for every block of the catalogue whose names, formats and
// leaves agree with the block's descriptor and its state bus definition, and a reader that
// refuses data it cannot vouch for.
#include "runtime/block_metadata.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue.h"
#include "simstruct.h"

namespace sfb::runtime {
namespace {

// Leaf paths and element types of a bus, read from the bus definition file on their own.
struct BusLeaf {
  // Dotted path from the outermost bus, for example "ctrl.gain".
  std::string path;
  // The element's type name. For a leaf this is a builtin type name, which the test maps through
  // ssBuiltinTypeId.
  std::string type;
};
void collectLeaves(const std::map<std::string, nlohmann::json>& buses, const std::string& bus, const std::string& prefix,
                   std::vector<BusLeaf>& leaves) {
  // Depth-first: an element whose type names another bus is descended with its path and a dot as
  // the new prefix, and any other element becomes a leaf. The order therefore follows the elements
  // arrays, which the test compares index by index. buses.at throws on an unknown bus name.
  for (const nlohmann::json& e : buses.at(bus)["elements"]) {
    const std::string path = prefix + e["name"].get<std::string>();
    const std::string type = e["type"].get<std::string>();
    if (buses.count(type) != 0) {
      collectLeaves(buses, type, path + ".", leaves);
    } else {
      leaves.push_back({path, type});
    }
  }
}

std::map<std::string, nlohmann::json> busDefinitions() {
  std::ifstream in(SFB_BUS_DEFINITIONS);
  const nlohmann::json root = nlohmann::json::parse(in);
  std::map<std::string, nlohmann::json> buses;
  // Buses are indexed by name. A repeated name keeps the last definition.
  for (const nlohmann::json& b : root["buses"]) buses[b["name"].get<std::string>()] = b;
  return buses;
}

TEST(BlockMetadata, EveryBlockOfTheCatalogueHasItsEntryAndNoOtherIsThere) {
  std::set<std::string> catalogued;
  // Comparing the two sets catches both a catalogue block without an entry and an entry without a
  // catalogue block. The size check below also catches a module described twice, which the set
  // would hide.
  for (const BlockDescriptor* d : catalogue::kAllBlocks) catalogued.insert(std::string(d->sfunctionName));
  std::set<std::string> described;
  for (const BlockInfo& b : allBlockInfo()) described.insert(b.module);
  EXPECT_EQ(described, catalogued);
  EXPECT_EQ(allBlockInfo().size(), 31u);
}

TEST(BlockMetadata, ParametersAndPortsAgreeWithTheDescriptors) {
  for (const BlockDescriptor* d : catalogue::kAllBlocks) {
    const BlockInfo* info = findBlockInfo(d->sfunctionName);
    ASSERT_NE(info, nullptr) << d->sfunctionName;
    EXPECT_FALSE(info->description.empty()) << info->module;
    ASSERT_EQ(info->parameters.size(), d->params.size()) << info->module;
    for (std::size_t i = 0; i < d->params.size(); ++i) {
      // Parameter types in the descriptor are converted through ssBuiltinTypeId, as the bus leaf
      // type names are. Inputs and outputs are compared as the descriptor holds them.
      EXPECT_EQ(info->parameters[i].format->storageTypeId, ssBuiltinTypeId(d->params[i])) << info->module << " p" << i + 1;
    }
    ASSERT_EQ(info->inputs.size(), d->inputs.size()) << info->module;
    for (std::size_t k = 0; k < d->inputs.size(); ++k) {
      EXPECT_EQ(info->inputs[k].format->storageTypeId, d->inputs[k]) << info->module << " in" << k + 1;
    }
    ASSERT_EQ(info->outputs.size(), d->outputs.size()) << info->module;
    for (std::size_t k = 0; k < d->outputs.size(); ++k) {
      EXPECT_EQ(info->outputs[k].format->storageTypeId, d->outputs[k]) << info->module << " out" << k + 1;
    }
    for (const auto* list : {&info->parameters, &info->inputs, &info->outputs, &info->state}) {
      for (const SignalInfo& s : *list) {
        EXPECT_FALSE(s.name.empty()) << info->module;
        EXPECT_FALSE(s.meaning.empty()) << info->module << " " << s.name;
        // A port name must never read as a port number, or headers would be ambiguous.
        EXPECT_FALSE(s.name.size() > 2 && s.name.rfind("in", 0) == 0 && std::isdigit(static_cast<unsigned char>(s.name[2])))
            << info->module << " " << s.name;
      }
    }
  }
}

TEST(BlockMetadata, StateLeavesFollowTheStateBusDefinition) {
  const std::map<std::string, nlohmann::json> buses = busDefinitions();
  for (const BlockDescriptor* d : catalogue::kAllBlocks) {
    const BlockInfo* info = findBlockInfo(d->sfunctionName);
    ASSERT_NE(info, nullptr);
    if (!d->isStateBlock()) {
      // A block without state must list no state entries.
      EXPECT_TRUE(info->state.empty()) << info->module;
      continue;
    }
    std::vector<BusLeaf> leaves;
    // Leaves are gathered from the block's own state bus type, starting with an empty prefix.
    collectLeaves(buses, std::string(d->state.busType), "", leaves);
    ASSERT_EQ(info->state.size(), leaves.size()) << info->module;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      EXPECT_EQ(info->state[i].name, leaves[i].path) << info->module;
      EXPECT_EQ(info->state[i].format->storageTypeId, ssBuiltinTypeId(leaves[i].type)) << info->module << " " << leaves[i].path;
      // Array elements are logged as path(1), path(2), ...: they share their array's entry.
      EXPECT_EQ(info->stateLeaf(leaves[i].path + "(2)"), &info->state[i]);
    }
  }
}

TEST(BlockMetadata, ReaderRefusesDataItCannotVouchFor) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;  // a part of the error
  };
  const Case cases[] = {
      {"not JSON", "{", "block metadata: "},
      {"unknown format", R"({"glossary": {"x": "a value"}, "blocks": [{"module": "m", "description": "d", "inputs": [["x", "Q2.14"]]}]})",
       "unknown format \"Q2.14\""},
      {"no meaning anywhere", R"({"glossary": {}, "blocks": [{"module": "m", "description": "d", "inputs": [["x", "Q1.15"]]}]})",
       "no meaning"},
      {"a name twice", R"({"glossary": {"x": "a"}, "blocks": [{"module": "m", "description": "d", "inputs": [["x", "Q1.15"], ["x", "Q1.15"]]}]})",
       "appears twice"},
      {"an input and an output of one name",
       R"({"glossary": {"x": "a"}, "blocks": [{"module": "m", "description": "d", "inputs": [["x", "Q1.15"]], "outputs": [["x", "Q1.15"]]}]})",
       "names an input and an output"},
      {"a module twice", R"({"glossary": {}, "blocks": [{"module": "m", "description": "d"}, {"module": "m", "description": "d"}]})",
       "the module appears twice"},
      {"an entry of three texts and more", R"({"glossary": {"x": "a"}, "blocks": [{"module": "m", "description": "d", "inputs": [["x", "Q1.15", "V", "?"]]}]})",
       "expected [name, format]"},
  };
  for (const Case& c : cases) {
    // Each text must be refused with a runtime_error containing the expected fragment, and being
    // accepted counts as a failure. Any other exception type escapes the test.
    try {
      parseBlockMetadata(c.text);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(BlockMetadata, MeaningsComeFromTheEntryTheGlossaryOrTheLeafName) {
  // An entry is either [name, format] or an object with its own unit and meaning. A meaning is
  // found first in the entry itself, then in the glossary under the full path, then in the
  // glossary under the last name: "x.gain" falls back to "gain".
  const std::vector<BlockInfo> blocks = parseBlockMetadata(R"({
    "glossary": {"gain": "from the glossary", "ctrl.gain": "nested, by path"},
    "blocks": [{"module": "m", "description": "d",
                "parameters": [["gain", "Q17.15"], {"name": "other", "format": "single", "unit": "V", "meaning": "own"}],
                "state": [["ctrl.gain", "Q17.15"], ["x.gain", "Q17.15"]]}]})");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].parameters[0].meaning, "from the glossary");
  EXPECT_EQ(blocks[0].parameters[1].meaning, "own");
  EXPECT_EQ(blocks[0].parameters[1].unit, "V");
  EXPECT_EQ(blocks[0].state[0].meaning, "nested, by path");
  EXPECT_EQ(blocks[0].state[1].meaning, "from the glossary");
}

// The units an engineer needs to read a value: the tracking observers' speed in units that
// thetaGain sets, their gains, controller and ramp rates per step, observer gains in volts and
// amperes. A parameter and the state leaf that holds it carry the same units.
TEST(BlockMetadata, SpeedsGainsAndRatesCarryTheirUnits) {
  struct Case {
    const char* module;
    const char* name;  // a parameter, port or state leaf
    const char* units;
  };
  const Case cases[] = {
      {"sfb_angletrack_a32ff", "speedEst", "pi·thetaGain rad/step"},
      {"sfb_angletrack_a32ff", "thetaGain", "pi rad/step"},
      {"sfb_angletrack_a32ff", "leadGain", "pi rad"},
      {"sfb_angletrack_a32ff", "errorGain", "speedEst/step"},
      {"sfb_angletrack_a32ff", "estimatedAngle", "rad"},
      {"sfb_track_a32af", "speedEst", "pi·thetaGain rad/step"},
      {"sfb_track_a32af", "integState", "pi·thetaGain rad/step"},
      {"sfb_track_a32af", "thetaGain", "pi rad/step"},
      {"sfb_track_a32af", "integGain", "speedEst/(pi rad·step)"},
      {"sfb_track_a32af", "propGain", "speedEst/pi rad"},
      {"sfb_pi_aw_f16", "integGain", "1/step"},
      {"sfb_beta_ipd_flt", "derivGain", "step"},
      {"sfb_dramp_f16", "incrUp", "per step"},
      {"sfb_flexsramp_flt", "accel", "per s²"},
      {"sfb_bemf_ab_flt", "ctrl.propGain", "V/A"},
      {"sfb_bemf_dq_a32fff", "uGain", "A/V"},
  };
  for (const Case& c : cases) {
    const BlockInfo* block = findBlockInfo(c.module);
    ASSERT_NE(block, nullptr) << c.module;
    // Counts the lists that hold the name. A parameter and the state leaf that holds it must each
    // carry the units, and the name must be found in at least one list.
    std::size_t found = 0;
    for (const auto* list : {&block->parameters, &block->inputs, &block->outputs, &block->state}) {
      const auto i = indexByName(*list, c.name);
      if (!i) continue;
      ++found;
      EXPECT_EQ(unitsOf((*list)[*i]), c.units) << c.module << " " << c.name;
    }
    EXPECT_GT(found, 0u) << c.module << " " << c.name;
  }
}

}  // namespace
}  // namespace sfb::runtime
