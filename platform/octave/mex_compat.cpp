// The MEX names our modules call that GNU Octave's MEX library lacks, built over the ones it
// has. Compiled into every Octave module with hidden visibility: Octave opens modules with
// global symbol scope, so a name exported here by two modules would collide.
//
// Every other MEX function our interface declares is Octave's own. This file checks that at
// compile time: each is looked up in Octave's header first (a name Octave lacks does not
// compile), then our header declares it again, and a C function declared twice with different
// types does not compile either. Both headers name the same opaque struct mxArray.
#include <algorithm>
#include <cstddef>
#include <type_traits>

struct mxArray;
struct SimStruct;
#include <mexproto.h>

#define SFB_MEX_FUNCTIONS_OCTAVE_PROVIDES(X)                                                   \
  X(mxCreateString) X(mxCreateDoubleScalar) X(mxGetPr) X(mxGetM) X(mxGetN) X(mxGetScalar)     \
  X(mxIsEmpty) X(mxIsComplex) X(mxIsNumeric) X(mxIsDouble) X(mxIsSparse) X(mxCalloc) X(mxDestroyArray)
#define SFB_REQUIRE_DECLARED(name) static_assert(std::is_function_v<decltype(::name)>, #name);
SFB_MEX_FUNCTIONS_OCTAVE_PROVIDES(SFB_REQUIRE_DECLARED)
#undef SFB_REQUIRE_DECLARED

// Our interface, its complexity enum renamed so that it can sit beside Octave's.
#define mxComplexity sfb_mxComplexity
#define mxREAL sfb_mxREAL
#define mxCOMPLEX sfb_mxCOMPLEX
#include "mex.h"
#undef mxComplexity
#undef mxREAL
#undef mxCOMPLEX

static_assert(static_cast<int>(sfb_mxREAL) == static_cast<int>(mxREAL) &&
              static_cast<int>(sfb_mxCOMPLEX) == static_cast<int>(mxCOMPLEX));
static_assert(sizeof(sfb_mxComplexity) == sizeof(mxComplexity));

namespace {

// The M-file that calls a function for a trapped call and hands back what it raised:
//   [err, out1, ..., outN] = sfb_trap_call(name, N, arg1, ...)
constexpr const char* kTrapCallFunction = "sfb_trap_call";

}  // namespace

extern "C" {

// The _700 interface level counts in 32 bits; Octave counts in 64. A negative count gives an
// empty dimension, as our own host does, instead of a huge one.
mxArray* mxCreateDoubleMatrix_700(int rows, int cols, sfb_mxComplexity complexity) {
  return mxCreateDoubleMatrix(std::max(rows, 0), std::max(cols, 0), complexity == sfb_mxCOMPLEX ? mxCOMPLEX : mxREAL);
}

// Octave's plain call already unwinds out of the module when the function raises an error
// (a module never sets the trap flag that would stop it).
int mexCallMATLABWithObject(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
  return mexCallMATLAB(nlhs, plhs, nrhs, prhs, name);
}

// Octave's own trapped call answers any error with one generic object, not the error the
// function raised. The call therefore goes through sfb_trap_call.m, which catches the error and
// returns it (a struct with message, identifier and stack), or [] when the function succeeded.
// The wrapper itself is called trapped: should it be missing, Octave's generic error object
// stands in, and the call still never unwinds.
mxArray* mexCallMATLABWithTrapWithObject(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
  const int nout = std::max(nlhs, 0);
  const int nargs = std::max(nrhs, 0) + 2;
  // Call memory: released by Octave when the module's call returns.
  auto** args = static_cast<mxArray**>(mxCalloc(static_cast<std::size_t>(nargs), sizeof(mxArray*)));
  auto** out = static_cast<mxArray**>(mxCalloc(static_cast<std::size_t>(nout) + 1, sizeof(mxArray*)));
  args[0] = mxCreateString(name);
  args[1] = mxCreateDoubleScalar(nout);
  std::copy_n(prhs, nargs - 2, args + 2);
  for (int i = 0; i < nout; ++i) plhs[i] = nullptr;

  mxArray* wrapperError = mexCallMATLABWithTrap(nout + 1, out, nargs, args, kTrapCallFunction);
  mxDestroyArray(args[0]);
  mxDestroyArray(args[1]);
  mxArray* raised = wrapperError != nullptr ? wrapperError : out[0];
  if (raised != nullptr && !mxIsEmpty(raised)) {
    // An answer beside the error is not handed on.
    for (int i = 0; i <= nout; ++i) {
      if (out[i] != nullptr && out[i] != raised) mxDestroyArray(out[i]);
    }
    return raised;
  }
  if (raised != nullptr) mxDestroyArray(raised);
  for (int i = 0; i < nout; ++i) plhs[i] = out[i + 1];
  return nullptr;
}

// Octave's MEX loader makes only command-line calls and hands no SimStruct over; the host in
// an Octave process (the live blocks' gateway) runs its own build of the modules in a link
// namespace of its own. A hand-over that reaches a module here was typed at the prompt: the
// module refuses its address instead of using it.
int sfbHostHoldsSimStruct(const SimStruct*) { return 0; }

}  // extern "C"
