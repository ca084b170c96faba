// The real modules loaded the way a host loads them: their exports, the initialization call
// with its refusals, the SimStruct hand-over and binding, and the method dispatch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bus_library.h"
#include "module_loader.h"

namespace sfb::platform {
namespace {

// Compile-time directory of the built modules; every module path is formed as this directory, a
// slash, the module name and ".so".
const std::string kModuleDir = SFB_MODULE_DIR;

// Pairs a module's file stem with the first value its apiVersion must report; the second value is
// checked as one constant for every module.
struct ModuleInfo {
  const char* name;
  std::uint32_t release;
};
// Both export tests iterate this table, so a module listed here is checked for exactly two
// exported symbols and for this release value.
const ModuleInfo kModules[] = {
    {"sfb_conv_flts", 131594},    {"sfb_conv_fltl", 131594},    {"sfb_conv_flta", 131594},
    {"sfb_convsc_fltlf", 131482}, {"sfb_convertsc_fltsf", 131482}, {"sfb_convert_f32s", 131482},
    {"sfb_mul_f16as", 131482},    {"sfb_sin_flta", 131482},     {"sfb_cos_flta", 131482},
    {"sfb_tan_flta", 131594},     {"sfb_dcripple_f16ff", 131482}, {"sfb_pi_aw_f16", 131482},
    {"sfb_pi_aw_flt", 131482},
    {"sfb_pid_aw_f16", 131482},   {"sfb_beta_ip_f16", 131482},  {"sfb_beta_ipd_f16", 131482},
    {"sfb_beta_ipd_flt", 131482},
    {"sfb_dramp_f16", 131482},    {"sfb_dramp_flt", 131482},    {"sfb_flexramp_f16", 131594},
    {"sfb_flexramp_flt", 131482}, {"sfb_dflexramp_f16", 131482}, {"sfb_dflexramp_flt", 131482},
    {"sfb_flexsramp_flt", 131482},
    {"sfb_iir3_f16", 131482},     {"sfb_iir3_flt", 131482},
    {"sfb_track_a32af", 131482},  {"sfb_angletrack_a32ff", 131482},
    {"sfb_bemf_ab_f16", 131482},  {"sfb_bemf_ab_flt", 131482},
    {"sfb_bemf_dq_a32fff", 131482},
};

// A failed open records a non-fatal failure carrying the loader's error text and still returns
// null, so each caller asserts non-null before using the result.
std::unique_ptr<LoadedModule> load(const std::string& name) {
  std::string error;
  auto m = LoadedModule::open(kModuleDir + "/" + name + ".so", error);
  EXPECT_NE(m, nullptr) << error;
  return m;
}

// Collects the command's whole standard output; standard error is not captured, and if popen fails
// the empty result makes the comparing test fail instead of crashing.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  pclose(pipe);
  return out;
}

// Any extra or missing dynamic export changes the sorted list and fails this test for that module.
TEST(ModuleExports, EveryModuleExportsExactlyItsTwoEntryPoints) {
  for (const ModuleInfo& m : kModules) {
    // nm lists the defined dynamic symbols, awk keeps the third column (the name) and sort orders
    // them, so the expected text is the two names in sorted order, each ending in a newline.
    const std::string symbols = run("nm -D --defined-only " + kModuleDir + "/" + m.name + ".so | awk '{print $3}' | sort");
    EXPECT_EQ(symbols, "mexFunction\nmexfilerequiredapiversion\n") << m.name;
  }
}

// Loads every module and compares the pair apiVersion reports against the table's release and one
// shared second value.
TEST(ModuleExports, RequiredApiVersionNamesTheHostReleaseAndArrayInterface) {
  for (const ModuleInfo& info : kModules) {
    auto m = load(info.name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->apiVersion(), (std::pair<std::uint32_t, std::uint32_t>{info.release, 0x07000000u})) << info.name;
  }
}

// Two refusals: a text file that cannot be loaded at all, and a shared library that loads but
// lacks the module entry points, which must be named as not a block module.
TEST(ModuleLoading, FilesThatAreNotModulesAreRefused) {
  std::string error;
  const std::string text = ::testing::TempDir() + "/not_a_module.so";
  // The temporary stream is flushed and closed at the end of this statement, so the file exists on
  // disk before open reads it.
  std::ofstream(text) << "plain text\n";
  EXPECT_EQ(LoadedModule::open(text, error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(LoadedModule::open(kModuleDir + "/../lib/libsfb_platform_host.so", error), nullptr);
  EXPECT_NE(error.find("not a block module"), std::string::npos) << error;
}

// --- initialization call -------------------------------------------------------------------

class InitializationCall : public ::testing::Test {
 protected:
  // resetFunctions runs before loading, so each test starts from the same registered-function
  // state that setFunction and callCount use.
  void SetUp() override {
    resetFunctions();
    module = load("sfb_conv_flts");
    ASSERT_NE(module, nullptr);
  }
  // The ArrayPtr vector owns the arrays and, as a by-value parameter, lives until call returns, so
  // the raw pointers in prhs stay valid for the whole call.
  CallResult query(int nlhs, std::vector<ArrayPtr> args) {
    std::vector<const mxArray*> prhs;
    for (const ArrayPtr& a : args) prhs.push_back(a.get());
    return module->call(nlhs, prhs);
  }
  // Builds the four right-hand arguments of an initialization call: empty, the state argument x,
  // empty, then the flag as the fourth; an empty x means a command-line query.
  static std::vector<ArrayPtr> args(ArrayPtr flag, ArrayPtr x = makeEmpty()) {
    std::vector<ArrayPtr> a;
    a.push_back(makeEmpty());
    a.push_back(std::move(x));
    a.push_back(makeEmpty());
    a.push_back(std::move(flag));
    return a;
  }
  // Loaded fresh in SetUp for every test, so no binding carries over from one test to the next.
  std::unique_ptr<LoadedModule> module;
};

// Reference reply of a command-line query: a 40-entry column that is zero except at entries 19 and
// 23; entry 23 is 0x2000, the same bit the hand-over test adds into its options word.
std::vector<double> commandLineReply() {
  std::vector<double> r(40, 0.0);
  r[19] = 8480229;
  r[23] = 8192;
  return r;
}

// Besides the 40-by-1 shape and the values, a command-line query must not call the host's
// rtwenvironmentmode function.
TEST_F(InitializationCall, CommandLineQueryAnswersTheFortyEntrySizesColumn) {
  CallResult r = query(0, args(makeDouble(0)));
  ASSERT_FALSE(r.raised) << r.message;
  EXPECT_EQ(mxGetM(r.reply.get()), 40u);
  EXPECT_EQ(mxGetN(r.reply.get()), 1u);
  EXPECT_EQ(r.replyValues(), commandLineReply());
  EXPECT_EQ(callCount("rtwenvironmentmode"), 0u);
}

// Each case must raise with its identifier, name the block in the message and return no reply; the
// combined cases fix which check wins when several apply.
TEST_F(InitializationCall, RefusalsComeInOrderWithTheirIdentifiers) {
  struct Case {
    const char* name;
    int nlhs;
    std::vector<ArrayPtr> args;
    const char* identifier;
  };
  std::vector<Case> cases;
  {
    auto a = args(makeDouble(0));
    // Dropping the flag leaves three right-hand arguments, one fewer than required.
    a.pop_back();
    cases.push_back({"three arguments", 0, std::move(a), "Simulink:SFunctions:SimStructTooFewRHSArguments"});
  }
  {
    auto a = args(makeDouble(0));
    a.pop_back();
    // Too few arguments together with two results still reports too few arguments, so the argument
    // count is checked before the result count.
    cases.push_back({"three arguments and two results", 2, std::move(a), "Simulink:SFunctions:SimStructTooFewRHSArguments"});
  }
  cases.push_back({"two results", 2, args(makeDouble(0)), "Simulink:SFunctions:SimStructTooManyLHSArguments"});
  cases.push_back({"flag as a character", 0, args(makeString("0")), "Simulink:SFunctions:SimStructForthRHSArgIsNotInteger"});
  cases.push_back({"complex zero flag", 0, args(makeComplex(0, 0)), "Simulink:SFunctions:SimStructForthRHSArgIsNotInteger"});
  cases.push_back({"1-by-2 flag", 0, args(makeMatrix(1, 2, {0, 0})), "Simulink:SFunctions:SimStructForthRHSArgIsNotInteger"});
  cases.push_back({"empty flag", 0, args(makeEmpty()), "Simulink:SFunctions:SimStructForthRHSArgIsNotInteger"});
  cases.push_back({"flag 0.5", 0, args(makeDouble(0.5)), "Simulink:SFunctions:SimStructForthRHSArgIsNotInteger"});
  cases.push_back({"flag NaN", 0, args(makeDouble(std::nan(""))), "Simulink:SFunctions:SimStructForthRHSArgIsNotInteger"});
  // 4294967296 is 2^32, one past the 32-bit unsigned range, so it is refused as not an integer
  // rather than as an invalid flag.
  cases.push_back({"flag beyond 32 bits", 0, args(makeDouble(4294967296.0)), "Simulink:SFunctions:SimStructForthRHSArgIsNotInteger"});
  // 3 and -1 pass the integer check but are refused by a separate value check with a different
  // identifier.
  cases.push_back({"flag 3", 0, args(makeDouble(3)), "Simulink:SFunctions:SimStructInvalidFlagPassedToSfcn"});
  cases.push_back({"flag -1", 0, args(makeDouble(-1)), "Simulink:SFunctions:SimStructInvalidFlagPassedToSfcn"});
  // Each case's arguments are moved into query, so every case runs exactly once.
  for (Case& c : cases) {
    CallResult r = query(c.nlhs, std::move(c.args));
    EXPECT_TRUE(r.raised) << c.name;
    EXPECT_EQ(r.identifier, c.identifier) << c.name;
    EXPECT_NE(r.message.find("MEX level2 S-function \"sfb_conv_flts\""), std::string::npos) << c.name << ": " << r.message;
    EXPECT_EQ(r.reply, nullptr) << c.name;
  }
}

// Checks the arguments handed to the host's message function: the identifier, the block
// description and the required argument count.
TEST_F(InitializationCall, TooFewArgumentsNamesTheBlockAndTheNumberFour) {
  std::vector<std::string> seen;
  // The replacement records char arguments as text and others as std::to_string of their scalar,
  // then returns a string as the message object, which lets the raise go ahead.
  setFunction("message", [&seen](int, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
    for (int i = 0; i < nrhs; ++i) {
      seen.push_back(classOf(prhs[i]) == ArrayClass::Char ? stringOf(prhs[i]) : std::to_string(mxGetScalar(prhs[i])));
    }
    plhs[0] = mxCreateString("message object");
  });
  auto a = args(makeDouble(0));
  a.pop_back();
  CallResult r = query(0, std::move(a));
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(seen, (std::vector<std::string>{"Simulink:SFunctions:SimStructTooFewRHSArguments",
                                            "MEX level2 S-function \"sfb_conv_flts\"", std::to_string(4.0)}));
}

// -0.0 compares equal to 0, so it passes the integer and value checks and yields the ordinary
// command-line reply.
TEST_F(InitializationCall, NegativeZeroFlagIsAcceptedAsZero) {
  CallResult r = query(0, args(makeDouble(-0.0)));
  ASSERT_FALSE(r.raised) << r.message;
  EXPECT_EQ(r.replyValues(), commandLineReply());
}

// Each x fails to be a hand-over in one way (wrong tag, two rows, no data, int32 class, sparse
// storage), and each must still be answered as a command-line query without touching the block.
TEST_F(InitializationCall, StateArgumentOtherThanAHandOverMeansACommandLineQuery) {
  HostModel model("sfb_conv_flts");
  HostBlock block(model, "sfb_conv_flts");
  std::vector<ArrayPtr> xs;
  // The second argument replaces the tag, so this is a genuine address with a tag one too high.
  xs.push_back(simStructHandOver(block.simStruct(), SIMSTRUCT_VERSION_TAG + 1.0));  // tag plus one
  xs.push_back(makeMatrix(2, 1, {1, 2}));                                          // two rows
  xs.push_back(makeMatrix(3, 0));                                                  // three rows, no data
  xs.push_back(makeOfClass(ArrayClass::Int32, 3, 1, SIMSTRUCT_VERSION_TAG));       // not double
  // Sparse: the packed nonzeros are not the elements, even when they read like a hand-over,
  // and there may be fewer than three of them.
  xs.push_back(makeSparse(3, 2, {0, 0, 0, 1, 2, SIMSTRUCT_VERSION_TAG}));
  xs.push_back(makeSparse(3, 1));
  // Carries the exact values of a genuine hand-over in sparse storage, so the refusal depends on
  // the storage kind and not on the values alone.
  xs.push_back(makeSparse(3, 1, valuesOf(simStructHandOver(block.simStruct()).get())));
  for (ArrayPtr& x : xs) {
    CallResult r = query(0, args(makeDouble(0), std::move(x)));
    ASSERT_FALSE(r.raised) << r.message;
    EXPECT_EQ(r.replyValues(), commandLineReply());
  }
  // Neither the block's method table nor the host's services were touched by any of the queries.
  EXPECT_EQ(block.simStruct()->methods.mdlOutputs, nullptr);  // never bound
  EXPECT_TRUE(model.serviceCalls().empty());
}

// Binds a live host block through initialize and checks the reply, the options word and which
// method slots are filled.
TEST_F(InitializationCall, HandOverBindsTheHostSimStructAndAnswersItsSizes) {
  HostModel model("model");
  HostBlock block(model, "sfb_conv_flts");
  SimStruct* S = block.simStruct();
  // -1 and 0x80000000 are stored as signed words, and the reply must read them as unsigned:
  // 4294967295 and 2147483648.
  S->sizes[15] = -1;  // checksum words travel as unsigned
  S->sizes[18] = static_cast<std::int32_t>(0x80000000u);
  CallResult r = module->initialize(block);
  ASSERT_FALSE(r.raised) << r.message;
  std::vector<double> expected(40, 0.0);
  expected[2] = 1;  // one output port
  expected[3] = 1;  // one input port
  expected[6] = 1;  // one sample time
  expected[15] = 4294967295.0;
  expected[18] = 2147483648.0;
  expected[19] = 8480229;
  // 0x22081022 | 0x2000 is 0x22083022, the same value ssGetOptions returns below, so reply entry
  // 23 carries the options word the module set on S.
  expected[23] = 0x22081022u | 0x2000u;
  EXPECT_EQ(r.replyValues(), expected);
  EXPECT_EQ(ssGetOptions(S), 0x22083022u);
  // Four slots are bound; start, set-work-widths and set-input-port-width stay null for this
  // module.
  EXPECT_NE(S->methods.mdlInitializeSizes, nullptr);
  EXPECT_NE(S->methods.mdlOutputs, nullptr);
  EXPECT_NE(S->methods.mdlGetTimeOfNextVarHit, nullptr);
  EXPECT_NE(S->methods.mdlZeroCrossings, nullptr);
  EXPECT_EQ(S->methods.mdlStart, nullptr);  // a signal-only block has no start
  EXPECT_EQ(S->methods.mdlSetWorkWidths, nullptr);
  EXPECT_EQ(S->methods.mdlSetInputPortWidth, nullptr);
  // The host's extension record is present: service 280 was called once, with 1.
  EXPECT_EQ(model.serviceCalls(), (std::vector<std::pair<int, int>>{{280, 1}}));
}

// A hand-over is the host's call: an address that no host block of this process holds (a
// record the host never made, a block that has ended, a number typed at a prompt) is refused
// before the module reads anything there.
TEST_F(InitializationCall, HandOverOfAnAddressNoHostBlockHoldsIsRefusedUnread) {
  // Three addresses no live host block holds: a zero-initialised record, a destroyed block's
  // record, and a number built by hand; each must be refused with sfblocks:handOver and leave no
  // reply.
  HostModel model("model");
  // Value-initialisation zeroes sizes and methods, so the checks after the loop can tell whether
  // the module wrote anything into this record.
  SimStruct unheld{};  // would bind by its name, were it read
  unheld.modelName = "sfb_conv_flts";
  auto ended = std::make_unique<HostBlock>(model, "sfb_conv_flts");
  const SimStruct* endedAddress = ended->simStruct();
  // After reset the saved address belongs to no live block and is only compared, never read, by
  // the test.
  ended.reset();
  struct Case {
    const char* name;
    ArrayPtr handOver;
  };
  Case cases[] = {
      {"a record no host block made", simStructHandOver(&unheld)},
      {"the record of a block that has ended", simStructHandOver(endedAddress)},
      {"address 0x1000 typed at a prompt", makeMatrix(3, 1, {4096, 0, SIMSTRUCT_VERSION_TAG})},
  };
  for (Case& c : cases) {
    CallResult r = query(0, args(makeDouble(0), std::move(c.handOver)));
    EXPECT_TRUE(r.raised) << c.name;
    EXPECT_EQ(r.identifier, "sfblocks:handOver") << c.name;
    EXPECT_NE(r.message.find("sfb_conv_flts"), std::string::npos) << c.name << ": " << r.message;
    EXPECT_EQ(r.reply, nullptr) << c.name;
  }
  // The unheld record still has no bound output method and a zero version word, so it was refused
  // before any write.
  EXPECT_EQ(unheld.methods.mdlOutputs, nullptr);
  EXPECT_EQ(unheld.sizes[ss_sizes::kVersion], 0);
  // A block that lives is held: its hand-over binds.
  HostBlock live(model, "sfb_conv_flts");
  // sfbHostHoldsSimStruct reports 1 for the record of a block that exists and 0 for the unheld
  // one; the live block then initializes without raising.
  EXPECT_EQ(sfbHostHoldsSimStruct(live.simStruct()), 1);
  EXPECT_EQ(sfbHostHoldsSimStruct(&unheld), 0);
  EXPECT_FALSE(module->initialize(live).raised);
}

// A block created under another module's name raises a name mismatch that names both modules, and
// leaves its method table and version word untouched.
TEST_F(InitializationCall, SimStructOfAnotherSFunctionIsRefusedAndStaysUnbound) {
  HostModel model("model");
  HostBlock block(model, "sfb_conv_fltl");
  CallResult r = module->initialize(block);
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.identifier, "Simulink:SFunctions:SimStructSFunctionNameMismatch");
  EXPECT_NE(r.message.find("sfb_conv_flts"), std::string::npos);
  EXPECT_NE(r.message.find("sfb_conv_fltl"), std::string::npos);
  EXPECT_EQ(block.simStruct()->methods.mdlInitializeSizes, nullptr);
  EXPECT_EQ(block.simStruct()->sizes[ss_sizes::kVersion], 0);
}

// Right-hand arguments after the fourth are dialog parameters; a string and a 2-by-2 matrix are
// accepted here and the reply is unchanged.
TEST_F(InitializationCall, DialogParametersOfACommandLineQueryAreCountedNotChecked) {
  std::vector<ArrayPtr> a = args(makeDouble(0));
  a.push_back(makeString("anything"));
  a.push_back(makeMatrix(2, 2));
  CallResult r = query(0, std::move(a));
  ASSERT_FALSE(r.raised) << r.message;
  EXPECT_EQ(r.replyValues(), commandLineReply());
}

// A command-line query of a state block: with a parameter count other than its own the block
// stops at the count; with exactly its count it marks the parameters tunable in the query's
// own attribute table, declares its PWork and stops at the DWork count, which a command-line
// SimStruct cannot take. Nothing is written outside the query's memory.
TEST(CommandLineQuery, StateBlockAnswersItsParameterCountAndStopsSafely) {
  // Uses a state module whose parameter count is five, loaded with a clean function registry so
  // the call counts at the end reflect only these queries.
  resetFunctions();
  auto module = load("sfb_pi_aw_f16");
  ASSERT_NE(module, nullptr);
  struct Case {
    const char* name;
    int parameters;
    bool empty;
    double pwork;
  };
  const Case cases[] = {
      {"no parameters", 0, false, 0},
      {"four parameters", 4, false, 0},
      {"six parameters", 6, false, 0},
      {"exactly five", 5, false, 1},
      {"exactly five, empty", 5, true, 1},
  };
  for (const Case& c : cases) {
    std::vector<ArrayPtr> args;
    args.push_back(makeEmpty());
    args.push_back(makeEmpty());
    args.push_back(makeEmpty());
    args.push_back(makeDouble(0));
    // Parameters follow the flag; in the empty case five empty arrays still count as five
    // parameters.
    for (int i = 0; i < c.parameters; ++i) args.push_back(c.empty ? makeEmpty() : makeDouble(i));
    std::vector<const mxArray*> prhs;
    for (const ArrayPtr& a : args) prhs.push_back(a.get());
    const CallResult r = module->call(0, prhs);
    ASSERT_FALSE(r.raised) << c.name << ": " << r.message;
    std::vector<double> expected(40, 0.0);
    // Entry 7 is 5 whatever count was passed, while entry 10 becomes 1 only when exactly five
    // parameters were given.
    expected[7] = 5;
    expected[10] = c.pwork;
    expected[19] = 8480229;
    expected[23] = 8192;
    EXPECT_EQ(r.replyValues(), expected) << c.name;
  }
  // Neither host function is called by any of the command-line queries.
  EXPECT_EQ(callCount("rtwenvironmentmode"), 0u);
  EXPECT_EQ(callCount("legacycode.LCT.getOrCompareDataTypeChecksum"), 0u);
}

// --- method dispatch through the real entry point -------------------------------------------

class MethodDispatch : public ::testing::Test {
 protected:
  // Binds the block, runs method 101, then lets the host prepare the run, so the dispatch tests
  // start from a bound, running block.
  void SetUp() override {
    module = load("sfb_mul_f16as");
    ASSERT_NE(module, nullptr);
    ASSERT_FALSE(module->initialize(block).raised);
    module->method(block.simStruct(), 101);
    block.prepareRun();
  }
  // A null error status becomes the empty string, so a method that succeeds compares equal to "".
  std::string status() { return model.errorStatus() != nullptr ? model.errorStatus() : ""; }
  // Clears the status before each call, so every result reflects only this code's method.
  std::string dispatch(double code) {
    model.clearErrorStatus();
    module->method(block.simStruct(), code);
    return status();
  }
  std::unique_ptr<LoadedModule> module;
  // Members are built in declaration order, so the model exists before block is constructed from
  // it, and block is destroyed before model.
  HostModel model{"model"};
  HostBlock block{model, "sfb_mul_f16as"};
};

// The diagnostic text the host records for an unexpected method call, with the method name as its
// one string argument.
std::string unexpected(const std::string& method) {
  return "<diag_root><diag id=\"Simulink:SFunctions:SimStructUnexpectedFunctionCall\"><arguments><arg type=\"string\">" +
         method + "</arg></arguments></diag></diag_root>";
}
// The diagnostic text for a fixed identifier that takes no arguments.
std::string constant(const std::string& id) {
  return "<diag_root><diag id=\"Simulink:SFunctions:" + id + "\"><arguments></arguments></diag></diag_root>";
}

// Codes with a bound method leave no status; codes for absent optional methods give their own
// diagnostics; set-methods are unexpected; anything else, including 0, -104, 1e300 and NaN, is an
// invalid flag.
TEST_F(MethodDispatch, EveryCodeEndsInItsMethodOrItsDiagnostic) {
  struct Case {
    double code;
    std::string status;
  };
  const Case cases[] = {
      {101, ""},
      {104, ""},
      {104.9, ""},  // truncated to 104
      {107, ""},
      {103, constant("SimStructNoMdlGetTimeOfNextVarHit")},
      {108, constant("SimStructNoMdlZeroCrossings")},
      {111, unexpected("mdlSetWorkWidths")},
      {112, unexpected("mdlCheckParameters")},
      {113, unexpected("mdlSetInputPortDataType")},
      {114, unexpected("mdlSetOutputPortDataType")},
      {115, unexpected("mdlSetInputPortWidth")},
      {116, unexpected("mdlSetOutputPortWidth")},
      {120, unexpected("mdlSetInputPortComplexSignal")},
      {121, unexpected("mdlSetOutputPortComplexSignal")},
      {122, unexpected("mdlSetInputPortSampleTime")},
      {123, unexpected("mdlSetOutputPortSampleTime")},
      {126, unexpected("mdlSetInputPortDimensionInfo")},
      {127, unexpected("mdlSetOutputPortDimensionInfo")},
      {128, unexpected("mdlSetInputPortFrameData")},
      {131, unexpected("mdlSetDefaultPortDimensionInfo")},
      {132, unexpected("mdlSetDefaultPortDataTypes")},
      {133, unexpected("mdlSetDefaultPortComplexSignals")},
      {142, unexpected("mdlInitializePropagationPass")},
      {149, unexpected("mdlSetInputPortSymbolicDimensions")},
      {150, unexpected("mdlSetOutputPortSymbolicDimensions")},
      {144, constant("SimStructUnexpectedGetSimState")},
      {145, constant("SimStructUnexpectedSetSimState")},
      // State-block methods are invalid codes in a signal-only module.
      {102, constant("SimStructInvalidFlagInSimulinkC")},
      {117, constant("SimStructInvalidFlagInSimulinkC")},
      {118, constant("SimStructInvalidFlagInSimulinkC")},
      {0, constant("SimStructInvalidFlagInSimulinkC")},  // sizes only through the initialization call
      {100, constant("SimStructInvalidFlagInSimulinkC")},
      {-104, constant("SimStructInvalidFlagInSimulinkC")},
      {1e300, constant("SimStructInvalidFlagInSimulinkC")},
      {std::nan(""), constant("SimStructInvalidFlagInSimulinkC")},
  };
  // The fixture's block stays bound across all codes, so each case runs on the state the earlier
  // codes left.
  for (const Case& c : cases) EXPECT_EQ(dispatch(c.code), c.status) << "code " << c.code;
}

// With a = 1.0 and b = 0.5 in the formats the inline comments give, the product 0.5 is 16384 in
// the int16 output's format.
TEST_F(MethodDispatch, OutputCodeRunsTheAdapterOnTheCurrentInputs) {
  const std::int32_t a = 32768;  // 1.0
  const std::int16_t b = 16384;  // 0.5
  std::memcpy(block.inputSignal(0), &a, sizeof a);
  std::memcpy(block.inputSignal(1), &b, sizeof b);
  // Uses 104.9 to show that a truncated code still runs the output method.
  EXPECT_EQ(dispatch(104.9), "");
  std::int16_t out = 0;
  std::memcpy(&out, block.outputSignal(0), sizeof out);
  EXPECT_EQ(out, 16384);
}

}  // namespace
}  // namespace sfb::platform

