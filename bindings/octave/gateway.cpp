// The Octave front end of the host core: one MEX gateway, sfblock_gateway(COMMAND, ...), behind
// the M-files sfb_open, sfb_step, sfb_run, sfb_state, sfb_reinit, sfb_set_params, sfb_close.
//
// Octave has MEX array functions of its own, and the block modules import theirs from whatever
// process loads them. The core is therefore loaded with dlmopen in a link namespace of its own,
// together with the host library and every module it opens: there the modules bind to the host
// library's array functions, while this file uses Octave's. Only the plain C interface of
// core_api.h crosses between the two. The namespace is made once per process and kept by the
// anchor library (anchor.h), so that a reloaded gateway uses it again.
//
// Every argument a command takes is read by one reader of its kind (the argument layer below):
// a text, a real number, a block, a number of steps, an input column. Each reader takes any
// Octave value a user can pass (sparse, complex, empty, integer, logical, cell, struct) and
// either returns what the command needs or raises an error with an sfblocks:* identifier;
// nothing is read from an array before its class, shape and storage are known.
#include <mex.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "anchor.h"
#include "common/core_loader.h"
#include "core_api.h"

namespace {

// ---------------------------------------------------------------------------------------
// Errors

#if defined(__GNUC__)
#define SFB_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define SFB_PRINTF_LIKE(f, a)
#endif

// Raises an Octave error with identifier `id`; does not return (Octave unwinds the call).
[[noreturn]] void refuse(const char* id, const char* format, ...) SFB_PRINTF_LIKE(2, 3);
void refuse(const char* id, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  mexErrMsgIdAndTxt(id, "%s", text);
  std::abort();  // not reached: Octave's mexErrMsgIdAndTxt unwinds out of the MEX call
}

// ---------------------------------------------------------------------------------------
// The host core, in its link namespace

struct Core {
  decltype(&sfbc_setenv) setenv_ = nullptr;
  decltype(&sfbc_open) open = nullptr;
  decltype(&sfbc_free) free = nullptr;
  decltype(&sfbc_count) count = nullptr;
  decltype(&sfbc_name) name = nullptr;
  decltype(&sfbc_type) type = nullptr;
  decltype(&sfbc_running) running = nullptr;
  decltype(&sfbc_real) real = nullptr;
  decltype(&sfbc_run) run = nullptr;
  decltype(&sfbc_input_samples) inputSamples = nullptr;
  decltype(&sfbc_values) values = nullptr;
  decltype(&sfbc_leaf) leaf = nullptr;
  decltype(&sfbc_reinit) reinit = nullptr;
  decltype(&sfbc_set_parameters) setParameters = nullptr;
  decltype(&sfbc_parameter_values) parameterValues = nullptr;
  decltype(&sfbc_applies_at_reinit) appliesAtReinit = nullptr;
  decltype(&sfbc_take_warnings) takeWarnings = nullptr;
  decltype(&sfbc_warning) warning = nullptr;
  decltype(&sfbc_close) close = nullptr;
  decltype(&sfbc_describe) describe = nullptr;
  decltype(&sfbc_open_batch) openBatch = nullptr;
  decltype(&sfbc_batch_run) batchRun = nullptr;
  decltype(&sfbc_batch_input_samples) batchInputSamples = nullptr;
  decltype(&sfbc_batch_leaf_samples) batchLeafSamples = nullptr;
  decltype(&sfbc_batch_parameter_values) batchParameterValues = nullptr;
  decltype(&sfbc_batch_set_parameters) batchSetParameters = nullptr;
};

// The blocks this load of the gateway opened, by handle. A handle is a process-wide number
// from the anchor: one from before a reload, or one never handed out, is in no table.
struct OpenBlock {
  sfbc_block* block;
  std::string module;
  bool real;              // values in real units
  std::size_t instances;  // of a batch; 0 for a single block
};
std::map<double, OpenBlock> blocks;

// The folder of the gateway, where the host core and the anchor live beside it.
std::string gatewayFolder() { return sfb::frontend::folderOf(reinterpret_cast<void*>(&gatewayFolder)); }

template <class F>
void bind(void* handle, F& slot, const char* name) {
  if (!sfb::frontend::bindFunction(handle, slot, name)) refuse("sfblocks:load", "the host core lacks %s", name);
}

// Closes and frees every block of this load: when Octave exits or unloads the gateway.
void closeAll();

Core& core() {
  static Core c;
  static bool loaded = false;
  if (loaded) {
    // Each name the gateway is called by (sfblock_gateway, sfb_step) is a function of its own
    // to Octave; clearing any of them closes the blocks, as for the first.
    mexAtExit(closeAll);
    return c;
  }
  const std::string folder = gatewayFolder();
  const std::string library = folder + "/libsfb_octave_core.so";
  char why[512] = "";
  void* handle = sfba_core(library.c_str(), why, sizeof why);
  if (handle == nullptr) refuse("sfblocks:load", "cannot load the host core %s: %s", library.c_str(), why);
  bind(handle, c.setenv_, "sfbc_setenv");
  bind(handle, c.open, "sfbc_open");
  bind(handle, c.free, "sfbc_free");
  bind(handle, c.count, "sfbc_count");
  bind(handle, c.name, "sfbc_name");
  bind(handle, c.type, "sfbc_type");
  bind(handle, c.running, "sfbc_running");
  bind(handle, c.real, "sfbc_real");
  bind(handle, c.run, "sfbc_run");
  bind(handle, c.inputSamples, "sfbc_input_samples");
  bind(handle, c.values, "sfbc_values");
  bind(handle, c.leaf, "sfbc_leaf");
  bind(handle, c.reinit, "sfbc_reinit");
  bind(handle, c.setParameters, "sfbc_set_parameters");
  bind(handle, c.parameterValues, "sfbc_parameter_values");
  bind(handle, c.appliesAtReinit, "sfbc_applies_at_reinit");
  bind(handle, c.takeWarnings, "sfbc_take_warnings");
  bind(handle, c.warning, "sfbc_warning");
  bind(handle, c.close, "sfbc_close");
  bind(handle, c.describe, "sfbc_describe");
  bind(handle, c.openBatch, "sfbc_open_batch");
  bind(handle, c.batchRun, "sfbc_batch_run");
  bind(handle, c.batchInputSamples, "sfbc_batch_input_samples");
  bind(handle, c.batchLeafSamples, "sfbc_batch_leaf_samples");
  bind(handle, c.batchParameterValues, "sfbc_batch_parameter_values");
  bind(handle, c.batchSetParameters, "sfbc_batch_set_parameters");
  sfb::frontend::pointAtTree(c.setenv_, folder);
  loaded = true;
  mexAtExit(closeAll);
  return c;
}

void closeAll() {
  for (auto& [id, open] : blocks) core().free(open.block);  // terminates a block still running
  blocks.clear();
}

// Says the block's value changes told since the last call, each as an Octave warning
// sfblocks:valueChanged with the core's line.
// Octave's own warning() says it, so the text is the core's line alone (mexWarnMsgIdAndTxt
// would put the gateway's name before it).
void warnValueChanged(const char* line) {
  mxArray* args[] = {mxCreateString("sfblocks:valueChanged"), mxCreateString("%s"), mxCreateString(line)};
  mexCallMATLAB(0, nullptr, 3, args, "warning");
  for (mxArray* a : args) mxDestroyArray(a);
}

void tell(Core& c, sfbc_block* b) {
  const std::size_t n = c.takeWarnings(b);
  for (std::size_t k = 0; k < n; ++k) warnValueChanged(c.warning(b, k));
}

[[noreturn]] void raise(const sfbc_error& e) {
  const char* id = e.kind == SFBC_BLOCK_ERROR ? "sfblocks:blockError"
                   : e.kind == SFBC_CLOSED    ? "sfblocks:closed"
                                              : "sfblocks:badInput";
  refuse(id, "%s", e.message);
}

// A refused or failed call on block B: what was told before the failure, then the error.
[[noreturn]] void raise(Core& c, sfbc_block* b, const sfbc_error& e) {
  tell(c, b);
  raise(e);
}

// ---------------------------------------------------------------------------------------
// Sample types

mxClassID classOf(int typeId) {
  switch (typeId) {
    case 0: return mxDOUBLE_CLASS;
    case 1: return mxSINGLE_CLASS;
    case 2: return mxINT8_CLASS;
    case 3: return mxUINT8_CLASS;
    case 4: return mxINT16_CLASS;
    case 5: return mxUINT16_CLASS;
    case 6: return mxINT32_CLASS;
    case 7: return mxUINT32_CLASS;
    case 8: return mxLOGICAL_CLASS;
    default: return mxUNKNOWN_CLASS;
  }
}

const char* className(int typeId) {
  static const char* names[] = {"double", "single", "int8", "uint8", "int16", "uint16", "int32", "uint32", "logical"};
  return typeId >= 0 && typeId <= 8 ? names[typeId] : "unknown";
}

std::size_t sampleSize(int typeId) {
  static const std::size_t sizes[] = {8, 4, 1, 1, 2, 2, 4, 4, 1};
  return typeId >= 0 && typeId <= 8 ? sizes[typeId] : 8;
}

// What a value is, for a refusal: "a 3x1 sparse double", "a 1x1 cell", ...
std::string describe(const mxArray* a) {
  if (a == nullptr) return "nothing";
  std::string text = "a ";
  const mwSize dims = mxGetNumberOfDimensions(a);
  const mwSize* d = mxGetDimensions(a);
  for (mwSize i = 0; i < dims; ++i) {
    if (i > 0) text.append("x");
    text.append(std::to_string(d[i]));
  }
  text.append(mxIsSparse(a) ? " sparse " : " ");
  if (mxIsComplex(a)) text.append("complex ");
  text.append(mxGetClassName(a));
  return text;
}

// ---------------------------------------------------------------------------------------
// Memory

// The most a run may ask for: this machine's physical memory. A larger request is refused
// before anything is allocated; a smaller one Octave may still fail to allocate, which is
// refused the same way.
double memoryLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<double>(pages) * static_cast<double>(size) : 0x1p40;
}

