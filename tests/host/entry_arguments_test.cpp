// Method calls that no well-behaved host sends: without a usable method code, or without a
// SimStruct. The module must answer them without touching memory it was not given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "module_loader.h"

namespace sfb::platform {
namespace {

// Opens the built shared object by name; on failure the expectation logs the loader's error and
// the null result lets callers stop with ASSERT_NE.
std::unique_ptr<LoadedModule> load(const std::string& name) {
  std::string error;
  auto m = LoadedModule::open(std::string(SFB_MODULE_DIR) + "/" + name + ".so", error);
  EXPECT_NE(m, nullptr) << error;
  return m;
}

// The exact status any call with an unusable method code must leave.
const std::string kInvalidCode =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructInvalidFlagInSimulinkC\"><arguments></arguments></diag></diag_root>";

// A bound signal-only module with its storage, whose output shows whether mdlOutputs ran.
class MethodCallArguments : public ::testing::Test {
 protected:
  // Order matters: the module is initialized and receives code 101 before the host lays out run
  // storage, then both inputs get fixed values for the one step the tests allow.
  void SetUp() override {
    resetFunctions();
    module = load("sfb_mul_f16as");
    ASSERT_NE(module, nullptr);
    ASSERT_FALSE(module->initialize(block).raised);
    module->method(block.simStruct(), 101);
    block.prepareRun();
    // With these inputs a step that runs writes 16384 to the output, so any other value shows
    // whether mdlOutputs ran.
    const std::int32_t a = 32768;  // 1.0
    const std::int16_t b = 16384;  // 0.5
    std::memcpy(block.inputSignal(0), &a, sizeof a);
    std::memcpy(block.inputSignal(1), &b, sizeof b);
  }
  // Copies the first two output bytes; the tests read 0 as no step having written it.
  std::int16_t output() {
    std::int16_t out = 0;
    std::memcpy(&out, block.outputSignal(0), sizeof out);
    return out;
  }
  // Maps a null error status to "" so cases compare as plain strings.
  std::string status() { return model.errorStatus() != nullptr ? model.errorStatus() : ""; }

  // Members are destroyed in reverse order, so the block and model go before the module is
  // released.
  std::unique_ptr<LoadedModule> module;
  HostModel model{"model"};
  HostBlock block{model, "sfb_mul_f16as"};
};

TEST_F(MethodCallArguments, MissingEmptyOrNonDoubleCodeIsAnInvalidCode) {
  struct Case {
    const char* name;
    int nrhs;
    bool nullArguments;  // prhs itself is null
    ArrayPtr code;       // prhs[3]; null when absent
  };
  std::vector<Case> cases;
  // Only three arguments: the code in prhs[3] lies past nrhs, so even a valid 104 counts as
  // absent.
  cases.push_back({"three arguments", 3, false, makeDouble(104)});
  cases.push_back({"no arguments at all", 0, true, nullptr});
  cases.push_back({"four arguments, none there", 4, true, nullptr});
  cases.push_back({"fourth argument null", 4, false, nullptr});
  cases.push_back({"empty code", 4, false, makeEmpty()});
  cases.push_back({"three rows, no columns", 4, false, makeMatrix(3, 0)});
  cases.push_back({"code as text", 4, false, makeString("104")});
  cases.push_back({"code as int32", 4, false, makeOfClass(ArrayClass::Int32, 1, 1, 104)});
  cases.push_back({"code as logical", 4, false, makeOfClass(ArrayClass::Logical, 1, 1, 1)});
  cases.push_back({"code as a message object", 4, false, makeOfClass(ArrayClass::Object, 1, 1)});
  // A 1-by-1 sparse array whose stored value 0 is taken as code 0, which is no method.
  cases.push_back({"sparse zero code: its stored value 0", 4, false, makeSparse(1, 1, {0})});
  for (Case& c : cases) {
    model.clearErrorStatus();
    const mxArray* prhs[4] = {nullptr, nullptr, nullptr, c.code.get()};
    // plhs[1] carries the SimStruct disguised as an array pointer, which is where the entry point
    // looks for it.
    mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(block.simStruct())};
    {
      CallScope scope;
      module->entry()(-1, plhs, c.nrhs, c.nullArguments ? nullptr : prhs);
    }
    EXPECT_EQ(status(), kInvalidCode) << c.name;
    EXPECT_EQ(output(), 0) << c.name << ": mdlOutputs must not run";
  }
  // The same step with its code runs, and a sparse scalar code is its value.
  std::vector<ArrayPtr> codes;
  // A double and a sparse scalar of 104 must both run the step.
  codes.push_back(makeDouble(104));
  codes.push_back(makeSparse(1, 1, {104}));
  for (const ArrayPtr& code : codes) {
    // Output zeroed before each call, so 16384 can only come from this one.
    std::memset(block.outputSignal(0), 0, 2);
    model.clearErrorStatus();
    const mxArray* prhs[4] = {nullptr, nullptr, nullptr, code.get()};
    mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(block.simStruct())};
    CallScope scope;
    module->entry()(-1, plhs, 4, prhs);
    EXPECT_EQ(status(), "");
    EXPECT_EQ(output(), 16384);
  }
}

// Both a null plhs and a plhs without a SimStruct must return with no status set and the output
// still 0.
TEST_F(MethodCallArguments, MethodCallWithoutASimStructDoesNothing) {
  ArrayPtr code = makeDouble(104);
  const mxArray* prhs[4] = {nullptr, nullptr, nullptr, code.get()};
  mxArray* noSimStruct[2] = {nullptr, nullptr};
  CallScope scope;
  module->entry()(-1, nullptr, 4, prhs);
  module->entry()(-1, noSimStruct, 4, prhs);
  EXPECT_EQ(status(), "");
  EXPECT_EQ(output(), 0);
}

}  // namespace
}  // namespace sfb::platform
