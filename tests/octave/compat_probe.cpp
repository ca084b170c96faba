// A MEX file for the Octave tests that calls the adapter's functions directly, built as a module
// is (our MEX interface, the adapter, Octave's libraries), so that the tests can reach what the
// modules' command-line call does not: trapped calls, matrix shapes, call memory.
//
//   [m, complex] = sfb_compat_probe('matrix', rows, cols, complex)
//                                                         mxCreateDoubleMatrix_700, and whether it is complex
//   [r...] = sfb_compat_probe('call', name, args...)      mexCallMATLABWithObject
//   [exception, answered, a1..aN] = sfb_compat_probe('trap', name, N, args...)
//                                                         mexCallMATLABWithTrapWithObject; a null
//                                                         exception or answer comes back as []
//   ok = sfb_compat_probe('calloc', bytes)                mxCalloc, kept until the call ends: 1 if zeroed
//   sfb_compat_probe('calloc_then_error', bytes, id)      mxCalloc, then an error with that identifier
//   ok = sfb_compat_probe('array', rows, cols)            a double matrix that is not handed back
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "mex.h"

// Octave's own, for reading the command name: not part of the interface the modules use.
extern "C" char* mxArrayToString(const mxArray* array);
extern "C" void mxFree(void* memory);

namespace {

constexpr int kMaxArgs = 16;

std::string text(const mxArray* array) {
  char* chars = mxArrayToString(array);
  std::string s = chars != nullptr ? chars : "";
  mxFree(chars);
  return s;
}

int count(const mxArray* array) { return static_cast<int>(mxGetScalar(array)); }

mxArray* orEmpty(mxArray* array) { return array != nullptr ? array : mxCreateDoubleMatrix_700(0, 0, mxREAL); }

void raise(const char* identifier, const char* message) {
  mxArray* args[2] = {mxCreateString(identifier), mxCreateString(message)};
  mexCallMATLABWithObject(0, nullptr, 2, args, "error");
}

bool allZero(const void* memory, std::size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(memory);
  return std::all_of(p, p + bytes, [](unsigned char b) { return b == 0; });
}

// The arguments after the first SKIP, as the non-const array the call functions take.
int forward(int nrhs, const mxArray* prhs[], int skip, mxArray* args[]) {
  const int n = std::clamp(nrhs - skip, 0, kMaxArgs);
  for (int i = 0; i < n; ++i) args[i] = const_cast<mxArray*>(prhs[skip + i]);
  return n;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                                    const mxArray* prhs[]) {
  if (nrhs < 1) return raise("sfb:probe:usage", "sfb_compat_probe needs a command");
  const std::string command = text(prhs[0]);
  mxArray* args[kMaxArgs] = {};

  if (command == "matrix" && nrhs == 4) {
    mxArray* matrix = mxCreateDoubleMatrix_700(count(prhs[1]), count(prhs[2]), mxGetScalar(prhs[3]) != 0 ? mxCOMPLEX : mxREAL);
    // Octave narrows a complex result whose imaginary part is zero: the complexity is reported here.
    if (nlhs > 1) plhs[1] = mxCreateDoubleScalar(mxIsComplex(matrix) ? 1.0 : 0.0);
    plhs[0] = matrix;
  } else if (command == "call" && nrhs >= 2) {
    const std::string name = text(prhs[1]);
    mexCallMATLABWithObject(nlhs, plhs, forward(nrhs, prhs, 2, args), args, name.c_str());
  } else if (command == "trap" && nrhs >= 3) {
    const std::string name = text(prhs[1]);
    const int nout = std::clamp(count(prhs[2]), 0, kMaxArgs);
    mxArray* answers[kMaxArgs] = {};
    mxArray* exception = mexCallMATLABWithTrapWithObject(nout, answers, forward(nrhs, prhs, 3, args), args, name.c_str());
    plhs[0] = orEmpty(exception);
    mxArray* answered = mxCreateDoubleMatrix_700(1, nout, mxREAL);
    for (int i = 0; i < nout; ++i) mxGetPr(answered)[i] = answers[i] != nullptr ? 1.0 : 0.0;
    if (nlhs > 1) plhs[1] = answered;
    for (int i = 0; i < nout && i + 2 < std::max(nlhs, 1); ++i) plhs[i + 2] = orEmpty(answers[i]);
  } else if (command == "calloc" && nrhs == 2) {
    const auto bytes = static_cast<std::size_t>(mxGetScalar(prhs[1]));
    void* memory = mxCalloc(bytes, 1);
    plhs[0] = mxCreateDoubleScalar(memory != nullptr && allZero(memory, bytes) ? 1.0 : 0.0);
  } else if (command == "calloc_then_error" && nrhs == 3) {
    const auto bytes = static_cast<std::size_t>(mxGetScalar(prhs[1]));
    void* memory = mxCalloc(bytes, 1);
    if (memory != nullptr) std::memset(memory, 1, 1);
    const std::string identifier = text(prhs[2]);
    raise(identifier.c_str(), "raised after mxCalloc");
  } else if (command == "array" && nrhs == 3) {
    mxArray* unused = mxCreateDoubleMatrix_700(count(prhs[1]), count(prhs[2]), mxREAL);
    plhs[0] = mxCreateDoubleScalar(unused != nullptr ? 1.0 : 0.0);
  } else {
    raise("sfb:probe:usage", "unknown sfb_compat_probe command or argument count");
  }
}
