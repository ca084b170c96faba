#pragma once
// The per-instance record through which a simulation host and a block deal with each
// other, and the operations on it. Every operation is a small function over the record:
// where the record lacks the service an operation needs (the minimal record built for a
// command-line query lacks most), the operation reports failure the way blocks expect
// (false, or the invalid type id) and touches no memory that is not there.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mex.h"

struct SimStruct;

// ---------------------------------------------------------------------------------------
// Constants of the host contract

// Builtin data-type ids.
enum : int {
  SS_DOUBLE = 0,
  SS_SINGLE = 1,
  SS_INT8 = 2,
  SS_UINT8 = 3,
  SS_INT16 = 4,
  SS_UINT16 = 5,
  SS_INT32 = 6,
  SS_UINT32 = 7,
  SS_BOOLEAN = 8,
  INVALID_DTYPE_ID = -10,
};
inline constexpr int DYNAMICALLY_TYPED = -1;

// The builtin types by id: the host's name for each and its size in bytes.
struct SsBuiltinType {
  std::string_view name;
  int size;
};
inline constexpr SsBuiltinType kSsBuiltinTypes[] = {{"double", 8}, {"single", 4}, {"int8", 1},
                                                    {"uint8", 1},  {"int16", 2},  {"uint16", 2},
                                                    {"int32", 4},  {"uint32", 4}, {"boolean", 1}};
inline constexpr int kSsNumBuiltinTypes = static_cast<int>(sizeof kSsBuiltinTypes / sizeof kSsBuiltinTypes[0]);
// The id of a builtin type name, or INVALID_DTYPE_ID.
constexpr int ssBuiltinTypeId(std::string_view name) {
  for (int id = 0; id < kSsNumBuiltinTypes; ++id) {
    if (kSsBuiltinTypes[id].name == name) return id;
  }
  return INVALID_DTYPE_ID;
}
// The size of a builtin type, or 0 for any other id.
constexpr int ssBuiltinTypeSize(int id) { return id >= 0 && id < kSsNumBuiltinTypes ? kSsBuiltinTypes[id].size : 0; }
inline constexpr int COMPLEX_NO = 0;

// Simulation modes (ssGetSimMode).
enum : int {
  SS_SIMMODE_NORMAL = 0,
  SS_SIMMODE_SIZES_CALL_ONLY = 1,
  SS_SIMMODE_RTWGEN = 2,
  SS_SIMMODE_EXTERNAL = 3,
};
// Code-generation kinds, meaningful in SS_SIMMODE_RTWGEN.
enum : int {
  SS_RTWGEN_NONE = 0,
  SS_RTWGEN_CODE = 1,
  SS_RTWGEN_ACCELERATOR = 2,
  SS_RTWGEN_MODELREF_SIM_TARGET = 3,
  SS_RTWGEN_MODELREF_CODE_TARGET = 4,
};

inline constexpr int SS_REUSABLE_AND_LOCAL = 2;
inline constexpr int SS_DWORK_USED_AS_DWORK = 0;
inline constexpr int MDL_START_AND_MDL_PROCESS_PARAMS_OK = 1;
inline constexpr int USE_DEFAULT_SIM_STATE = 1;
inline constexpr int SS_ALL = 3;
inline constexpr int SS_MDLINFO_GLOBAL_ID = 25;  // information kind: reserve an identifier
inline constexpr double INHERITED_SAMPLE_TIME = -1.0;
inline constexpr double FIXED_IN_MINOR_STEP_OFFSET = 1.0;

inline constexpr std::uint32_t SS_OPTION_EXCEPTION_FREE_CODE = 0x2u;
inline constexpr std::uint32_t SS_OPTION_SFUNCTION_INLINED_FOR_RTW = 0x20u;
inline constexpr std::uint32_t SS_OPTION_USE_TLC_WITH_ACCELERATOR = 0x1000u;
inline constexpr std::uint32_t SS_OPTION_CALL_TERMINATE_ON_EXIT = 0x2000u;
inline constexpr std::uint32_t SS_OPTION_WORKS_WITH_CODE_REUSE = 0x80000u;
inline constexpr std::uint32_t SS_OPTION_CAN_BE_CALLED_CONDITIONALLY = 0x2000000u;
inline constexpr std::uint32_t SS_OPTION_DISALLOW_CONSTANT_SAMPLE_TIME = 0x20000000u;

