// The state-block lifecycle driven through its block methods against the host's SimStruct:
// the simulation-context decision, work vectors in each mode, parameter checks, identifier
// reservation, bus validation and the marshalling of state through the host's bus layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "test_block.h"

// Under AddressSanitizer an impossible allocation must come back as null, as it does from
// the C library, rather than end the test.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=8192"; }

namespace sfb::testing {
namespace {

using platform::ArrayPtr;
using platform::CallScope;
using platform::HostBlock;
using platform::HostModel;
using platform::RunMode;

// Answers a host function with a scalar, with nothing, with an empty array, or by raising.
enum class Answer { Value, Nothing, Empty, Raise };
// Registers a handler for the named host function. Value stores a 1x1 double in the first result,
// Nothing leaves the result slot unset, Empty stores a 0x0 real matrix, and Raise throws a
// HostError. The lambda copies kind and value, so the handler stays valid after this helper
// returns.
void answerWith(const std::string& function, Answer kind, double value = 0.0) {
  platform::setFunction(function, [kind, value](int, mxArray* plhs[], int, mxArray*[]) {
    switch (kind) {
      case Answer::Value: plhs[0] = mxCreateDoubleScalar(value); break;
      case Answer::Nothing: break;
      case Answer::Empty: plhs[0] = mxCreateDoubleMatrix_700(0, 0, mxREAL); break;
      case Answer::Raise: throw platform::HostError("Test:raised", "raised on purpose");
    }
  });
}

// Each test builds its own model and block through makeBlock. SetUp and TearDown clear the
// registered host functions and their call counts, so handlers and counts from one test never
// reach the next.
class StateLifecycle : public ::testing::Test {
 protected:
  void SetUp() override { platform::resetFunctions(); }
  // The condition is exactly the case where a start left a native record in the first PWork slot.
  // Tests that never started, ran in standalone code generation or had a failed start skip
  // terminate. Without this call, the record from a successful start would stay allocated when the
  // test ends.
  void TearDown() override {
    // A run that started ends with terminate, as the host guarantees.
    if (block && ssGetPWork(S()) != nullptr && ssGetPWork(S())[0] != nullptr) call(&TestStateBlock::terminate);
    platform::resetFunctions();
  }

  // The order matters. The fresh model gets the test bus definitions before the block is created,
  // so mdlInitializeSizes finds them. The block path later reported to the checksum query is
  // "model/sfb_test_state".
  HostBlock& makeBlock(RunMode mode, std::vector<ArrayPtr> params) {
    model = std::make_unique<HostModel>("model", mode);
    defineTestBuses(model->types());
    block = std::make_unique<HostBlock>(*model, "sfb_test_state", std::move(params));
    return *block;
  }
  // The convenience overload wraps each number as a 1x1 double parameter. It defaults to a normal
  // simulation with p1 = 3, p2 = 0.5 and p3 = 4.
  HostBlock& makeBlock(RunMode mode = {}, std::vector<double> params = {3, 0.5, 4}) {
    std::vector<ArrayPtr> arrays;
    for (double v : params) arrays.push_back(platform::makeDouble(v));
    return makeBlock(mode, std::move(arrays));
  }
  SimStruct* S() { return block->simStruct(); }
  // Every method runs inside one host call, whose memory the host releases afterwards.
  template <typename Method>
  void call(Method method) {
    CallScope scope;
    method(S());
  }
  // mdlInitializeSizes is the first block method. The only host state it needs is what makeBlock
  // set up.
  void sizes() { call(&TestStateBlock::initializeSizes); }
  // The host's order up to the first output step.
  void startRun() {
    sizes();
    // If mdlInitializeSizes left an error status, the rest of the run sequence is skipped and the
    // status is printed.
    ASSERT_EQ(model->errorStatus(), nullptr) << model->errorStatus();
    call(&TestStateBlock::setWorkWidths);
    call(&TestStateBlock::initializeSampleTimes);
    // This lays out the host's work-vector storage. It must come after setWorkWidths and before
    // start, because start reads the layout. StartWithoutTheHostsStorageIsAnError skips it to get
    // the "no storage laid out" case.
    block->prepareRun();
    call(&TestStateBlock::start);
    call(&TestStateBlock::initializeConditions);
  }
  // Inputs are written as raw bytes matching the port types: int16 on port 0 and a one-byte
  // boolean on port 1. The method then runs the output step for task 0. When asked, it copies back
  // the one-byte boolean output, and it returns the single-precision output.
  float step(std::int16_t in1, std::uint8_t stop, std::uint8_t* flag = nullptr) {
    std::memcpy(block->inputSignal(0), &in1, sizeof in1);
    std::memcpy(block->inputSignal(1), &stop, sizeof stop);
    CallScope scope;
    TestStateBlock::outputs(S(), 0);
    if (flag != nullptr) std::memcpy(flag, block->outputSignal(1), 1);
    float out = 0;
    std::memcpy(&out, block->outputSignal(0), sizeof out);
    return out;
  }
  // The host's copy of a state leaf, read through the host's own layout.
  template <typename T>
  T hostLeaf(int element, int inner = -1, int index = 0) {
    auto& types = model->types();
    const int bus = types.idOf("TEST_STATE_T");
    int offset = types.elementOffset(bus, element);
    if (inner >= 0) offset += types.elementOffset(types.idOf("TEST_INNER_T"), inner);
    T value;
    // memcpy reads bytes that may not be aligned for T in the host's layout, which a direct
    // pointer cast could not do safely.
    std::memcpy(&value, static_cast<const char*>(block->dwork(0).data) + offset + index * sizeof(T), sizeof value);
    return value;
  }

