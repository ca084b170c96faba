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

void mexFunction(const Module& module, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void requiredApiVersion(const Module& module, std::uint32_t* release, std::uint32_t* arrayInterface);

// Host method call (nlhs < 0): runs the method named by the code in prhs[3] on the SimStruct in plhs[1].
void dispatchMethodCall(const Module& module, SimStruct* S, int code);
// The code a call without a usable method code stands for: no method has it.
inline constexpr int kNoMethodCode = 0;
// Initialization call (nlhs >= 0).
void initializationCall(const Module& module, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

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