// The version tag a SimStruct carries in its sizes record, and in the third element of
// the state argument when a host hands its SimStruct to the initialization call.
inline constexpr std::int32_t SIMSTRUCT_VERSION_TAG = 8480229;

// Whether the host of this process holds a SimStruct at address S: nonzero for the SimStruct
// of each of its blocks, from the block's construction to its end. A module asks before it
// binds a SimStruct handed over in the initialization call, and refuses any other address
// instead of using it. A host that does not have this function (the module's reference to it
// is weak and stays null) is taken at its word, as the hand-over protocol has it.
extern "C" int sfbHostHoldsSimStruct(const SimStruct* S);

// Method codes of a host method call (the code travels as a double in the fourth argument).
enum : int {
  SS_CALL_MDL_INITIALIZE_SAMPLE_TIMES = 101,
  SS_CALL_MDL_INITIALIZE_CONDITIONS = 102,
  SS_CALL_MDL_GET_TIME_OF_NEXT_VAR_HIT = 103,
  SS_CALL_MDL_OUTPUTS = 104,
  SS_CALL_MDL_TERMINATE = 107,
  SS_CALL_MDL_ZERO_CROSSINGS = 108,
  SS_CALL_MDL_SET_WORK_WIDTHS = 111,
  SS_CALL_MDL_CHECK_PARAMETERS = 112,
  SS_CALL_MDL_START = 117,
  SS_CALL_MDL_PROCESS_PARAMETERS = 118,
  SS_CALL_GET_SIM_STATE = 144,
  SS_CALL_SET_SIM_STATE = 145,
};

// Host service called by the initialization call when the host's extension record is present.
inline constexpr int SS_HOST_SERVICE_SIZES_CALL = 280;

// Entries of the sizes record (32-bit words).
namespace ss_sizes {
inline constexpr int kNumOutputPorts = 2;
inline constexpr int kNumInputPorts = 3;
inline constexpr int kHostCallArg = 4;
inline constexpr int kNumSampleTimes = 6;
inline constexpr int kNumSFcnParams = 7;
inline constexpr int kNumPWork = 10;
inline constexpr int kChecksum0 = 15;  // 15..18: four checksum words
inline constexpr int kVersion = 19;
inline constexpr int kOptions = 23;
inline constexpr int kReplyCount = 40;  // entries 0..39 form the sizes reply
inline constexpr int kPortFlags = 40;   // bit 1: port counts have been set
inline constexpr int kCount = 48;
}  // namespace ss_sizes

// ---------------------------------------------------------------------------------------
// Records

using SsMethod = void (*)(SimStruct*);
using SsOutputsMethod = void (*)(SimStruct*, int tid);
using SsPortCountFcn = int (*)(SimStruct*, int count);
using SsHostServiceFcn = int (*)(SimStruct*, int service, int arg, void* data);

// One slot per optional block method, in the record's order. The port-propagation slots
// exist so that the dispatch can consult them; no block of this set fills them.
struct SsMethodTable {
  SsMethod mdlInitializeSizes;
  SsMethod mdlInitializeSampleTimes;
  SsMethod mdlSetWorkWidths;
  SsMethod mdlInitializeConditions;
  SsMethod mdlStart;
  SsMethod mdlCheckParameters;
  SsMethod mdlProcessParameters;
  SsMethod mdlGetTimeOfNextVarHit;
  SsOutputsMethod mdlOutputs;
  SsMethod mdlZeroCrossings;
  SsMethod mdlTerminate;
  SsMethod mdlSetInputPortDataType;
  SsMethod mdlSetOutputPortDataType;
  SsMethod mdlSetInputPortWidth;
  SsMethod mdlSetOutputPortWidth;
  SsMethod mdlSetInputPortComplexSignal;
  SsMethod mdlSetOutputPortComplexSignal;
  SsMethod mdlSetInputPortSampleTime;
  SsMethod mdlSetOutputPortSampleTime;
  SsMethod mdlSetInputPortDimensionInfo;
  SsMethod mdlSetOutputPortDimensionInfo;
  SsMethod mdlSetInputPortFrameData;
  SsMethod mdlSetDefaultPortDimensionInfo;
  SsMethod mdlSetDefaultPortDataTypes;
  SsMethod mdlSetDefaultPortComplexSignals;
  SsMethod mdlInitializePropagationPass;
  SsMethod mdlSetInputPortSymbolicDimensions;
  SsMethod mdlSetOutputPortSymbolicDimensions;
};