  std::unique_ptr<HostModel> model;
  std::unique_ptr<HostBlock> block;
};

// --- simulation context and work vectors ------------------------------------------------

TEST_F(StateLifecycle, NormalSimulationDeclaresThreeDWorksAndOnePWorkWithoutAskingTheEnvironment) {
  makeBlock();
  sizes();
  EXPECT_EQ(model->errorStatus(), nullptr);
  // A normal simulation is a simulation by its mode alone, so the environment query is never made.
  EXPECT_EQ(platform::callCount("rtwenvironmentmode"), 0u);
  ASSERT_EQ(ssGetNumDWork(S()), 3);
  EXPECT_EQ(ssGetNumPWork(S()), 1);
  EXPECT_STREQ(block->dwork(0).name, "work1");
  EXPECT_EQ(block->dwork(0).width, 1);
  EXPECT_EQ(block->dwork(0).dataType, model->types().idOf("TEST_STATE_T"));
  EXPECT_STREQ(block->dwork(1).name, "dtSizeInfo");
  // One entry per state type. As StartFillsSizeAndOffsetVectorsFromTheHostLayout shows, these are
  // TEST_STATE_T, int32, single, TEST_INNER_T, int16 and uint16.
  EXPECT_EQ(block->dwork(1).width, 6);
  EXPECT_EQ(block->dwork(1).dataType, SS_INT32);
  EXPECT_STREQ(block->dwork(2).name, "dtBusInfo");
  // Two entries, an offset and a byte count, for each of the four leaves: count, sum,
  // inner.samples and flag.
  EXPECT_EQ(block->dwork(2).width, 8);
  EXPECT_EQ(block->dwork(2).dataType, SS_INT32);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(block->dwork(i).complexSignal, COMPLEX_NO);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(block->tunable(i));
  // Both bus types were validated, in order.
  EXPECT_EQ(platform::callCount(kChecksumFunction), 2u);
}

TEST_F(StateLifecycle, DeclaresPortsOptionsAndOneInheritedSampleTime) {
  makeBlock();
  sizes();
  call(&TestStateBlock::initializeSampleTimes);
  ASSERT_EQ(ssGetNumInputPorts(S()), 2);
  ASSERT_EQ(ssGetNumOutputPorts(S()), 2);
  EXPECT_EQ(block->inputPort(0).dataType, SS_INT16);
  EXPECT_EQ(block->inputPort(1).dataType, SS_BOOLEAN);
  EXPECT_EQ(block->outputPort(0).dataType, SS_SINGLE);
  EXPECT_EQ(block->outputPort(1).dataType, SS_BOOLEAN);
  for (int k = 0; k < 2; ++k) {
    const SsPortRecord& in = block->inputPort(k);
    EXPECT_EQ(in.width, 1);
    EXPECT_EQ(in.directFeedThrough, 1);
    EXPECT_EQ(in.acceptExprInRTW, 1);
    EXPECT_EQ(in.overWritable, 1);
    EXPECT_EQ(in.optimOpts, SS_REUSABLE_AND_LOCAL);
    EXPECT_EQ(in.requiredContiguous, 1);
    const SsPortRecord& out = block->outputPort(k);
    EXPECT_EQ(out.width, 1);
    EXPECT_EQ(out.optimOpts, SS_REUSABLE_AND_LOCAL);
    EXPECT_EQ(out.outputExprInRTW, 0);
  }
  // The whole options word is compared as one value, so adding or removing any option flag changes
  // it.
  EXPECT_EQ(ssGetOptions(S()), 0x22081022u);
  EXPECT_EQ(S()->sizes[ss_sizes::kNumSampleTimes], 1);
  // The one sample time is declared with the inherited value -1.
  EXPECT_EQ(S()->declared.sampleTime[0], -1.0);
  EXPECT_EQ(S()->declared.offsetTime[0], 1.0);
  EXPECT_EQ(S()->declared.modelReferenceSampleTimeDefaultInheritance, 1);
  EXPECT_EQ(S()->declared.modelReferenceNormalModeSupport, 1);
  EXPECT_EQ(S()->declared.simStateCompliance, 1);
  EXPECT_EQ(S()->declared.arrayLayoutForCodeGen, 3);
  EXPECT_STREQ(S()->declared.simulinkVersionGeneratedIn, "9.3");
}

// Under a sizes-only call, empty parameters are passed over. Only P2 is checked, no bus type is
// registered (so work1 keeps the host's default type 0), and no checksum is queried. The work
// vectors and options are still declared.
TEST_F(StateLifecycle, SizesCallOnlySkipsEmptyParametersTypeRegistrationAndValidation) {
  std::vector<ArrayPtr> params;
  params.push_back(platform::makeEmpty());
  params.push_back(platform::makeDouble(0.5));
  params.push_back(platform::makeEmpty());
  makeBlock({.simMode = SS_SIMMODE_SIZES_CALL_ONLY}, std::move(params));
  sizes();
  EXPECT_EQ(model->errorStatus(), nullptr);
  EXPECT_EQ(block->checkedParams(), std::vector<std::string>{"P2"});
  ASSERT_EQ(ssGetNumDWork(S()), 3);
  EXPECT_EQ(ssGetNumPWork(S()), 1);
  EXPECT_EQ(block->dwork(0).dataType, 0);  // the host's default: no bus type registered
  EXPECT_EQ(model->types().idOf("TEST_STATE_T"), INVALID_DTYPE_ID);
  EXPECT_EQ(platform::callCount(kChecksumFunction), 0u);
  EXPECT_EQ(ssGetOptions(S()), 0x22081022u);
}

// Both too few and too many parameters stop mdlInitializeSizes right after it declares the
// expected count of 3. No parameter is checked, nothing else is declared, and the block sets no
// status of its own.
TEST_F(StateLifecycle, ParameterCountMismatchReturnsRightAfterSettingTheCount) {
  for (std::vector<double> params : {std::vector<double>{1, 2}, std::vector<double>{1, 2, 3, 4}}) {
    makeBlock({}, params);
    sizes();
    EXPECT_EQ(model->errorStatus(), nullptr) << params.size() << " parameters";
    EXPECT_EQ(S()->sizes[ss_sizes::kNumSFcnParams], 3);
    EXPECT_TRUE(block->checkedParams().empty());
    EXPECT_EQ(ssGetNumDWork(S()), 0);
    EXPECT_EQ(ssGetNumInputPorts(S()), 0);
    EXPECT_EQ(ssGetOptions(S()), 0u);
  }
}

// The check runs in parameter order and stops at the first refusal. The bad P3 is never looked at,
// no work vector is declared, and tunability is left unset.
TEST_F(StateLifecycle, FirstFailingParameterStopsTheCheckAndTheSizes) {
  std::vector<ArrayPtr> params;
  params.push_back(platform::makeDouble(1));
  params.push_back(platform::makeMatrix(1, 2, {1, 2}));  // not 1x1
  params.push_back(platform::makeString("x"));           // would fail too, never checked
  makeBlock({}, std::move(params));
  sizes();
  ASSERT_NE(model->errorStatus(), nullptr);
  EXPECT_NE(std::string(model->errorStatus()).find("P2"), std::string::npos);
  EXPECT_EQ((block->checkedParams()), (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(ssGetNumDWork(S()), 0);
  EXPECT_FALSE(block->tunable(0));
}

// A complex first parameter is refused at once, so P2 and P3 are never checked.
TEST_F(StateLifecycle, ComplexOrNonNumericParametersAreRefused) {
  std::vector<ArrayPtr> complexParam;
  complexParam.push_back(platform::makeComplex(1, 1));
  complexParam.push_back(platform::makeDouble(1));
  complexParam.push_back(platform::makeDouble(1));
  makeBlock({}, std::move(complexParam));
  sizes();
  EXPECT_NE(model->errorStatus(), nullptr);
  EXPECT_EQ(block->checkedParams(), std::vector<std::string>{"P1"});
}

// One case of the environment-query table. environmentCalls is how many times rtwenvironmentmode
// is expected to be called during one mdlInitializeSizes.
struct CodeGenCase {
  const char* name;
  RunMode mode;
  Answer answer;
  double value;
  bool simulation;           // the block computes in this run
  const char* errorStatus;   // after mdlInitializeSizes
  std::size_t environmentCalls;
};

// Only plain code generation and external mode ask the environment, and each asks twice. An answer
// of 0 means standalone code with work1 only. Any other answer, NaN included, or no answer at all,
// means simulation: three DWorks and one PWork. Accelerator, rapid accelerator and model-reference
// simulation targets never ask.
TEST_F(StateLifecycle, CodeGenerationDecidesByTheEnvironmentQuery) {
  const RunMode codegen{.simMode = SS_SIMMODE_RTWGEN, .rtwGenKind = SS_RTWGEN_CODE};
  const CodeGenCase cases[] = {
      {"answer 0: standalone code", codegen, Answer::Value, 0.0, false, nullptr, 2},
      {"answer 1: simulation target", codegen, Answer::Value, 1.0, true, nullptr, 2},
      {"answer NaN counts as nonzero", codegen, Answer::Value, std::nan(""), true, nullptr, 2},
      {"no answer settles no mode", codegen, Answer::Nothing, 0.0, true, nullptr, 2},
      {"external mode asks too", {.simMode = SS_SIMMODE_EXTERNAL}, Answer::Value, 0.0, false, nullptr, 2},
      {"accelerator never asks", {.simMode = SS_SIMMODE_RTWGEN, .rtwGenKind = SS_RTWGEN_ACCELERATOR}, Answer::Value,
       0.0, true, nullptr, 0},
      {"rapid accelerator never asks",
       {.simMode = SS_SIMMODE_RTWGEN, .rtwGenKind = SS_RTWGEN_CODE, .rapidAccelerator = true}, Answer::Value, 0.0,
       true, nullptr, 0},
      {"model-reference simulation target never asks",
       {.simMode = SS_SIMMODE_RTWGEN, .rtwGenKind = SS_RTWGEN_MODELREF_SIM_TARGET}, Answer::Value, 0.0, true, nullptr,
       0},
  };
  for (const CodeGenCase& c : cases) {
    SCOPED_TRACE(c.name);
    answerWith("rtwenvironmentmode", c.answer, c.value);
    makeBlock(c.mode);
    sizes();
    EXPECT_EQ(model->errorStatus(), c.errorStatus);
    EXPECT_EQ(platform::callCount("rtwenvironmentmode"), c.environmentCalls);
    EXPECT_EQ(ssGetNumDWork(S()), c.simulation ? 3 : 1);
    EXPECT_EQ(ssGetNumPWork(S()), c.simulation ? 1 : 0);
    // Code generation (generated code or a model-reference target) and external mode reserve.
    const bool reserves = c.mode.simMode == SS_SIMMODE_EXTERNAL || c.mode.rtwGenKind != SS_RTWGEN_ACCELERATOR;
    std::vector<std::string> expected;
    // The two base identifiers are reserved whenever reserving applies. The four wrapper,
    // allocation and free names are added only when the block also computes in the run.
    if (reserves) expected = {"TestInit_w", "TestStep_w"};
    if (reserves && c.simulation) {
      expected.insert(expected.end(), {"TestInit_w_wrapper_InitializeConditions", "TestStep_w_wrapper_Output",
                                       "sfb_test_state_wrapper_allocmem", "sfb_test_state_wrapper_freemem"});
    }
    EXPECT_EQ(block->reservedIdentifiers(), expected);
    // Clears the handler and the call counts, so the next case's environment-call count starts
    // from zero. The next iteration registers its own answer again.
    platform::resetFunctions();
  }
}

// A raising query sets a fixed status naming the function. All three parameters are checked first,
// and then the set status stops mdlInitializeSizes before any work vector is declared. The context
// decision itself treats the raise as simulation.
TEST_F(StateLifecycle, RaisingEnvironmentQueryCountsAsSimulationAndStopsTheSizesAfterTheCheck) {
  answerWith("rtwenvironmentmode", Answer::Raise);
  makeBlock({.simMode = SS_SIMMODE_RTWGEN, .rtwGenKind = SS_RTWGEN_CODE});
  sizes();
  EXPECT_STREQ(model->errorStatus(), "Unknown error during call to 'rtwenvironmentmode'.");
  EXPECT_EQ(block->checkedParams().size(), 3u);  // the check ran, then the status stopped the sizes
  EXPECT_EQ(ssGetNumDWork(S()), 0);
  // A run-time method goes on computing with the status set.
  CallScope scope;
  // The check runs inside a CallScope, as every host call in these tests does, even though the
  // error status is still set.
  EXPECT_TRUE(isSimulationContext(S()));
}

// With an answer of 0, no PWork vector exists, and every run-time method returns without setting
// an error. work1 is still laid out at the full size of its bus type.
TEST_F(StateLifecycle, StandaloneCodeGenerationRunTimeMethodsDoNothing) {
  answerWith("rtwenvironmentmode", Answer::Value, 0.0);
  makeBlock({.simMode = SS_SIMMODE_RTWGEN, .rtwGenKind = SS_RTWGEN_CODE});
  sizes();
  call(&TestStateBlock::setWorkWidths);
  block->prepareRun();
  EXPECT_EQ(ssGetPWork(S()), nullptr);
  call(&TestStateBlock::start);
  call(&TestStateBlock::initializeConditions);
  call([](SimStruct* s) { TestStateBlock::outputs(s, 0); });
  call(&TestStateBlock::terminate);
  EXPECT_EQ(model->errorStatus(), nullptr);
  EXPECT_EQ(block->dworkBytes(0), static_cast<std::size_t>(model->types().sizeOf(block->dwork(0).dataType)));
  // Validation still runs in standalone code generation.
  EXPECT_EQ(platform::callCount(kChecksumFunction), 2u);
}

// One refused host operation. dworks and inputs are what was declared before the refusal, and
// validations is the expected number of checksum calls.
struct RefusalCase {
  const char* operation;
  int dworks;  // declared before the refusal
  int inputs;
  std::size_t validations;
};

// Each refusal ends mdlInitializeSizes quietly, with no status and no options. The counts show the
// order of the steps: DWorks first, then input ports, then output ports. Bus validation does not
// happen even when output ports are refused, so it comes later still.
TEST_F(StateLifecycle, RefusedHostOperationEndsTheSizesWithoutAMessage) {
  const RefusalCase cases[] = {
      {"setNumDWork", 0, 0, 0},
      {"setNumInputPorts", 3, 0, 0},
      {"setNumOutputPorts", 3, 2, 0},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.operation);
    platform::resetFunctions();
    makeBlock();
    // The HostBlock refuses every host operation named in this set.
    block->refused.insert(c.operation);
    sizes();
    EXPECT_EQ(model->errorStatus(), nullptr);
    EXPECT_EQ(ssGetNumDWork(S()), c.dworks);
    EXPECT_EQ(ssGetNumInputPorts(S()), c.inputs);
    EXPECT_EQ(ssGetOptions(S()), 0u);
    EXPECT_EQ(platform::callCount(kChecksumFunction), c.validations);
  }
}

// In external mode the first refused reservation stops everything after it. No identifier is kept
// and no options are declared, so reservation comes before the options.
TEST_F(StateLifecycle, RefusedIdentifierReservationStopsAtTheFirstFailure) {
  makeBlock({.simMode = SS_SIMMODE_EXTERNAL});
  block->refused.insert("regMdlInfo");
  sizes();
  EXPECT_TRUE(block->reservedIdentifiers().empty());
  EXPECT_EQ(ssGetOptions(S()), 0u);  // later declarations are not made
}

// With no bus definitions, the three work vectors are declared, but the step that needs the state
// bus type ends the call before the input ports. That is also before any checksum query.
TEST_F(StateLifecycle, UnknownStateBusTypeEndsTheSizesBeforeThePorts) {
  model = std::make_unique<HostModel>("model");  // no bus definitions
  block = std::make_unique<HostBlock>(*model, "sfb_test_state", std::vector<double>{1, 2, 3});
  sizes();
  EXPECT_EQ(ssGetNumDWork(S()), 3);
  EXPECT_EQ(ssGetNumInputPorts(S()), 0);
  EXPECT_EQ(platform::callCount(kChecksumFunction), 0u);
}

// --- bus validation ------------------------------------------------------------------------

TEST_F(StateLifecycle, BusValidationReportsTheLastFailingType) {
  // answers holds one reply per checked type, in the order the block queries them: TEST_STATE_T
  // first, then TEST_INNER_T.
  struct Case {
    const char* name;
    std::vector<Answer> answers;  // per checked type, in order
    const char* status;
  };
  // Missing, empty and raised replies all produce the same "Unexpected error" message. Checking
  // goes on after a failure, so a later failing type overwrites an earlier one's status, as the
  // third case shows.
  const Case cases[] = {
      {"both unchanged", {Answer::Value, Answer::Value}, nullptr},
      {"first changed", {Answer::Nothing, Answer::Value},
       "Unexpected error when checking the validity of the Simulink Bus/StructType 'TEST_STATE_T'"},
      {"changed then raised keeps the later", {Answer::Raise, Answer::Empty},
       "Unexpected error when checking the validity of the Simulink Bus/StructType 'TEST_INNER_T'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter is a shared_ptr, so every copy of the stored handler advances the same count and
    // the test can read it afterwards. The answers are copied into the handler by value.
    auto next = std::make_shared<std::size_t>(0);
    auto answers = c.answers;
    platform::setFunction(kChecksumFunction, [next, answers](int, mxArray* plhs[], int, mxArray*[]) {
      switch (answers[(*next)++]) {
        case Answer::Value: plhs[0] = mxCreateDoubleScalar(1.0); break;
        case Answer::Nothing: break;
        case Answer::Empty: plhs[0] = mxCreateDoubleMatrix_700(0, 0, mxREAL); break;
        case Answer::Raise: throw platform::HostError("Test:raised", "raised");
      }
    });
    makeBlock();
    sizes();
    if (c.status == nullptr) {
      EXPECT_EQ(model->errorStatus(), nullptr);
    } else {
      EXPECT_STREQ(model->errorStatus(), c.status);
    }
    // Both types are queried even when the first already failed.
    EXPECT_EQ(*next, 2u);  // every type is checked
    platform::resetFunctions();
  }
}

// The first query answers 0, which is reported as a changed definition. The second answers NaN,
// which sets no status, so only TEST_STATE_T is named.
TEST_F(StateLifecycle, ChecksumQueryAnswersZeroForChangedAndNaNForUnchanged) {
  struct Seen {
    std::string path, type;
    std::vector<double> words;
  };
  auto seen = std::make_shared<std::vector<Seen>>();
  // Each query passes three arguments: the block path, the bus type name and a 1x4 row of checksum
  // words as doubles.
  platform::setFunction(kChecksumFunction, [seen](int, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    // A failing ASSERT here returns from the handler only, not from the test.
    ASSERT_EQ(nrhs, 3);
    seen->push_back({platform::stringOf(prhs[0]), platform::stringOf(prhs[1]), platform::valuesOf(prhs[2])});
    EXPECT_EQ(mxGetM(prhs[2]), 1u);
    EXPECT_EQ(mxGetN(prhs[2]), 4u);
    // After the push_back, the size is 1 exactly on the first query.
    plhs[0] = mxCreateDoubleScalar(seen->size() == 1 ? 0.0 : std::nan(""));
  });
  makeBlock();
  sizes();
  EXPECT_STREQ(model->errorStatus(),
               "The Simulink Bus/StructType 'TEST_STATE_T' definition has changed since the S-Function was generated");
  ASSERT_EQ(seen->size(), 2u);
  EXPECT_EQ((*seen)[0].path, "model/sfb_test_state");
  EXPECT_EQ((*seen)[0].type, "TEST_STATE_T");
  EXPECT_EQ((*seen)[0].words, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ((*seen)[1].type, "TEST_INNER_T");
}

TEST_F(StateLifecycle, ChecksumWordsTravelAsExactUnsignedDoubles) {
  // A constexpr copy of the test descriptor with a single bus check whose words sit at the edges
  // of the 32-bit range. It is passed straight to validateBusTypes without running
  // mdlInitializeSizes.
  static constexpr BlockDescriptor kHighWords = [] {
    BlockDescriptor d = kTestStateBlock;
    d.state.busChecks = {{"TEST_STATE_T", {0xFFFFFFFFu, 0x80000000u, 0u, 0x7FFFFFFFu}}};
    return d;
  }();
  std::vector<double> words;
  platform::setFunction(kChecksumFunction, [&words](int, mxArray* plhs[], int, mxArray* prhs[]) {
    words = platform::valuesOf(prhs[2]);
    plhs[0] = mxCreateDoubleScalar(1.0);
  });
  makeBlock();
  CallScope scope;
  validateBusTypes(S(), kHighWords, BlockTexts{});
  // Each word must arrive as its unsigned value. 0xFFFFFFFF becomes 4294967295.0, not -1, and
  // 0x80000000 becomes 2147483648.0, not a negative number.
  EXPECT_EQ(words, (std::vector<double>{4294967295.0, 2147483648.0, 0.0, 2147483647.0}));
}

// --- run-time parameters, start, marshalling -----------------------------------------------

TEST_F(StateLifecycle, RunTimeParametersAreRegisteredInTheirTypes) {
  // The three dialog values are converted into the run-time parameter types int16, single and
  // int32.
  makeBlock({}, {-3.5, 0.1, 1e12});
  sizes();
  call(&TestStateBlock::setWorkWidths);
  ASSERT_EQ(block->numRunTimeParams(), 3);
  const int types[] = {SS_INT16, SS_SINGLE, SS_INT32};
  const char* names[] = {"p1", "p2", "p3"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(block->runTimeParam(i).dataTypeId, types[i]);
    EXPECT_STREQ(block->runTimeParam(i).name, names[i]);
    EXPECT_EQ(block->runTimeParam(i).dialogIndex, i);
  }
  EXPECT_EQ(*static_cast<std::int16_t*>(block->runTimeParam(0).data), -4);  // ties away from zero
  EXPECT_EQ(*static_cast<float*>(block->runTimeParam(1).data), 0.1f);
  // 1e12 is above the int32 range, so the stored value is expected to saturate at 2147483647.
  EXPECT_EQ(*static_cast<std::int32_t*>(block->runTimeParam(2).data), std::numeric_limits<std::int32_t>::max());
}

// dtSizeInfo lists the host size of each state type in type order: bus, 4, 4, inner bus, 2, 2.
// dtBusInfo pairs each leaf's host offset with its byte count. The nested leaf's offset is the
// outer offset plus the inner one, and its 6 bytes are three int16 samples.
TEST_F(StateLifecycle, StartFillsSizeAndOffsetVectorsFromTheHostLayout) {
  makeBlock();
  startRun();
  auto& types = model->types();
  const auto* sizeInfo = static_cast<const std::int32_t*>(block->dwork(1).data);
  const auto* busInfo = static_cast<const std::int32_t*>(block->dwork(2).data);
  const int bus = types.idOf("TEST_STATE_T");
  const int inner = types.idOf("TEST_INNER_T");
  EXPECT_EQ((std::vector<int>(sizeInfo, sizeInfo + 6)),
            (std::vector<int>{types.sizeOf(bus), 4, 4, types.sizeOf(inner), 2, 2}));
  const std::vector<int> expected = {
      types.elementOffset(bus, 0), 4,
      types.elementOffset(bus, 1), 4,
      types.elementOffset(bus, 2) + types.elementOffset(inner, 0), 6,
      types.elementOffset(bus, 3), 2,
  };
  EXPECT_EQ((std::vector<int>(busInfo, busInfo + 8)), expected);
  // The host's layout really differs from the native one.
  EXPECT_NE(types.elementOffset(bus, 0), 0);
  ASSERT_NE(ssGetPWork(S())[0], nullptr);
}

// With p2 = 0.5, the expected outputs fit a running sum of in1 × p2: 0 + 10 × 0.5 = 5, then 5 − 4
// × 0.5 = 3, then 3 + 2 × 0.5 = 4. The count goes from 7 to 10 over three steps, and the samples
// read newest first: 2, −4, 10.
TEST_F(StateLifecycle, StateRoundTripsEveryLeafThroughTheHostLayout) {
  makeBlock({}, {7, 0.5, 100});
  startRun();
  // Init set count from p1 and left the rest as the host's zeroed storage.
  EXPECT_EQ(hostLeaf<std::int32_t>(0), 7);
  std::uint8_t flag = 9;
  EXPECT_EQ(step(10, 1, &flag), 5.0f);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(step(-4, 0), 3.0f);
  EXPECT_EQ(step(2, 1), 4.0f);
  EXPECT_EQ(hostLeaf<std::int32_t>(0), 10);
  EXPECT_EQ(hostLeaf<float>(1), 4.0f);
  EXPECT_EQ(hostLeaf<std::int16_t>(2, 0, 0), 2);
  EXPECT_EQ(hostLeaf<std::int16_t>(2, 0, 1), -4);
  EXPECT_EQ(hostLeaf<std::int16_t>(2, 0, 2), 10);
  EXPECT_EQ(hostLeaf<std::uint16_t>(3), 1);  // the boolean input widened into the 16-bit flag
}

// With p2 = 1.0, the two steps leave sum = 5 + 6 = 11. Reinitialisation after the new p1 resets
// only count and keeps the rest of work1.
TEST_F(StateLifecycle, ReinitialisationStartsFromTheStoredStateAndCurrentParameters) {
  makeBlock({}, {7, 1.0, 100});
  startRun();
  step(5, 0);
  step(6, 0);
  block->setDialogValue(0, -2);
  call(&TestStateBlock::processParameters);
  call(&TestStateBlock::initializeConditions);
  EXPECT_EQ(hostLeaf<std::int32_t>(0), -2);    // set by init from the new p1
  EXPECT_EQ(hostLeaf<float>(1), 11.0f);        // kept from work1
  EXPECT_EQ(hostLeaf<std::int16_t>(2, 0, 0), 6);
}

// The edit goes into work1 at the host offset of sum. The next step returns 100 + 1 = 101, so each
// step starts from work1's bytes, not from an earlier native copy.
TEST_F(StateLifecycle, HostEditsOfWorkOneBetweenStepsAreSeenByTheNextStep) {
  makeBlock({}, {0, 1.0, 100});
  startRun();
  step(1, 0);
  auto& types = model->types();
  const float edited = 100.0f;
  std::memcpy(static_cast<char*>(block->dwork(0).data) + types.elementOffset(types.idOf("TEST_STATE_T"), 1), &edited,
              sizeof edited);
  EXPECT_EQ(step(1, 0), 101.0f);
}

// The host storage is laid out normally, and then work1 is damaged before start so that only the
// native allocation can fail.
TEST_F(StateLifecycle, AllocationFailureIsReportedAndNothingIsFreedAtTerminate) {
  makeBlock();
  sizes();
  call(&TestStateBlock::setWorkWidths);
  block->prepareRun();
  // A host reporting an impossibly wide work vector (read as 2^32 - 1 records, 64 GiB):
  // the native allocation fails.
  S()->dwork[0].width = -1;
  S()->dwork[0].data = nullptr;
  call(&TestStateBlock::start);
  EXPECT_STREQ(model->errorStatus(), "Unexpected error during the memory allocation for __work1BUS");
  EXPECT_EQ(ssGetPWork(S())[0], nullptr);
  // Entry 1 of dtSizeInfo is the int32 size, so the size vector is filled before the allocation is
  // tried.
  EXPECT_EQ(static_cast<const std::int32_t*>(block->dwork(1).data)[1], 4);  // size vectors still filled
  call(&TestStateBlock::terminate);
  EXPECT_EQ(ssGetPWork(S())[0], nullptr);
}

// terminate frees the record and clears the slot, so a second call sees null and frees nothing.
TEST_F(StateLifecycle, TerminateFreesTheRecordOnce) {
  makeBlock();
  startRun();
  ASSERT_NE(ssGetPWork(S())[0], nullptr);
  call(&TestStateBlock::terminate);
  EXPECT_EQ(ssGetPWork(S())[0], nullptr);
  call(&TestStateBlock::terminate);  // a second terminate finds nothing to free
  EXPECT_EQ(ssGetPWork(S())[0], nullptr);
}

// --- calls out of the host's order, and host layouts the block cannot use --------------------

// What the host's storage held before a refused call: work1's bytes and the output samples.
struct StorageSnapshot {
  std::vector<unsigned char> work;
  std::vector<unsigned char> outputs;
  friend bool operator==(const StorageSnapshot&, const StorageSnapshot&) = default;
};

// Three ways to have no native record when a step runs: start never called, a terminate that freed
// the record, and a start whose allocation failed.
TEST_F(StateLifecycle, StepsOutsideAStartedRunSetTheErrorStatusAndTouchNothing) {
  enum class Before { Start, Terminate, FailedStart };
  struct Case {
    const char* name;
    Before before;
  };
  const Case cases[] = {
      {"before mdlStart", Before::Start},
      {"after mdlTerminate", Before::Terminate},
      {"after a failed mdlStart", Before::FailedStart},
  };
  for (const Case& c : cases) {
    makeBlock();
    sizes();
    call(&TestStateBlock::setWorkWidths);
    call(&TestStateBlock::initializeSampleTimes);
    block->prepareRun();
    if (c.before == Before::Terminate) {
      call(&TestStateBlock::start);
      call(&TestStateBlock::initializeConditions);
      call(&TestStateBlock::terminate);
    } else if (c.before == Before::FailedStart) {
      // The width is put back to 1 after the failed start, so dworkBytes and the pattern fill
      // below use the real size of work1.
      S()->dwork[0].width = -1;  // read as 2^32 - 1 records: the allocation fails
      call(&TestStateBlock::start);
      S()->dwork[0].width = 1;
    }
    ASSERT_EQ(ssGetPWork(S())[0], nullptr) << c.name;
    auto* work = static_cast<unsigned char*>(block->dwork(0).data);
    auto* out = static_cast<unsigned char*>(block->outputSignal(0));
    // The distinct byte patterns mean that any copy or computation by the block would change the
    // snapshot.
    std::memset(work, 0xA5, block->dworkBytes(0));
    std::memset(out, 0x5A, 4);
    auto snapshot = [&] { return StorageSnapshot{{work, work + block->dworkBytes(0)}, {out, out + 4}}; };
    const StorageSnapshot held = snapshot();
    // The unary + turns the capture-free lambda into a plain function pointer, so both entries
    // have one type and fit in one initializer list.
    for (auto method : {&TestStateBlock::initializeConditions, +[](SimStruct* s) { TestStateBlock::outputs(s, 0); }}) {
      // The status is cleared before each method, so each one must set the not-started error on
      // its own.
      model->clearErrorStatus();
      call(method);
      ASSERT_NE(model->errorStatus(), nullptr) << c.name;
      EXPECT_STREQ(model->errorStatus(), kNotStartedError) << c.name;
      EXPECT_TRUE(snapshot() == held) << c.name << ": nothing is copied or computed";
    }
  }
}

// Every case must end with the same no-storage status and no allocated record. The cases are: no
// layout at all, no PWork, a null offset vector, an offset vector narrower than 8 (two per leaf),
// a size vector narrower than 6 types, a size vector not int32, and fewer than three DWorks.
TEST_F(StateLifecycle, StartWithoutTheHostsStorageIsAnError) {
  struct Case {
    const char* name;
    void (*damage)(SimStruct*);  // what the host left out, after its storage was laid out
  };
  const Case cases[] = {
      {"no storage laid out", nullptr},
      {"no PWork vector", [](SimStruct* s) { s->pwork = nullptr; }},
      {"no offset vector", [](SimStruct* s) { s->dwork[2].data = nullptr; }},
      {"offset vector narrower than the leaves", [](SimStruct* s) { s->dwork[2].width = 7; }},
      {"size vector narrower than the types", [](SimStruct* s) { s->dwork[1].width = 5; }},
      {"size vector of another type", [](SimStruct* s) { s->dwork[1].dataType = SS_INT16; }},
      {"two work vectors only", [](SimStruct* s) { s->numDWork = 2; }},
  };
  for (const Case& c : cases) {
    makeBlock();
    sizes();
    call(&TestStateBlock::setWorkWidths);
    call(&TestStateBlock::initializeSampleTimes);
    // The case without damage also skips prepareRun, which gives the "no storage laid out" case.
    if (c.damage != nullptr) {
      block->prepareRun();
      c.damage(S());
    }
    call(&TestStateBlock::start);
    ASSERT_NE(model->errorStatus(), nullptr) << c.name;
    EXPECT_STREQ(model->errorStatus(), kNoStateStorageError) << c.name;
    // PWork may be missing here because one case removes it.
    if (ssGetPWork(S()) != nullptr) {
      EXPECT_EQ(ssGetPWork(S())[0], nullptr) << c.name << ": nothing allocated";
    }
  }
}

// The steps copy through the layout mdlStart accepted; a work1 the host has taken away or
// laid out as another type since is refused, and nothing is copied.
TEST_F(StateLifecycle, StepsRefuseAWorkVectorTheHostChangedSinceTheStart) {
  // Each case breaks work1 after a successful start and one step. Both run-time methods must
  // refuse with the no-storage status.
  struct Case {
    const char* name;
    void (*change)(SimStruct*);
  };
  const Case cases[] = {
      {"storage taken away", [](SimStruct* s) { s->dwork[0].data = nullptr; }},
      {"laid out as another type", [](SimStruct* s) { s->dwork[0].dataType = SS_DOUBLE; }},
      {"no element left", [](SimStruct* s) { s->dwork[0].width = 0; }},
      {"no work vector left", [](SimStruct* s) { s->numDWork = 0; }},
  };
  for (const Case& c : cases) {
    makeBlock({}, {7, 1.0, 100});
    startRun();
    ASSERT_EQ(step(5, 0), 5.0f) << c.name;
    // The DWork record and count are saved, so the breakage can be undone afterwards.
    const SsDWorkRecord kept = block->dwork(0);
    const int dworks = S()->numDWork;
    c.change(S());
    std::memset(block->outputSignal(0), 0x5A, 4);
    for (auto method : {&TestStateBlock::initializeConditions, +[](SimStruct* s) { TestStateBlock::outputs(s, 0); }}) {
      model->clearErrorStatus();
      call(method);
      EXPECT_STREQ(model->errorStatus(), kNoStateStorageError) << c.name;
    }
    // Only the first output byte is checked against the fill pattern.
    EXPECT_EQ(static_cast<const unsigned char*>(block->outputSignal(0))[0], 0x5A) << c.name << ": no output written";
    S()->dwork[0] = kept;
    S()->numDWork = dworks;
    model->clearErrorStatus();
    // With work1 restored, the sum goes on from 5 to 10. The refused calls changed no state.
    EXPECT_EQ(step(5, 0), 10.0f) << c.name << ": the run carries on once work1 is back";
    call(&TestStateBlock::terminate);
  }
}

// Under LeakSanitizer a record the second start dropped fails the test at exit.
TEST_F(StateLifecycle, SecondStartReplacesTheRecordWithoutLeaking) {
  makeBlock({}, {7, 1.0, 100});
  startRun();
  EXPECT_EQ(step(5, 0), 5.0f);
  call(&TestStateBlock::start);
  EXPECT_EQ(model->errorStatus(), nullptr);
  ASSERT_NE(ssGetPWork(S())[0], nullptr);
  EXPECT_EQ(step(5, 0), 10.0f) << "the state lives in work1 and carries on";
}

// A host stand-in for one answer: the host's own services, with one of them replaced.
struct AlteredHost {
  // The replacement answers are capture-free function pointers, so they reach the original
  // services through this static.
  static inline const SsHostServices* real = nullptr;
  SsHostServices services{};
  explicit AlteredHost(SimStruct* S) : services(*S->services) {
    real = S->services;
    S->services = &services;
  }
};

// In every case mdlInitializeSizes still succeeds, and the problem only shows when start checks
// the host layout against what the block expects. Element numbers in the messages are 1-based. For
// example, the replaced offset for element index 1 is reported as "element 2", with 1 << 30 =
// 1073741824.
TEST_F(StateLifecycle, HostLayoutWithoutRoomForALeafIsRefusedAtStart) {
  struct Case {
    const char* name;
    void (*define)(platform::TypeRegistry&);  // bus definitions the model knows, when not the test's own
    void (*alter)(SsHostServices&);           // a host answer replaced, when one is
    const char* status;
  };
  const Case cases[] = {
      {"state bus without its last element",
       [](platform::TypeRegistry& t) {
         t.define({"TEST_INNER_T", {{"samples", "int16", 3}}});
         t.define({"TEST_STATE_T", {{"count", "int32"}, {"sum", "single"}, {"inner", "TEST_INNER_T"}}});
       },
       nullptr, "The Simulink Bus/StructType 'TEST_STATE_T' does not hold element 4 the S-Function expects "
                "(the host answers offset -1 for its 2 bytes in a bus of 24 bytes)"},
      {"nested bus without elements",
       [](platform::TypeRegistry& t) {
         t.define({"TEST_INNER_T", {}});
         t.define({"TEST_STATE_T", {{"count", "int32"}, {"sum", "single"}, {"inner", "TEST_INNER_T"}, {"flag", "uint16"}}});
       },
       nullptr, "The Simulink Bus/StructType 'TEST_INNER_T' does not hold element 1 the S-Function expects "
                "(the host answers offset -1 for its 6 bytes in a bus of 0 bytes)"},
      {"offset past the end of the bus", nullptr,
       [](SsHostServices& s) {
         s.getBusElementOffset = [](SimStruct* S, int bus, int element) {
           return element == 1 ? 1 << 30 : AlteredHost::real->getBusElementOffset(S, bus, element);
         };
       },
       "The Simulink Bus/StructType 'TEST_STATE_T' does not hold element 2 the S-Function expects "
       "(the host answers offset 1073741824 for its 4 bytes in a bus of 32 bytes)"},
      {"single of another size", nullptr,
       [](SsHostServices& s) {
         s.getDataTypeSize = [](SimStruct* S, int id) { return id == SS_SINGLE ? 8 : AlteredHost::real->getDataTypeSize(S, id); };
       },
       "The Simulink data type 'single' has 8 bytes in the host; the S-Function expects 4"},
      {"state bus without a size", nullptr,
       [](SsHostServices& s) {
         // The replacement answers -8 for every id at or above 100, which is how the state bus
         // type gets a negative size in this case.
         s.getDataTypeSize = [](SimStruct* S, int id) { return id >= 100 ? -8 : AlteredHost::real->getDataTypeSize(S, id); };
       },
       "The Simulink Bus/StructType 'TEST_STATE_T' has -8 bytes in the host"},
  };
  for (const Case& c : cases) {
    model = std::make_unique<HostModel>("model");
    if (c.define != nullptr) {
      c.define(model->types());
    } else {
      defineTestBuses(model->types());
    }
    block = std::make_unique<HostBlock>(*model, "sfb_test_state", std::vector<double>{3, 0.5, 4});
    sizes();
    // The altered definitions must get through mdlInitializeSizes, so that the failure this test
    // checks comes from start.
    ASSERT_EQ(model->errorStatus(), nullptr) << c.name << ": " << model->errorStatus();
    call(&TestStateBlock::setWorkWidths);
    call(&TestStateBlock::initializeSampleTimes);
    block->prepareRun();
    AlteredHost host(S());
    if (c.alter != nullptr) c.alter(host.services);
    call(&TestStateBlock::start);
    ASSERT_NE(model->errorStatus(), nullptr) << c.name;
    EXPECT_STREQ(model->errorStatus(), c.status) << c.name;
    EXPECT_EQ(ssGetPWork(S())[0], nullptr) << c.name << ": nothing allocated";
    model->clearErrorStatus();
    // After the refused start no record exists, so initializing conditions reports not-started and
    // copies nothing.
    call(&TestStateBlock::initializeConditions);
    EXPECT_STREQ(model->errorStatus(), kNotStartedError) << c.name << ": nothing copied afterwards";
    // Points the SimStruct back at the original services before the altered copy goes out of
    // scope.
    S()->services = AlteredHost::real;
  }
}

// mdlInitializeSizes is called directly inside one visible scope, so the count of live arrays can
// be read before the scope releases them. The query answers 1, so the run is a simulation: the
// environment query and both checksum queries run, and every array they create must already be
// destroyed.
TEST_F(StateLifecycle, HostCallMemoryIsBalancedAcrossMethods) {
  answerWith("rtwenvironmentmode", Answer::Value, 1.0);
  makeBlock({.simMode = SS_SIMMODE_RTWGEN, .rtwGenKind = SS_RTWGEN_CODE});
  CallScope scope;
  TestStateBlock::initializeSizes(S());
  // Every argument and answer the block created was destroyed by the block itself.
  EXPECT_EQ(scope.liveArrays(), 0u);
}

}  // namespace
}  // namespace sfb::testing
