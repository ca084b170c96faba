/*
 * Turns a MODULE argument and the folder settings into a module file and loads it. moduleFolder
 * picks the folder: the option, then BLOCKHOST_MODULES, then a modules folder one level above the
 * program's own folder. modulePath decides whether MODULE is a path or a name inside that folder.
 * openModule checks the file and loads it, turning each refusal into a bad-input Failure.
 * moduleFiles gives the list command its .so files.
 */
#include "module_locator.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "diagnostics.h"

namespace sfb::blockhost {

namespace fs = std::filesystem;

// An empty option or an empty variable counts as unset, so the next source is tried.
std::string moduleFolder(const std::string& fromOption) {
  if (!fromOption.empty()) return fromOption;
  if (const char* fromEnvironment = std::getenv("BLOCKHOST_MODULES"); fromEnvironment != nullptr && *fromEnvironment != '\0') {
    return fromEnvironment;
  }
  std::error_code error;
  // /proc/self/exe names the running program: /build/bin/blockhost gives /build/modules.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  // When the link cannot be read, the relative folder "modules" of the working directory is used.
  if (error) return "modules";
  return (program.parent_path().parent_path() / "modules").string();
}

std::string modulePath(const std::string& module, const std::string& folder) {
  // The size check keeps ".so" itself a name; "a.so" counts as a path even without a '/', and is
  // taken relative to the working directory.
  const bool isPath = module.find('/') != std::string::npos ||
                      (module.size() > 3 && module.compare(module.size() - 3, 3, ".so") == 0);
  return isPath ? module : (fs::path(folder) / (module + ".so")).string();
}

std::unique_ptr<platform::LoadedModule> openModule(const std::string& module, const std::string& folder) {
  if (module.empty()) throw badInput("MODULE", "expected a module name or a path to a module file, got \"\"");
  const std::string path = modulePath(module, folder);
  std::error_code error;
  // The error_code form does not throw; an error counts as a missing file.
  if (!fs::exists(path, error)) {
    // A path argument comes back unchanged from modulePath, which tells a bad path apart from an
    // unknown name.
    if (path == module) throw badInput(module, "no such module file");
    throw badInput(module, "no module of that name in " + folder);
  }
  if (fs::is_directory(path, error)) throw badInput(path, "expected a block module file, got a folder");
  std::string why;
  auto loaded = platform::LoadedModule::open(path, why);
  if (!loaded) {
    // The loader words a file without the two exports itself; a file the system loader
    // refuses comes with the system's reason.
    const std::string prefix = "not a block module";
    // Keeps the loader's own message when it already starts with the prefix; otherwise the system
    // loader's reason is prefixed, all on one line.
    throw badInput(path, oneLine(why.rfind(prefix, 0) == 0 ? why : prefix + ": " + why));
  }
  return loaded;
}

std::vector<std::string> moduleFiles(const std::string& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) throw badInput(folder, "cannot read the module folder: " + error.message());
  std::vector<std::string> files;
  // The loop stops at the first increment error, which is reported just below.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code kindError;
    // An error while checking the entry counts as not a directory, so such a .so entry is still
    // listed.
    if (it->path().extension() == ".so" && !it->is_directory(kindError)) files.push_back(it->path().string());
  }
  if (error) throw badInput(folder, "cannot read the module folder: " + error.message());
  // Directory order is unspecified; sorting makes list output repeat the same way.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace sfb::blockhost