struct SsPortRecord {
  int dataType;
  int width;
  int complexSignal;
  int directFeedThrough;
  int acceptExprInRTW;
  int overWritable;
  int optimOpts;
  int requiredContiguous;
  int outputExprInRTW;
  void* signal;  // contiguous sample storage, set by the host before the run
};

struct SsDWorkRecord {
  int width;
  int dataType;
  int complexSignal;
  int usageType;
  const char* name;
  void* data;  // set by the host before the run
};

// A run-time parameter: the dialog value converted to the registered type.
struct ssParamRec {
  const char* name;
  int dataTypeId;
  int dialogIndex;
  void* data;
};

// Per-model information, shared by the root record and every block record of a model.
struct SsModelInfo {
  int simMode;
  int rtwGenKind;
  int rapidAcceleratorActive;
  const char* errorStatus;
  char messageBuffer[1024];
  SsHostServiceFcn hostService;  // generic service function of the host, may be null
};

// Operations that need the host's own machinery (type registry, work-vector storage,
// parameter conversion). A record without services answers them with failure.
struct SsHostServices {
  bool (*setNumDWork)(SimStruct* S, int count);
  bool (*checkParamValueAttribs)(SimStruct* S, int index, const char* name, int dataType,
                                 int numDims, const int* dims, int complexity);
  bool (*setNumRunTimeParams)(SimStruct* S, int count);
  bool (*regDlgParamAsRunTimeParam)(SimStruct* S, int dialogIndex, int runTimeIndex,
                                    const char* name, int dataTypeId);
  bool (*updateAllTunableParamsAsRunTimeParams)(SimStruct* S);
  int (*getDataTypeId)(SimStruct* S, const char* name);
  int (*getDataTypeSize)(SimStruct* S, int dataTypeId);
  int (*registerTypeFromNamedObject)(SimStruct* S, const char* name);
  int (*getBusElementOffset)(SimStruct* S, int busTypeId, int elementIndex);
  bool (*regMdlInfo)(SimStruct* S, const char* identifier, int kind, int a, int b,
                     const char* path);
};

// Host bookkeeping records; a command-line record carries two zeroed ones, chained.
struct SsHostRecord {
  SsHostRecord* next;
  unsigned char reserved[56];
};

// Capabilities and declarations a block makes about itself.
struct SsBlockDeclarations {
  int modelReferenceNormalModeSupport;
  int simStateCompliance;
  int arrayLayoutForCodeGen;
  int modelReferenceSampleTimeDefaultInheritance;
  const char* simulinkVersionGeneratedIn;
  double sampleTime[2];
  double offsetTime[2];
};

struct SimStruct {
  std::int32_t sizes[ss_sizes::kCount];
  SsModelInfo* modelInfo;
  SsMethodTable methods;
  SsPortCountFcn setNumInputPorts;
  SsPortCountFcn setNumOutputPorts;
  SimStruct* root;
  const SsHostServices* services;  // null when the record has no host behind it
  void* hostExtension;             // the host's extension record; null when absent
  SsHostRecord* hostRecords;       // further host records; blocks never read them
  void* hostData;                  // the host's own per-block data; blocks never read it
  const char* modelName;
  const char* path;
  int numDialogParams;
  const mxArray* const* dialogParams;
  std::uint8_t* paramTunable;  // parameter attribute table: one entry per dialog parameter
  SsPortRecord* inputPorts;
  SsPortRecord* outputPorts;
  int numDWork;
  SsDWorkRecord* dwork;
  void** pwork;
  int numRunTimeParams;
  ssParamRec* runTimeParams;
  SsBlockDeclarations declared;
};

// ---------------------------------------------------------------------------------------
// Operations

inline SimStruct* ssGetRootSS(SimStruct* S) { return S->root != nullptr ? S->root : S; }
inline const char* ssGetModelName(const SimStruct* S) { return S->modelName != nullptr ? S->modelName : ""; }
inline const char* ssGetPath(const SimStruct* S) { return S->path != nullptr ? S->path : ""; }

