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

// True when the block's own methods compute in this run; false when generated code
// replaces them (standalone code generation). Evaluated afresh in every call.
bool isSimulationContext(SimStruct* S);
// 1 for a simulation target, 0 for standalone code generation, -1 when the query raised.
int queryRtwEnvironmentMode(SimStruct* S);
// True in code generation (generated code or a model-reference target) and external mode.
bool isCodeGenerationOrExternal(const SimStruct* S);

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

// Bus-typed state: the native record of a running state block, and the leaf-by-leaf copies
// between it and the host's bus storage (DWork 0) through the offsets in DWork 2.
// startedRecord() is the record when the run has started (mdlStart succeeded and mdlTerminate
// has not run) and the host still holds the state's storage; otherwise it sets the error
// status and answers null.
void* startedRecord(SimStruct* S);
void copyStateIn(SimStruct* S, const BlockDescriptor& d);
void copyStateOut(SimStruct* S, const BlockDescriptor& d);

// 1 unchanged, 0 changed, -1 the query failed.
int compareBusTypeChecksum(SimStruct* S, const char* busTypeName, const std::array<std::uint32_t, 4>& checksum);
void validateBusTypes(SimStruct* S, const BlockDescriptor& d, const BlockTexts& texts);

}  // namespace sfb