[[noreturn]] void refuseMemory(double bytes, const char* what) {
  refuse("sfblocks:range", "%s needs %.0f bytes, more than this machine can give (%.0f bytes of memory)", what, bytes,
         memoryLimit());
}

// Runs `make` (which allocates); an allocation that fails becomes the refusal above.
template <class F>
auto allocating(double bytes, const char* what, F&& make) {
  if (bytes > memoryLimit()) refuseMemory(bytes, what);
  bool failed = false;
  try {
    return make();
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  if (failed) refuseMemory(bytes, what);
  std::abort();  // not reached
}

// ---------------------------------------------------------------------------------------
// The argument layer

// The elements of a real numeric or logical array as doubles, column by column: a sparse
// array's zeros are filled in (its stored data are only its nonzeros).
std::vector<double> fullValues(const mxArray* a, const char* what) {
  const double rows = static_cast<double>(mxGetM(a));
  const double cols = static_cast<double>(mxGetN(a));
  const double count = rows * cols;
  return allocating(count * 8, what, [&] {
    std::vector<double> values(static_cast<std::size_t>(count), 0.0);
    if (values.empty()) return values;
    if (mxIsSparse(a)) {
      const mwIndex* ir = mxGetIr(a);
      const mwIndex* jc = mxGetJc(a);
      const std::size_t m = mxGetM(a);
      for (std::size_t j = 0; j < mxGetN(a); ++j) {
        for (mwIndex k = jc[j]; k < jc[j + 1]; ++k) {
          values[j * m + ir[k]] = mxIsLogical(a) ? (mxGetLogicals(a)[k] ? 1.0 : 0.0) : mxGetPr(a)[k];
        }
      }
    } else if (mxIsDouble(a)) {
      std::memcpy(values.data(), mxGetPr(a), values.size() * sizeof(double));
    } else if (values.size() == 1) {
      values[0] = mxGetScalar(a);
    } else {
      refuse("sfblocks:type", "%s: expected double values, got %s", what, describe(a).c_str());
    }
    return values;
  });
}

// A text: a character row.
std::string readText(const mxArray* a, const char* what) {
  if (a == nullptr || !mxIsChar(a) || mxGetNumberOfDimensions(a) != 2 || (mxGetM(a) != 1 && !mxIsEmpty(a))) {
    refuse("sfblocks:type", "%s: expected a text, got %s", what, describe(a).c_str());
  }
  char* s = mxArrayToString(a);
  std::string text = s != nullptr ? s : "";
  mxFree(s);
  return text;
}

// One real number: a numeric or logical value of one element, not complex (sparse or full).
double readReal(const mxArray* a, const char* what) {
  if (a == nullptr || !(mxIsNumeric(a) || mxIsLogical(a)) || mxIsComplex(a) || mxGetNumberOfElements(a) != 1) {
    refuse("sfblocks:type", "%s: expected one real number, got %s", what, describe(a).c_str());
  }
  return mxIsSparse(a) ? fullValues(a, what)[0] : mxGetScalar(a);
}

std::vector<double> numbers(const mxArray* a, const char* what);

// The shortest text that reads back as the same double (at most 17 significant digits), as
// the user would write it.
std::string exactText(double v) {
  char text[64];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    if (std::isnan(v) || std::strtod(text, nullptr) == v) break;
  }
  return text;
}

// The texts of a parameter's values: each a real number of any numeric or logical class,
// written so that the layer reads back exactly the same number (a double or single as
// exactText, every digit of an integer class, 0 or 1 for a logical). A single block takes one
// value (INSTANCES 0); a batch one value for every instance or a vector of one per instance.
std::vector<std::string> parameterTexts(const mxArray* a, const std::string& what, std::size_t instances) {
  const bool real = a != nullptr && (mxIsNumeric(a) || mxIsLogical(a)) && !mxIsComplex(a);
  const std::size_t count = a != nullptr ? mxGetNumberOfElements(a) : 0;
  if (!real || count != 1) {
    if (instances == 0) refuse("sfblocks:type", "%s: expected one real number, got %s", what.c_str(), describe(a).c_str());
    const bool vector = a != nullptr && mxGetNumberOfDimensions(a) == 2 && (mxGetM(a) == 1 || mxGetN(a) == 1);
    if (!real || count != instances || !vector) {
      refuse("sfblocks:type", "%s: expected one real number for every instance or a vector of %zu, one per instance, got %s",
             what.c_str(), instances, describe(a).c_str());
    }
  }
  std::vector<std::string> texts;
  const mxClassID id = mxGetClassID(a);
  if ((id == mxINT64_CLASS || id == mxUINT64_CLASS) && !mxIsSparse(a)) {
    for (std::size_t i = 0; i < count; ++i) {
      char text[32];
      const char* at = static_cast<const char*>(mxGetData(a)) + i * 8;
      if (id == mxINT64_CLASS) {
        std::int64_t v;
        std::memcpy(&v, at, sizeof v);
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
      } else {
        std::uint64_t v;
        std::memcpy(&v, at, sizeof v);
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v));
      }
      texts.emplace_back(text);
    }
    return texts;
  }
  // Every other class holds its values exactly as doubles.
  for (double v : numbers(a, what.c_str())) texts.push_back(exactText(v));
  return texts;
}

// A yes/no option: true, false, or one number (nonzero is yes).
bool readFlag(const mxArray* a, const char* what) { return readReal(a, what) != 0; }

// The dialog parameters and options of sfb_open and sfb_set_params, from prhs[first] on:
// values by position first, then name/value pairs; the names 'real' and 'strict' (sfb_open)
// or 'reinit' (sfb_set_params) are options, every other name a parameter's.
struct GivenParameters {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> texts;  // per parameter: one, or one per instance
  bool real = false;
  bool strict = false;
  bool reinit = false;