// Run modes.
inline int ssGetSimMode(const SimStruct* S) { return S->modelInfo != nullptr ? S->modelInfo->simMode : SS_SIMMODE_NORMAL; }
// The code-generation kind is meaningful only in code-generation mode.
inline int ssRTWGenKind(const SimStruct* S) {
  return ssGetSimMode(S) == SS_SIMMODE_RTWGEN ? S->modelInfo->rtwGenKind : SS_RTWGEN_NONE;
}
inline bool ssRTWGenIsCodeGen(const SimStruct* S) { return ssRTWGenKind(S) == SS_RTWGEN_CODE; }
inline bool ssRTWGenIsAccelerator(const SimStruct* S) { return ssRTWGenKind(S) == SS_RTWGEN_ACCELERATOR; }
inline bool ssRTWGenIsModelReferenceSimTarget(const SimStruct* S) { return ssRTWGenKind(S) == SS_RTWGEN_MODELREF_SIM_TARGET; }
inline bool ssRTWGenIsModelReferenceRTWTarget(const SimStruct* S) { return ssRTWGenKind(S) == SS_RTWGEN_MODELREF_CODE_TARGET; }
inline bool ssIsRapidAcceleratorActive(const SimStruct* S) { return S->modelInfo != nullptr && S->modelInfo->rapidAcceleratorActive != 0; }

// Error status: one per model, on the root's model information.
inline void ssSetErrorStatus(SimStruct* S, const char* message) {
  SimStruct* root = ssGetRootSS(S);
  if (root->modelInfo != nullptr) root->modelInfo->errorStatus = message;
}
inline const char* ssGetErrorStatus(SimStruct* S) {
  SimStruct* root = ssGetRootSS(S);
  return root->modelInfo != nullptr ? root->modelInfo->errorStatus : nullptr;
}
// The host's 1024-byte message buffer, or null when the model has none.
inline char* ssGetMessageBuffer(SimStruct* S) {
  SimStruct* root = ssGetRootSS(S);
  return root->modelInfo != nullptr ? root->modelInfo->messageBuffer : nullptr;
}

// Sizes record.
inline void ssSetNumSFcnParams(SimStruct* S, int n) { S->sizes[ss_sizes::kNumSFcnParams] = n; }
inline void ssSetNumPWork(SimStruct* S, int n) { S->sizes[ss_sizes::kNumPWork] = n; }
inline void ssSetNumSampleTimes(SimStruct* S, int n) { S->sizes[ss_sizes::kNumSampleTimes] = n; }
inline void ssSetOptions(SimStruct* S, std::uint32_t options) { S->sizes[ss_sizes::kOptions] = static_cast<std::int32_t>(options); }
inline std::uint32_t ssGetOptions(const SimStruct* S) { return static_cast<std::uint32_t>(S->sizes[ss_sizes::kOptions]); }
inline int ssGetNumInputPorts(const SimStruct* S) { return S->sizes[ss_sizes::kNumInputPorts]; }
inline int ssGetNumOutputPorts(const SimStruct* S) { return S->sizes[ss_sizes::kNumOutputPorts]; }
inline int ssGetNumPWork(const SimStruct* S) { return S->sizes[ss_sizes::kNumPWork]; }

// Dialog parameters.
inline int ssGetSFcnParamsCount(const SimStruct* S) { return S->numDialogParams; }
inline const mxArray* ssGetSFcnParam(const SimStruct* S, int i) {
  return (S->dialogParams != nullptr && i >= 0 && i < S->numDialogParams) ? S->dialogParams[i] : nullptr;
}
inline bool ssCheckSFcnParamValueAttribs(SimStruct* S, int index, const char* name, int dataType,
                                         int numDims, const int* dims, int complexity) {
  return S->services != nullptr &&
         S->services->checkParamValueAttribs(S, index, name, dataType, numDims, dims, complexity);
}
inline void ssSetSFcnParamTunable(SimStruct* S, int i, bool tunable) {
  if (S->paramTunable != nullptr && i >= 0 && i < S->numDialogParams) S->paramTunable[i] = tunable ? 1 : 0;
}

