#include "lifecycle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace sfb {
namespace {

bool isSizesCallOnly(const SimStruct* S) { return ssGetSimMode(S) == SS_SIMMODE_SIZES_CALL_ONLY; }

// Every name the framework hands to the host comes from a string literal in the catalogue,
// so its view is NUL-terminated.
const char* cstr(std::string_view literal) { return literal.data(); }

bool declarePorts(SimStruct* S, const BlockDescriptor& d) {
  if (!ssSetNumInputPorts(S, static_cast<int>(d.inputs.size()))) return false;
  for (int k = 0; k < static_cast<int>(d.inputs.size()); ++k) {
    ssSetInputPortDataType(S, k, d.inputs[k]);
    ssSetInputPortWidth(S, k, 1);
    ssSetInputPortComplexSignal(S, k, COMPLEX_NO);
    ssSetInputPortDirectFeedThrough(S, k, 1);
    ssSetInputPortAcceptExprInRTW(S, k, true);
    ssSetInputPortOverWritable(S, k, true);
    ssSetInputPortOptimOpts(S, k, SS_REUSABLE_AND_LOCAL);
    ssSetInputPortRequiredContiguous(S, k, true);
  }
  if (!ssSetNumOutputPorts(S, static_cast<int>(d.outputs.size()))) return false;
  for (int k = 0; k < static_cast<int>(d.outputs.size()); ++k) {
    ssSetOutputPortDataType(S, k, d.outputs[k]);
    ssSetOutputPortWidth(S, k, 1);
    ssSetOutputPortComplexSignal(S, k, COMPLEX_NO);
    ssSetOutputPortOptimOpts(S, k, SS_REUSABLE_AND_LOCAL);
    ssSetOutputPortOutputExprInRTW(S, k, false);
  }
  return true;
}

bool reserveIdentifier(SimStruct* S, std::string_view base, const char* suffix) {
  char name[256];
  std::snprintf(name, sizeof name, "%.*s%s", static_cast<int>(base.size()), base.data(), suffix);
  return ssRegMdlInfo(S, name, SS_MDLINFO_GLOBAL_ID, 0, 0, ssGetPath(S));
}

void declareCapabilities(SimStruct* S, const BlockDescriptor& d) {
  ssSetModelReferenceNormalModeSupport(S, MDL_START_AND_MDL_PROCESS_PARAMS_OK);
  ssSetNumSampleTimes(S, 1);
  ssSetSimStateCompliance(S, USE_DEFAULT_SIM_STATE);
  ssSetArrayLayoutForCodeGen(S, SS_ALL);
  ssSetSimulinkVersionGeneratedIn(S, cstr(d.generatorVersion));
  ssSetOptions(S, SS_OPTION_EXCEPTION_FREE_CODE | SS_OPTION_SFUNCTION_INLINED_FOR_RTW |
                      SS_OPTION_USE_TLC_WITH_ACCELERATOR | SS_OPTION_WORKS_WITH_CODE_REUSE |
                      SS_OPTION_CAN_BE_CALLED_CONDITIONALLY | SS_OPTION_DISALLOW_CONSTANT_SAMPLE_TIME);
}

void declareDWork(SimStruct* S, int index, const char* name, int width, int dataType) {
  ssSetDWorkUsageType(S, index, SS_DWORK_USED_AS_DWORK);
  ssSetDWorkName(S, index, name);
  ssSetDWorkWidth(S, index, width);
  if (dataType != INVALID_DTYPE_ID) ssSetDWorkDataType(S, index, dataType);
  ssSetDWorkComplexSignal(S, index, COMPLEX_NO);
}

void initializeStateBlockSizes(SimStruct* S, const BlockDescriptor& d, const BlockTexts& texts) {
  const StateData& st = d.state;
  const bool sim = isSimulationContext(S);

  const int n = static_cast<int>(d.params.size());
  ssSetNumSFcnParams(S, n);
  if (ssGetSFcnParamsCount(S) != n) return;  // the host reports the count mismatch
  mdlCheckParameters(S, d);
  if (ssGetErrorStatus(S) != nullptr) return;
  for (int i = 0; i < n; ++i) ssSetSFcnParamTunable(S, i, true);

  if (isSimulationContext(S)) {
    ssSetNumPWork(S, 1);
    if (!ssSetNumDWork(S, 3)) return;
    declareDWork(S, 1, "dtSizeInfo", static_cast<int>(st.types.size()), SS_INT32);
    declareDWork(S, 2, "dtBusInfo", 2 * static_cast<int>(st.leaves.size()), SS_INT32);
  } else {
    ssSetNumPWork(S, 0);
    if (!ssSetNumDWork(S, 1)) return;
  }

  int busTypeId = INVALID_DTYPE_ID;  // sizes-call-only leaves DWork 0 at the host's default type
  if (!isSizesCallOnly(S)) {
    ssRegisterTypeFromNamedObject(S, cstr(st.busType), &busTypeId);
    if (busTypeId == INVALID_DTYPE_ID) return;
  }
  declareDWork(S, 0, "work1", 1, busTypeId);

  if (!declarePorts(S, d)) return;

  if (isCodeGenerationOrExternal(S)) {
    if (!reserveIdentifier(S, d.init.name, "")) return;
    if (!reserveIdentifier(S, d.step.name, "")) return;
    if (sim) {
      if (!reserveIdentifier(S, d.init.name, "_wrapper_InitializeConditions")) return;
      if (!reserveIdentifier(S, d.step.name, "_wrapper_Output")) return;
      if (!reserveIdentifier(S, d.sfunctionName, "_wrapper_allocmem")) return;
      if (!reserveIdentifier(S, d.sfunctionName, "_wrapper_freemem")) return;
    }
  }

  declareCapabilities(S, d);
  if (!isSizesCallOnly(S)) validateBusTypes(S, d, texts);
}

void initializeSignalBlockSizes(SimStruct* S, const BlockDescriptor& d) {
  ssSetNumSFcnParams(S, 0);  // any dialog parameter count is accepted
  if (!ssSetNumDWork(S, 0)) return;
  ssSetNumPWork(S, 0);
  if (!declarePorts(S, d)) return;
  if (isCodeGenerationOrExternal(S) && !reserveIdentifier(S, d.step.name, "")) return;
  declareCapabilities(S, d);
}

// Reads the scalar answer of a host function: nonzero (NaN included) is 1, zero is 0.
int scalarIsNonzero(const mxArray* answer) { return mxGetScalar(answer) != 0.0 ? 1 : 0; }

}  // namespace

