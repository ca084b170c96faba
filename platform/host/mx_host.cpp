#include "mx_host.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_set>

// The array every MEX function works on. Numeric values are held as doubles whatever the
// class; only a double array exposes them through mxGetPr. A sparse array holds only its
// nonzeros in `re`, packed column by column, in storage for at least one (as a MEX host
// keeps them), and mxGetPr points at that storage.
struct mxArray {
  sfb::platform::ArrayClass cls = sfb::platform::ArrayClass::Double;
  std::size_t rows = 0;
  std::size_t cols = 0;
  bool sparse = false;
  std::vector<double> re;
  std::vector<double> im;  // empty unless complex
  std::string text;        // char arrays; the message of an object
  std::string identifier;  // message and exception objects
};

namespace sfb::platform {
namespace {

struct Scope {
  std::vector<void*> allocations;
  std::unordered_set<mxArray*> arrays;
};

// The calls in progress on this thread: how deep they are, and the outermost of them that
// holds anything to release. These two figures are all that a call which creates nothing reads
// (every output step is such a call), so they live apart from the scopes' storage, in a
// thread-local record that needs no guard to reach. Each thread has its own: blocks may run on
// several threads at once.
constexpr std::size_t kNoScope = SIZE_MAX;
struct ScopeCounters {
  std::size_t depth = 0;
  std::size_t lowestHolding = kNoScope;
};
constinit thread_local ScopeCounters counters;

// The scopes' storage on this thread, by depth, innermost last. Ended scopes keep their
// (emptied) storage for the next call that needs it.
std::vector<Scope>& scopeStorage() {
  thread_local std::vector<Scope> scopes;
  return scopes;
}
bool inCall() { return counters.depth != 0; }
Scope& innermost() {
  std::vector<Scope>& scopes = scopeStorage();
  if (scopes.size() < counters.depth) scopes.resize(counters.depth);
  return scopes[counters.depth - 1];
}
// The innermost scope now holds something to release when it ends.
void holding() { counters.lowestHolding = std::min(counters.lowestHolding, counters.depth); }

mxArray* track(mxArray* a) {
  if (inCall()) {
    innermost().arrays.insert(a);
    holding();
  }
  return a;
}

bool untrack(mxArray* a) {
  std::vector<Scope>& scopes = scopeStorage();
  for (std::size_t i = 0; i < std::min(counters.depth, scopes.size()); ++i) {
    if (scopes[i].arrays.erase(a) != 0) return true;
  }
  return false;
}

mxArray* newArray(ArrayClass cls, std::size_t rows, std::size_t cols) {
  auto* a = new mxArray;
  a->cls = cls;
  a->rows = rows;
  a->cols = cols;
  a->re.assign(rows * cols, 0.0);
  return a;
}

mxArray* newString(const std::string& text) {
  mxArray* a = newArray(ArrayClass::Char, text.empty() ? 0 : 1, text.size());
  for (std::size_t i = 0; i < text.size(); ++i) a->re[i] = static_cast<unsigned char>(text[i]);
  a->text = text;
  return a;
}

std::string describeArgument(const mxArray* a) {
  if (a == nullptr) return "";
  if (a->cls == ArrayClass::Char) return a->text;
  if (a->re.size() == 1) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", a->re[0]);
    return buf;
  }
  return "[array]";
}

// Readable texts for the messages the modules raise; any other identifier reads as itself
// followed by its arguments.
std::string formatMessage(const std::string& id, const std::vector<std::string>& args) {
  auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
  const std::string tail = id.substr(id.rfind(':') + 1);
  if (tail == "SimStructTooFewRHSArguments") return arg(0) + " needs at least " + arg(1) + " right-hand arguments";
  if (tail == "SimStructTooManyLHSArguments") return arg(0) + " returns at most one result";
  if (tail == "SimStructForthRHSArgIsNotInteger") return "the flag given to " + arg(0) + " must be an integer scalar";
  if (tail == "SimStructInvalidFlagPassedToSfcn") return "invalid flag passed to " + arg(0) + ": only 0 is accepted";
  if (tail == "SimStructSFunctionNameMismatch")
    return "the module '" + arg(0) + "' was handed the SimStruct of S-function '" + arg(1) + "'";
  std::string text = id;
  for (const std::string& a : args) text += " " + a;
  return text;
}

void defaultMessage(int, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
  const std::string id = nrhs > 0 ? describeArgument(prhs[0]) : "";
  std::vector<std::string> args;
  for (int i = 1; i < nrhs; ++i) args.push_back(describeArgument(prhs[i]));
  mxArray* m = track(newArray(ArrayClass::Object, 1, 1));
  m->identifier = id;
  m->text = formatMessage(id, args);
  plhs[0] = m;
}

void defaultError(int, mxArray*[], int nrhs, mxArray* prhs[]) {
  if (nrhs > 0 && prhs[0] != nullptr && prhs[0]->cls == ArrayClass::Object) {
    throw HostError(prhs[0]->identifier, prhs[0]->text);
  }
  throw HostError("", nrhs > 0 ? describeArgument(prhs[0]) : "error");
}

// Outside code generation the environment query is never made; answered, it names a
// simulation target. Bus checksums are answered as unchanged unless a host installs its own.
void answerOne(int nlhs, mxArray* plhs[], int, mxArray*[]) {
  if (nlhs > 0) plhs[0] = mxCreateDoubleScalar(1.0);
}

struct Registry {
  std::map<std::string, HostFunction> functions;
  std::map<std::string, std::size_t> calls;
  Registry() { reset(); }
  void reset() {
    functions.clear();
    calls.clear();
    functions["message"] = defaultMessage;
    functions["error"] = defaultError;
    functions["rtwenvironmentmode"] = answerOne;
    functions["legacycode.LCT.getOrCompareDataTypeChecksum"] = answerOne;
  }
};
Registry& registry() {
  static Registry r;
  return r;
}

void callByName(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
  Registry& r = registry();
  ++r.calls[name];
  auto it = r.functions.find(name);
  if (it == r.functions.end()) {
    throw HostError("MATLAB:UndefinedFunction", std::string("undefined function '") + name + "'");
  }
  for (int i = 0; i < std::max(nlhs, 0); ++i) plhs[i] = nullptr;
  it->second(nlhs, plhs, nrhs, prhs);
}

}  // namespace

