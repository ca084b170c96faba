// What outlives a reload of the Octave gateway: the host core's link namespace and the
// block handle count.
#include "anchor.h"

#include "common/core_loader.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#define SFBA_EXPORT __attribute__((visibility("default")))

namespace {

std::mutex lock;
std::map<std::string, void*> cores;  // by path: a second tree's gateway gets its own core
double handles = 0;                  // the last handle handed out

}  // namespace

extern "C" {

SFBA_EXPORT void* sfba_core(const char* path, char* why, size_t size) {
  const std::lock_guard<std::mutex> guard(lock);
  const auto found = cores.find(path);
  if (found != cores.end()) return found->second;
  const char* error = nullptr;
  void* handle = sfb::frontend::openInOwnNamespace(path, error);
  if (handle == nullptr) {
    if (why != nullptr && size > 0) {
      std::strncpy(why, error != nullptr ? error : "cannot be loaded", size - 1);
      why[size - 1] = '\0';
    }
    return nullptr;
  }
  cores.emplace(path, handle);
  return handle;
}

SFBA_EXPORT double sfba_next_handle(void) {
  const std::lock_guard<std::mutex> guard(lock);
  return ++handles;
}

}  // extern "C"
