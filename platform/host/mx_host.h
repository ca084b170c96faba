#pragma once
// The host side of the MEX array and call interface: what our host program and tests use
// to build arguments, to read replies, to run a call into a module with its own call
// memory, and to provide the functions modules call by name.
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mex.h"

struct SimStruct;

namespace sfb::platform {

enum class ArrayClass { Double, Single, Int32, Logical, Char, Object };

// An error raised by a host function. Thrown by "error"; unwinds out of a module call.
class HostError : public std::runtime_error {
 public:
  HostError(std::string identifier, const std::string& message)
      : std::runtime_error(message), identifier_(std::move(identifier)) {}
  const std::string& identifier() const { return identifier_; }

 private:
  std::string identifier_;
};

struct ArrayDeleter {
  void operator()(mxArray* a) const;
};
using ArrayPtr = std::unique_ptr<mxArray, ArrayDeleter>;

// Arrays owned by the caller.
ArrayPtr makeDouble(double value);
ArrayPtr makeMatrix(std::size_t rows, std::size_t cols, const std::vector<double>& columnMajor = {});
ArrayPtr makeComplex(double re, double im);
// A sparse double array of the given dense values (column-major); only the nonzeros are
// kept, and mxGetPr reaches them packed.
ArrayPtr makeSparse(std::size_t rows, std::size_t cols, const std::vector<double>& columnMajor = {});
ArrayPtr makeString(const std::string& text);
ArrayPtr makeOfClass(ArrayClass cls, std::size_t rows, std::size_t cols, double fill = 0.0);
ArrayPtr makeEmpty();
// Any array the MEX interface can describe, for tests and fuzzers of argument checks: a
// class, a shape, values column-major (missing ones are 0), an imaginary part (a complex
// array when not empty), full or sparse. A char array's values are its character codes.
struct ArrayContent {
  ArrayClass cls = ArrayClass::Double;
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<double> values;
  std::vector<double> imaginary;
  bool sparse = false;
};
ArrayPtr makeArray(const ArrayContent& content);

// Reading any array.
ArrayClass classOf(const mxArray* a);
std::string stringOf(const mxArray* a);       // char arrays
std::string identifierOf(const mxArray* a);   // message and exception objects
std::string messageOf(const mxArray* a);      // message and exception objects
std::vector<double> valuesOf(const mxArray* a);

// The memory of one call into a module: mxCalloc blocks and arrays the module created are
// released when the scope ends, except arrays taken back with keep().
class CallScope {
 public:
  CallScope();
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  ArrayPtr keep(mxArray* handedBack);
  std::size_t liveAllocations() const;  // mxCalloc blocks not yet released
  std::size_t liveArrays() const;       // arrays created in this call not yet destroyed
};

// A method call into a module inside a call scope of its own: what opening a CallScope around
// entry(-1, {nullptr, S}, 4, {nullptr, nullptr, nullptr, code}) does, in one call into the host
// library, for the per-step path.
using MexEntry = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
void scopedMethodCall(MexEntry entry, SimStruct* S, const mxArray* code);

// Functions modules call by name. A function fills its results with arrays it creates
// through the C interface (so the call's scope owns them) and raises by throwing HostError.
using HostFunction = std::function<void(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[])>;
void setFunction(const std::string& name, HostFunction fn);
void resetFunctions();  // back to the defaults
// Calls of a function by name since the last reset, for tests.
std::size_t callCount(const std::string& name);

}  // namespace sfb::platform
