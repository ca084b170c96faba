// The controller modules as `blockhost query`, `list` and `describe` see them: the parameter
// count of the sizes reply, the list row, and the run-time parameters, ports and state leaves
// each module declares, against the block's published interface.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "blockhost_process.h"

namespace sfb::blockhost::testing {
namespace {

// Expected interface of one module, checked by the query, list and describe tests alike; the size
// of `params` is the parameter count that all three must report.
struct StateModule {
  const char* name;
  std::vector<std::string> params;  // run-time parameter types p1, p2, ...
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  // The bus type name, which must be both the type of the first dwork entry and the state bus in
  // the describe reply.
  const char* bus;
  // Leaves are compared by index, so their order here must match the order the describe reply
  // lists them in.
  std::vector<std::pair<std::string, std::string>> leaves;  // name, type
};

// Every test below loops over this table, so an entry added here is checked by all three. The
// float module is single throughout, except limitFlag, which stays uint16.
const StateModule kControllerModules[] = {
    {"sfb_pid_aw_f16",
     {"int16", "int32", "int32", "int32", "int16", "int16"},
     {"int16", "int16", "boolean"},
     {"int16", "boolean"},
     "GFLIB_CTRL_PID_P_AW_T_A32",
     {{"propGain", "int32"}, {"integGain", "int32"}, {"derivGain", "int32"}, {"integState", "int32"},
      {"prevError", "int16"}, {"upperLimit", "int16"}, {"lowerLimit", "int16"}, {"prevDerivInput", "int16"},
      {"limitFlag", "uint16"}}},
    {"sfb_beta_ip_f16",
     {"int16", "int32", "int32", "int16", "int16", "int16"},
     {"int16", "int16", "boolean"},
     {"int16", "boolean"},
     "GFLIB_CTRL_BETA_IP_P_AW_T_A32",
     {{"propGain", "int32"}, {"integGain", "int32"}, {"integState", "int32"}, {"prevError", "int16"},
      {"upperLimit", "int16"}, {"lowerLimit", "int16"}, {"setpointWeight", "int16"}, {"limitFlag", "uint16"}}},
    {"sfb_beta_ipd_f16",
     {"int16", "int32", "int32", "int32", "int16", "int16", "int16"},
     {"int16", "int16", "int16", "boolean"},
     {"int16", "boolean"},
     "GFLIB_CTRL_BETA_IPD_P_AW_T_A32",
     {{"propGain", "int32"}, {"integGain", "int32"}, {"derivGain", "int32"}, {"integState", "int32"},
      {"prevError", "int16"}, {"upperLimit", "int16"}, {"lowerLimit", "int16"}, {"prevDerivInput", "int16"},
      {"setpointWeight", "int16"}, {"limitFlag", "uint16"}}},
    {"sfb_beta_ipd_flt",
     {"single", "single", "single", "single", "single", "single", "single"},
     {"single", "single", "single", "boolean"},
     {"single", "boolean"},
     "GFLIB_CTRL_BETA_IPD_P_AW_T_FLT",
     {{"propGain", "single"}, {"integGain", "single"}, {"derivGain", "single"}, {"integState", "single"},
      {"prevError", "single"}, {"upperLimit", "single"}, {"lowerLimit", "single"}, {"prevDerivInput", "single"},
      {"setpointWeight", "single"}, {"limitFlag", "uint16"}}},
};

// Joins the items with commas and no trailing separator, in the form the list row prints its port
// columns: {"int16","int16","boolean"} gives "int16,int16,boolean", and an empty vector gives "".
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ',';
    out += item;
  }
  return out;
}

// The sizes reply of a state block queried without dialog values: its parameter count in
// entry 8 besides the version tag and the options word, everything else zero.
TEST(StateModulesQuery, ControllerModulesAnswerTheirParameterCount) {
  for (const StateModule& m : kControllerModules) {
    const Outcome o = runBlockhost({"query", m.name});
    ASSERT_EQ(o.status, 0) << m.name << ": " << o.err;
    const std::vector<std::string> entries = lines(o.out);
    // The reply must have exactly 40 entries before any entry is checked, so the loop below never
    // runs short or ignores extra lines.
    ASSERT_EQ(entries.size(), 40u) << m.name;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // The index is zero-based, so i == 7 is entry 8, the parameter count. Indices 19 and 23 are
      // pinned to fixed values, and every other entry must be "0". Failure messages print i + 1,
      // so they name entries one-based.
      const std::string expected =
          i == 7 ? std::to_string(m.params.size()) : i == 19 ? "8480229" : i == 23 ? "8192" : "0";
      EXPECT_EQ(entries[i], expected) << m.name << " entry " << i + 1;
    }
  }
}

