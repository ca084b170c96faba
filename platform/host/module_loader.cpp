#include "module_loader.h"

#include <dlfcn.h>

#include <filesystem>

namespace sfb::platform {
namespace {

// The MEX functions a module imports from the process that loads it.
constexpr const char* kArrayFunctions[] = {
    "mxCreateString", "mxCreateDoubleScalar", "mxCreateDoubleMatrix_700", "mxGetPr",        "mxGetM",
    "mxGetN",         "mxGetScalar",          "mxIsEmpty",                "mxIsComplex",    "mxIsNumeric",
    "mxIsDouble",     "mxCalloc",             "mxDestroyArray",           "mexCallMATLABWithObject",
    "mexCallMATLABWithTrapWithObject"};

// An address inside this library that no other object can interpose.
void thisLibrary() {}

// A module binds its MEX imports to the first definition in the process's global scope. A
// program linked with this library has it there; a front end loaded with local symbol scope
// (an interpreter's extension) does not, so this library is promoted to global scope first.
// A process with MEX functions of its own (an interpreter that is itself a MEX host) would
// still hand the module those, and the arrays would cross between two implementations: such a
// process is refused before any module code runs.
bool arrayFunctionsAreOurs(std::string& error) {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&thisLibrary), &self) == 0 || self.dli_fname == nullptr) {
    error = "the host library cannot locate itself";
    return false;
  }
  // The first name the global scope would bind elsewhere (and where), or null.
  const auto firstStranger = [&](std::string& where) {
    for (const char* name : kArrayFunctions) {
      Dl_info found{};
      void* address = dlsym(RTLD_DEFAULT, name);
      if (address == nullptr || dladdr(address, &found) == 0 || found.dli_fbase != self.dli_fbase) {
        where = address == nullptr || found.dli_fname == nullptr ? "nothing" : found.dli_fname;
        return name;
      }
    }
    return static_cast<const char*>(nullptr);
  };
  // In the process's own link namespace the host library is made global (a no-op for a
  // program linked with it). A host library loaded with its modules in a link namespace of
  // their own (dlmopen) is already global there, and promotion there is not supported.
  void* handle = dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  Lmid_t space = LM_ID_BASE;
  if (handle == nullptr || dlinfo(handle, RTLD_DI_LMID, &space) != 0) {
    error = std::string("the host library cannot locate itself: ") + self.dli_fname;
    if (handle != nullptr) dlclose(handle);
    return false;
  }
  dlclose(handle);
  if (space == LM_ID_BASE) {
    static void* const promoted = dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
    if (promoted == nullptr) {
      error = std::string("the host library cannot make its MEX functions visible to modules: ") + self.dli_fname;
      return false;
    }
  }
  // The global scope comes first in every lookup: a name found elsewhere is another host's.
  std::string where;
  const char* name = firstStranger(where);
  if (name != nullptr) {
    error = std::string("modules would bind ") + name + " to " + where + " instead of the host library " + self.dli_fname +
            ": this process has MEX functions of its own; load the host library in a process without them";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, std::string& error) {
  if (!arrayFunctionsAreOurs(error)) return nullptr;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "cannot be loaded";
    return nullptr;
  }
  auto entry = reinterpret_cast<MexFunction>(dlsym(handle, "mexFunction"));
  auto version = reinterpret_cast<ApiVersionFunction>(dlsym(handle, "mexfilerequiredapiversion"));
  if (entry == nullptr || version == nullptr) {
    dlclose(handle);
    error = "not a block module: it does not export mexFunction and mexfilerequiredapiversion";
    return nullptr;
  }
  std::unique_ptr<LoadedModule> m(new LoadedModule);
  m->handle_ = handle;
  m->mexFunction_ = entry;
  m->apiVersion_ = version;
  m->path_ = path;
  m->name_ = std::filesystem::path(path).stem().string();
  return m;
}

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::pair<std::uint32_t, std::uint32_t> LoadedModule::apiVersion() const {
  unsigned int release = 0;
  unsigned int arrayInterface = 0;
  apiVersion_(&release, &arrayInterface);
  return {release, arrayInterface};
}

CallResult LoadedModule::call(int nlhs, const std::vector<const mxArray*>& prhs) const {
  CallResult result;
  CallScope scope;
  std::vector<mxArray*> plhs(static_cast<std::size_t>(std::max(nlhs, 1)) + 1, nullptr);
  try {
    mexFunction_(nlhs, plhs.data(), static_cast<int>(prhs.size()), const_cast<const mxArray**>(prhs.data()));
  } catch (const HostError& e) {
    result.raised = true;
    result.identifier = e.identifier();
    result.message = e.what();
    return result;
  }
  result.reply = scope.keep(plhs[0]);
  return result;
}

ArrayPtr simStructHandOver(const SimStruct* S, double tag) {
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(S));
  const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(address));
  const auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(address >> 32));
  return makeMatrix(3, 1, {static_cast<double>(low), static_cast<double>(high), tag});
}

CallResult LoadedModule::initialize(HostBlock& block) const {
  ArrayPtr t = makeEmpty();
  ArrayPtr x = simStructHandOver(block.simStruct());
  ArrayPtr u = makeEmpty();
  ArrayPtr flag = makeDouble(0.0);
  std::vector<const mxArray*> prhs = {t.get(), x.get(), u.get(), flag.get()};
  for (int i = 0; i < ssGetSFcnParamsCount(block.simStruct()); ++i) prhs.push_back(ssGetSFcnParam(block.simStruct(), i));
  return call(0, prhs);
}

void LoadedModule::method(SimStruct* S, double code) const {
  const ArrayPtr codeArray = makeDouble(code);
  method(S, codeArray.get());
}

}  // namespace sfb::platform
