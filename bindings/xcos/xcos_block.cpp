// The Xcos side of the block set: one computational function (type 4) for every block of the
// palette, and the Scilab functions the palette's dialogs and scripts call.
//
// An Xcos block holds one live block of its module: opened at flag 4 with the block's
// parameters (model.opar: the module name and the parameter texts; model.ipar: real units,
// strict refusal), stepped once per activation at flag 1 (inputs read, one output step,
// outputs written), closed at flag 5. A refusal or a block error becomes an Xcos error naming
// the block and carrying the module's message; warnings go to the Scilab console.
//
// Scilab exports MEX array functions of its own, and the block modules import theirs from
// whatever process loads them. The host core is therefore loaded with dlmopen in a link
// namespace of its own, together with the host library and every module it opens: there the
// modules bind to the host library's array functions. Only the plain C interface of
// xcos_core.h crosses between the two.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <api_scilab.h>
#include <Scierror.h>
#include <c_gateway_prototype.h>
#include <addfunction.h>
#include <scicos.h>
#include <scicos_block4.h>
#include <sciprint.h>
}

#include "common/core_loader.h"
#include "xcos_core.h"

#define SFBX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The core's functions, looked up once in its namespace.
struct Core {
  decltype(&sfbx_setenv) setenv_ = nullptr;
  decltype(&sfbx_open) open = nullptr;
  decltype(&sfbx_free) free = nullptr;
  decltype(&sfbx_count) count = nullptr;
  decltype(&sfbx_type) type = nullptr;
  decltype(&sfbx_step) step = nullptr;
  decltype(&sfbx_take_warnings) takeWarnings = nullptr;
  decltype(&sfbx_close) close = nullptr;
  std::string failure;  // why the core could not be loaded; empty once loaded
};

// The folder of this library (libsfb_xcos.so), where the host core lives beside it.
std::string libraryFolder() { return sfb::frontend::folderOf(reinterpret_cast<void*>(&libraryFolder)); }

template <class F>
bool bind(void* handle, F& slot, const char* name, std::string& failure) {
  const bool bound = sfb::frontend::bindFunction(handle, slot, name);
  if (!bound && failure.empty()) failure = std::string("the host core lacks ") + name;
  return bound;
}

// Loads the core once; null with the reason in `why` when it cannot be loaded.
const Core* core(std::string& why) {
  static Core c;
  static bool tried = false;
  if (!tried) {
    tried = true;
    const std::string folder = libraryFolder();
    const std::string library = folder + "/libsfb_xcos_core.so";
    const char* reason = nullptr;
    void* handle = sfb::frontend::openInOwnNamespace(library.c_str(), reason);
    if (handle == nullptr) {
      c.failure = "cannot load the host core " + library + ": " + (reason ? reason : "");
    } else {
      bind(handle, c.setenv_, "sfbx_setenv", c.failure);
      bind(handle, c.open, "sfbx_open", c.failure);
      bind(handle, c.free, "sfbx_free", c.failure);
      bind(handle, c.count, "sfbx_count", c.failure);
      bind(handle, c.type, "sfbx_type", c.failure);
      bind(handle, c.step, "sfbx_step", c.failure);
      bind(handle, c.takeWarnings, "sfbx_take_warnings", c.failure);
      bind(handle, c.close, "sfbx_close", c.failure);
    }
    if (c.failure.empty()) sfb::frontend::pointAtTree(c.setenv_, folder);
  }
  why = c.failure;
  return c.failure.empty() ? &c : nullptr;
}

