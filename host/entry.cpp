#include "entry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lifecycle.h"

namespace sfb::host {
namespace {

// ---------------------------------------------------------------------------------------
// Method dispatch

enum class Action : std::uint8_t {
  SampleTimes,  // called directly, no slot test
  Outputs,      // called directly, no slot test
  Terminate,    // called directly, no slot test
  Refusal,      // the refusal method of the slot
  Slot,         // through the slot, or the unexpected-call diagnostic
  StateSlot,    // as Slot in a state block; an invalid code in a signal-only block
  Constant,     // a constant diagnostic
};

struct MethodCode {
  int code;
  Action action;
  SsMethod SsMethodTable::*slot;
  const char* name;  // method name for the unexpected-call diagnostic, or the constant diagnostic
};

constexpr std::array<MethodCode, 29> kMethodCodes = {{
    {SS_CALL_MDL_INITIALIZE_SAMPLE_TIMES, Action::SampleTimes, nullptr, "mdlInitializeSampleTimes"},
    {SS_CALL_MDL_INITIALIZE_CONDITIONS, Action::StateSlot, &SsMethodTable::mdlInitializeConditions, "mdlInitializeConditions"},
    {SS_CALL_MDL_GET_TIME_OF_NEXT_VAR_HIT, Action::Refusal, &SsMethodTable::mdlGetTimeOfNextVarHit, "mdlGetTimeOfNextVarHit"},
    {SS_CALL_MDL_OUTPUTS, Action::Outputs, nullptr, "mdlOutputs"},
    {SS_CALL_MDL_TERMINATE, Action::Terminate, nullptr, "mdlTerminate"},
    {SS_CALL_MDL_ZERO_CROSSINGS, Action::Refusal, &SsMethodTable::mdlZeroCrossings, "mdlZeroCrossings"},
    {SS_CALL_MDL_SET_WORK_WIDTHS, Action::Slot, &SsMethodTable::mdlSetWorkWidths, "mdlSetWorkWidths"},
    {SS_CALL_MDL_CHECK_PARAMETERS, Action::Slot, &SsMethodTable::mdlCheckParameters, "mdlCheckParameters"},
    {113, Action::Slot, &SsMethodTable::mdlSetInputPortDataType, "mdlSetInputPortDataType"},
    {114, Action::Slot, &SsMethodTable::mdlSetOutputPortDataType, "mdlSetOutputPortDataType"},
    {115, Action::Slot, &SsMethodTable::mdlSetInputPortWidth, "mdlSetInputPortWidth"},
    {116, Action::Slot, &SsMethodTable::mdlSetOutputPortWidth, "mdlSetOutputPortWidth"},
    {SS_CALL_MDL_START, Action::StateSlot, &SsMethodTable::mdlStart, "mdlStart"},
    {SS_CALL_MDL_PROCESS_PARAMETERS, Action::StateSlot, &SsMethodTable::mdlProcessParameters, "mdlProcessParameters"},
    {120, Action::Slot, &SsMethodTable::mdlSetInputPortComplexSignal, "mdlSetInputPortComplexSignal"},
    {121, Action::Slot, &SsMethodTable::mdlSetOutputPortComplexSignal, "mdlSetOutputPortComplexSignal"},
    {122, Action::Slot, &SsMethodTable::mdlSetInputPortSampleTime, "mdlSetInputPortSampleTime"},
    {123, Action::Slot, &SsMethodTable::mdlSetOutputPortSampleTime, "mdlSetOutputPortSampleTime"},
    {126, Action::Slot, &SsMethodTable::mdlSetInputPortDimensionInfo, "mdlSetInputPortDimensionInfo"},
    {127, Action::Slot, &SsMethodTable::mdlSetOutputPortDimensionInfo, "mdlSetOutputPortDimensionInfo"},
    {128, Action::Slot, &SsMethodTable::mdlSetInputPortFrameData, "mdlSetInputPortFrameData"},
    {131, Action::Slot, &SsMethodTable::mdlSetDefaultPortDimensionInfo, "mdlSetDefaultPortDimensionInfo"},
    {132, Action::Slot, &SsMethodTable::mdlSetDefaultPortDataTypes, "mdlSetDefaultPortDataTypes"},
    {133, Action::Slot, &SsMethodTable::mdlSetDefaultPortComplexSignals, "mdlSetDefaultPortComplexSignals"},
    {142, Action::Slot, &SsMethodTable::mdlInitializePropagationPass, "mdlInitializePropagationPass"},
    {SS_CALL_GET_SIM_STATE, Action::Constant, nullptr, kUnexpectedGetSimState},
    {SS_CALL_SET_SIM_STATE, Action::Constant, nullptr, kUnexpectedSetSimState},
    {149, Action::Slot, &SsMethodTable::mdlSetInputPortSymbolicDimensions, "mdlSetInputPortSymbolicDimensions"},
    {150, Action::Slot, &SsMethodTable::mdlSetOutputPortSymbolicDimensions, "mdlSetOutputPortSymbolicDimensions"},
}};

const MethodCode* findCode(int code) {
  for (const MethodCode& m : kMethodCodes) {
    if (m.code == code) return &m;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Initialization call

// Raises a host error: builds the message with the host's "message" function and hands it
// to "error", which unwinds out of this call and does not return. Arguments are strings,
// except a number where given.
struct MessageArg {
  const char* text = nullptr;
  double number = 0.0;
};
void raise(const char* identifier, std::initializer_list<MessageArg> args) {
  std::array<mxArray*, 4> margs{};
  int n = 0;
  margs[n++] = mxCreateString(identifier);
  for (const MessageArg& a : args) {
    margs[n++] = a.text != nullptr ? mxCreateString(a.text) : mxCreateDoubleScalar(a.number);
  }
  mxArray* message = nullptr;
  mexCallMATLABWithObject(1, &message, n, margs.data(), "message");
  for (int i = 0; i < n; ++i) mxDestroyArray(margs[i]);
  mexCallMATLABWithObject(0, nullptr, 1, &message, "error");
  // Not reached with a host whose "error" unwinds; any other host gets no reply.
}

struct BlockLabel {
  char text[160];
  explicit BlockLabel(const BlockDescriptor& d) {
    std::snprintf(text, sizeof text, "MEX level2 S-function \"%.*s\"", static_cast<int>(d.sfunctionName.size()),
                  d.sfunctionName.data());
  }
};

// The port-count functions of a command-line SimStruct.
int setNumPorts(SimStruct* S, int count, int sizesEntry, SsPortRecord*& ports) {
  if (count < 0) return 0;
  S->sizes[sizesEntry] = count;
  S->sizes[ss_sizes::kPortFlags] |= 0x2;
  if (count > 0) ports = static_cast<SsPortRecord*>(mxCalloc(static_cast<std::size_t>(count), sizeof(SsPortRecord)));
  return 1;
}
int setNumInputPortsCommandLine(SimStruct* S, int count) {
  return setNumPorts(S, count, ss_sizes::kNumInputPorts, S->inputPorts);
}
int setNumOutputPortsCommandLine(SimStruct* S, int count) {
  return setNumPorts(S, count, ss_sizes::kNumOutputPorts, S->outputPorts);
}

// A minimal SimStruct in sizes-call-only mode, for a query from the command line. All of
// it is call memory, released by the host when the call returns.
SimStruct* buildCommandLineSimStruct(const Module& module, int nrhs, const mxArray* prhs[]) {
  auto* S = static_cast<SimStruct*>(mxCalloc(1, sizeof(SimStruct)));
  auto* info = static_cast<SsModelInfo*>(mxCalloc(1, sizeof(SsModelInfo)));
  auto* records = static_cast<SsHostRecord*>(mxCalloc(2, sizeof(SsHostRecord)));
  S->root = S;
  info->simMode = SS_SIMMODE_SIZES_CALL_ONLY;
  S->modelInfo = info;
  records[0].next = &records[1];
  S->hostRecords = &records[0];
  S->modelName = module.descriptor.sfunctionName.data();
  S->path = module.descriptor.sfunctionName.data();
  S->numDialogParams = nrhs >= 5 ? nrhs - 4 : 0;
  if (S->numDialogParams > 0) {
    auto* params = static_cast<const mxArray**>(mxCalloc(static_cast<std::size_t>(S->numDialogParams), sizeof(mxArray*)));
    for (int i = 0; i < S->numDialogParams; ++i) params[i] = prhs[4 + i];
    S->dialogParams = params;
    // An attribute table, so that a query with the expected parameter count can mark the
    // parameters tunable like any host's record can.
    S->paramTunable = static_cast<std::uint8_t*>(mxCalloc(static_cast<std::size_t>(S->numDialogParams), 1));
  }
  S->setNumInputPorts = &setNumInputPortsCommandLine;
  S->setNumOutputPorts = &setNumOutputPortsCommandLine;
  return S;
}

// The SimStruct a host hands over in the state argument: a full real double column of three
// elements, the address in two signed 32-bit halves and the version tag. Anything else
// makes the call a command-line query.
SimStruct* handedOverSimStruct(const mxArray* x) {
  // A sparse array's data are its packed nonzeros, not its elements: never a hand-over.
  if (x == nullptr || !mxIsDouble(x) || mxIsSparse(x) || mxIsComplex(x) || mxGetM(x) != 3 || mxGetN(x) < 1) return nullptr;
  const double* words = mxGetPr(x);
  if (words == nullptr || words[2] != static_cast<double>(SIMSTRUCT_VERSION_TAG)) return nullptr;
  for (int i = 0; i < 2; ++i) {
    if (!(words[i] > -2147483649.0 && words[i] < 2147483648.0)) return nullptr;
  }
  const auto low = static_cast<std::uint32_t>(static_cast<std::int32_t>(words[0]));
  const auto high = static_cast<std::uint32_t>(static_cast<std::int32_t>(words[1]));
  const std::uint64_t address = (static_cast<std::uint64_t>(high) << 32) | low;
  return reinterpret_cast<SimStruct*>(static_cast<std::uintptr_t>(address));
}

// The refusal of a hand-over of an address no host of this process holds.
inline constexpr const char* kUnknownHandOver = "sfblocks:handOver";

}  // namespace
}  // namespace sfb::host

// The host's register of the SimStructs it holds, where the process has one (our own host
// library does); weak, so that a module loaded by a host without it still loads.
extern "C" int sfbHostHoldsSimStruct(const SimStruct* S) __attribute__((weak));

namespace sfb::host {
namespace {

// Whether a handed-over address may be bound: a host with a register must hold it; a host
// without one is taken at its word.
bool hostHolds(const SimStruct* S) { return sfbHostHoldsSimStruct == nullptr || sfbHostHoldsSimStruct(S) != 0; }

// Binds a host-supplied SimStruct: the name check, then the method table.
bool bind(const Module& module, SimStruct* S) {
  const std::string_view name = module.descriptor.sfunctionName;
  if (name != "simulink_only_sfcn" && name != ssGetModelName(S)) {
    raise(kNameMismatch, {{name.data()}, {ssGetModelName(S)}});
    return false;
  }
  S->methods = module.methods;
  return true;
}

}  // namespace

void reportUnexpectedCall(SimStruct* S, const char* methodName) {
  char text[1024];
  std::snprintf(text, sizeof text, kUnexpectedCallFormat, methodName);
  setErrorStatusCopy(S, text);  // a model without a message buffer cannot take the diagnostic
}

void refuseTimeOfNextVarHit(SimStruct* S) { ssSetErrorStatus(S, kNoTimeOfNextVarHit); }
void refuseZeroCrossings(SimStruct* S) { ssSetErrorStatus(S, kNoZeroCrossings); }

void dispatchMethodCall(const Module& module, SimStruct* S, int code) {
  const MethodCode* m = findCode(code);
  const bool stateBlock = module.descriptor.isStateBlock();
  if (m == nullptr || (m->action == Action::StateSlot && !stateBlock)) {
    ssSetErrorStatus(S, kInvalidFlag);
    return;
  }
  switch (m->action) {
    case Action::SampleTimes: module.methods.mdlInitializeSampleTimes(S); return;
    case Action::Outputs: module.methods.mdlOutputs(S, outputsTaskId(S)); return;
    case Action::Terminate: module.methods.mdlTerminate(S); return;
    case Action::Refusal: (module.methods.*(m->slot))(S); return;
    case Action::Constant: ssSetErrorStatus(S, m->name); return;
    case Action::Slot:
    case Action::StateSlot:
      if (SsMethod method = S->methods.*(m->slot); method != nullptr) {
        method(S);
      } else {
        reportUnexpectedCall(S, m->name);
      }
      return;
  }
}

void initializationCall(const Module& module, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const BlockLabel label(module.descriptor);
  if (nrhs < 4 || prhs == nullptr) return raise(kTooFewRhs, {{label.text}, {nullptr, 4.0}});
  if (nlhs > 1) return raise(kTooManyLhs, {{label.text}});
  const mxArray* flag = prhs[3];
  if (flag == nullptr || mxGetM(flag) * mxGetN(flag) != 1 || mxIsComplex(flag) || !mxIsNumeric(flag)) {
    return raise(kFlagNotInteger, {{label.text}});
  }
  const double flagValue = mxGetScalar(flag);
  if (!(flagValue > -2147483649.0 && flagValue < 2147483648.0) ||
      static_cast<double>(static_cast<std::int32_t>(flagValue)) != flagValue) {
    return raise(kFlagNotInteger, {{label.text}});
  }
  if (static_cast<std::int32_t>(flagValue) != 0) return raise(kInvalidFlagPassed, {{label.text}});

  SimStruct* S = handedOverSimStruct(prhs[1]);
  if (S != nullptr && !hostHolds(S)) {
    // A hand-over is the host's own call; from anyone else (a forged address typed at a
    // prompt) the address is not used.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(S));
    return raise(kUnknownHandOver, {{label.text}, {address}});
  }
  if (S != nullptr) {
    if (!bind(module, S)) return;
  } else {
    S = buildCommandLineSimStruct(module, nrhs, prhs);
  }
  S->sizes[ss_sizes::kVersion] = SIMSTRUCT_VERSION_TAG;
  if (S->hostExtension != nullptr && S->modelInfo != nullptr && S->modelInfo->hostService != nullptr) {
    S->modelInfo->hostService(S, SS_HOST_SERVICE_SIZES_CALL, 1, nullptr);
  }

  module.methods.mdlInitializeSizes(S);  // its own failures travel in the error status

  mxArray* reply = mxCreateDoubleMatrix_700(ss_sizes::kReplyCount, 1, mxREAL);
  if (plhs != nullptr) plhs[0] = reply;
  double* entries = mxGetPr(reply);
  if (entries == nullptr) return;
  for (int i = 0; i < ss_sizes::kReplyCount; ++i) entries[i] = S->sizes[i];
  S->sizes[ss_sizes::kOptions] = static_cast<std::int32_t>(ssGetOptions(S) | SS_OPTION_CALL_TERMINATE_ON_EXIT);
  for (int i = ss_sizes::kChecksum0; i < ss_sizes::kChecksum0 + 4; ++i) {
    entries[i] = static_cast<std::uint32_t>(S->sizes[i]);
  }
  entries[ss_sizes::kOptions] = ssGetOptions(S);
}

void requiredApiVersion(const Module& module, std::uint32_t* release, std::uint32_t* arrayInterface) {
  const ApiVersion v = apiVersionFor(module.descriptor.generatorVersion);
  *release = v.release;
  *arrayInterface = v.arrayInterface;
}

}  // namespace sfb::host
