#pragma once
// Finding block modules: by name in the module folder, or by a path to a module file.
#include <memory>
#include <string>
#include <vector>

#include "module_loader.h"

namespace sfb::blockhost {

// The module folder: `--modules DIR` when given, else the environment variable
// BLOCKHOST_MODULES, else the `modules` folder beside the program's own folder (the build
// tree puts the program in bin/ and the modules in modules/).
std::string moduleFolder(const std::string& fromOption);

// The file a MODULE argument names: a text with a '/' or ending in ".so" is a path;
// anything else is a name looked up as <folder>/<name>.so.
std::string modulePath(const std::string& module, const std::string& folder);

// Opens a module; throws a bad-input Failure naming the module when there is none or the
// file is not a block module.
std::unique_ptr<platform::LoadedModule> openModule(const std::string& module, const std::string& folder);

// The module files in a folder (every *.so), sorted by name. Throws a bad-input Failure
// when the folder cannot be read.
std::vector<std::string> moduleFiles(const std::string& folder);

}  // namespace sfb::blockhost
