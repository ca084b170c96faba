// The dispatch in-process, with a module whose methods record how they were called: the
// task id handed to the outputs method, calls through filled slots, and the message buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue.h"
#include "entry.h"
#include "host_block.h"

namespace sfb::host {
namespace {

// Names of the recording module's methods in call order; it is shared by every test in this file,
// so a test that compares it clears it first.
std::vector<std::string> calls;
// Starts at 99, a value no case expects, and is overwritten by each outputs call with the task id
// it received.
int lastTid = 99;

// The table's lambdas capture nothing, so they convert to plain function pointers and can only
// record into the globals above; the two variable-step slots use the refusing functions.
const Module kRecordingStateModule{
    catalogue::sfb_conv_flts,  // only the descriptor's kind and name are read below
    [] {
      SsMethodTable t{};
      t.mdlInitializeSampleTimes = [](SimStruct*) { calls.push_back("sampleTimes"); };
      t.mdlOutputs = [](SimStruct*, int tid) { lastTid = tid; calls.push_back("outputs"); };
      t.mdlTerminate = [](SimStruct*) { calls.push_back("terminate"); };
      t.mdlGetTimeOfNextVarHit = &refuseTimeOfNextVarHit;
      t.mdlZeroCrossings = &refuseZeroCrossings;
      return t;
    }()};

// Host argument -2 must pass through as tid -2, while every other value, including 0 and -1, gives
// tid 0; code 104 is the outputs call.
TEST(Dispatch, OutputsReceiveTaskIdMinusTwoOnlyWhenTheHostCallArgumentIsMinusTwo) {
  platform::HostModel model("model");
  platform::HostBlock block(model, "sfb_conv_flts");
  SimStruct* S = block.simStruct();
  const struct {
    int hostArgument;
    int tid;
  } cases[] = {{-2, -2}, {1, 0}, {0, 0}, {-1, 0}, {2, 0}};
  for (const auto& c : cases) {
    // The dispatcher reads the host's call argument from this size slot.
    S->sizes[ss_sizes::kHostCallArg] = c.hostArgument;
    dispatchMethodCall(kRecordingStateModule, S, 104);
    EXPECT_EQ(lastTid, c.tid) << "host argument " << c.hostArgument;
  }
}

TEST(Dispatch, LifecycleCodesCallTheModulesOwnMethodsWithoutASlotTest) {
  platform::HostModel model("model");
  platform::HostBlock block(model, "sfb_conv_flts");
  // Cleared because earlier tests may have recorded into the shared list.
  calls.clear();
  // The SimStruct's table is empty: 101, 104 and 107 still reach the module.
  for (int code : {101, 104, 107}) dispatchMethodCall(kRecordingStateModule, block.simStruct(), code);
  EXPECT_EQ(calls, (std::vector<std::string>{"sampleTimes", "outputs", "terminate"}));
  EXPECT_EQ(model.errorStatus(), nullptr);
}

TEST(Dispatch, FilledSlotIsCalledForPortCodes) {
  platform::HostModel model("model");
  platform::HostBlock block(model, "sfb_conv_flts");
  calls.clear();
  // Port codes go through the SimStruct's slot, so filling it is what makes code 115 reach this
  // recorder.
  block.simStruct()->methods.mdlSetInputPortWidth = [](SimStruct*) { calls.push_back("inputPortWidth"); };
  dispatchMethodCall(kRecordingStateModule, block.simStruct(), 115);
  EXPECT_EQ(calls, std::vector<std::string>{"inputPortWidth"});
  EXPECT_EQ(model.errorStatus(), nullptr);
}

TEST(Dispatch, UnexpectedCallDiagnosticIsCopiedIntoTheHostBufferAtMost1023Bytes) {
  platform::HostModel model("model");
  platform::HostBlock block(model, "sfb_conv_flts");
  // A 2000-character name pushes the message past the buffer, so the status is cut to exactly 1023
  // characters yet keeps its diagnostic prefix.
  const std::string longName(2000, 'm');
  reportUnexpectedCall(block.simStruct(), longName.c_str());
  ASSERT_EQ(model.errorStatus(), model.info().messageBuffer);
  const std::string status = model.errorStatus();
  EXPECT_EQ(status.size(), 1023u);
  EXPECT_EQ(status.rfind("<diag_root><diag id=\"Simulink:SFunctions:SimStructUnexpectedFunctionCall\">", 0), 0u);
}

}  // namespace
}  // namespace sfb::host
