// The Octave front end of the host core: one MEX gateway, sfblock_gateway(COMMAND, ...), behind
// the M-files sfb_open, sfb_step, sfb_run, sfb_state, sfb_reinit, sfb_set_params, sfb_close.
//
// Octave has MEX array functions of its own, and the block modules import theirs from whatever
// process loads them. The core is therefore loaded with dlmopen in a link namespace of its own,
// together with the host library and every module it opens: there the modules bind to the host
// library's array functions, while this file uses Octave's. Only the plain C interface of
// core_api.h crosses between the two.
#include <dlfcn.h>
#include <mex.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core_api.h"

namespace {

// The core's functions, looked up once in its namespace.
struct Core {
  decltype(&sfbc_setenv) setenv_ = nullptr;
  decltype(&sfbc_open) open = nullptr;
  decltype(&sfbc_free) free = nullptr;
  decltype(&sfbc_count) count = nullptr;
  decltype(&sfbc_name) name = nullptr;
  decltype(&sfbc_type) type = nullptr;
  decltype(&sfbc_running) running = nullptr;
  decltype(&sfbc_run) run = nullptr;
  decltype(&sfbc_leaf) leaf = nullptr;
  decltype(&sfbc_reinit) reinit = nullptr;
  decltype(&sfbc_set_parameters) setParameters = nullptr;
  decltype(&sfbc_close) close = nullptr;
};

std::vector<sfbc_block*> blocks;  // handle k is blocks[k - 1]; null once closed

std::string gatewayFolder() {
  Dl_info self{};
  dladdr(reinterpret_cast<void*>(&gatewayFolder), &self);
  std::string path = self.dli_fname != nullptr ? self.dli_fname : "";
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }


template <class F>
void bind(void* handle, F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  if (slot == nullptr) mexErrMsgIdAndTxt("sfblocks:load", "the host core lacks %s", name);
}

Core& core() {
  static Core c;
  static bool loaded = false;
  if (loaded) return c;
  const std::string folder = gatewayFolder();
  const std::string library = folder + "/libsfb_octave_core.so";
  void* handle = dlmopen(LM_ID_NEWLM, library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    mexErrMsgIdAndTxt("sfblocks:load", "cannot load the host core %s: %s", library.c_str(), why ? why : "");
  }
  bind(handle, c.setenv_, "sfbc_setenv");
  bind(handle, c.open, "sfbc_open");
  bind(handle, c.free, "sfbc_free");
  bind(handle, c.count, "sfbc_count");
  bind(handle, c.name, "sfbc_name");
  bind(handle, c.type, "sfbc_type");
  bind(handle, c.running, "sfbc_running");
  bind(handle, c.run, "sfbc_run");
  bind(handle, c.leaf, "sfbc_leaf");
  bind(handle, c.reinit, "sfbc_reinit");
  bind(handle, c.setParameters, "sfbc_set_parameters");
  bind(handle, c.close, "sfbc_close");
  // The modules and the bus definitions of the tree the gateway lives in: a build tree
  // (<build>/octave-blocks beside <build>/modules and <build>/buses) or an installed one
  // (<prefix>/share/sfb-blockset/octave-blocks, modules in <prefix>/lib/sfb-blockset/modules).
  // BLOCKHOST_MODULES and BLOCKHOST_BUSES, set before the first block, override both.
  const char* modules = std::getenv("BLOCKHOST_MODULES");
  const char* buses = std::getenv("BLOCKHOST_BUSES");
  std::string moduleFolder = modules && *modules ? modules : folder + "/../modules";
  if (!(modules && *modules) && !exists(moduleFolder)) moduleFolder = folder + "/../../../lib/sfb-blockset/modules";
  c.setenv_("BLOCKHOST_MODULES", moduleFolder.c_str());
  c.setenv_("BLOCKHOST_BUSES", buses && *buses ? buses : (folder + "/../buses/state_buses.json").c_str());
  loaded = true;
  mexAtExit([] {
    for (sfbc_block*& b : blocks) {
      if (b != nullptr) core().free(b);
      b = nullptr;
    }
  });
  return c;
}

void raise(const sfbc_error& e) {
  mexErrMsgIdAndTxt(e.kind == SFBC_BLOCK_ERROR ? "sfblocks:blockError" : "sfblocks:badInput", "%s", e.message);
}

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

std::string text(const mxArray* a, const char* what) {
  if (a == nullptr || !mxIsChar(a)) mexErrMsgIdAndTxt("sfblocks:type", "%s: expected a text", what);
  char* s = mxArrayToString(a);
  std::string result = s != nullptr ? s : "";
  mxFree(s);
  return result;
}

std::vector<double> reals(const mxArray* a, const char* what) {
  if (a == nullptr || mxIsEmpty(a)) return {};
  if (!mxIsDouble(a) || mxIsComplex(a)) mexErrMsgIdAndTxt("sfblocks:type", "%s: expected real double values", what);
  const double* p = mxGetPr(a);
  return std::vector<double>(p, p + mxGetNumberOfElements(a));
}

sfbc_block* block(const mxArray* a) {
  if (a == nullptr || !mxIsDouble(a) || mxGetNumberOfElements(a) != 1) {
    mexErrMsgIdAndTxt("sfblocks:type", "expected a block handle (from sfb_open)");
  }
  const double id = mxGetScalar(a);
  if (!(id >= 1 && id <= static_cast<double>(blocks.size())) || blocks[static_cast<std::size_t>(id) - 1] == nullptr) {
    mexErrMsgIdAndTxt("sfblocks:closed", "the block is closed (or was never opened)");
  }
  return blocks[static_cast<std::size_t>(id) - 1];
}

// A field name for a state leaf path: "ctrl.integStateAlpha" -> ctrl_integStateAlpha,
// "outHistory(2)" -> outHistory_2.
std::string fieldName(std::string path) {
  for (char& ch : path) {
    if (ch == '.' || ch == '(') ch = '_';
  }
  if (!path.empty() && path.back() == ')') path.pop_back();
  return path;
}

mxArray* names(Core& c, sfbc_block* b, int list, bool fields) {
  const std::size_t n = c.count(b, list);
  mxArray* cell = mxCreateCellMatrix(1, n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::string name = fields ? fieldName(c.name(b, list, k)) : c.name(b, list, k);
    mxSetCell(cell, k, mxCreateString(name.c_str()));
  }
  return cell;
}

mxArray* classes(Core& c, sfbc_block* b, int list) {
  const std::size_t n = c.count(b, list);
  mxArray* cell = mxCreateCellMatrix(1, n);
  for (std::size_t k = 0; k < n; ++k) mxSetCell(cell, k, mxCreateString(className(c.type(b, list, k))));
  return cell;
}

mxArray* column(int typeId, std::size_t rows) {
  if (typeId == 8) return mxCreateLogicalMatrix(rows, 1);
  return mxCreateNumericMatrix(rows, 1, classOf(typeId), mxREAL);
}

// One input value of `step` as the port's sample: integers in range for integer ports, 0 or 1
// (or logical) for boolean ports, a real number rounded once for single ports.
void scalarSample(const mxArray* v, int typeId, std::size_t k, void* out) {
  if (v == nullptr || mxGetNumberOfElements(v) != 1 || mxIsComplex(v) || !(mxIsNumeric(v) || mxIsLogical(v))) {
    mexErrMsgIdAndTxt("sfblocks:type", "in%zu: expected one real number", k + 1);
  }
  const double x = mxIsLogical(v) ? (mxGetLogicals(v)[0] ? 1.0 : 0.0) : mxGetScalar(v);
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
  if (!(x == std::floor(x)) || x < lows[typeId] || x > highs[typeId]) {
    mexErrMsgIdAndTxt("sfblocks:range", "in%zu: expected %s in [%.0f, %.0f], got %.17g", k + 1,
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

void open(Core& c, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 2) mexErrMsgIdAndTxt("sfblocks:usage", "sfb_open(MODULE, P1, P2, ...)");
  const std::string module = text(prhs[1], "MODULE");
  std::vector<double> values;
  for (int i = 2; i < nrhs; ++i) {
    if (!mxIsNumeric(prhs[i]) || mxIsComplex(prhs[i]) || mxGetNumberOfElements(prhs[i]) != 1) {
      mexErrMsgIdAndTxt("sfblocks:type", "P%d: expected a real scalar", i - 1);
    }
    values.push_back(mxGetScalar(prhs[i]));
  }
  sfbc_error error{};
  sfbc_block* b = c.open(module.c_str(), values.data(), values.size(), "", &error);
  if (b == nullptr) raise(error);
  blocks.push_back(b);
  const char* fields[] = {"id", "module", "inputs", "outputs", "input_names", "output_names", "state_leaves", "parameters"};
  mxArray* s = mxCreateStructMatrix(1, 1, 8, fields);
  mxSetField(s, 0, "id", mxCreateDoubleScalar(static_cast<double>(blocks.size())));
  mxSetField(s, 0, "module", mxCreateString(module.c_str()));
  mxSetField(s, 0, "inputs", classes(c, b, SFBC_INPUTS));
  mxSetField(s, 0, "outputs", classes(c, b, SFBC_OUTPUTS));
  mxSetField(s, 0, "input_names", names(c, b, SFBC_INPUTS, false));
  mxSetField(s, 0, "output_names", names(c, b, SFBC_OUTPUTS, false));
  mxSetField(s, 0, "state_leaves", names(c, b, SFBC_STATE, true));
  mxSetField(s, 0, "parameters", names(c, b, SFBC_PARAMETERS, false));
  (void)nlhs;
  plhs[0] = s;
}

void step(Core& c, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  sfbc_block* b = block(nrhs > 1 ? prhs[1] : nullptr);
  const std::size_t inputs = c.count(b, SFBC_INPUTS);
  const std::size_t given = static_cast<std::size_t>(nrhs - 2);
  if (given != inputs) mexErrMsgIdAndTxt("sfblocks:shape", "expected %zu input values, got %zu", inputs, given);
  std::vector<std::uint64_t> slots(inputs, 0);
  std::vector<const void*> in;
  for (std::size_t k = 0; k < inputs; ++k) {
    scalarSample(prhs[2 + k], c.type(b, SFBC_INPUTS, k), k, &slots[k]);
    in.push_back(&slots[k]);
  }
  const std::size_t outputs = c.count(b, SFBC_OUTPUTS);
  std::vector<mxArray*> out;
  std::vector<void*> data;
  for (std::size_t k = 0; k < outputs; ++k) {
    out.push_back(column(c.type(b, SFBC_OUTPUTS, k), 1));
    data.push_back(mxGetData(out.back()));
  }
  sfbc_error error{};
  if (c.run(b, 1, in.data(), data.data(), nullptr, &error) != 0) raise(error);
  for (std::size_t k = 0; k < outputs && static_cast<int>(k) < std::max(nlhs, 1); ++k) plhs[k] = out[k];
}

// U: a STEPS-by-INPUTS matrix whose class is every port's class, or a cell of one column per
// input port, each of its port's class.
void run(Core& c, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  sfbc_block* b = block(nrhs > 1 ? prhs[1] : nullptr);
  const std::size_t inputs = c.count(b, SFBC_INPUTS);
  const mxArray* u = nrhs > 2 ? prhs[2] : nullptr;
  std::size_t steps = 0;
  std::vector<const void*> in;
  if (inputs == 0) {
    if (u == nullptr || !mxIsNumeric(u) || mxGetNumberOfElements(u) != 1) {
      mexErrMsgIdAndTxt("sfblocks:shape", "a block without inputs runs for a number of steps: sfb_run(blk, N)");
    }
    steps = static_cast<std::size_t>(mxGetScalar(u));
  } else if (u != nullptr && mxIsCell(u)) {
    if (mxGetNumberOfElements(u) != inputs) {
      mexErrMsgIdAndTxt("sfblocks:shape", "expected a cell of %zu input columns, got %zu", inputs, mxGetNumberOfElements(u));
    }
    for (std::size_t k = 0; k < inputs; ++k) {
      const mxArray* col = mxGetCell(u, k);
      const int type = c.type(b, SFBC_INPUTS, k);
      if (col == nullptr || mxGetClassID(col) != classOf(type) || mxIsComplex(col)) {
        mexErrMsgIdAndTxt("sfblocks:type", "in%zu: expected a %s column, got %s", k + 1, className(type),
                          col ? mxGetClassName(col) : "nothing");
      }
      const std::size_t n = mxGetNumberOfElements(col);
      if ((mxGetM(col) != n && mxGetN(col) != n) || (k > 0 && n != steps)) {
        mexErrMsgIdAndTxt("sfblocks:shape", "in%zu: expected a vector of %zu values", k + 1, k > 0 ? steps : n);
      }
      steps = n;
      in.push_back(mxGetData(col));
    }
  } else {
    if (u == nullptr || mxGetNumberOfDimensions(u) != 2 || mxGetN(u) != inputs) {
      mexErrMsgIdAndTxt("sfblocks:shape", "expected a STEPS-by-%zu matrix (or a cell of %zu columns)", inputs, inputs);
    }
    steps = mxGetM(u);
    for (std::size_t k = 0; k < inputs; ++k) {
      const int type = c.type(b, SFBC_INPUTS, k);
      if (mxGetClassID(u) != classOf(type) || mxIsComplex(u)) {
        mexErrMsgIdAndTxt("sfblocks:type", "in%zu: expected %s values, got %s (ports of different classes take a cell of columns)",
                          k + 1, className(type), mxGetClassName(u));
      }
      in.push_back(static_cast<const char*>(mxGetData(u)) + k * steps * mxGetElementSize(u));
    }
  }
  const auto table = [&](int list, bool wanted) {
    const std::size_t n = c.count(b, list);
    std::vector<std::string> fieldNames;
    for (std::size_t k = 0; k < n; ++k) {
      fieldNames.push_back(list == SFBC_OUTPUTS ? "out" + std::to_string(k + 1) : fieldName(c.name(b, list, k)));
    }
    std::vector<const char*> pointers;
    for (const auto& f : fieldNames) pointers.push_back(f.c_str());
    mxArray* s = mxCreateStructMatrix(1, 1, static_cast<int>(n), pointers.data());
    std::vector<void*> data;
    for (std::size_t k = 0; k < n && wanted; ++k) {
      mxArray* col = column(c.type(b, list, k), steps);
      mxSetField(s, 0, pointers[k], col);
      data.push_back(mxGetData(col));
    }
    return std::make_pair(s, data);
  };
  auto [y, outData] = table(SFBC_OUTPUTS, true);
  const bool logState = nlhs > 1;
  auto [states, leafData] = table(SFBC_STATE, logState);
  sfbc_error error{};
  if (c.run(b, steps, in.data(), outData.data(), logState ? leafData.data() : nullptr, &error) != 0) {
    mxDestroyArray(y);
    mxDestroyArray(states);
    raise(error);
  }
  plhs[0] = y;
  if (logState) {
    plhs[1] = states;
  } else {
    mxDestroyArray(states);
  }
}

void state(Core& c, mxArray* plhs[], const mxArray* handle) {
  sfbc_block* b = block(handle);
  const std::size_t n = c.count(b, SFBC_STATE);
  std::vector<std::string> fieldNames;
  for (std::size_t k = 0; k < n; ++k) fieldNames.push_back(fieldName(c.name(b, SFBC_STATE, k)));
  std::vector<const char*> pointers;
  for (const auto& f : fieldNames) pointers.push_back(f.c_str());
  mxArray* s = mxCreateStructMatrix(1, 1, static_cast<int>(n), pointers.data());
  for (std::size_t k = 0; k < n; ++k) {
    const int type = c.type(b, SFBC_STATE, k);
    mxArray* v = column(type, 1);
    std::memcpy(mxGetData(v), c.leaf(b, k), mxGetElementSize(v));
    mxSetField(s, 0, pointers[k], v);
  }
  plhs[0] = s;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const std::string command = text(nrhs > 0 ? prhs[0] : nullptr, "COMMAND");
  Core& c = core();
  sfbc_error error{};
  if (command == "open") {
    open(c, nlhs, plhs, nrhs, prhs);
  } else if (command == "step") {
    step(c, nlhs, plhs, nrhs, prhs);
  } else if (command == "run") {
    run(c, nlhs, plhs, nrhs, prhs);
  } else if (command == "state") {
    state(c, plhs, nrhs > 1 ? prhs[1] : nullptr);
  } else if (command == "reinit") {
    if (c.reinit(block(nrhs > 1 ? prhs[1] : nullptr), &error) != 0) raise(error);
  } else if (command == "set_params") {
    sfbc_block* b = block(nrhs > 1 ? prhs[1] : nullptr);
    const std::vector<double> values = reals(nrhs > 2 ? prhs[2] : nullptr, "P");
    if (c.setParameters(b, values.data(), values.size(), &error) != 0) raise(error);
  } else if (command == "close") {
    sfbc_block* b = block(nrhs > 1 ? prhs[1] : nullptr);
    const std::size_t id = static_cast<std::size_t>(mxGetScalar(prhs[1]));
    const int status = c.close(b, &error);
    c.free(b);
    blocks[id - 1] = nullptr;
    if (status != 0) raise(error);
  } else if (command == "running") {
    const double id = nrhs > 1 && mxIsDouble(prhs[1]) ? mxGetScalar(prhs[1]) : 0;
    const bool open = id >= 1 && id <= static_cast<double>(blocks.size()) && blocks[static_cast<std::size_t>(id) - 1] != nullptr &&
                      c.running(blocks[static_cast<std::size_t>(id) - 1]) != 0;
    plhs[0] = mxCreateLogicalScalar(open);
  } else {
    mexErrMsgIdAndTxt("sfblocks:usage", "unknown command '%s'", command.c_str());
  }
}