// The parameter texts of a block, one per line of `joined` (empty: none).
std::vector<std::string> splitLines(const std::string& joined) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < joined.size()) {
    std::size_t end = joined.find('\n', start);
    if (end == std::string::npos) end = joined.size();
    lines.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

sfbx_block* openBlock(const Core& c, const std::string& module, const std::vector<std::string>& texts, bool real,
                      bool strict, sfbx_error& error) {
  std::vector<const char*> pointers;
  for (const std::string& t : texts) pointers.push_back(t.c_str());
  return c.open(module.c_str(), pointers.data(), pointers.size(), real ? 1 : 0, strict ? 1 : 0, &error);
}

// --- the computational function ------------------------------------------------------------

std::string oparText(scicos_block* block, int k) {
  if (block->nopar <= k) return "";
  const int length = block->oparsz[k] * block->oparsz[block->nopar + k];
  return std::string(static_cast<const char*>(block->oparptr[k]), static_cast<std::size_t>(length > 0 ? length : 0));
}

// The block as messages name it: its interface function and, when it has one, its label.
std::string blockName(scicos_block* block) {
  std::string module = oparText(block, 0);
  for (char& ch : module) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string label = block->label != nullptr ? block->label : "";
  return label.empty() || label == module ? module : module + " \"" + label + "\"";
}

void printWarnings(scicos_block* block, const char* text) {
  if (text == nullptr || *text == '\0') return;
  const std::string name = blockName(block);
  for (const std::string& line : splitLines(text)) sciprint("Warning: %s: %s\n", name.c_str(), line.c_str());
}

void raise(scicos_block* block, const std::string& message) {
  Coserror("%s: %s", blockName(block).c_str(), message.c_str());
}

double readPort(scicos_block* block, int k) {
  const void* p = block->inptr[k];
  switch (block->insz[2 * block->nin + k]) {
    case SCSINT8_N: return *static_cast<const signed char*>(p);
    case SCSINT16_N: return *static_cast<const short*>(p);
    case SCSINT32_N: return *static_cast<const int*>(p);
    case SCSUINT8_N: return *static_cast<const unsigned char*>(p);
    case SCSUINT16_N: return *static_cast<const unsigned short*>(p);
    case SCSUINT32_N: return *static_cast<const unsigned int*>(p);
    default: return *static_cast<const double*>(p);
  }
}

// The block's output samples are integers within their type's range or singles: each fits
// the Xcos type its port was given exactly.
void writePort(scicos_block* block, int k, double value) {
  void* p = block->outptr[k];
  switch (block->outsz[2 * block->nout + k]) {
    case SCSINT8_N: *static_cast<signed char*>(p) = static_cast<signed char>(value); break;
    case SCSINT16_N: *static_cast<short*>(p) = static_cast<short>(value); break;
    case SCSINT32_N: *static_cast<int*>(p) = static_cast<int>(value); break;
    case SCSUINT8_N: *static_cast<unsigned char*>(p) = static_cast<unsigned char>(value); break;
    case SCSUINT16_N: *static_cast<unsigned short*>(p) = static_cast<unsigned short>(value); break;
    case SCSUINT32_N: *static_cast<unsigned int*>(p) = static_cast<unsigned int>(value); break;
    default: *static_cast<double*>(p) = value; break;
  }
}

void initialize(scicos_block* block) {
  *block->work = nullptr;
  std::string why;
  const Core* c = core(why);
  if (c == nullptr) return raise(block, why);
  if (block->nopar < 2 || block->nipar < 2) return raise(block, "the block lacks its module and parameters (model.opar, model.ipar)");
  sfbx_error error{};
  sfbx_block* live = openBlock(*c, oparText(block, 0), splitLines(oparText(block, 1)), block->ipar[0] != 0, block->ipar[1] != 0, error);
  if (live == nullptr) return raise(block, error.message);
  *block->work = live;
  printWarnings(block, c->takeWarnings(live));
  if (c->count(live, SFBX_INPUTS) != static_cast<std::size_t>(block->nin) ||
      c->count(live, SFBX_OUTPUTS) != static_cast<std::size_t>(block->nout)) {
    raise(block, "the diagram's block has " + std::to_string(block->nin) + " inputs and " + std::to_string(block->nout) +
                     " outputs, the module " + std::to_string(c->count(live, SFBX_INPUTS)) + " and " +
                     std::to_string(c->count(live, SFBX_OUTPUTS)) + ": define the block again from the palette");
  }
}

void outputStep(scicos_block* block) {
  auto* live = static_cast<sfbx_block*>(*block->work);
  std::string why;
  const Core* c = core(why);
  if (live == nullptr || c == nullptr) return;
  double inputs[16];
  double outputs[16];
  if (block->nin > 16 || block->nout > 16) return raise(block, "more than 16 ports");
  for (int k = 0; k < block->nin; ++k) inputs[k] = readPort(block, k);
  sfbx_error error{};
  if (c->step(live, inputs, outputs, &error) != 0) {
    printWarnings(block, c->takeWarnings(live));
    return raise(block, error.message);
  }
  printWarnings(block, c->takeWarnings(live));
  for (int k = 0; k < block->nout; ++k) writePort(block, k, outputs[k]);
}

void terminate(scicos_block* block) {
  auto* live = static_cast<sfbx_block*>(*block->work);
  std::string why;
  const Core* c = core(why);
  if (live == nullptr || c == nullptr) return;
  *block->work = nullptr;
  sfbx_error error{};
  const int status = c->close(live, &error);
  printWarnings(block, c->takeWarnings(live));
  c->free(live);
  if (status != 0) raise(block, error.message);
}

// --- Scilab functions --------------------------------------------------------------------

bool readText(void* ctx, int position, std::string& text, const char* fname) {
  int* address = nullptr;
  SciErr err = getVarAddressFromPosition(ctx, position, &address);
  char* data = nullptr;
  if (err.iErr != 0 || !isStringType(ctx, address) || getAllocatedSingleString(ctx, address, &data) != 0) {
    Scierror(999, "%s: argument %d: expected a text\n", fname, position);
    return false;
  }
  text = data;
  freeAllocatedSingleString(data);
  return true;
}

bool readFlag(void* ctx, int position, bool& flag, const char* fname) {
  int* address = nullptr;
  SciErr err = getVarAddressFromPosition(ctx, position, &address);
  double value = 0;
  if (err.iErr != 0 || !isDoubleType(ctx, address) || getScalarDouble(ctx, address, &value) != 0) {
    Scierror(999, "%s: argument %d: expected a number\n", fname, position);
    return false;
  }
  flag = value != 0;
  return true;
}

}  // namespace