// Run-time parameters.
inline bool ssSetNumRunTimeParams(SimStruct* S, int n) {
  return S->services != nullptr && S->services->setNumRunTimeParams(S, n);
}
inline bool ssRegDlgParamAsRunTimeParam(SimStruct* S, int dialogIndex, int runTimeIndex,
                                        const char* name, int dataTypeId) {
  return S->services != nullptr &&
         S->services->regDlgParamAsRunTimeParam(S, dialogIndex, runTimeIndex, name, dataTypeId);
}
inline bool ssUpdateAllTunableParamsAsRunTimeParams(SimStruct* S) {
  return S->services != nullptr && S->services->updateAllTunableParamsAsRunTimeParams(S);
}
inline ssParamRec* ssGetRunTimeParamInfo(SimStruct* S, int i) {
  return (S->runTimeParams != nullptr && i >= 0 && i < S->numRunTimeParams) ? &S->runTimeParams[i] : nullptr;
}

// Data types.
inline int ssGetDataTypeId(SimStruct* S, const char* name) {
  return S->services != nullptr ? S->services->getDataTypeId(S, name) : INVALID_DTYPE_ID;
}
inline int ssGetDataTypeSize(SimStruct* S, int id) {
  return S->services != nullptr ? S->services->getDataTypeSize(S, id) : 0;
}
inline void ssRegisterTypeFromNamedObject(SimStruct* S, const char* name, int* id) {
  *id = S->services != nullptr ? S->services->registerTypeFromNamedObject(S, name) : INVALID_DTYPE_ID;
}
inline int ssGetBusElementOffset(SimStruct* S, int busTypeId, int elementIndex) {
  return S->services != nullptr ? S->services->getBusElementOffset(S, busTypeId, elementIndex) : -1;
}

// Work vectors.
inline bool ssSetNumDWork(SimStruct* S, int n) { return S->services != nullptr && S->services->setNumDWork(S, n); }
inline int ssGetNumDWork(const SimStruct* S) { return S->numDWork; }
inline SsDWorkRecord* ssDWorkRecord(SimStruct* S, int i) {
  return (S->dwork != nullptr && i >= 0 && i < S->numDWork) ? &S->dwork[i] : nullptr;
}
inline void ssSetDWorkWidth(SimStruct* S, int i, int width) { if (auto* d = ssDWorkRecord(S, i)) d->width = width; }
inline void ssSetDWorkDataType(SimStruct* S, int i, int id) { if (auto* d = ssDWorkRecord(S, i)) d->dataType = id; }
inline void ssSetDWorkComplexSignal(SimStruct* S, int i, int c) { if (auto* d = ssDWorkRecord(S, i)) d->complexSignal = c; }
inline void ssSetDWorkName(SimStruct* S, int i, const char* name) { if (auto* d = ssDWorkRecord(S, i)) d->name = name; }
inline void ssSetDWorkUsageType(SimStruct* S, int i, int usage) { if (auto* d = ssDWorkRecord(S, i)) d->usageType = usage; }
inline int ssGetDWorkWidth(SimStruct* S, int i) { auto* d = ssDWorkRecord(S, i); return d != nullptr ? d->width : 0; }
inline int ssGetDWorkDataType(SimStruct* S, int i) { auto* d = ssDWorkRecord(S, i); return d != nullptr ? d->dataType : INVALID_DTYPE_ID; }
inline void* ssGetDWork(SimStruct* S, int i) { auto* d = ssDWorkRecord(S, i); return d != nullptr ? d->data : nullptr; }
inline void** ssGetPWork(SimStruct* S) { return S->pwork; }
inline void ssSetPWorkValue(SimStruct* S, int i, void* p) {
  if (S->pwork != nullptr && i >= 0 && i < ssGetNumPWork(S)) S->pwork[i] = p;
}