// Under AddressSanitizer an impossible allocation must come back as null, as it does from
// the C library, rather than end the test.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  // allocator_may_return_null makes a failed allocation return null, and the 8192 MB cap makes any
  // larger request count as failed, which the allocation test relies on.
  return "allocator_may_return_null=1:max_allocation_size_mb=8192";
}

namespace sfb::platform {
namespace {

// A state module in a model that knows the state buses, driven through its entry point.
class StateModule : public ::testing::Test {
 protected:
  // Loads the module, defines every bus from the definitions file in the model's type table, then
  // creates the block with the given parameters once those types exist.
  void open(const std::string& name, const std::vector<double>& params) {
    module = load(name);
    ASSERT_NE(module, nullptr);
    BusLibrary::load(SFB_BUS_DEFINITIONS).defineAll(model.types());
    block = std::make_unique<HostBlock>(model, name, params);
  }
  // Valid only after open has created the block.
  SimStruct* S() { return block->simStruct(); }
  // Runs the codes in order through the module's method entry, ignoring the status between them.
  void calls(std::initializer_list<double> codes) {
    for (double code : codes) module->method(S(), code);
  }
  // Binds the block and brings it to the point where the host allocates the run's storage.
  void setUpRun() {
    // Binds the block, runs set-work-widths (111) and then 101, and lets the host allocate the
    // run's storage, which the state methods need.
    ASSERT_FALSE(module->initialize(*block).raised);
    calls({111, 101});
    block->prepareRun();
  }
  // A leaf of work1, read through the host's own layout of the state bus.
  template <typename T>
  T leaf(const std::string& busType, int element) {
    // Reads sizeof(T) bytes at the element's offset in dwork 0; memcpy avoids alignment and
    // aliasing limits, and T must match the element's stored type.
    const int bus = model.types().idOf(busType);
    T sample;
    std::memcpy(&sample, static_cast<const char*>(block->dwork(0).data) + model.types().elementOffset(bus, element),
                sizeof sample);
    return sample;
  }