// The computational function of every block of the palette (Xcos type 4).
SFBX_EXPORT void sfb_xcos_block(scicos_block* block, int flag) {
  switch (flag) {
    case 4: initialize(block); break;
    case 1: outputStep(block); break;
    case 5: terminate(block); break;
    default: break;
  }
}

// [message, warnings] = sfb_xcos_check(module, texts, real, strict): opens the block with
// these parameters and closes it again, as the dialog's check. `texts` holds one parameter
// text per line. `message` is empty when the block takes them, else the refusal; `warnings`
// tells what the block would change.
extern "C" int sci_sfb_xcos_check(char* fname, void* ctx) {
  CheckInputArgument(ctx, 4, 4);
  CheckOutputArgument(ctx, 1, 2);
  std::string module, texts;
  bool real = false, strict = false;
  if (!readText(ctx, 1, module, fname) || !readText(ctx, 2, texts, fname) || !readFlag(ctx, 3, real, fname) ||
      !readFlag(ctx, 4, strict, fname)) {
    return 0;
  }
  std::string why;
  const Core* c = core(why);
  if (c == nullptr) {
    Scierror(999, "%s: %s\n", fname, why.c_str());
    return 0;
  }
  sfbx_error error{};
  std::string message, warnings;
  sfbx_block* live = openBlock(*c, module, splitLines(texts), real, strict, error);
  if (live == nullptr) {
    message = error.message;
  } else {
    warnings = c->takeWarnings(live);
    c->free(live);
  }
  while (!warnings.empty() && warnings.back() == '\n') warnings.pop_back();
  createSingleString(ctx, nbInputArgument(ctx) + 1, message.c_str());
  createSingleString(ctx, nbInputArgument(ctx) + 2, warnings.c_str());
  AssignOutputVariable(ctx, 1) = nbInputArgument(ctx) + 1;
  AssignOutputVariable(ctx, 2) = nbInputArgument(ctx) + 2;
  ReturnArguments(ctx);
  return 0;
}

namespace {
// The session folder Scilab made for itself (TMPDIR, "SCI_TMP_<pid>_<suffix>"), which its own
// teardown would have removed: ending the process past that teardown must remove it here, or
// every headless run leaves one behind. Anything else named by TMPDIR is left alone.
void removeSessionFolder() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr) return;
  const std::filesystem::path path(folder);
  const std::string expected = "SCI_TMP_" + std::to_string(getpid()) + "_";
  if (path.filename().string().rfind(expected, 0) != 0) return;
  std::error_code ignored;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored))) std::filesystem::remove_all(path, ignored);
}
}  // namespace

// sfb_xcos_exit(status): flushes the output and ends the process at once with that status,
// past Scilab's own teardown (which can hang after a simulation in a headless run), removing
// the session folder that teardown would have removed.
extern "C" int sci_sfb_xcos_exit(char* fname, void* ctx) {
  CheckInputArgument(ctx, 0, 1);
  double status = 0;
  if (nbInputArgument(ctx) == 1) {
    int* address = nullptr;
    SciErr err = getVarAddressFromPosition(ctx, 1, &address);
    if (err.iErr != 0 || !isDoubleType(ctx, address) || getScalarDouble(ctx, address, &status) != 0) {
      Scierror(999, "%s: argument 1: expected an exit status\n", fname);
      return 0;
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  removeSessionFolder();
  _exit(static_cast<int>(status));
}

// The gateway addinter calls with each function name it registers.
SFBX_EXPORT int sfb_xcos_gw(wchar_t* name) {
  if (std::wcscmp(name, L"sfb_xcos_check") == 0) addCStackFunction(L"sfb_xcos_check", &sci_sfb_xcos_check, L"sfb_xcos_gw");
  if (std::wcscmp(name, L"sfb_xcos_exit") == 0) addCStackFunction(L"sfb_xcos_exit", &sci_sfb_xcos_exit, L"sfb_xcos_gw");
  return 0;
}
