#pragma once
// The MEX entry point of a module: host method calls dispatched by code, and the
// initialization call that binds a host's SimStruct or answers a command-line query.
#include <cstdint>

#include "block_descriptor.h"
#include "mex.h"
#include "simstruct.h"

namespace sfb::host {

// What a module binds together: its descriptor and the block methods it provides (the
// slots it fills in a host's method table; an empty slot is a method it lacks).
struct Module {
  const BlockDescriptor& descriptor;
  SsMethodTable methods;
};

void requiredApiVersion(const Module& module, std::uint32_t* release, std::uint32_t* arrayInterface);

// Host method call (nlhs < 0): runs the method named by the code in prhs[3] on the SimStruct in plhs[1].
void dispatchMethodCall(const Module& module, SimStruct* S, int code);
// Initialization call (nlhs >= 0).
void initializationCall(const Module& module, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// The code a call without a usable method code stands for: no method has it.
inline constexpr int kNoMethodCode = 0;

// A method code arrives as a double; it is truncated toward zero. Values no int can hold
// are no known code.
inline int truncateCode(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return kNoMethodCode;
  return static_cast<int>(value);
}

// The code of a host method call: the first value of prhs[3], a non-empty double array. The
// host always sends one; a call without it (too few arguments, a null, empty or non-double
// fourth argument) names no method, which the dispatch treats as an invalid code. A sparse
// code is read as its first stored value: MEX hosts store at least one value for every
// sparse array (a zero when it has no nonzero), so the read stays inside it.
inline int methodCode(int nrhs, const mxArray* prhs[]) {
  if (nrhs < 4 || prhs == nullptr) return kNoMethodCode;
  const mxArray* code = prhs[3];
  if (code == nullptr || !mxIsDouble(code) || mxIsEmpty(code)) return kNoMethodCode;
  const double* value = mxGetPr(code);
  return value != nullptr ? truncateCode(*value) : kNoMethodCode;
}

// The task id mdlOutputs receives: -2 when the host's integer call argument is -2, else 0.
inline int outputsTaskId(const SimStruct* S) { return S->sizes[ss_sizes::kHostCallArg] == -2 ? -2 : 0; }

// The entry point of module M. It is compiled into the module itself, so that the host
// method call of every step (code 104) reaches the block's mdlOutputs as a direct call the
// compiler can inline; every other call goes through the dispatch table or the
// initialization call.
template <const Module& M>
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nlhs >= 0) {
    initializationCall(M, nlhs, plhs, nrhs, prhs);
    return;
  }
  // Without a SimStruct there is no block to run and no error status to set.
  auto* S = plhs != nullptr ? reinterpret_cast<SimStruct*>(plhs[1]) : nullptr;
  if (S == nullptr) return;
  const int code = methodCode(nrhs, prhs);
  if (code == SS_CALL_MDL_OUTPUTS) {
    M.methods.mdlOutputs(S, outputsTaskId(S));
    return;
  }
  dispatchMethodCall(M, S, code);
}

// Sets the unexpected-call diagnostic naming a method: formatted, then copied into the
// host's message buffer (at most 1023 bytes and the terminator), which becomes the status.
void reportUnexpectedCall(SimStruct* S, const char* methodName);

// The refusal methods installed for the two methods no block provides.
void refuseTimeOfNextVarHit(SimStruct* S);
void refuseZeroCrossings(SimStruct* S);

// Diagnostics as one line of XML, as the host reads them.
inline constexpr const char* kUnexpectedCallFormat =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructUnexpectedFunctionCall\"><arguments>"
    "<arg type=\"string\">%s</arg></arguments></diag></diag_root>";
inline constexpr const char* kNoTimeOfNextVarHit =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructNoMdlGetTimeOfNextVarHit\"><arguments></arguments></diag></diag_root>";
inline constexpr const char* kNoZeroCrossings =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructNoMdlZeroCrossings\"><arguments></arguments></diag></diag_root>";
inline constexpr const char* kUnexpectedGetSimState =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructUnexpectedGetSimState\"><arguments></arguments></diag></diag_root>";
inline constexpr const char* kUnexpectedSetSimState =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructUnexpectedSetSimState\"><arguments></arguments></diag></diag_root>";
inline constexpr const char* kInvalidFlag =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructInvalidFlagInSimulinkC\"><arguments></arguments></diag></diag_root>";

// Message identifiers of the initialization call's refusals.
inline constexpr const char* kTooFewRhs = "Simulink:SFunctions:SimStructTooFewRHSArguments";
inline constexpr const char* kTooManyLhs = "Simulink:SFunctions:SimStructTooManyLHSArguments";
inline constexpr const char* kFlagNotInteger = "Simulink:SFunctions:SimStructForthRHSArgIsNotInteger";
inline constexpr const char* kInvalidFlagPassed = "Simulink:SFunctions:SimStructInvalidFlagPassedToSfcn";
inline constexpr const char* kNameMismatch = "Simulink:SFunctions:SimStructSFunctionNameMismatch";

}  // namespace sfb::host