  // A single block's: one text each.
  std::vector<sfbc_parameter> list() const {
    std::vector<sfbc_parameter> l;
    for (std::size_t i = 0; i < texts.size(); ++i) l.push_back({names[i].c_str(), texts[i].front().c_str()});
    return l;
  }
  // A batch's: `pointers` holds the texts' addresses while the list is in use.
  std::vector<sfbc_batch_parameter> batchList(std::vector<std::vector<const char*>>& pointers) const {
    std::vector<sfbc_batch_parameter> l;
    pointers.assign(texts.size(), {});
    for (std::size_t i = 0; i < texts.size(); ++i) {
      for (const auto& t : texts[i]) pointers[i].push_back(t.c_str());
      l.push_back({names[i].c_str(), pointers[i].data(), pointers[i].size()});
    }
    return l;
  }
};

// Parameters from prhs[first] on, for a single block (INSTANCES 0) or a batch; OPENING for
// sfb_open and sfb_open_batch (options 'real' and 'strict'), else sfb_set_params ('reinit').
GivenParameters readParameters(int nrhs, const mxArray* prhs[], int first, bool opening, std::size_t instances = 0) {
  GivenParameters given;
  int i = first;
  for (; i < nrhs && !mxIsChar(prhs[i]); ++i) {
    given.names.emplace_back();
    std::string what = "P";
    what += std::to_string(i - first + 1);
    given.texts.push_back(parameterTexts(prhs[i], what, instances));
  }
  const char* usage = !opening      ? "sfb_set_params(BLK, P1, ..., NAME, VALUE, ..., 'reinit', true)"
                      : instances  ? "sfb_open_batch(MODULE, N, P1, ..., NAME, VALUE, ..., 'real', true, 'strict', true)"
                                   : "sfb_open(MODULE, P1, ..., NAME, VALUE, ..., 'real', true, 'strict', true)";
  for (; i < nrhs; i += 2) {
    if (!mxIsChar(prhs[i])) {
      refuse("sfblocks:usage", "argument %d: expected a name after the first name/value pair, got %s; usage: %s",
             i, describe(prhs[i]).c_str(), usage);
    }
    const std::string name = readText(prhs[i], "NAME");
    if (i + 1 >= nrhs) refuse("sfblocks:usage", "%s: expected a value after the name; usage: %s", name.c_str(), usage);
    if (opening && name == "real") {
      given.real = readFlag(prhs[i + 1], "real");
    } else if (opening && name == "strict") {
      given.strict = readFlag(prhs[i + 1], "strict");
    } else if (!opening && name == "reinit") {
      given.reinit = readFlag(prhs[i + 1], "reinit");
    } else {
      given.names.push_back(name);
      given.texts.push_back(parameterTexts(prhs[i + 1], name, instances));
    }
  }
  return given;
}

// A block: the struct sfb_open returned, or its handle. Anything that is not the handle of a
// block this load of the gateway opened and has not closed (a closed or stale handle, a
// forged, non-integer, complex, sparse or non-double number, a struct naming another module)
// is refused as closed; a value that is no block at all (a text, a cell) as the wrong type.
std::map<double, OpenBlock>::iterator findBlock(const mxArray* a) {
  const mxArray* id = a;
  const mxArray* module = nullptr;
  if (a != nullptr && mxIsStruct(a) && mxGetNumberOfElements(a) == 1) {
    id = mxGetField(a, 0, "id");
    module = mxGetField(a, 0, "module");
  } else if (a == nullptr || !(mxIsNumeric(a) || mxIsLogical(a))) {
    refuse("sfblocks:type", "expected a block (from sfb_open), got %s", describe(a).c_str());
  }
  // Handles are whole numbers from 1; only such a number is looked up (a NaN key would
  // compare equal to every handle).
  const bool handle = id != nullptr && mxIsDouble(id) && !mxIsSparse(id) && !mxIsComplex(id) &&
                      mxGetNumberOfElements(id) == 1;
  const double number = handle ? mxGetScalar(id) : 0;
  const bool whole = number >= 1 && number <= 0x1p53 && number == std::floor(number);
  const auto found = whole ? blocks.find(number) : blocks.end();
  if (found == blocks.end()) {
    char what[64];
    if (handle) {
      std::snprintf(what, sizeof what, "%.17g", number);
    } else {
      std::snprintf(what, sizeof what, "%s", id != nullptr ? describe(id).c_str() : "a struct without an id");
    }
    refuse("sfblocks:closed", "the block is closed, or was never opened (%s is no open block's handle)", what);
  }
  char name[256];
  if (module != nullptr && !(mxIsChar(module) && mxGetString(module, name, sizeof name) == 0 && found->second.module == name)) {
    refuse("sfblocks:closed", "the block is closed, or was never opened (handle %.17g is a %s block, not this one)",
           found->first, found->second.module.c_str());
  }
  return found;
}

OpenBlock& readBlock(const mxArray* a) { return findBlock(a)->second; }

// A number of steps: a whole number, at least 0, whose run fits in memory with `bytesPerStep`
// bytes of results per step. A value that is not one number is the wrong shape; one that is
// not a whole, finite, non-negative number is out of range.
std::size_t readStepCount(const mxArray* a, double bytesPerStep) {
  if (a == nullptr || !(mxIsNumeric(a) || mxIsLogical(a)) || mxIsComplex(a) || mxGetNumberOfElements(a) != 1) {
    refuse("sfblocks:shape", "a block without inputs runs for a number of steps: sfb_run(blk, N); got %s",
           describe(a).c_str());
  }
  const double n = readReal(a, "N");
  if (!(n >= 0) || std::isinf(n) || n != std::floor(n)) {
    refuse("sfblocks:range", "N: expected a whole number of steps, at least 0, got %.17g", n);
  }
  const double bytes = n * bytesPerStep;
  if (n > 0x1p53 || bytes > memoryLimit()) {
    refuse("sfblocks:range", "N: a run of %.17g steps needs %.0f bytes for its results, more than this machine's memory (%.0f bytes)",
           n, bytes, memoryLimit());
  }
  return static_cast<std::size_t>(n);
}

// One input value of `step` as the port's sample: integers in range for integer ports, 0 or 1
// (or logical) for boolean ports, a real number rounded once for single ports.
void readSample(const mxArray* v, int typeId, std::size_t k, void* out) {
  const std::string port = "in" + std::to_string(k + 1);
  const double x = readReal(v, port.c_str());
  if (typeId == 0) {
    std::memcpy(out, &x, sizeof x);
    return;
  }
  if (typeId == 1) {
    const auto f = static_cast<float>(x);
    std::memcpy(out, &f, sizeof f);
    return;
  }
  static const double lows[] = {0, 0, -128, 0, -32768, 0, -2147483648.0, 0, 0};
  static const double highs[] = {0, 0, 127, 255, 32767, 65535, 2147483647.0, 4294967295.0, 1};
  if (typeId < 0 || typeId > 8 || !(x == std::floor(x)) || x < lows[typeId] || x > highs[typeId]) {
    refuse("sfblocks:range", "%s: expected %s in [%.0f, %.0f], got %.17g", port.c_str(),
           typeId == 8 ? "0 or 1" : (std::string("a ") + className(typeId) + " integer").c_str(), lows[typeId],
           highs[typeId], x);
  }
  switch (typeId) {
    case 2: { const auto i = static_cast<std::int8_t>(x); std::memcpy(out, &i, 1); break; }
    case 3: { const auto i = static_cast<std::uint8_t>(x); std::memcpy(out, &i, 1); break; }
    case 4: { const auto i = static_cast<std::int16_t>(x); std::memcpy(out, &i, 2); break; }
    case 5: { const auto i = static_cast<std::uint16_t>(x); std::memcpy(out, &i, 2); break; }
    case 6: { const auto i = static_cast<std::int32_t>(x); std::memcpy(out, &i, 4); break; }
    case 7: { const auto i = static_cast<std::uint32_t>(x); std::memcpy(out, &i, 4); break; }
    default: { const bool i = x != 0; std::memcpy(out, &i, 1); break; }
  }
}

// Input samples of `run`: where the samples of each port start, packed in the port's type.
// A full array is read in place; a sparse one (only double and logical arrays can be sparse)
// is made full here first, into `owned`.
struct Inputs {
  std::size_t steps = 0;
  std::vector<const void*> ports;
  std::vector<std::vector<char>> owned;
};

