#pragma once
// The MEX array and call interface as the modules see it: an opaque array type and the
// few functions the blocks call. The functions are provided by whichever host loads the
// module (our own host library, or an open host with its own MEX loader); a module only
// declares them and leaves them to be resolved when it is loaded.
#include <cstddef>

extern "C" {

struct mxArray;

enum mxComplexity { mxREAL = 0, mxCOMPLEX = 1 };

mxArray* mxCreateString(const char* text);
mxArray* mxCreateDoubleScalar(double value);
// The interface level whose functions carry the suffix _700: 32-bit dimensions.
mxArray* mxCreateDoubleMatrix_700(int rows, int cols, mxComplexity complexity);
double* mxGetPr(const mxArray* array);
std::size_t mxGetM(const mxArray* array);
std::size_t mxGetN(const mxArray* array);
double mxGetScalar(const mxArray* array);
bool mxIsEmpty(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsNumeric(const mxArray* array);
bool mxIsDouble(const mxArray* array);
// A sparse array keeps only its nonzeros: mxGetPr then points at those, packed, and not at
// rows times columns elements.
bool mxIsSparse(const mxArray* array);
// Zero-filled memory owned by the current call: the host releases it when the call returns.
void* mxCalloc(std::size_t count, std::size_t size);
void mxDestroyArray(mxArray* array);

// Calls a function of the host environment by name. An error raised by the function
// unwinds out of the calling module at once; this call then does not return.
int mexCallMATLABWithObject(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name);
// The same, but an error raised by the function comes back as an exception object
// (null when the function succeeded).
mxArray* mexCallMATLABWithTrapWithObject(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                                         const char* name);

}  // extern "C"