// Ports.
inline bool ssSetNumInputPorts(SimStruct* S, int n) { return S->setNumInputPorts != nullptr && S->setNumInputPorts(S, n) != 0; }
inline bool ssSetNumOutputPorts(SimStruct* S, int n) { return S->setNumOutputPorts != nullptr && S->setNumOutputPorts(S, n) != 0; }
inline SsPortRecord* ssInputPortRecord(SimStruct* S, int k) {
  return (S->inputPorts != nullptr && k >= 0 && k < ssGetNumInputPorts(S)) ? &S->inputPorts[k] : nullptr;
}
inline SsPortRecord* ssOutputPortRecord(SimStruct* S, int k) {
  return (S->outputPorts != nullptr && k >= 0 && k < ssGetNumOutputPorts(S)) ? &S->outputPorts[k] : nullptr;
}
inline void ssSetInputPortDataType(SimStruct* S, int k, int id) { if (auto* p = ssInputPortRecord(S, k)) p->dataType = id; }
inline void ssSetInputPortWidth(SimStruct* S, int k, int w) { if (auto* p = ssInputPortRecord(S, k)) p->width = w; }
inline void ssSetInputPortComplexSignal(SimStruct* S, int k, int c) { if (auto* p = ssInputPortRecord(S, k)) p->complexSignal = c; }
inline void ssSetInputPortDirectFeedThrough(SimStruct* S, int k, int f) { if (auto* p = ssInputPortRecord(S, k)) p->directFeedThrough = f; }
inline void ssSetInputPortAcceptExprInRTW(SimStruct* S, int k, bool a) { if (auto* p = ssInputPortRecord(S, k)) p->acceptExprInRTW = a; }
inline void ssSetInputPortOverWritable(SimStruct* S, int k, bool o) { if (auto* p = ssInputPortRecord(S, k)) p->overWritable = o; }
inline void ssSetInputPortOptimOpts(SimStruct* S, int k, int o) { if (auto* p = ssInputPortRecord(S, k)) p->optimOpts = o; }
inline void ssSetInputPortRequiredContiguous(SimStruct* S, int k, bool r) { if (auto* p = ssInputPortRecord(S, k)) p->requiredContiguous = r; }
inline void ssSetOutputPortDataType(SimStruct* S, int k, int id) { if (auto* p = ssOutputPortRecord(S, k)) p->dataType = id; }
inline void ssSetOutputPortWidth(SimStruct* S, int k, int w) { if (auto* p = ssOutputPortRecord(S, k)) p->width = w; }
inline void ssSetOutputPortComplexSignal(SimStruct* S, int k, int c) { if (auto* p = ssOutputPortRecord(S, k)) p->complexSignal = c; }
inline void ssSetOutputPortOptimOpts(SimStruct* S, int k, int o) { if (auto* p = ssOutputPortRecord(S, k)) p->optimOpts = o; }
inline void ssSetOutputPortOutputExprInRTW(SimStruct* S, int k, bool e) { if (auto* p = ssOutputPortRecord(S, k)) p->outputExprInRTW = e; }
inline const void* ssGetInputPortSignal(SimStruct* S, int k) { auto* p = ssInputPortRecord(S, k); return p != nullptr ? p->signal : nullptr; }
inline void* ssGetOutputPortSignal(SimStruct* S, int k) { auto* p = ssOutputPortRecord(S, k); return p != nullptr ? p->signal : nullptr; }

// Identifier reservation for generated code.
inline bool ssRegMdlInfo(SimStruct* S, const char* identifier, int kind, int a, int b, const char* path) {
  return S->services != nullptr && S->services->regMdlInfo(S, identifier, kind, a, b, path);
}

// Declarations about the block.
inline void ssSetModelReferenceNormalModeSupport(SimStruct* S, int v) { S->declared.modelReferenceNormalModeSupport = v; }
inline void ssSetSimStateCompliance(SimStruct* S, int v) { S->declared.simStateCompliance = v; }
inline void ssSetArrayLayoutForCodeGen(SimStruct* S, int v) { S->declared.arrayLayoutForCodeGen = v; }
inline void ssSetSimulinkVersionGeneratedIn(SimStruct* S, const char* v) { S->declared.simulinkVersionGeneratedIn = v; }
inline void ssSetModelReferenceSampleTimeDefaultInheritance(SimStruct* S) { S->declared.modelReferenceSampleTimeDefaultInheritance = 1; }
inline void ssSetSampleTime(SimStruct* S, int i, double t) { if (i >= 0 && i < 2) S->declared.sampleTime[i] = t; }
inline void ssSetOffsetTime(SimStruct* S, int i, double t) { if (i >= 0 && i < 2) S->declared.offsetTime[i] = t; }