// The packed samples of a full or sparse array of one of the port classes, column by column.
const char* packedSamples(const mxArray* a, Inputs& in, const char* what) {
  if (!mxIsSparse(a)) return static_cast<const char*>(mxGetData(a));
  const std::vector<double> values = fullValues(a, what);
  std::vector<char> bytes = allocating(static_cast<double>(values.size()) * 8, what, [&] {
    return std::vector<char>(values.size() * mxGetElementSize(a));
  });
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (mxIsLogical(a)) {
      bytes[i] = values[i] != 0 ? 1 : 0;
    } else {
      std::memcpy(bytes.data() + i * sizeof(double), &values[i], sizeof(double));
    }
  }
  in.owned.push_back(std::move(bytes));
  return in.owned.back().data();
}

// The elements of a real numeric or logical array of any class (full or sparse) as doubles,
// column by column: the numbers of a run in real units.
std::vector<double> numbers(const mxArray* a, const char* what) {
  if (a == nullptr || !(mxIsNumeric(a) || mxIsLogical(a)) || mxIsComplex(a)) {
    refuse("sfblocks:type", "%s: expected real numbers, got %s", what, describe(a).c_str());
  }
  if (mxIsSparse(a) || mxIsDouble(a)) return fullValues(a, what);
  const std::size_t n = mxGetNumberOfElements(a);
  return allocating(static_cast<double>(n) * 8, what, [&] {
    std::vector<double> values(n);
    const void* data = mxGetData(a);
    const auto copy = [&](auto sample) {
      for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(&sample, static_cast<const char*>(data) + i * sizeof sample, sizeof sample);
        values[i] = static_cast<double>(sample);
      }
    };
    switch (mxGetClassID(a)) {
      case mxSINGLE_CLASS: copy(float{}); break;
      case mxINT8_CLASS: copy(std::int8_t{}); break;
      case mxUINT8_CLASS: copy(std::uint8_t{}); break;
      case mxINT16_CLASS: copy(std::int16_t{}); break;
      case mxUINT16_CLASS: copy(std::uint16_t{}); break;
      case mxINT32_CLASS: copy(std::int32_t{}); break;
      case mxUINT32_CLASS: copy(std::uint32_t{}); break;
      case mxINT64_CLASS: copy(std::int64_t{}); break;
      case mxUINT64_CLASS: copy(std::uint64_t{}); break;
      default: for (std::size_t i = 0; i < n; ++i) values[i] = mxGetLogicals(a)[i] ? 1.0 : 0.0; break;
    }
    return values;
  });
}

// The name of input or output port K for messages and field names: its metadata name, else
// in<K> or out<K>.
std::string portName(Core& c, sfbc_block* b, int list, std::size_t k) {
  const std::string name = c.name(b, list, k);
  if (!name.empty()) return name;
  std::string fallback = list == SFBC_INPUTS ? "in" : "out";  // appended: GCC 12 warns falsely on "in" + ...
  fallback += std::to_string(k + 1);
  return fallback;
}

// Input port K for messages, as the core names it: "in1 (error)", or "in1".
std::string inputLabel(Core& c, sfbc_block* b, std::size_t k) {
  std::string label = "in";
  label += std::to_string(k + 1);
  const std::string name = c.name(b, SFBC_INPUTS, k);
  if (!name.empty()) label.append(" (").append(name).append(")");
  return label;
}

// The columns of U given as a cell (one per input port, in port order) or a struct (one field
// per input port, by the port's name).
std::vector<const mxArray*> portColumns(Core& c, sfbc_block* b, const mxArray* u) {
  const std::size_t inputs = c.count(b, SFBC_INPUTS);
  std::vector<const mxArray*> columns;
  if (mxIsCell(u)) {
    if (mxGetNumberOfElements(u) != inputs) {
      refuse("sfblocks:shape", "expected a cell of %zu input columns, got %zu", inputs, mxGetNumberOfElements(u));
    }
    for (std::size_t k = 0; k < inputs; ++k) columns.push_back(mxGetCell(u, k));
    return columns;
  }
  std::string expected;
  for (std::size_t k = 0; k < inputs; ++k) expected += (k > 0 ? ", " : "") + portName(c, b, SFBC_INPUTS, k);
  if (mxGetNumberOfElements(u) != 1 || static_cast<std::size_t>(mxGetNumberOfFields(u)) != inputs) {
    refuse("sfblocks:shape", "expected a struct with one field per input port (%s), got %s with %d fields", expected.c_str(),
           describe(u).c_str(), mxGetNumberOfFields(u));
  }
  for (std::size_t k = 0; k < inputs; ++k) {
    const std::string name = portName(c, b, SFBC_INPUTS, k);
    const mxArray* column = mxGetField(u, 0, name.c_str());
    if (column == nullptr) {
      refuse("sfblocks:shape", "no field %s in the struct of inputs (expected one field per input port: %s)", name.c_str(),
             expected.c_str());
    }
    columns.push_back(column);
  }
  return columns;
}

// The packed samples of STEPS numbers for input port K in the block's units, converted by the
// core: each change told, or under strict refusal refused before the block sees any input.
const char* convertedSamples(Core& c, sfbc_block* b, std::size_t k, const std::vector<double>& values, std::size_t offset,
                             std::size_t steps, Inputs& in) {
  const std::size_t size = sampleSize(c.type(b, SFBC_INPUTS, k));
  std::vector<char> bytes = allocating(static_cast<double>(steps * size), "the run's inputs",
                                       [&] { return std::vector<char>(steps * size); });
  sfbc_error error{};
  if (c.inputSamples(b, k, values.data() + offset, steps, bytes.data(), &error) != 0) raise(c, b, error);
  in.owned.push_back(std::move(bytes));
  return in.owned.back().data();
}

// U of `run` in real units: a STEPS-by-INPUTS matrix of numbers, or a cell or struct of one
// column of numbers per input port (any real class; logical for booleans).
Inputs readRealInputs(Core& c, sfbc_block* b, const mxArray* u) {
  const std::size_t inputs = c.count(b, SFBC_INPUTS);
  Inputs in;
  if (u != nullptr && (mxIsCell(u) || mxIsStruct(u))) {
    const std::vector<const mxArray*> columns = portColumns(c, b, u);
    std::vector<std::vector<double>> values;
    for (std::size_t k = 0; k < inputs; ++k) {
      const std::string port = inputLabel(c, b, k);
      const mxArray* col = columns[k];
      values.push_back(numbers(col, port.c_str()));
      const std::size_t n = values.back().size();
      if (mxGetNumberOfDimensions(col) != 2 || (mxGetM(col) != n && mxGetN(col) != n) || (k > 0 && n != in.steps)) {
        refuse("sfblocks:shape", "%s: expected a vector of %zu values, got %s", port.c_str(), k > 0 ? in.steps : n,
               describe(col).c_str());
      }
      in.steps = n;
    }
    // Every column is read before any is converted: a refused shape leaves nothing told.
    for (std::size_t k = 0; k < inputs; ++k) in.ports.push_back(convertedSamples(c, b, k, values[k], 0, in.steps, in));
    return in;
  }
  if (u == nullptr || mxGetNumberOfDimensions(u) != 2 || mxGetN(u) != inputs) {
    refuse("sfblocks:shape", "expected a STEPS-by-%zu matrix (or a cell or struct of %zu columns), got %s", inputs, inputs,
           describe(u).c_str());
  }
  const std::vector<double> values = numbers(u, "U");
  in.steps = mxGetM(u);
  for (std::size_t k = 0; k < inputs; ++k) in.ports.push_back(convertedSamples(c, b, k, values, k * in.steps, in.steps, in));
  return in;
}

