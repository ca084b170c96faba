#pragma once
// Loads a block module the way a MEX host does and calls it through its two exports.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host_block.h"
#include "mx_host.h"

namespace sfb::platform {

using MexFunction = MexEntry;
using ApiVersionFunction = void (*)(unsigned int* release, unsigned int* arrayInterface);

// The outcome of an initialization call: the reply, or the error it raised.
struct CallResult {
  bool raised = false;
  std::string identifier;
  std::string message;
  ArrayPtr reply;
  std::vector<double> replyValues() const { return reply ? valuesOf(reply.get()) : std::vector<double>{}; }
};

class LoadedModule {
 public:
  // Opens a module file; on failure returns null and says why in `error`.
  static std::unique_ptr<LoadedModule> open(const std::string& path, std::string& error);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }
  std::pair<std::uint32_t, std::uint32_t> apiVersion() const;

  // The initialization call with the given arguments (t, x, u, flag, P1...) and nlhs.
  CallResult call(int nlhs, const std::vector<const mxArray*>& prhs) const;
  // The initialization call that hands the block's SimStruct over and binds it.
  CallResult initialize(HostBlock& block) const;
  // A host method call: code as the host sends it, as a double.
  void method(SimStruct* S, double code) const;
  // The same call with the code's array built once by the caller (makeDouble(code)): the
  // per-step path, which then allocates nothing of its own. What the block allocates during
  // the call is released when it returns, as in every host.
  void method(SimStruct* S, const mxArray* code) const { scopedMethodCall(mexFunction_, S, code); }

  MexFunction entry() const { return mexFunction_; }

 private:
  LoadedModule() = default;
  void* handle_ = nullptr;
  MexFunction mexFunction_ = nullptr;
  ApiVersionFunction apiVersion_ = nullptr;
  std::string name_;
  std::string path_;
};

// The state argument that hands a SimStruct to the initialization call: its address in two
// signed 32-bit halves, then the version tag.
ArrayPtr simStructHandOver(const SimStruct* S, double tag = SIMSTRUCT_VERSION_TAG);

}  // namespace sfb::platform