int queryRtwEnvironmentMode(SimStruct* S) {
  mxArray* modelName = mxCreateString(ssGetModelName(ssGetRootSS(S)));
  mxArray* answer = nullptr;
  mxArray* exception = mexCallMATLABWithTrapWithObject(1, &answer, 1, &modelName, kRtwEnvironmentModeFunction);
  mxDestroyArray(modelName);
  if (exception != nullptr) {
    if (answer != nullptr) mxDestroyArray(answer);
    mxDestroyArray(exception);
    ssSetErrorStatus(S, kRtwEnvironmentModeError);
    return -1;
  }
  // No answer settles no mode; the block then keeps computing, as for a simulation target.
  if (answer == nullptr) return 1;
  const int mode = scalarIsNonzero(answer);
  mxDestroyArray(answer);
  return mode;
}

void mdlInitializeSizes(SimStruct* S, const BlockDescriptor& d, const BlockTexts& texts) {
  if (d.isStateBlock()) {
    initializeStateBlockSizes(S, d, texts);
  } else {
    initializeSignalBlockSizes(S, d);
  }
}

void mdlCheckParameters(SimStruct* S, const BlockDescriptor& d) {
  static constexpr int kScalarDims[2] = {1, 1};
  for (int i = 0; i < static_cast<int>(d.params.size()); ++i) {
    const mxArray* value = ssGetSFcnParam(S, i);
    if (isSizesCallOnly(S) && (value == nullptr || mxIsEmpty(value))) continue;
    char name[16];
    std::snprintf(name, sizeof name, "P%d", i + 1);
    if (!ssCheckSFcnParamValueAttribs(S, i, name, DYNAMICALLY_TYPED, 2, kScalarDims, COMPLEX_NO)) return;
  }
}

void mdlSetWorkWidths(SimStruct* S, const BlockDescriptor& d) {
  const int n = static_cast<int>(d.params.size());
  if (!ssSetNumRunTimeParams(S, n)) return;
  for (int i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%d", i + 1);
    ssRegDlgParamAsRunTimeParam(S, i, i, name, ssGetDataTypeId(S, cstr(d.params[i])));
  }
}

void mdlProcessParameters(SimStruct* S) { ssUpdateAllTunableParamsAsRunTimeParams(S); }

void mdlInitializeSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, FIXED_IN_MINOR_STEP_OFFSET);
  ssSetModelReferenceSampleTimeDefaultInheritance(S);
}

namespace {

// The work vectors mdlStart fills and the PWork slot it stores the record in, as the block
// declared them: the host must have laid them out before the run starts.
bool hostHoldsStateStorage(SimStruct* S, const StateData& st) {
  const auto holds = [S](int i, std::size_t entries) {
    return ssGetDWork(S, i) != nullptr && ssGetDWorkDataType(S, i) == SS_INT32 &&
           ssGetDWorkWidth(S, i) >= static_cast<int>(entries);
  };
  return ssGetNumDWork(S) >= 3 && holds(1, st.types.size()) && holds(2, 2 * st.leaves.size()) &&
         ssGetPWork(S) != nullptr && ssGetNumPWork(S) >= 1;
}

// The size the native record gives a builtin type of the state type list; 0 for a bus type.
int nativeSizeOf(std::string_view type) { return ssBuiltinTypeSize(ssBuiltinTypeId(type)); }

void refuseTypeSize(SimStruct* S, std::string_view type, int hostSize) {
  char text[1024];
  const int expected = nativeSizeOf(type);
  if (expected != 0) {
    std::snprintf(text, sizeof text, "The Simulink data type '%.*s' has %d bytes in the host; the S-Function expects %d",
                  static_cast<int>(type.size()), type.data(), hostSize, expected);
  } else {
    std::snprintf(text, sizeof text, "The Simulink Bus/StructType '%.*s' has %d bytes in the host",
                  static_cast<int>(type.size()), type.data(), hostSize);
  }
  if (!setErrorStatusCopy(S, text)) ssSetErrorStatus(S, kHostLayoutError);
}

void refuseElement(SimStruct* S, std::string_view busType, int element, std::int64_t offset, std::int64_t bytes,
                   std::int64_t busBytes) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "The Simulink Bus/StructType '%.*s' does not hold element %d the S-Function expects "
                "(the host answers offset %lld for its %lld bytes in a bus of %lld bytes)",
                static_cast<int>(busType.size()), busType.data(), element, static_cast<long long>(offset),
                static_cast<long long>(bytes), static_cast<long long>(busBytes));
  if (!setErrorStatusCopy(S, text)) ssSetErrorStatus(S, kHostLayoutError);
}

// Fills dtSizeInfo and dtBusInfo from the host's answers and checks that the host's layout
// holds every leaf: each builtin type has the size the native record gives it, and at every
// level of a leaf's path the element lies inside its bus with room for what it holds (the
// nested bus, or the leaf's bytes). So every copy between work1 and the native record stays
// inside both. On a refusal the error status names the type or the bus type and element.
bool layOutState(SimStruct* S, const StateData& st, std::int32_t* sizeInfo, std::int32_t* busInfo) {
  std::array<int, kMaxStateTypes> ids{};
  for (std::size_t k = 0; k < st.types.size(); ++k) {
    ids[k] = ssGetDataTypeId(S, cstr(st.types[k]));
    sizeInfo[k] = ssGetDataTypeSize(S, ids[k]);
    const int expected = nativeSizeOf(st.types[k]);
    if (expected != 0 ? sizeInfo[k] != expected : sizeInfo[k] < 0) {
      refuseTypeSize(S, st.types[k], sizeInfo[k]);
      return false;
    }
  }
  // The host sizes work1's storage by its data type: that must be the state bus.
  if (ssGetDWorkDataType(S, 0) != ids[0]) {
    char text[1024];
    std::snprintf(text, sizeof text, "The work vector work1 does not hold the Simulink Bus/StructType '%.*s'",
                  static_cast<int>(st.busType.size()), st.busType.data());
    if (!setErrorStatusCopy(S, text)) ssSetErrorStatus(S, kHostLayoutError);
    return false;
  }
  for (std::size_t j = 0; j < st.leaves.size(); ++j) {
    const StateLeaf& l = st.leaves[j];
    const std::int64_t leafBytes = std::int64_t{sizeInfo[l.typeIndex]} * l.count;
    std::int64_t offset = 0;
    for (int m = 0; m < l.depth; ++m) {
      const std::int64_t busBytes = sizeInfo[l.busTypeIndex[m]];
      const std::int64_t held = m + 1 < l.depth ? std::int64_t{sizeInfo[l.busTypeIndex[m + 1]]} : leafBytes;
      const std::int64_t at = ssGetBusElementOffset(S, ids[l.busTypeIndex[m]], l.path[m]);
      if (at < 0 || at + held > busBytes) {
        refuseElement(S, st.types[l.busTypeIndex[m]], l.path[m] + 1, at, held, busBytes);
        return false;
      }
      offset += at;
    }
    // Each level lies inside the one above it, so the sum lies inside the state bus.
    busInfo[2 * j] = static_cast<std::int32_t>(offset);
    busInfo[2 * j + 1] = static_cast<std::int32_t>(leafBytes);
  }
  return true;
}