// U of `run` in raw units: a STEPS-by-INPUTS matrix whose class is every port's class, or a
// cell or struct of one column per input port, each of its port's class.
Inputs readInputs(Core& c, sfbc_block* b, const mxArray* u) {
  const std::size_t inputs = c.count(b, SFBC_INPUTS);
  Inputs in;
  if (u != nullptr && (mxIsCell(u) || mxIsStruct(u))) {
    const std::vector<const mxArray*> columns = portColumns(c, b, u);
    for (std::size_t k = 0; k < inputs; ++k) {
      const mxArray* col = columns[k];
      const int type = c.type(b, SFBC_INPUTS, k);
      const std::string port = inputLabel(c, b, k);
      if (col == nullptr || mxGetClassID(col) != classOf(type) || mxIsComplex(col)) {
        refuse("sfblocks:type", "%s: expected a %s column, got %s", port.c_str(), className(type), describe(col).c_str());
      }
      const std::size_t n = mxGetNumberOfElements(col);
      if (mxGetNumberOfDimensions(col) != 2 || (mxGetM(col) != n && mxGetN(col) != n) || (k > 0 && n != in.steps)) {
        refuse("sfblocks:shape", "%s: expected a vector of %zu values, got %s", port.c_str(), k > 0 ? in.steps : n,
               describe(col).c_str());
      }
      in.steps = n;
      in.ports.push_back(packedSamples(col, in, port.c_str()));
    }
    return in;
  }
  if (u == nullptr || mxGetNumberOfDimensions(u) != 2 || mxGetN(u) != inputs) {
    refuse("sfblocks:shape", "expected a STEPS-by-%zu matrix (or a cell or struct of %zu columns), got %s", inputs, inputs,
           describe(u).c_str());
  }
  for (std::size_t k = 0; k < inputs; ++k) {
    const int type = c.type(b, SFBC_INPUTS, k);
    if (mxGetClassID(u) != classOf(type) || mxIsComplex(u)) {
      refuse("sfblocks:type", "in%zu: expected %s values, got %s (ports of different classes take a cell of columns)",
             k + 1, className(type), describe(u).c_str());
    }
  }
  in.steps = mxGetM(u);
  const char* samples = packedSamples(u, in, "U");
  for (std::size_t k = 0; k < inputs; ++k) in.ports.push_back(samples + k * in.steps * mxGetElementSize(u));
  return in;
}

// The count of results a command gives: at most `most`.
void expectResults(int nlhs, int most, const char* usage) {
  if (nlhs > most) refuse("sfblocks:usage", "%s gives at most %d result%s", usage, most, most == 1 ? "" : "s");
}

void expectArguments(int nrhs, int least, int most, const char* usage) {
  if (nrhs < least || nrhs > most) refuse("sfblocks:usage", "usage: %s", usage);
}

// ---------------------------------------------------------------------------------------
// Results

// A field name for a state leaf path: "ctrl.integStateAlpha" -> ctrl_integStateAlpha,
// "outHistory(2)" -> outHistory_2.
std::string fieldName(std::string path) {
  for (char& ch : path) {
    if (ch == '.' || ch == '(') ch = '_';
  }
  if (!path.empty() && path.back() == ')') path.pop_back();
  return path;
}

// A value of this type is a number in the block's units (a double) rather than its sample:
// every one but booleans' under real units.
bool inUnits(bool real, int typeId) { return real && typeId != 8; }

// The field names of a list: ports by name, state leaves by path, parameters by name.
std::vector<std::string> fieldNames(Core& c, sfbc_block* b, int list) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < c.count(b, list); ++k) {
    names.push_back(list == SFBC_INPUTS || list == SFBC_OUTPUTS ? portName(c, b, list, k) : fieldName(c.name(b, list, k)));
  }
  return names;
}

mxArray* texts(const std::vector<std::string>& list) {
  mxArray* cell = mxCreateCellMatrix(1, list.size());
  for (std::size_t k = 0; k < list.size(); ++k) mxSetCell(cell, k, mxCreateString(list[k].c_str()));
  return cell;
}

mxArray* names(Core& c, sfbc_block* b, int list, bool fields) {
  std::vector<std::string> list_;
  for (std::size_t k = 0; k < c.count(b, list); ++k) list_.push_back(fields ? fieldName(c.name(b, list, k)) : c.name(b, list, k));
  return texts(list_);
}

// The class of each port's values: its sample's, or double for numbers in real units.
mxArray* classes(Core& c, sfbc_block* b, int list, bool real) {
  std::vector<std::string> list_;
  for (std::size_t k = 0; k < c.count(b, list); ++k) {
    const int type = c.type(b, list, k);
    list_.push_back(inUnits(real, type) ? "double" : className(type));
  }
  return texts(list_);
}

mxArray* column(int typeId, std::size_t rows) {
  if (typeId == 8) return mxCreateLogicalMatrix(rows, 1);
  return mxCreateNumericMatrix(rows, 1, classOf(typeId), mxREAL);
}

// The bytes a step's results take: each sample, and under real units its number too.
double bytesPerStep(Core& c, sfbc_block* b, int list, bool real) {
  double bytes = 0;
  for (std::size_t k = 0; k < c.count(b, list); ++k) {
    const int type = c.type(b, list, k);
    bytes += static_cast<double>(sampleSize(type)) + (inUnits(real, type) ? 8.0 : 0.0);
  }
  return bytes;
}

mxArray* structOf(const std::vector<std::string>& fields) {
  std::vector<const char*> pointers;
  for (const auto& f : fields) pointers.push_back(f.c_str());
  return mxCreateStructMatrix(1, 1, static_cast<int>(fields.size()), pointers.data());
}

// A struct of one column of STEPS values per output port (by the port's name) or state leaf
// (by its field name), and where the run writes each column's samples: into the column
// itself, or under real units into `samples`, whose numbers convert() then writes.
struct Table {
  mxArray* array = nullptr;
  std::vector<void*> data;
  std::vector<std::vector<char>> samples;
  std::vector<double*> numbers;  // per column: where its numbers go, or null
};
Table table(Core& c, sfbc_block* b, int list, std::size_t steps, bool real) {
  const std::size_t n = c.count(b, list);
  const std::vector<std::string> fields = fieldNames(c, b, list);
  Table t;
  t.array = structOf(fields);
  t.samples.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const int type = c.type(b, list, k);
    mxArray* col = nullptr;
    if (inUnits(real, type)) {
      col = mxCreateDoubleMatrix(steps, 1, mxREAL);
      t.samples[k].resize(steps * sampleSize(type));
      t.data.push_back(t.samples[k].data());
      t.numbers.push_back(mxGetPr(col));
    } else {
      col = column(type, steps);
      t.data.push_back(mxGetData(col));
      t.numbers.push_back(nullptr);
    }
    mxSetField(t.array, 0, fields[k].c_str(), col);
  }
  return t;
}

void convert(Core& c, sfbc_block* b, int list, Table& t, std::size_t steps) {
  for (std::size_t k = 0; k < t.numbers.size(); ++k) {
    if (t.numbers[k] != nullptr) c.values(b, list, k, t.samples[k].data(), steps, t.numbers[k]);
  }
}

// One result value of `step` or `state`: the number of a sample in the block's units, or the
// sample in its port's class.
mxArray* scalar(Core& c, sfbc_block* b, int list, std::size_t k, bool real, const void* sample) {
  const int type = c.type(b, list, k);
  if (inUnits(real, type)) {
    double v = 0;
    c.values(b, list, k, sample, 1, &v);
    return mxCreateDoubleScalar(v);
  }
  mxArray* v = column(type, 1);
  std::memcpy(mxGetData(v), sample, sampleSize(type));
  return v;
}

// ---------------------------------------------------------------------------------------
// Commands

// A block (or a batch of INSTANCES) just opened, kept under a new handle: the struct sfb_open
// (sfb_open_batch) returns, with the handle, the module, the batch's instances, the classes and
// names of the ports, the state leaves and parameters, and the options.
mxArray* opened(Core& c, sfbc_block* b, const std::string& module, const GivenParameters& given, std::size_t instances) {
  const double id = sfba_next_handle();
  blocks.emplace(id, OpenBlock{b, module, given.real, instances});
  const char* single[] = {"id", "module", "inputs", "outputs", "input_names", "output_names", "state_leaves", "parameters",
                          "real", "strict"};
  const char* batch[] = {"id", "module", "instances", "inputs", "outputs", "input_names", "output_names",
                         "state_leaves", "parameters", "real", "strict"};
  mxArray* s = instances == 0 ? mxCreateStructMatrix(1, 1, 10, single) : mxCreateStructMatrix(1, 1, 11, batch);
  mxSetField(s, 0, "id", mxCreateDoubleScalar(id));
  mxSetField(s, 0, "module", mxCreateString(module.c_str()));
  if (instances != 0) mxSetField(s, 0, "instances", mxCreateDoubleScalar(static_cast<double>(instances)));
  mxSetField(s, 0, "inputs", classes(c, b, SFBC_INPUTS, given.real));
  mxSetField(s, 0, "outputs", classes(c, b, SFBC_OUTPUTS, given.real));
  mxSetField(s, 0, "input_names", names(c, b, SFBC_INPUTS, false));
  mxSetField(s, 0, "output_names", names(c, b, SFBC_OUTPUTS, false));
  mxSetField(s, 0, "state_leaves", names(c, b, SFBC_STATE, true));
  mxSetField(s, 0, "parameters", names(c, b, SFBC_PARAMETERS, false));
  mxSetField(s, 0, "real", mxCreateLogicalScalar(given.real));
  mxSetField(s, 0, "strict", mxCreateLogicalScalar(given.strict));
  return s;
}

