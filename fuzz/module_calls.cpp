/*
 * Shared by the fuzz targets: opens each built module once into a process-wide map, picks a module
 * by the next byte, and builds initialization calls from fuzz bytes. Any refused call passes. An
 * accepted call must match what the host's initializationCall accepts and answers, or
 * propertyFailed aborts.
 */
#include "module_calls.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace sfb::fuzz {

using platform::ArrayClass;
using platform::ArrayPtr;

bool tracing() {
  static const bool on = std::getenv("SFB_FUZZ_TRACE") != nullptr;
  return on;
}

const platform::LoadedModule& loadedModule(const std::string& name) {
  static std::map<std::string, std::unique_ptr<platform::LoadedModule>> modules;
  // operator[] inserts a null entry on the first lookup. A failed open aborts, so a null pointer
  // is never dereferenced below.
  std::unique_ptr<platform::LoadedModule>& module = modules[name];
  if (!module) {
    std::string error;
    module = platform::LoadedModule::open(std::string(SFB_MODULE_DIR) + "/" + name + ".so", error);
    if (!module) propertyFailed("every built module loads", name + ": " + error);
  }
  return *module;
}

const testing::BuiltModule& chooseModule(ByteSource& in) {
  const std::vector<testing::BuiltModule>& modules = testing::builtModules();
  // below needs at least one built module.
  const testing::BuiltModule& m = modules[in.below(modules.size())];
  if (m.descriptor == nullptr) propertyFailed("every built module is in the catalogue", m.name);
  return m;
}

ArrayPtr argumentArray(ByteSource& in, platform::HostBlock& block) {
  platform::ArrayContent content = in.array();
  // Matches the shape and tag test of handedOverSimStruct. The first two values, the address
  // halves, are replaced with those of the block's own SimStruct, so the module never follows a
  // fuzzed address.
  const bool readsAsHandOver = content.cls == ArrayClass::Double && !content.sparse && content.imaginary.empty() &&
                               content.rows == 3 && content.cols >= 1 && content.values.size() >= 3 &&
                               content.values[2] == SIMSTRUCT_VERSION_TAG;
  if (readsAsHandOver) {
    const std::vector<double> words = platform::valuesOf(platform::simStructHandOver(block.simStruct()).get());
    content.values[0] = words[0];
    content.values[1] = words[1];
  }
  return platform::makeArray(content);
}

void initializationCallFrom(ByteSource& in, const platform::LoadedModule& module, platform::HostBlock& block) {
  // Up to 3 results and 9 arguments. A byte of 6 gives 2 results, which the checks below require
  // the module to refuse.
  const int nlhs = static_cast<int>(in.below(4));
  const int nrhs = static_cast<int>(in.below(10));
  // args owns the arrays and must outlive the call; prhs only borrows their pointers.
  std::vector<ArrayPtr> args;
  std::vector<const mxArray*> prhs;
  for (int i = 0; i < nrhs; ++i) {
    const bool absent = in.byte() == 0xFF;  // a null argument, which no host sends
    args.push_back(absent ? nullptr : argumentArray(in, block));
    prhs.push_back(args.back().get());
  }
  if (tracing()) std::fprintf(stderr, "  initialization call: %d results, %d arguments\n", nlhs, nrhs);
  const platform::CallResult r = module.call(nlhs, prhs);
  if (tracing()) std::fprintf(stderr, "    -> %s\n", r.raised ? r.identifier.c_str() : "reply");
  // Any refusal passes; the checks below concern accepted calls only.
  if (r.raised) return;

  const mxArray* flag = nrhs >= 4 ? prhs[3] : nullptr;
  SFB_FUZZ_REQUIRE(nrhs >= 4 && nlhs <= 1, module.name());
  SFB_FUZZ_REQUIRE(flag != nullptr && mxIsNumeric(flag) && !mxIsComplex(flag) && mxGetM(flag) * mxGetN(flag) == 1 &&
                       mxGetScalar(flag) == 0.0,
                   module.name() + ": an accepted flag is a real numeric scalar 0");
  SFB_FUZZ_REQUIRE(r.reply != nullptr && mxIsDouble(r.reply.get()) && mxGetM(r.reply.get()) == 40 &&
                       mxGetN(r.reply.get()) == 1,
                   module.name() + ": the reply is a 40-by-1 double column");
  const std::vector<double> reply = r.replyValues();
  SFB_FUZZ_REQUIRE(reply[ss_sizes::kVersion] == SIMSTRUCT_VERSION_TAG, module.name());
  // The options entry is truncated to 32 bits before the terminate-on-exit bit is tested.
  SFB_FUZZ_REQUIRE((static_cast<std::uint32_t>(reply[ss_sizes::kOptions]) & SS_OPTION_CALL_TERMINATE_ON_EXIT) != 0,
                   module.name());
}

}  // namespace sfb::fuzz