void ArrayDeleter::operator()(mxArray* a) const {
  untrack(a);
  delete a;
}

ArrayPtr makeDouble(double value) {
  ArrayPtr a(newArray(ArrayClass::Double, 1, 1));
  a->re[0] = value;
  return a;
}
ArrayPtr makeMatrix(std::size_t rows, std::size_t cols, const std::vector<double>& columnMajor) {
  ArrayPtr a(newArray(ArrayClass::Double, rows, cols));
  std::copy_n(columnMajor.begin(), std::min(columnMajor.size(), a->re.size()), a->re.begin());
  return a;
}
ArrayPtr makeComplex(double re, double im) {
  ArrayPtr a = makeDouble(re);
  a->im = {im};
  return a;
}
ArrayPtr makeSparse(std::size_t rows, std::size_t cols, const std::vector<double>& columnMajor) {
  ArrayPtr a(newArray(ArrayClass::Double, rows, cols));
  a->sparse = true;
  a->re.clear();
  for (std::size_t i = 0; i < std::min(columnMajor.size(), rows * cols); ++i) {
    if (columnMajor[i] != 0.0) a->re.push_back(columnMajor[i]);
  }
  if (a->re.empty()) a->re.push_back(0.0);  // storage for one nonzero, holding none
  a->re.shrink_to_fit();
  return a;
}
ArrayPtr makeString(const std::string& text) { return ArrayPtr(newString(text)); }
ArrayPtr makeOfClass(ArrayClass cls, std::size_t rows, std::size_t cols, double fill) {
  ArrayPtr a(newArray(cls, rows, cols));
  std::fill(a->re.begin(), a->re.end(), fill);
  return a;
}
ArrayPtr makeEmpty() { return ArrayPtr(newArray(ArrayClass::Double, 0, 0)); }
ArrayPtr makeArray(const ArrayContent& content) {
  if (content.sparse) {
    ArrayPtr a = makeSparse(content.rows, content.cols, content.values);
    a->cls = content.cls;
    return a;
  }
  ArrayPtr a(newArray(content.cls, content.rows, content.cols));
  std::copy_n(content.values.begin(), std::min(content.values.size(), a->re.size()), a->re.begin());
  if (!content.imaginary.empty()) {
    a->im.assign(a->re.size(), 0.0);
    std::copy_n(content.imaginary.begin(), std::min(content.imaginary.size(), a->im.size()), a->im.begin());
  }
  if (content.cls == ArrayClass::Char) {
    for (double code : a->re) a->text += code >= 0.0 && code < 256.0 ? static_cast<char>(static_cast<int>(code)) : '?';
  }
  return a;
}

ArrayClass classOf(const mxArray* a) { return a->cls; }
std::string stringOf(const mxArray* a) { return a->cls == ArrayClass::Char ? a->text : std::string(); }
std::string identifierOf(const mxArray* a) { return a->identifier; }
std::string messageOf(const mxArray* a) { return a->cls == ArrayClass::Object ? a->text : std::string(); }
std::vector<double> valuesOf(const mxArray* a) { return a->re; }

namespace {
// The end of a call that created something: its memory is released.
void releaseInnermost() {
  Scope& s = innermost();
  for (void* p : s.allocations) std::free(p);
  s.allocations.clear();
  for (mxArray* a : s.arrays) delete a;
  s.arrays.clear();
  if (counters.lowestHolding == counters.depth) counters.lowestHolding = kNoScope;
}
}  // namespace