void open(Core& c, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  expectArguments(nrhs, 2, 1 << 20, "sfb_open(MODULE, P1, ..., NAME, VALUE, ..., 'real', true, 'strict', true)");
  expectResults(nlhs, 1, "sfb_open");
  const std::string module = readText(prhs[1], "MODULE");
  const GivenParameters given = readParameters(nrhs, prhs, 2, true);
  const std::vector<sfbc_parameter> list = given.list();
  sfbc_error error{};
  sfbc_block* b = c.open(module.c_str(), list.data(), list.size(), given.real, given.strict, "", &error);
  if (b == nullptr) raise(error);
  plhs[0] = opened(c, b, module, given, 0);
  tell(c, b);
}

// ---------------------------------------------------------------------------------------
// Batches: n instances of one module. A batch's samples are packed instance by instance
// within a step (step i of instance j at i * n + j); Octave's STEPS-by-n matrices hold them
// column by column, so runs transpose on the way in and out.

// Copies a ROWS-by-COLS array of SIZE-byte elements held row by row into column order.
void toColumns(const char* rowwise, char* columnwise, std::size_t rows, std::size_t cols, std::size_t size) {
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) std::memcpy(columnwise + (i + j * rows) * size, rowwise + (i * cols + j) * size, size);
  }
}

// Input port K of a batch as packed samples, converted by the core from NUMBERS (STEPS rows of
// PER_ROW values, row by row); each change told once for the batch.
const char* batchSamples(Core& c, sfbc_block* b, std::size_t k, const std::vector<double>& values, std::size_t perRow,
                         Inputs& in) {
  const std::size_t size = sampleSize(c.type(b, SFBC_INPUTS, k));
  std::vector<char> bytes = allocating(static_cast<double>(values.size() * size), "the run's inputs",
                                       [&] { return std::vector<char>(values.size() * size); });
  sfbc_error error{};
  if (c.batchInputSamples(b, k, values.data(), values.size(), perRow, bytes.data(), &error) != 0) raise(c, b, error);
  in.owned.push_back(std::move(bytes));
  return in.owned.back().data();
}

// One result of a batch per output port or state leaf: N samples of SAMPLES (row by row, ROWS
// rows of COLS) as a ROWS-by-COLS matrix of the port's class, or of doubles in real units.
mxArray* batchMatrix(Core& c, sfbc_block* b, int list, std::size_t k, bool real, const char* samples, std::size_t rows,
                     std::size_t cols) {
  const int type = c.type(b, list, k);
  if (inUnits(real, type)) {
    std::vector<double> values(rows * cols);
    c.values(b, list, k, samples, rows * cols, values.data());
    mxArray* m = mxCreateDoubleMatrix(rows, cols, mxREAL);
    toColumns(reinterpret_cast<const char*>(values.data()), reinterpret_cast<char*>(mxGetPr(m)), rows, cols, sizeof(double));
    return m;
  }
  mxArray* m = type == 8 ? mxCreateLogicalMatrix(rows, cols) : mxCreateNumericMatrix(rows, cols, classOf(type), mxREAL);
  toColumns(samples, static_cast<char*>(mxGetData(m)), rows, cols, sampleSize(type));
  return m;
}

void openBatch(Core& c, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  expectArguments(nrhs, 3, 1 << 20, "sfb_open_batch(MODULE, N, P1, ..., NAME, VALUE, ..., 'real', true, 'strict', true)");
  expectResults(nlhs, 1, "sfb_open_batch");
  const std::string module = readText(prhs[1], "MODULE");
  const double n = readReal(prhs[2], "N");
  if (!(n >= 1 && n <= 1e6 && n == std::floor(n))) {
    refuse("sfblocks:range", "N: expected a whole number of instances from 1 to 1000000, got %.17g", n);
  }
  const auto instances = static_cast<std::size_t>(n);
  const GivenParameters given = readParameters(nrhs, prhs, 3, true, instances);
  std::vector<std::vector<const char*>> pointers;
  const std::vector<sfbc_batch_parameter> list = given.batchList(pointers);
  sfbc_error error{};
  sfbc_block* b = c.openBatch(module.c_str(), instances, list.data(), list.size(), given.real, given.strict, "", &error);
  if (b == nullptr) raise(error);
  plhs[0] = opened(c, b, module, given, instances);
  tell(c, b);
}

// A step of a block or batch with INPUTS input and OUTPUTS output ports: one value per input
// port after the handle, and no more results than outputs (one for a block without outputs).
void expectStepCall(std::size_t inputs, std::size_t outputs, int nlhs, int argc) {
  const std::size_t given = static_cast<std::size_t>(argc - 1);
  if (given != inputs) refuse("sfblocks:shape", "expected %zu input values, got %zu", inputs, given);
  if (nlhs > static_cast<int>(std::max<std::size_t>(outputs, 1))) {
    refuse("sfblocks:shape", "the block has %zu outputs, %d were asked for", outputs, nlhs);
  }
}

// sfb_step on a batch: one value or n values per input port; one column of n per output.
void batchStep(Core& c, const OpenBlock& open, int nlhs, mxArray* plhs[], int argc, const mxArray* const* argv) {
  sfbc_block* b = open.block;
  const std::size_t n = open.instances;
  const std::size_t inputs = c.count(b, SFBC_INPUTS);
  const std::size_t outputs = c.count(b, SFBC_OUTPUTS);
  expectStepCall(inputs, outputs, nlhs, argc);
  std::vector<std::vector<double>> values;
  for (std::size_t k = 0; k < inputs; ++k) {
    const mxArray* u = argv[1 + k];
    const std::string port = inputLabel(c, b, k);
    values.push_back(numbers(u, port.c_str()));
    const std::size_t count = values.back().size();
    if (count != 1 && (count != n || mxGetNumberOfDimensions(u) != 2 || (mxGetM(u) != 1 && mxGetN(u) != 1))) {
      refuse("sfblocks:shape", "%s: expected one value for every instance or a vector of %zu, one per instance, got %s",
             port.c_str(), n, describe(u).c_str());
    }
  }
  Inputs in;
  std::vector<unsigned char> shared(inputs, 0);
  for (std::size_t k = 0; k < inputs; ++k) {
    shared[k] = values[k].size() == 1 && n > 1 ? 1 : 0;
    in.ports.push_back(batchSamples(c, b, k, values[k], shared[k] != 0 ? 1 : n, in));
  }
  tell(c, b);  // before the step, as for a single block
  std::vector<std::vector<char>> results(outputs);
  std::vector<void*> data;
  for (std::size_t k = 0; k < outputs; ++k) {
    results[k].resize(n * sampleSize(c.type(b, SFBC_OUTPUTS, k)));
    data.push_back(results[k].data());
  }
  sfbc_error error{};
  if (c.batchRun(b, 1, in.ports.data(), shared.data(), data.data(), nullptr, &error) != 0) raise(c, b, error);
  for (std::size_t k = 0; k < outputs && static_cast<int>(k) < std::max(nlhs, 1); ++k) {
    plhs[k] = batchMatrix(c, b, SFBC_OUTPUTS, k, open.real, results[k].data(), n, 1);
  }
}

