/*
 * Finds where block modules and the program's data files live, and opens a module only after
 * checking it. findModuleFolder picks the folder from the option, then BLOCKHOST_MODULES, then the
 * folder above the program's own; besideProgram makes the same build-tree-or-installed choice for
 * data files. openModule turns a MODULE argument into a path with modulePath, reports the most
 * specific reason when the file is absent, and passes the file through moduleFileProblem before
 * the system loader opens it. moduleFiles lists a folder's non-folder .so entries, sorted.
 */
#include "module_locator.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "block_metadata.h"
#include "diagnostics.h"
#include "module_file_check.h"

namespace sfb::runtime {

namespace fs = std::filesystem;

namespace {

// The folder the running program lives in, or empty.
fs::path programFolder() {
  std::error_code error;
  // /proc/self/exe links to the running executable; on any error the result is empty and callers
  // fall back to relative paths.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : program.parent_path();
}

bool isFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

ModuleFolder findModuleFolder(const std::string& fromOption) {
  // An empty option counts as not given; a given folder is reported as found without checking that
  // it exists.
  if (!fromOption.empty()) return {fromOption, "--modules", true};
  // An empty variable is treated like an unset one.
  if (const char* fromEnvironment = std::getenv("BLOCKHOST_MODULES"); fromEnvironment != nullptr && *fromEnvironment != '\0') {
    return {fromEnvironment, "BLOCKHOST_MODULES", true};
  }
  const fs::path folder = programFolder();
  // Without the program's location, the relative folder "modules" comes back with found false.
  if (folder.empty()) return {"modules", "beside the program", false};
  const fs::path buildTree = folder.parent_path() / "modules";
  const fs::path installed = folder.parent_path() / SFB_INSTALL_MODULE_DIR;
  // The build-tree layout wins when both exist; when neither does, the build-tree path comes back
  // with found false, e.g. program /x/bin/tool gives /x/modules.
  if (isFolder(buildTree)) return {buildTree.string(), "beside the program", true};
  if (isFolder(installed)) return {installed.string(), "beside the program", true};
  return {buildTree.string(), "beside the program", false};
}

std::string moduleFolder(const std::string& fromOption) { return findModuleFolder(fromOption).path; }

std::string besideProgram(const std::string& buildTreeRelative, const std::string& installRelative) {
  const fs::path folder = programFolder();
  if (folder.empty()) return buildTreeRelative;
  const fs::path buildTree = folder.parent_path() / buildTreeRelative;
  const fs::path installed = folder.parent_path() / SFB_INSTALL_DATA_DIR / installRelative;
  std::error_code error;
  // The installed path is taken only when the build-tree path is missing and the installed one
  // exists; every other case, errors included, yields the build-tree path.
  if (!fs::exists(buildTree, error) && fs::exists(installed, error)) return installed.string();
  return buildTree.string();
}

std::string modulePath(const std::string& module, const std::string& folder) {
  // "sfb_gain" becomes <folder>/sfb_gain.so, while "./sfb_gain" or "sfb_gain.so" stays as given;
  // the size > 3 test keeps ".so" alone from counting as a path.
  const bool isPath = module.find('/') != std::string::npos ||
                      (module.size() > 3 && module.compare(module.size() - 3, 3, ".so") == 0);
  return isPath ? module : (fs::path(folder) / (module + ".so")).string();
}

std::unique_ptr<platform::LoadedModule> openModule(const std::string& module, const std::string& folder) {
  if (module.empty()) throw badInput("MODULE", "expected a module name or a path to a module file, got \"\"");
  const std::string path = modulePath(module, folder);
  std::error_code error;
  // For an absent file the message goes from most to least specific: a path given directly, a
  // missing module folder, then an unknown name with didYouMean's text appended.
  if (!fs::exists(path, error)) {
    if (path == module) throw badInput(module, "no such module file");
    if (!isFolder(folder)) {
      throw badInput(module, "no module folder at " + folder + "; give --modules DIR or set BLOCKHOST_MODULES to the folder "
                             "that holds the block modules (sfb_*.so)");
    }
    throw badInput(module, "no module of that name in " + folder + didYouMean(module));
  }
  if (fs::is_directory(path, error)) throw badInput(path, "expected a block module file, got a folder");
  // Examined first so that a file failing these checks is never handed to the system loader.
  if (const std::string problem = moduleFileProblem(path); !problem.empty()) {
    throw badInput(path, oneLine("not a block module: " + problem));
  }
  std::string why;
  auto loaded = platform::LoadedModule::open(path, why);
  if (!loaded) {
    // The loader words a file without the two exports itself; a file the system loader
    // refuses comes with the system's reason.
    const std::string prefix = "not a block module";
    // rfind(prefix, 0) == 0 tests whether why already starts with the prefix, so it is never
    // doubled.
    throw badInput(path, oneLine(why.rfind(prefix, 0) == 0 ? why : prefix + ": " + why));
  }
  return loaded;
}

std::vector<std::string> moduleFiles(const std::string& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) throw badInput(folder, "cannot read the module folder: " + error.message());
  std::vector<std::string> files;
  // The loop stops at the first iteration error, which then throws below; an entry whose kind
  // cannot be read counts as not a folder.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code kindError;
    if (it->path().extension() == ".so" && !it->is_directory(kindError)) files.push_back(it->path().string());
  }
  if (error) throw badInput(folder, "cannot read the module folder: " + error.message());
  // Sorted so the listing does not depend on the file system's order.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace sfb::runtime