  std::unique_ptr<LoadedModule> module;
  HostModel model{"model"};
  std::unique_ptr<HostBlock> block;
};

// Before binding, every state code gives the unexpected-call diagnostic naming its method; after
// setUpRun the same codes run without any status.
TEST_F(StateModule, StateMethodsRunThroughFilledSlotsAndAreUnexpectedWhenEmpty) {
  open("sfb_pi_aw_f16", {0, 1, 1, 1, -1});
  // Not bound yet: the SimStruct's method table is empty.
  for (const auto& [code, name] : std::vector<std::pair<double, std::string>>{
           {102, "mdlInitializeConditions"}, {117, "mdlStart"}, {118, "mdlProcessParameters"},
           {111, "mdlSetWorkWidths"}, {112, "mdlCheckParameters"}}) {
    model.clearErrorStatus();
    module->method(S(), code);
    ASSERT_NE(model.errorStatus(), nullptr) << code;
    EXPECT_EQ(std::string(model.errorStatus()), unexpected(name)) << code;
  }
  model.clearErrorStatus();
  setUpRun();
  EXPECT_EQ(model.errorStatus(), nullptr);
  // Runs start, initialize conditions, outputs, process parameters and terminate in that order,
  // each checked to leave no status.
  for (double code : {117.0, 102.0, 104.0, 118.0, 107.0}) {
    module->method(S(), code);
    EXPECT_EQ(model.errorStatus(), nullptr) << code;
  }
}

// A width of -1 is read as 2^32 - 1 records; with the sanitizer option the allocation returns
// null, start reports the exact message, PWork stays null, and terminate then reports nothing.
TEST_F(StateModule, FailedNativeAllocationIsReportedAndTerminateFreesNothing) {
  open("sfb_pi_aw_flt", {0, 1, 1, 1, -1});
  setUpRun();
  // A host reporting an impossibly wide state vector (read as 2^32 - 1 records): the
  // module's native allocation fails.
  S()->dwork[0].width = -1;
  calls({117});
  ASSERT_NE(model.errorStatus(), nullptr);
  EXPECT_STREQ(model.errorStatus(), "Unexpected error during the memory allocation for __work1BUS");
  EXPECT_EQ(ssGetPWork(S())[0], nullptr);
  model.clearErrorStatus();
  calls({107});
  EXPECT_EQ(model.errorStatus(), nullptr);
  EXPECT_EQ(ssGetPWork(S())[0], nullptr);
}

// Re-initialising a running PI controller reloads only its integral and previous error; the
// gains, limits and flag the steps stored stay as work1 holds them.
TEST_F(StateModule, PiControllerReinitialisationKeepsGainsAndLimitsFromItsStoredState) {
  // p1 = -1000 is loaded into integState shifted by 16 bits (-1000 * 65536); a held error of 30000
  // drives the output to its limit in five steps.
  open("sfb_pi_aw_f16", {-1000, 16384, 8192, 12000, -12000});
  setUpRun();
  calls({117, 102});
  const std::int16_t error = 30000;
  std::memcpy(block->inputSignal(0), &error, sizeof error);
  calls({104, 104, 104, 104, 104});  // drives the output into its limit
  const std::string bus = "GFLIB_CTRL_PI_P_AW_T_A32";
  // Asserting the limit flag first makes the later check meaningful: the flag must survive the
  // re-initialisation.
  ASSERT_EQ(leaf<std::uint16_t>(bus, 6), 1);  // limitFlag
  calls({102});
  EXPECT_EQ(model.errorStatus(), nullptr);
  EXPECT_EQ(leaf<std::int32_t>(bus, 0), 16384);          // propGain
  EXPECT_EQ(leaf<std::int32_t>(bus, 1), 8192);           // integGain
  EXPECT_EQ(leaf<std::int32_t>(bus, 2), -1000 * 65536);  // integState from p1
  EXPECT_EQ(leaf<std::int16_t>(bus, 3), 0);              // prevError
  EXPECT_EQ(leaf<std::int16_t>(bus, 4), 12000);          // upperLimit
  EXPECT_EQ(leaf<std::int16_t>(bus, 5), -12000);         // lowerLimit
  EXPECT_EQ(leaf<std::uint16_t>(bus, 6), 1);             // limitFlag
  calls({107});
}

// The same for the other controllers: after steps that drive each into its limit, a
// re-initialisation reloads the integral from p1 and clears the previous inputs, while the
// gains, limits, setpoint weight and flag the steps stored stay as work1 holds them.
TEST_F(StateModule, ControllerReinitialisationKeepsWhatTheStepsStored) {
  // For each controller the table lists its parameters, the inputs held for five steps, and every
  // leaf of work1 expected after the re-initialisation.
  struct Case {
    const char* module;
    const char* bus;
    std::vector<double> params;
    std::vector<double> inputs;       // held for five steps
    std::vector<double> leavesAfter;  // every leaf of work1 after the re-initialisation
  };
  const Case cases[] = {
      {"sfb_pid_aw_f16", "GFLIB_CTRL_PID_P_AW_T_A32", {-1000, 16384, 8192, 4096, 12000, -12000},
       {30000, 20000, 0}, {16384, 8192, 4096, -1000 * 65536, 0, 12000, -12000, 0, 1}},
      {"sfb_beta_ip_f16", "GFLIB_CTRL_BETA_IP_P_AW_T_A32", {-1000, 16384, 8192, 12000, -12000, 24576},
       {30000, 0, 0}, {16384, 8192, -1000 * 65536, 0, 12000, -12000, 24576, 1}},
      {"sfb_beta_ipd_f16", "GFLIB_CTRL_BETA_IPD_P_AW_T_A32", {-1000, 16384, 8192, 4096, 12000, -12000, 24576},
       {30000, 0, 20000, 0}, {16384, 8192, 4096, -1000 * 65536, 0, 12000, -12000, 0, 24576, 1}},
      {"sfb_beta_ipd_flt", "GFLIB_CTRL_BETA_IPD_P_AW_T_FLT", {-0.25, 0.5, 0.25, 0.125, 0.5, -0.5, 0.75},
       {0.875, 0, 0.625, 0}, {0.5, 0.25, 0.125, -0.25, 0, 0.5, -0.5, 0, 0.75, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    model.clearErrorStatus();
    open(c.module, c.params);
    setUpRun();
    calls({117, 102});
    for (std::size_t k = 0; k < c.inputs.size(); ++k) {
      // Each input is written in its port's data type: single as float, int16, and boolean as one
      // byte; a port of any other type is left as it was.
      const int type = block->inputPort(static_cast<int>(k)).dataType;
      const auto sample = [&](auto zero) {
        const auto v = static_cast<decltype(zero)>(c.inputs[k]);
        std::memcpy(block->inputSignal(static_cast<int>(k)), &v, sizeof v);
      };
      if (type == SS_SINGLE) sample(float{});
      if (type == SS_INT16) sample(std::int16_t{});
      if (type == SS_BOOLEAN) sample(std::uint8_t{});
    }
    calls({104, 104, 104, 104, 104});
    const std::string bus = c.bus;
    // Reads a leaf by its declared type; any type other than int32, int16 or uint16 is read as
    // float.
    auto leafValue = [&](int element, const std::string& type) -> double {
      if (type == "int32") return leaf<std::int32_t>(bus, element);
      if (type == "int16") return leaf<std::int16_t>(bus, element);
      if (type == "uint16") return leaf<std::uint16_t>(bus, element);
      return leaf<float>(bus, element);
    };
    std::vector<std::string> types;
    // The leaf types come from the bus definition, and their count must match the table before any
    // value is compared.
    for (const BusElement& e : model.types().definition(bus)->elements) types.push_back(e.type);
    ASSERT_EQ(types.size(), c.leavesAfter.size());
    // The last leaf is the limit flag; requiring 1 confirms the steps reached the limit before the
    // re-initialisation.
    ASSERT_EQ(leafValue(static_cast<int>(types.size()) - 1, types.back()), 1) << "the steps reach the limit";
    calls({102});
    EXPECT_EQ(model.errorStatus(), nullptr);
    for (std::size_t k = 0; k < types.size(); ++k) {
      EXPECT_EQ(leafValue(static_cast<int>(k), types[k]), c.leavesAfter[k]) << "leaf " << k + 1;
    }
    // Terminates each controller before the next case reopens the fixture with another module.
    calls({107});
  }
}

}  // namespace
}  // namespace sfb::platform