// sfb_run on a batch: per input port a STEPS-by-n matrix, or a STEPS-by-1 column for every
// instance, in a struct by port name or a cell in port order; a struct of STEPS-by-n matrices
// per output (and per state leaf).
void batchRun(Core& c, const OpenBlock& open, int nlhs, mxArray* plhs[], const mxArray* u) {
  sfbc_block* b = open.block;
  const std::size_t n = open.instances;
  const std::size_t inputs = c.count(b, SFBC_INPUTS);
  const bool logState = nlhs > 1;
  const double resultBytes = static_cast<double>(n) * 2 *
                             (bytesPerStep(c, b, SFBC_OUTPUTS, open.real) + (logState ? bytesPerStep(c, b, SFBC_STATE, open.real) : 0));
  Inputs in;
  std::vector<unsigned char> shared(inputs, 0);
  if (inputs == 0) {
    in.steps = readStepCount(u, resultBytes);
  } else {
    if (u == nullptr || !(mxIsCell(u) || mxIsStruct(u))) {
      refuse("sfblocks:shape", "a batch runs on a struct of inputs by port name, or a cell of %zu in port order, each a "
             "STEPS-by-%zu matrix (or a STEPS-by-1 column for every instance); got %s", inputs, n, describe(u).c_str());
    }
    const std::vector<const mxArray*> columns = portColumns(c, b, u);
    std::vector<std::vector<double>> rowwise(inputs);
    for (std::size_t k = 0; k < inputs; ++k) {
      const mxArray* col = columns[k];
      const std::string port = inputLabel(c, b, k);
      const std::vector<double> values = numbers(col, port.c_str());
      const std::size_t cols = mxGetNumberOfDimensions(col) == 2 ? mxGetN(col) : 0;
      const std::size_t rows = mxGetM(col);
      if ((cols != n && cols != 1) || (k > 0 && rows != in.steps)) {
        refuse("sfblocks:shape", "%s: expected a %zu-by-%zu matrix (or a column for every instance), got %s", port.c_str(),
               k > 0 ? in.steps : rows, n, describe(col).c_str());
      }
      in.steps = rows;
      shared[k] = cols == 1 && n > 1 ? 1 : 0;
      rowwise[k] = allocating(static_cast<double>(values.size()) * 8, "the run's inputs", [&] {
        std::vector<double> r(values.size());
        toColumns(reinterpret_cast<const char*>(values.data()), reinterpret_cast<char*>(r.data()), cols, rows, sizeof(double));
        return r;
      });
    }
    for (std::size_t k = 0; k < inputs; ++k) in.ports.push_back(batchSamples(c, b, k, rowwise[k], shared[k] != 0 ? 1 : n, in));
  }
  tell(c, b);  // before the run
  const auto samplesOf = [&](int list) {
    std::vector<std::vector<char>> buffers;
    for (std::size_t k = 0; k < c.count(b, list); ++k) {
      const std::size_t bytes = in.steps * n * sampleSize(c.type(b, list, k));
      buffers.push_back(allocating(static_cast<double>(bytes), "the run's results", [&] { return std::vector<char>(bytes); }));
    }
    return buffers;
  };
  std::vector<std::vector<char>> y = samplesOf(SFBC_OUTPUTS);
  std::vector<std::vector<char>> leaves = logState ? samplesOf(SFBC_STATE) : std::vector<std::vector<char>>{};
  std::vector<void*> yData;
  std::vector<void*> leafData;
  for (auto& v : y) yData.push_back(v.data());
  for (auto& v : leaves) leafData.push_back(v.data());
  sfbc_error error{};
  if (c.batchRun(b, in.steps, in.ports.data(), shared.data(), yData.data(), logState ? leafData.data() : nullptr, &error) != 0) {
    raise(c, b, error);
  }
  const auto results = [&](int list, const std::vector<std::vector<char>>& buffers) {
    const std::vector<std::string> fields = fieldNames(c, b, list);
    mxArray* s = structOf(fields);
    for (std::size_t k = 0; k < fields.size(); ++k) {
      mxSetField(s, 0, fields[k].c_str(), batchMatrix(c, b, list, k, open.real, buffers[k].data(), in.steps, n));
    }
    return s;
  };
  plhs[0] = results(SFBC_OUTPUTS, y);
  if (logState) plhs[1] = results(SFBC_STATE, leaves);
}

void batchState(Core& c, const OpenBlock& open, mxArray* plhs[]) {
  sfbc_block* b = open.block;
  const std::vector<std::string> fields = fieldNames(c, b, SFBC_STATE);
  mxArray* s = structOf(fields);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    std::vector<char> samples(open.instances * sampleSize(c.type(b, SFBC_STATE, k)));
    c.batchLeafSamples(b, k, samples.data());
    mxSetField(s, 0, fields[k].c_str(), batchMatrix(c, b, SFBC_STATE, k, open.real, samples.data(), open.instances, 1));
  }
  plhs[0] = s;
}

// The values in force of every instance: one column of n per parameter.
mxArray* batchParameters(Core& c, const OpenBlock& open) {
  sfbc_block* b = open.block;
  const std::vector<std::string> fields = fieldNames(c, b, SFBC_PARAMETERS);
  mxArray* s = structOf(fields);
  std::vector<mxArray*> columns;
  for (const auto& f : fields) {
    columns.push_back(mxCreateDoubleMatrix(open.instances, 1, mxREAL));
    mxSetField(s, 0, f.c_str(), columns.back());
  }
  std::vector<double> values(fields.size());
  for (std::size_t j = 0; j < open.instances; ++j) {
    c.batchParameterValues(b, j, values.data());
    for (std::size_t k = 0; k < fields.size(); ++k) mxGetPr(columns[k])[j] = values[k];
  }
  return s;
}

// Room for the samples of a step: on the stack for the few ports a block has, else on the heap.
template <class T>
struct Few {
  explicit Few(std::size_t n) : more(n > 16 ? n : 0) {}
  T* data() { return more.empty() ? few : more.data(); }
  T few[16] = {};
  std::vector<T> more;
};

// An error record for a core call, without clearing its text (the core writes it on failure).
sfbc_error errorRecord() {
  sfbc_error error;
  error.kind = SFBC_OK;
  error.message[0] = '\0';
  return error;
}

// sfb_step: ARGV[0] the block, then one value per input port (ARGC arguments in all). Called
// for every step of a loop in Octave: it allocates nothing for a block of up to 16 ports but
// its results.
void step(Core& c, int nlhs, mxArray* plhs[], int argc, const mxArray* const* argv) {
  if (argc < 1) refuse("sfblocks:usage", "usage: sfb_step(BLK, U1, U2, ...)");
  const OpenBlock& open = readBlock(argv[0]);
  if (open.instances > 0) return batchStep(c, open, nlhs, plhs, argc, argv);
  sfbc_block* b = open.block;
  const std::size_t inputs = c.count(b, SFBC_INPUTS);
  const std::size_t outputs = c.count(b, SFBC_OUTPUTS);
  expectStepCall(inputs, outputs, nlhs, argc);
  // Every input is read (and under strict refusal checked) before the block sees any of them.
  Few<std::uint64_t> slots(inputs);
  Few<const void*> in(inputs);
  sfbc_error error = errorRecord();
  for (std::size_t k = 0; k < inputs; ++k) {
    const int type = c.type(b, SFBC_INPUTS, k);
    if (open.real || type == 1) {
      // A number in the block's units, or a raw single: the core converts it and tells a change.
      char port[32];
      std::snprintf(port, sizeof port, "in%zu", k + 1);
      const double x = readReal(argv[1 + k], port);
      if (c.inputSamples(b, k, &x, 1, &slots.data()[k], &error) != 0) raise(c, b, error);
    } else {
      readSample(argv[1 + k], type, k, &slots.data()[k]);
    }
    in.data()[k] = &slots.data()[k];
  }
  // The changes are told before the step: under warning('error', 'sfblocks:valueChanged') the
  // block does not step.
  tell(c, b);
  Few<std::uint64_t> results(outputs);
  Few<void*> data(outputs);
  for (std::size_t k = 0; k < outputs; ++k) data.data()[k] = &results.data()[k];
  if (c.run(b, 1, in.data(), data.data(), nullptr, &error) != 0) raise(c, b, error);
  for (std::size_t k = 0; k < outputs && static_cast<int>(k) < std::max(nlhs, 1); ++k) {
    plhs[k] = scalar(c, b, SFBC_OUTPUTS, k, open.real, &results.data()[k]);
  }
}

