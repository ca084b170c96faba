#pragma once
// One block instance driven by the host program: a model of its own holding the block,
// set up through the module's initialization call, then driven by method codes.
// Everything the host knows of the block it learns here, from the module itself.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "block_metadata.h"
#include "host_block.h"
#include "module_loader.h"
#include "mx_host.h"

namespace sfb::runtime {

// Host method codes of the block lifecycle.
enum MethodCode : int {
  kInitializeSampleTimes = SS_CALL_MDL_INITIALIZE_SAMPLE_TIMES,
  kInitializeConditions = SS_CALL_MDL_INITIALIZE_CONDITIONS,
  kOutputs = SS_CALL_MDL_OUTPUTS,
  kTerminate = SS_CALL_MDL_TERMINATE,
  kSetWorkWidths = SS_CALL_MDL_SET_WORK_WIDTHS,
  kStart = SS_CALL_MDL_START,
};
const char* methodName(int code);

// The name of the model the host puts each block in; a block's path is "<model>/<module>".
inline constexpr const char* kModelName = "blockhost";

class BlockSession {
 public:
  BlockSession(const platform::LoadedModule& module, const std::vector<double>& dialogValues,
               platform::RunMode mode = {});

  // The initialization call with the block's own SimStruct, then the checks a user can
  // fix. Throws a bad-input Failure when the module refuses the call (for instance a
  // module file renamed from another block), when the number of dialog values differs
  // from the block's parameter count, or when the block set an error status (a dialog
  // value the attribute check refuses).
  void setUp();
  // The same call without the checks: what the block declared, whatever the outcome.
  platform::CallResult initialize() { return module_.initialize(block_); }

  // Whether the block filled the method slot a code reaches. 101, 104 and 107 reach the
  // block without a slot and count as provided.
  bool provides(int code);
  // A method call. Returns the error status the block left, if any.
  std::optional<std::string> call(int code);
  // Like call() for the per-step path: no copy of anything unless the block failed.
  bool callOk(int code) {
    module_.method(block_.simStruct(), codeArray(code));
    return model_->errorStatus() == nullptr;
  }
  std::string takeErrorStatus();
  // The host's array for a method code, made once and kept: for callers that make the same
  // call many times themselves.
  const mxArray* methodCode(int code) { return codeArray(code); }

  const platform::LoadedModule& module() const { return module_; }
  platform::HostModel& model() { return *model_; }
  platform::HostBlock& block() { return block_; }
  SimStruct* simStruct() { return block_.simStruct(); }
  int parameterCount() { return block_.simStruct()->sizes[ss_sizes::kNumSFcnParams]; }
  int inputCount() { return ssGetNumInputPorts(block_.simStruct()); }
  int outputCount() { return ssGetNumOutputPorts(block_.simStruct()); }
  std::string typeName(int dataTypeId);
  // The block's entry in the block metadata, when there is one and it agrees with what the
  // set-up declared (parameter count, port counts and types); else null.
  const BlockInfo* metadata();

 private:
  // The host's array for a method code. The codes of the host's methods are arrays made once
  // per process and never changed, shared by every block; a code outside them is made for the
  // call and kept for its length. A step allocates nothing.
  const mxArray* codeArray(int code) {
    const auto slot = static_cast<std::size_t>(code - kFirstMethodCode);
    if (slot >= kMethodCodes) return (spare_ = platform::makeDouble(code)).get();
    return sharedCodeArrays()[slot];
  }
  static constexpr std::size_t kMethodCodes = 24;
  static const mxArray* const* sharedCodeArrays();
  static constexpr int kFirstMethodCode = 100;

  const platform::LoadedModule& module_;
  platform::ArrayPtr spare_;  // a code outside the table, kept for the call's length
  std::unique_ptr<platform::HostModel> model_;
  platform::HostBlock block_;
  std::size_t given_;
};

}  // namespace sfb::runtime