CallScope::CallScope() { ++counters.depth; }
CallScope::~CallScope() {
  if (counters.lowestHolding <= counters.depth) releaseInnermost();
  --counters.depth;
}

void scopedMethodCall(MexEntry entry, SimStruct* S, const mxArray* code) {
  // Method calls carry the SimStruct in plhs[1] and the code in prhs[3]; nothing else is read.
  mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(S)};
  const mxArray* prhs[4] = {nullptr, nullptr, nullptr, code};
  ScopeCounters& here = counters;
  ++here.depth;
  entry(-1, plhs, 4, prhs);
  if (here.lowestHolding <= here.depth) releaseInnermost();
  --here.depth;
}
ArrayPtr CallScope::keep(mxArray* handedBack) {
  if (handedBack == nullptr) return nullptr;
  innermost().arrays.erase(handedBack);
  return ArrayPtr(handedBack);
}
std::size_t CallScope::liveAllocations() const { return innermost().allocations.size(); }
std::size_t CallScope::liveArrays() const { return innermost().arrays.size(); }

void setFunction(const std::string& name, HostFunction fn) { registry().functions[name] = std::move(fn); }
void resetFunctions() { registry().reset(); }
std::size_t callCount(const std::string& name) {
  auto it = registry().calls.find(name);
  return it == registry().calls.end() ? 0 : it->second;
}

}  // namespace sfb::platform

// ---------------------------------------------------------------------------------------
// The C interface the modules call.

using sfb::platform::ArrayClass;

#define SFB_HOST_API extern "C" __attribute__((visibility("default")))

SFB_HOST_API mxArray* mxCreateString(const char* text) {
  return sfb::platform::track(sfb::platform::newString(text != nullptr ? text : ""));
}
SFB_HOST_API mxArray* mxCreateDoubleScalar(double value) {
  mxArray* a = sfb::platform::newArray(ArrayClass::Double, 1, 1);
  a->re[0] = value;
  return sfb::platform::track(a);
}
SFB_HOST_API mxArray* mxCreateDoubleMatrix_700(int rows, int cols, mxComplexity complexity) {
  mxArray* a = sfb::platform::newArray(ArrayClass::Double, static_cast<std::size_t>(std::max(rows, 0)),
                                       static_cast<std::size_t>(std::max(cols, 0)));
  if (complexity == mxCOMPLEX) a->im.assign(a->re.size(), 0.0);
  return sfb::platform::track(a);
}
SFB_HOST_API double* mxGetPr(const mxArray* a) {
  if (a == nullptr || a->cls != ArrayClass::Double || a->re.empty()) return nullptr;
  return const_cast<double*>(a->re.data());
}
SFB_HOST_API std::size_t mxGetM(const mxArray* a) { return a != nullptr ? a->rows : 0; }
SFB_HOST_API std::size_t mxGetN(const mxArray* a) { return a != nullptr ? a->cols : 0; }
SFB_HOST_API double mxGetScalar(const mxArray* a) {
  return (a != nullptr && !a->re.empty()) ? a->re[0] : 0.0;
}
SFB_HOST_API bool mxIsEmpty(const mxArray* a) { return a == nullptr || a->rows == 0 || a->cols == 0; }
SFB_HOST_API bool mxIsComplex(const mxArray* a) { return a != nullptr && !a->im.empty(); }
SFB_HOST_API bool mxIsNumeric(const mxArray* a) {
  return a != nullptr && (a->cls == ArrayClass::Double || a->cls == ArrayClass::Single || a->cls == ArrayClass::Int32);
}
SFB_HOST_API bool mxIsDouble(const mxArray* a) { return a != nullptr && a->cls == ArrayClass::Double; }
SFB_HOST_API bool mxIsSparse(const mxArray* a) { return a != nullptr && a->sparse; }
SFB_HOST_API void* mxCalloc(std::size_t count, std::size_t size) {
  void* p = std::calloc(count, size);
  if (p != nullptr && sfb::platform::inCall()) {
    sfb::platform::innermost().allocations.push_back(p);
    sfb::platform::holding();
  }
  return p;
}
SFB_HOST_API void mxDestroyArray(mxArray* a) {
  // Only arrays created inside a call are the module's to destroy; the call's arguments
  // belong to the caller.
  if (a != nullptr && sfb::platform::untrack(a)) delete a;
}
SFB_HOST_API int mexCallMATLABWithObject(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
  sfb::platform::callByName(nlhs, plhs, nrhs, prhs, name);
  return 0;
}
SFB_HOST_API mxArray* mexCallMATLABWithTrapWithObject(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                                                      const char* name) {
  try {
    sfb::platform::callByName(nlhs, plhs, nrhs, prhs, name);
    return nullptr;
  } catch (const sfb::platform::HostError& e) {
    mxArray* exception = sfb::platform::newArray(ArrayClass::Object, 1, 1);
    exception->identifier = e.identifier();
    exception->text = e.what();
    return sfb::platform::track(exception);
  }
}