void releaseRecord(SimStruct* S) {
  void** pwork = ssGetPWork(S);
  if (pwork != nullptr && ssGetNumPWork(S) >= 1 && pwork[0] != nullptr) {
    std::free(pwork[0]);
    pwork[0] = nullptr;
  }
}

}  // namespace

void mdlStart(SimStruct* S, const BlockDescriptor& d) {
  if (!d.isStateBlock() || !isSimulationContext(S)) return;
  const StateData& st = d.state;
  if (!hostHoldsStateStorage(S, st)) {
    ssSetErrorStatus(S, kNoStateStorageError);
    return;
  }
  releaseRecord(S);  // a start that repeats an earlier one replaces its record
  auto* sizeInfo = static_cast<std::int32_t*>(ssGetDWork(S, 1));
  auto* busInfo = static_cast<std::int32_t*>(ssGetDWork(S, 2));
  if (!layOutState(S, st, sizeInfo, busInfo)) return;

  // The native record, nativeSize bytes per element of work1, behind the accepted layout.
  const auto width = static_cast<std::size_t>(static_cast<unsigned>(ssGetDWorkWidth(S, 0)));
  void* allocation = std::calloc(sizeof(StateLayout) + st.nativeSize * width, 1);
  if (allocation == nullptr) {
    ssSetErrorStatus(S, kAllocationError);
    return;
  }
  auto* layout = ::new (allocation) StateLayout{};
  layout->workDataType = ssGetDWorkDataType(S, 0);
  for (std::size_t j = 0; j < st.leaves.size(); ++j) layout->workOffsets[j] = busInfo[2 * j];
  ssGetPWork(S)[0] = layout;
}

void mdlTerminate(SimStruct* S, const BlockDescriptor& d) {
  if (!d.isStateBlock() || !isSimulationContext(S)) return;
  releaseRecord(S);
}

bool setErrorStatusCopy(SimStruct* S, const char* text) {
  char* buffer = ssGetMessageBuffer(S);
  if (buffer == nullptr) return false;
  const std::size_t length = std::min<std::size_t>(std::strlen(text), 1023);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  ssSetErrorStatus(S, buffer);
  return true;
}

int compareBusTypeChecksum(SimStruct* S, const char* busTypeName, const std::array<std::uint32_t, 4>& checksum) {
  mxArray* args[3] = {mxCreateString(ssGetPath(S)), mxCreateString(busTypeName), mxCreateDoubleMatrix_700(1, 4, mxREAL)};
  if (double* words = mxGetPr(args[2]); words != nullptr) {
    for (int k = 0; k < 4; ++k) words[k] = static_cast<double>(checksum[k]);
  }
  mxArray* answer = nullptr;
  mxArray* exception = mexCallMATLABWithTrapWithObject(1, &answer, 3, args, kChecksumFunction);
  for (mxArray* a : args) mxDestroyArray(a);
  if (exception != nullptr) {
    mxDestroyArray(exception);
    return -1;  // an answer set beside the error is not read; the host releases it
  }
  if (answer == nullptr) return -1;
  if (mxIsEmpty(answer)) {
    mxDestroyArray(answer);
    return -1;
  }
  const int unchanged = scalarIsNonzero(answer);
  mxDestroyArray(answer);
  return unchanged;
}

void validateBusTypes(SimStruct* S, const BlockDescriptor& d, const BlockTexts& texts) {
  // Every type is checked; the error status keeps the message of the last one that failed.
  for (std::size_t i = 0; i < d.state.busChecks.size(); ++i) {
    const BusCheck& check = d.state.busChecks[i];
    switch (compareBusTypeChecksum(S, cstr(check.busType), check.checksum)) {
      case -1: ssSetErrorStatus(S, texts.busUnexpected[i]); break;
      case 0: ssSetErrorStatus(S, texts.busChanged[i]); break;
      default: break;
    }
  }
}

}  // namespace sfb
