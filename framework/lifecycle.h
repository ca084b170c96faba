#pragma once
// The generic block lifecycle: every method a block provides, driven by the block's
// constant descriptor. The methods that call the library adapters are in block.h.
#include <array>
#include <cstdint>

#include "block_descriptor.h"
#include "simstruct.h"

namespace sfb {

// Constant error texts of one block, built at compile time from its descriptor (block.h),
// so that every error status the framework sets lives as long as the module.
struct BlockTexts {
  std::array<const char*, kMaxBusChecks> busUnexpected{};
  std::array<const char*, kMaxBusChecks> busChanged{};
};

inline constexpr const char* kRtwEnvironmentModeError = "Unknown error during call to 'rtwenvironmentmode'.";
inline constexpr const char* kAllocationError = "Unexpected error during the memory allocation for __work1BUS";
// A host that calls methods out of its order, or lays out storage the block cannot use, gets
// an error status instead of a block that reads or writes where it should not.
inline constexpr const char* kNoStateStorageError =
    "Unexpected error: the host gave no storage for the work vectors of __work1BUS";
inline constexpr const char* kNotStartedError =
    "Unexpected call: __work1BUS is not allocated (mdlStart has not run or has failed, or mdlTerminate has run)";
inline constexpr const char* kNoSignalStorageError =
    "Unexpected call: the host gave no storage for a port or run-time parameter of the block";
// Said when the model has no message buffer to hold the text naming the type and element.
inline constexpr const char* kHostLayoutError =
    "The host's layout of a state bus type does not hold the elements the S-Function expects";
inline constexpr const char* kRtwEnvironmentModeFunction = "rtwenvironmentmode";
inline constexpr const char* kChecksumFunction = "legacycode.LCT.getOrCompareDataTypeChecksum";

// 1 for a simulation target, 0 for standalone code generation, -1 when the query raised.
int queryRtwEnvironmentMode(SimStruct* S);
// True in code generation (generated code or a model-reference target) and external mode.
inline bool isCodeGenerationOrExternal(const SimStruct* S) {
  return ssRTWGenIsCodeGen(S) || ssRTWGenIsModelReferenceSimTarget(S) || ssRTWGenIsModelReferenceRTWTarget(S) ||
         ssGetSimMode(S) == SS_SIMMODE_EXTERNAL;
}
// True when the block's own methods compute in this run; false when generated code
// replaces them (standalone code generation). Evaluated afresh in every call; inline, since
// every step asks, and a normal simulation decides before any call into the host.
inline bool isSimulationContext(SimStruct* S) {
  // The first four tests only ever answer true and ask nothing of the host, so the one that
  // decides a normal simulation comes first.
  const int mode = ssGetSimMode(S);
  if (mode == SS_SIMMODE_NORMAL || mode == SS_SIMMODE_SIZES_CALL_ONLY) return true;
  if (ssRTWGenIsAccelerator(S)) return true;
  if (ssIsRapidAcceleratorActive(S)) return true;
  if (ssRTWGenIsModelReferenceSimTarget(S)) return true;
  if (!isCodeGenerationOrExternal(S)) return true;
  // Only standalone code generation (answer 0) replaces the block's own code; a failed
  // query (-1) keeps the block computing.
  return queryRtwEnvironmentMode(S) != 0;
}

void mdlInitializeSizes(SimStruct* S, const BlockDescriptor& d, const BlockTexts& texts);
void mdlCheckParameters(SimStruct* S, const BlockDescriptor& d);
void mdlSetWorkWidths(SimStruct* S, const BlockDescriptor& d);
void mdlProcessParameters(SimStruct* S);
void mdlInitializeSampleTimes(SimStruct* S);
void mdlStart(SimStruct* S, const BlockDescriptor& d);
void mdlTerminate(SimStruct* S, const BlockDescriptor& d);

// Sets the error status to a copy of `text` in the host's message buffer (at most 1023 bytes
// and the terminator). Returns false, setting nothing, when the model has no buffer.
bool setErrorStatusCopy(SimStruct* S, const char* text);

// What a started state block holds in PWork 0, in one allocation: the layout of work1 that
// mdlStart accepted (the data type work1 had, each leaf's offset in it, as dtBusInfo holds
// them), then the native record. The steps copy through this layout, so they depend on no
// later write of the host's into dtBusInfo, and they find out when the host has laid work1
// out anew.
struct alignas(16) StateLayout {
  int workDataType = INVALID_DTYPE_ID;
  std::array<std::int32_t, kMaxLeaves> workOffsets{};
};
inline unsigned char* nativeRecordOf(StateLayout* layout) {
  return reinterpret_cast<unsigned char*>(layout) + sizeof(StateLayout);
}

// The layout of a started run (mdlStart succeeded and mdlTerminate has not run) whose work1
// the host still holds as mdlStart saw it: storage there, of the same data type, at least
// one element. Otherwise sets the error status and answers null.
inline StateLayout* startedLayout(SimStruct* S) {
  void** pwork = ssGetPWork(S);
  auto* layout = pwork != nullptr && ssGetNumPWork(S) >= 1 ? static_cast<StateLayout*>(pwork[0]) : nullptr;
  if (layout == nullptr) {
    ssSetErrorStatus(S, kNotStartedError);
    return nullptr;
  }
  const SsDWorkRecord* work = ssDWorkRecord(S, 0);
  if (work == nullptr || work->data == nullptr || work->width < 1 || work->dataType != layout->workDataType) {
    ssSetErrorStatus(S, kNoStateStorageError);
    return nullptr;
  }
  return layout;
}

// 1 unchanged, 0 changed, -1 the query failed.
int compareBusTypeChecksum(SimStruct* S, const char* busTypeName, const std::array<std::uint32_t, 4>& checksum);
void validateBusTypes(SimStruct* S, const BlockDescriptor& d, const BlockTexts& texts);

}  // namespace sfb
