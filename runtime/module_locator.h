#pragma once
// Finding block modules: by name in the module folder, or by a path to a module file; and
// the other files a run needs beside the program (the state bus definitions).
#include <memory>
#include <string>
#include <vector>

#include "module_loader.h"

namespace sfb::runtime {

// The module folder: `--modules DIR` when given, else the environment variable
// BLOCKHOST_MODULES, else the folder beside the program: modules/ next to the program's own
// folder in a build tree (bin/ and modules/), lib/sfb-blockset/modules in an installed tree
// (bin/ and lib/), whichever exists. `origin` says which of these it is.
struct ModuleFolder {
  std::string path;
  std::string origin;  // "--modules", "BLOCKHOST_MODULES", "beside the program"
  bool found = true;   // false when nothing beside the program exists
};
ModuleFolder findModuleFolder(const std::string& fromOption);
std::string moduleFolder(const std::string& fromOption);

// A data file beside the program: `relative` below the build tree's root, or below the
// installed tree's share/sfb-blockset folder, whichever exists (the build-tree path when
// neither does).
std::string besideProgram(const std::string& buildTreeRelative, const std::string& installRelative);

// The file a MODULE argument names: a text with a '/' or ending in ".so" is a path;
// anything else is a name looked up as <folder>/<name>.so.
std::string modulePath(const std::string& module, const std::string& folder);

// Opens a module; throws a bad-input Failure naming the module when there is none or the
// file is not a block module. The file is examined before the system loader sees it: a file
// that is not a block module of this set never runs code in this program.
std::unique_ptr<platform::LoadedModule> openModule(const std::string& module, const std::string& folder);

// The module files in a folder (every *.so), sorted by name. Throws a bad-input Failure
// when the folder cannot be read.
std::vector<std::string> moduleFiles(const std::string& folder);

}  // namespace sfb::runtime