void run(Core& c, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  expectArguments(nrhs, 3, 3, "sfb_run(BLK, U) or sfb_run(BLK, STEPS)");
  expectResults(nlhs, 2, "sfb_run");
  const OpenBlock& open = readBlock(prhs[1]);
  if (open.instances > 0) return batchRun(c, open, nlhs, plhs, prhs[2]);
  sfbc_block* b = open.block;
  const bool logState = nlhs > 1;
  const double resultBytes =
      bytesPerStep(c, b, SFBC_OUTPUTS, open.real) + (logState ? bytesPerStep(c, b, SFBC_STATE, open.real) : 0);
  Inputs in;
  if (c.count(b, SFBC_INPUTS) == 0) {
    in.steps = readStepCount(prhs[2], resultBytes);
  } else if (open.real) {
    in = readRealInputs(c, b, prhs[2]);
  } else {
    in = readInputs(c, b, prhs[2]);
  }
  tell(c, b);  // before the run, as in step
  const double bytes = static_cast<double>(in.steps) * resultBytes;
  Table y = allocating(bytes, "the run's results", [&] { return table(c, b, SFBC_OUTPUTS, in.steps, open.real); });
  Table states =
      allocating(bytes, "the run's results", [&] { return table(c, b, SFBC_STATE, logState ? in.steps : 0, open.real); });
  sfbc_error error{};
  if (c.run(b, in.steps, in.ports.data(), y.data.data(), logState ? states.data.data() : nullptr, &error) != 0) {
    mxDestroyArray(y.array);
    mxDestroyArray(states.array);
    raise(c, b, error);
  }
  convert(c, b, SFBC_OUTPUTS, y, in.steps);
  plhs[0] = y.array;
  if (logState) {
    convert(c, b, SFBC_STATE, states, in.steps);
    plhs[1] = states.array;
  } else {
    mxDestroyArray(states.array);
  }
}

void state(Core& c, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  expectArguments(nrhs, 2, 2, "sfb_state(BLK)");
  expectResults(nlhs, 1, "sfb_state");
  const OpenBlock& open = readBlock(prhs[1]);
  if (open.instances > 0) return batchState(c, open, plhs);
  sfbc_block* b = open.block;
  const std::vector<std::string> fields = fieldNames(c, b, SFBC_STATE);
  mxArray* s = structOf(fields);
  for (std::size_t k = 0; k < fields.size(); ++k) mxSetField(s, 0, fields[k].c_str(), scalar(c, b, SFBC_STATE, k, open.real, c.leaf(b, k)));
  plhs[0] = s;
}

void reinit(Core& c, int nlhs, int nrhs, const mxArray* prhs[]) {
  expectArguments(nrhs, 2, 2, "sfb_reinit(BLK)");
  expectResults(nlhs, 0, "sfb_reinit");
  sfbc_error error{};
  if (c.reinit(readBlock(prhs[1]).block, &error) != 0) raise(error);
}

void setParams(Core& c, int nlhs, int nrhs, const mxArray* prhs[]) {
  expectArguments(nrhs, 3, 1 << 20, "sfb_set_params(BLK, P1, ..., NAME, VALUE, ..., 'reinit', true)");
  expectResults(nlhs, 0, "sfb_set_params");
  const OpenBlock& open = readBlock(prhs[1]);
  sfbc_block* b = open.block;
  const GivenParameters given = readParameters(nrhs, prhs, 2, false, open.instances);
  sfbc_error error{};
  int status = 0;
  if (open.instances > 0) {
    std::vector<std::vector<const char*>> pointers;
    const std::vector<sfbc_batch_parameter> list = given.batchList(pointers);
    status = c.batchSetParameters(b, list.data(), list.size(), given.reinit, &error);
  } else {
    const std::vector<sfbc_parameter> list = given.list();
    status = c.setParameters(b, list.data(), list.size(), given.reinit, &error);
  }
  if (status != 0) raise(c, b, error);
  tell(c, b);
}

// The parameter values in force, by name, in the block's units; with a second result, when a
// changed value of each reaches the block ("step" or "reinit").
void parameters(Core& c, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  expectArguments(nrhs, 2, 2, "sfb_parameters(BLK)");
  expectResults(nlhs, 2, "sfb_parameters");
  const OpenBlock& open = readBlock(prhs[1]);
  sfbc_block* b = open.block;
  const std::vector<std::string> fields = fieldNames(c, b, SFBC_PARAMETERS);
  mxArray* s = nullptr;
  if (open.instances > 0) {
    s = batchParameters(c, open);
  } else {
    std::vector<double> values(fields.size());
    c.parameterValues(b, values.data());
    s = structOf(fields);
    for (std::size_t k = 0; k < fields.size(); ++k) mxSetField(s, 0, fields[k].c_str(), mxCreateDoubleScalar(values[k]));
  }
  mxArray* applies = structOf(fields);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    mxSetField(applies, 0, fields[k].c_str(), mxCreateString(c.appliesAtReinit(b, k) != 0 ? "reinit" : "step"));
  }
  plhs[0] = s;
  if (nlhs > 1) {
    plhs[1] = applies;
  } else {
    mxDestroyArray(applies);
  }
}

// The metadata record of a module (a name) or of an open block's module, as JSON text.
void describeModule(Core& c, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  expectArguments(nrhs, 2, 2, "sfb_describe(MODULE) or sfb_describe(BLK)");
  expectResults(nlhs, 1, "sfb_describe");
  const std::string module = mxIsChar(prhs[1]) ? readText(prhs[1], "MODULE") : readBlock(prhs[1]).module;
  sfbc_error error{};
  const char* record = c.describe(module.c_str(), &error);
  if (record == nullptr) raise(error);
  plhs[0] = mxCreateString(record);
}

void close(Core& c, int nlhs, int nrhs, const mxArray* prhs[]) {
  expectArguments(nrhs, 2, 2, "sfb_close(BLK)");
  expectResults(nlhs, 0, "sfb_close");
  const auto found = findBlock(prhs[1]);
  sfbc_block* b = found->second.block;
  blocks.erase(found);
  sfbc_error error{};
  const int status = c.close(b, &error);
  // The totals of values changed more than once, told once the block is freed.
  std::vector<std::string> told;
  for (std::size_t k = 0, n = c.takeWarnings(b); k < n; ++k) told.emplace_back(c.warning(b, k));
  c.free(b);
  for (const auto& line : told) warnValueChanged(line.c_str());
  if (status != 0) raise(error);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // sfb_step is this gateway under a second name (a link to this file): a step is then the
  // cheapest call Octave allows, with no M-file in between and no command to read.
  if (std::strcmp(mexFunctionName(), "sfb_step") == 0) {
    step(core(), nlhs, plhs, nrhs, prhs);
    return;
  }
  const std::string command = readText(nrhs > 0 ? prhs[0] : nullptr, "COMMAND");
  Core& c = core();
  if (command == "open") {
    open(c, nlhs, plhs, nrhs, prhs);
  } else if (command == "open_batch") {
    openBatch(c, nlhs, plhs, nrhs, prhs);
  } else if (command == "step") {
    step(c, nlhs, plhs, nrhs - 1, prhs + 1);
  } else if (command == "run") {
    run(c, nlhs, plhs, nrhs, prhs);
  } else if (command == "state") {
    state(c, nlhs, plhs, nrhs, prhs);
  } else if (command == "reinit") {
    reinit(c, nlhs, nrhs, prhs);
  } else if (command == "set_params") {
    setParams(c, nlhs, nrhs, prhs);
  } else if (command == "parameters") {
    parameters(c, nlhs, plhs, nrhs, prhs);
  } else if (command == "describe") {
    describeModule(c, nlhs, plhs, nrhs, prhs);
  } else if (command == "close") {
    close(c, nlhs, nrhs, prhs);
  } else {
    refuse("sfblocks:usage", "unknown command '%s'", command.c_str());
  }
}