TEST(StateModulesList, ControllerModulesAppearAsStateBlocksWithTheirPorts) {
  const Outcome o = runBlockhost({"list"});
  ASSERT_EQ(o.status, 0) << o.err;
  for (const StateModule& m : kControllerModules) {
    bool found = false;
    // Each row is split on whitespace into name, kind, parameter count, inputs and outputs; a
    // short row leaves the later strings empty. Rows for other modules are skipped, and a module
    // listed twice has each of its rows checked.
    for (const std::string& row : lines(o.out)) {
      std::istringstream fields(row);
      std::string name, kind, params, in, out;
      fields >> name >> kind >> params >> in >> out;
      if (name != m.name) continue;
      found = true;
      EXPECT_EQ(kind, "state") << row;
      EXPECT_EQ(params, std::to_string(m.params.size())) << row;
      EXPECT_EQ(in, joined(m.inputs)) << row;
      EXPECT_EQ(out, joined(m.outputs)) << row;
    }
    EXPECT_TRUE(found) << m.name << " missing from\n" << o.out;
  }
}

TEST(StateModulesDescribe, ControllerModulesDeclareParametersPortsAndStateLeaves) {
  for (const StateModule& m : kControllerModules) {
    // The JSON is parsed directly; output that is not valid JSON makes `parse` throw, which fails
    // the test.
    const Outcome o = runBlockhost({"describe", m.name, "--json"});
    ASSERT_EQ(o.status, 0) << m.name << ": " << o.err;
    const nlohmann::json d = nlohmann::json::parse(o.out);
    EXPECT_EQ(d["kind"], "state") << m.name;
    EXPECT_EQ(d["generatorVersion"], "9.3") << m.name;
    EXPECT_EQ(d["apiVersion"]["release"], 0x2019Au) << m.name;
    EXPECT_EQ(d["parameterCount"], m.params.size()) << m.name;
    // Asserting the size first keeps the per-parameter indexing below within the array.
    ASSERT_EQ(d["runTimeParameters"].size(), m.params.size()) << m.name;
    for (std::size_t k = 0; k < m.params.size(); ++k) {
      // Parameters are named p1, p2, ... in declaration order: k = 0 expects "p1".
      EXPECT_EQ(d["runTimeParameters"][k]["name"], std::string("p").append(std::to_string(k + 1))) << m.name;
      EXPECT_EQ(d["runTimeParameters"][k]["type"], m.params[k]) << m.name << " p" << k + 1;
    }
    // Pairs the input ports with `m.inputs` and the output ports with `m.outputs`, so one loop
    // checks both; every port must be scalar (width 1).
    for (const auto& [ports, types] : {std::pair{d["inputs"], m.inputs}, {d["outputs"], m.outputs}}) {
      ASSERT_EQ(ports.size(), types.size()) << m.name;
      for (std::size_t k = 0; k < types.size(); ++k) {
        EXPECT_EQ(ports[k]["type"], types[k]) << m.name << " port " << ports[k]["name"];
        EXPECT_EQ(ports[k]["width"], 1) << m.name;
      }
    }
    EXPECT_EQ(d["dwork"][0]["type"], m.bus) << m.name;
    EXPECT_EQ(d["state"]["bus"], m.bus) << m.name;
    ASSERT_EQ(d["state"]["leaves"].size(), m.leaves.size()) << m.name;
    for (std::size_t k = 0; k < m.leaves.size(); ++k) {
      EXPECT_EQ(d["state"]["leaves"][k]["name"], m.leaves[k].first) << m.name << " leaf " << k + 1;
      EXPECT_EQ(d["state"]["leaves"][k]["type"], m.leaves[k].second) << m.name << " leaf " << k + 1;
    }
    // JSON array equality is order-sensitive, so the methods must be declared in exactly this
    // order, with none missing or extra.
    EXPECT_EQ(d["methods"], nlohmann::json({"mdlInitializeSizes", "mdlCheckParameters", "mdlProcessParameters",
                                            "mdlSetWorkWidths", "mdlInitializeSampleTimes", "mdlStart",
                                            "mdlInitializeConditions", "mdlOutputs", "mdlTerminate"}))
        << m.name;
    // `empty()` holds for both an empty array and an absent (null) value.
    EXPECT_TRUE(d["notes"].empty()) << m.name;
  }
}

}  // namespace
}  // namespace sfb::blockhost::testing
