// The signal-only blocks sized, stepped and terminated through their block methods against
// the host's SimStruct: ports and types as declared, outputs bit-exact.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host_block.h"
#include "module.h"
#include "sfb_conv_flta.h"
#include "sfb_conv_fltl.h"
#include "sfb_conv_flts.h"
#include "sfb_convert_f32s.h"
#include "sfb_convertsc_fltsf.h"
#include "sfb_convsc_fltlf.h"
#include "sfb_mul_f16as.h"

namespace sfb::testing {
namespace {

using platform::CallScope;
using platform::HostBlock;
using platform::HostModel;

// Pairs a descriptor with the method table built for its SignalBlock, so a test can look a block
// up by sfunctionName and call its methods directly.
struct SignalModule {
  const BlockDescriptor& descriptor;
  SsMethodTable methods;
};

template <const BlockDescriptor& D, auto Step>
SignalModule signalModule() {
  return {D, host::signalBlockMethods<SignalBlock<D, Step>>()};
}

// Each of the seven signal-only blocks is instantiated with its catalogue descriptor and its step
// adapter. Order does not matter, because moduleNamed searches by name.
const SignalModule kModules[] = {
    signalModule<catalogue::sfb_conv_flts, &MLIB_Conv_w_FLTs>(),
    signalModule<catalogue::sfb_conv_fltl, &MLIB_Conv_w_FLTl>(),
    signalModule<catalogue::sfb_conv_flta, &MLIB_Conv_w_FLTa>(),
    signalModule<catalogue::sfb_convertsc_fltsf, &MLIB_ConvertSc_w_FLTsf>(),
    signalModule<catalogue::sfb_convsc_fltlf, &MLIB_ConvSc_w_FLTlf>(),
    signalModule<catalogue::sfb_convert_f32s, &MLIB_Convert_w_F32s>(),
    signalModule<catalogue::sfb_mul_f16as, &MLIB_Mul_w_F16as>(),
};

const SignalModule& moduleNamed(const std::string& name) {
  for (const SignalModule& m : kModules) {
    if (m.descriptor.sfunctionName == name) return m;
  }
  // An unknown name throws, so the running test ends with this message.
  throw std::runtime_error("no module " + name);
}

// Port samples as doubles; every value in the tables is exact in its port type.
void writeSample(void* at, int type, double v) {
  // Only the three port types the seven blocks use are handled. FAIL() returns from this void
  // function and marks the test failed, leaving the sample unwritten.
  switch (type) {
    case SS_INT16: { auto x = static_cast<std::int16_t>(v); std::memcpy(at, &x, sizeof x); break; }
    case SS_INT32: { auto x = static_cast<std::int32_t>(v); std::memcpy(at, &x, sizeof x); break; }
    case SS_SINGLE: { auto x = static_cast<float>(v); std::memcpy(at, &x, sizeof x); break; }
    default: FAIL() << "unexpected port type " << type;
  }
}
double readSample(const void* at, int type) {
  // ADD_FAILURE is used because FAIL() works only in functions returning void. Every int16, int32
  // and float is exact as a double, so the output comparison stays exact.
  switch (type) {
    case SS_INT16: { std::int16_t x; std::memcpy(&x, at, sizeof x); return x; }
    case SS_INT32: { std::int32_t x; std::memcpy(&x, at, sizeof x); return x; }
    case SS_SINGLE: { float x; std::memcpy(&x, at, sizeof x); return x; }
    default: ADD_FAILURE() << "unexpected port type " << type; return 0;
  }
}

struct Expected {
  const char* module;
  std::vector<int> inputTypes;
  std::vector<int> outputTypes;
  const char* version;
};

// Only the sizing and sample-time methods run, in a fresh model per block, and no run is prepared.
// The expectations are counts and ids read from the SimStruct.
TEST(SignalBlocks, DeclarePortsTypesVersionAndNoWorkVectors) {
  const Expected cases[] = {
      {"sfb_conv_flts", {SS_INT16}, {SS_SINGLE}, "10.1"},
      {"sfb_conv_fltl", {SS_INT32}, {SS_SINGLE}, "10.1"},
      {"sfb_conv_flta", {SS_INT32}, {SS_SINGLE}, "10.1"},
      {"sfb_convertsc_fltsf", {SS_INT16, SS_SINGLE}, {SS_SINGLE}, "9.3"},
      {"sfb_convsc_fltlf", {SS_INT32, SS_SINGLE}, {SS_SINGLE}, "9.3"},
      {"sfb_convert_f32s", {SS_INT16}, {SS_INT32}, "9.3"},
      {"sfb_mul_f16as", {SS_INT32, SS_INT16}, {SS_INT16}, "9.3"},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.module);
    const SignalModule& m = moduleNamed(c.module);
    HostModel model("model");
    // The block declares zero parameters, yet sizing must leave no error status even when the
    // dialog holds three values.
    HostBlock block(model, c.module, std::vector<double>{1, 2, 3});  // any count is accepted
    CallScope scope;
    m.methods.mdlInitializeSizes(block.simStruct());
    m.methods.mdlInitializeSampleTimes(block.simStruct());
    SimStruct* S = block.simStruct();
    EXPECT_EQ(model.errorStatus(), nullptr);
    EXPECT_EQ(S->sizes[ss_sizes::kNumSFcnParams], 0);
    EXPECT_EQ(ssGetNumDWork(S), 0);
    EXPECT_EQ(ssGetNumPWork(S), 0);
    ASSERT_EQ(ssGetNumInputPorts(S), static_cast<int>(c.inputTypes.size()));
    ASSERT_EQ(ssGetNumOutputPorts(S), static_cast<int>(c.outputTypes.size()));
    for (std::size_t k = 0; k < c.inputTypes.size(); ++k) {
      EXPECT_EQ(block.inputPort(static_cast<int>(k)).dataType, c.inputTypes[k]);
      EXPECT_EQ(block.inputPort(static_cast<int>(k)).directFeedThrough, 1);
      EXPECT_EQ(block.inputPort(static_cast<int>(k)).requiredContiguous, 1);
    }
    for (std::size_t k = 0; k < c.outputTypes.size(); ++k) {
      EXPECT_EQ(block.outputPort(static_cast<int>(k)).dataType, c.outputTypes[k]);
    }
    EXPECT_STREQ(S->declared.simulinkVersionGeneratedIn, c.version);
    EXPECT_EQ(ssGetOptions(S), 0x22081022u);
    EXPECT_EQ(S->declared.sampleTime[0], -1.0);
    EXPECT_EQ(S->declared.offsetTime[0], 1.0);
    // Sizing in normal simulation must not call rtwenvironmentmode on the host.
    EXPECT_EQ(platform::callCount("rtwenvironmentmode"), 0u);
  }
}

TEST(SignalBlocks, CodeGenerationReservesOnlyTheStepAdapterName) {
  // With code generation selected, sizing must reserve exactly one identifier, the step adapter's
  // name, and still must not call rtwenvironmentmode.
  HostModel model("model", {.simMode = SS_SIMMODE_RTWGEN, .rtwGenKind = SS_RTWGEN_CODE});
  HostBlock block(model, "sfb_mul_f16as");
  CallScope scope;
  moduleNamed("sfb_mul_f16as").methods.mdlInitializeSizes(block.simStruct());
  EXPECT_EQ(block.reservedIdentifiers(), std::vector<std::string>{"MLIB_Mul_w_F16as"});
  EXPECT_EQ(platform::callCount("rtwenvironmentmode"), 0u);
}

struct StepCase {
  const char* module;
  std::vector<double> inputs;
  std::vector<double> outputs;
};

TEST(SignalBlocks, StepGivesBitExactOutputs) {
  // Inputs are raw integers. For sfb_conv_flts, -32768 maps to -1.0, so 32767 gives 32767/32768 =
  // 0.999969482421875. For sfb_conv_fltl, 2147483647/2^31 needs more than a float's 24-bit
  // significand, so it rounds to 1.0. For sfb_conv_flta, 32768 maps to 1.0, so 2147483647 falls
  // just under 65536 and rounds to it. For sfb_convsc_fltlf, 2^30 is 0.5, which 3.0 scales to 1.5.
  const StepCase cases[] = {
      {"sfb_conv_flts", {-32768}, {-1.0}},
      {"sfb_conv_flts", {32767}, {0.999969482421875}},
      {"sfb_conv_flts", {1}, {std::ldexp(1.0, -15)}},
      {"sfb_conv_fltl", {2147483647}, {1.0}},  // rounds up to 1.0
      {"sfb_conv_fltl", {-2147483648.0}, {-1.0}},
      {"sfb_conv_fltl", {1}, {std::ldexp(1.0, -31)}},
      {"sfb_conv_flta", {32768}, {1.0}},
      {"sfb_conv_flta", {2147483647}, {65536.0}},
      {"sfb_conv_flta", {-2147483648.0}, {-65536.0}},
      {"sfb_convertsc_fltsf", {16384, 10.0}, {5.0}},
      {"sfb_convsc_fltlf", {1073741824, 3.0}, {1.5}},
      {"sfb_convert_f32s", {-1}, {static_cast<double>(static_cast<std::int32_t>(0xFFFF0000u))}},
      {"sfb_convert_f32s", {32767}, {static_cast<double>(0x7FFF0000)}},
      {"sfb_mul_f16as", {32768, 16384}, {16384}},
      {"sfb_mul_f16as", {-1, 1}, {-1}},  // the product rounds toward minus infinity
      {"sfb_mul_f16as", {65536, 16384}, {-32768}},  // 1.0 wraps to -1.0
  };
  // Each case gets a new model and block and runs in a fixed order: sizes, sample times,
  // prepareRun, input writes, outputs, terminate. Port types come from the descriptor, not from
  // the case.
  for (const StepCase& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " " + ::testing::PrintToString(c.inputs));
    const SignalModule& m = moduleNamed(c.module);
    HostModel model("model");
    HostBlock block(model, c.module);
    SimStruct* S = block.simStruct();
    CallScope scope;
    m.methods.mdlInitializeSizes(S);
    m.methods.mdlInitializeSampleTimes(S);
    block.prepareRun();
    for (std::size_t k = 0; k < c.inputs.size(); ++k) {
      writeSample(block.inputSignal(static_cast<int>(k)), m.descriptor.inputs[k], c.inputs[k]);
    }
    m.methods.mdlOutputs(S, 0);
    for (std::size_t k = 0; k < c.outputs.size(); ++k) {
      // EXPECT_EQ on doubles has no tolerance, so each output must equal its table value exactly.
      EXPECT_EQ(readSample(block.outputSignal(static_cast<int>(k)), m.descriptor.outputs[k]), c.outputs[k]);
    }
    // Terminate runs before the error status is read, so an error reported while terminating also
    // fails the case.
    m.methods.mdlTerminate(S);
    EXPECT_EQ(model.errorStatus(), nullptr);
  }
}

}  // namespace
}  // namespace sfb::testing
