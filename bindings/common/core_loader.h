#pragma once
// Loading the host core of a front end that lives in a foreign process (Octave, Scilab).
//
// Such a process has MEX array functions of its own, and the block modules import theirs from
// whatever process loads them. A front end therefore loads its host core with dlmopen in a link
// namespace of its own, together with the host library and every module it opens, binds the
// core's plain C functions by name, and points the core at the modules and bus definitions of
// the tree the front end's library lives in. These are the steps every such front end takes.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace sfb::frontend {

// The folder of the shared object that holds `address` (a function of the caller's library);
// "." when the loader cannot tell.
inline std::string folderOf(void* address) {
  Dl_info self{};
  dladdr(address, &self);
  std::string path = self.dli_fname != nullptr ? self.dli_fname : "";
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

inline bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The library at `path`, loaded with dlmopen in a new link namespace. Null on failure, with
// the loader's reason in `reason` (itself null when the loader gives none).
inline void* openInOwnNamespace(const char* path, const char*& reason) {
  void* handle = dlmopen(LM_ID_NEWLM, path, RTLD_NOW | RTLD_LOCAL);
  reason = handle == nullptr ? dlerror() : nullptr;
  return handle;
}

// Binds `slot` to the core's function `name`; false when the core lacks it.
template <class F>
bool bindFunction(void* handle, F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  return slot != nullptr;
}

// Points the core (through its setenv function) at the modules and the bus definitions of the
// tree whose front-end folder is `folder`: a build tree (<build>/<front end> beside
// <build>/modules and <build>/buses) or an installed one (<prefix>/share/sfb-blockset/<front
// end>, modules in <prefix>/lib/sfb-blockset/modules). BLOCKHOST_MODULES and BLOCKHOST_BUSES,
// set before the first block, override both.
template <class SetEnv>
void pointAtTree(SetEnv setenv_, const std::string& folder) {
  const char* modules = std::getenv("BLOCKHOST_MODULES");
  const char* buses = std::getenv("BLOCKHOST_BUSES");
  std::string moduleFolder = modules && *modules ? modules : folder + "/../modules";
  if (!(modules && *modules) && !exists(moduleFolder)) moduleFolder = folder + "/../../../lib/sfb-blockset/modules";
  setenv_("BLOCKHOST_MODULES", moduleFolder.c_str());
  setenv_("BLOCKHOST_BUSES", buses && *buses ? buses : (folder + "/../buses/state_buses.json").c_str());
}

}  // namespace sfb::frontend
