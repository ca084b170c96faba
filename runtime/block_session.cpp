#include "block_session.h"

#include <cstdlib>
#include <string>

#include "diagnostics.h"
#include "state_hooks.h"
#include "value_changes.h"

namespace sfb::runtime {
namespace {

std::unique_ptr<platform::HostModel> makeModel(platform::RunMode mode) {
  auto model = std::make_unique<platform::HostModel>(kModelName, mode);
  defineStateBuses(*model);
  return model;
}

std::string plural(std::size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

}  // namespace

const char* methodName(int code) {
  switch (code) {
    case kInitializeSampleTimes: return "mdlInitializeSampleTimes";
    case kInitializeConditions: return "mdlInitializeConditions";
    case kOutputs: return "mdlOutputs";
    case kTerminate: return "mdlTerminate";
    case kSetWorkWidths: return "mdlSetWorkWidths";
    case kStart: return "mdlStart";
    default: return "method";
  }
}

BlockSession::BlockSession(const platform::LoadedModule& module, const std::vector<double>& dialogValues,
                           platform::RunMode mode)
    : module_(module), model_(makeModel(mode)), block_(*model_, module.name(), dialogValues), given_(dialogValues.size()) {}

void BlockSession::setUp() {
  const platform::CallResult result = initialize();
  if (result.raised) {
    throw badInput(module_.path(), oneLine("the module refused the initialization call: " + result.identifier + ": " +
                                           result.message));
  }
  // The block declares its parameter count before it compares the dialog values with it.
  const int expected = parameterCount();
  if (expected < 0 || static_cast<std::size_t>(expected) != given_) {
    throw badInput(module_.name(), "expected " + plural(static_cast<std::size_t>(expected < 0 ? 0 : expected), "parameter") +
                                       frontEndWords().parameterHint + ", got " + std::to_string(given_));
  }
  if (model_->errorStatus() == nullptr) return;
  const std::string status = takeErrorStatus();
  // The attribute check stops at the first refused parameter and the block returns before
  // it declares any work vector: then the last parameter checked is the refused one.
  const std::vector<std::string>& checked = block_.checkedParams();
  if (!checked.empty() && ssGetNumDWork(block_.simStruct()) == 0) {
    const std::string& name = checked.back();  // "P1", "P2", ...
    const char* digits = name.c_str() + (name.empty() ? 0 : 1);
    throw badInput("-p #" + std::string(digits) + " (" + name + ")", oneLine(status));
  }
  throw badInput(module_.name(), oneLine("the block refused its set-up: " + status));
}

const mxArray* const* BlockSession::sharedCodeArrays() {
  // Never destroyed: a block on another thread may still be called while the process ends.
  static const mxArray* const* const arrays = [] {
    auto* table = new const mxArray*[kMethodCodes];
    for (std::size_t slot = 0; slot < kMethodCodes; ++slot) {
      table[slot] = platform::makeDouble(static_cast<double>(kFirstMethodCode + static_cast<int>(slot))).release();
    }
    return table;
  }();
  return arrays;
}

bool BlockSession::provides(int code) {
  const SsMethodTable& m = block_.simStruct()->methods;
  switch (code) {
    case kSetWorkWidths: return m.mdlSetWorkWidths != nullptr;
    case kStart: return m.mdlStart != nullptr;
    case kInitializeConditions: return m.mdlInitializeConditions != nullptr;
    case kInitializeSampleTimes:
    case kOutputs:
    case kTerminate: return true;
    default: return false;
  }
}

std::optional<std::string> BlockSession::call(int code) {
  if (callOk(code)) return std::nullopt;
  return takeErrorStatus();
}

std::string BlockSession::takeErrorStatus() {
  // The status may point into the module's constant data or the host's message buffer:
  // copied at once, then cleared so that the next call's outcome can be told apart.
  const char* status = model_->errorStatus();
  std::string text = status != nullptr ? status : "";
  model_->clearErrorStatus();
  return text;
}

std::string BlockSession::typeName(int dataTypeId) {
  std::string name = model_->types().nameOf(dataTypeId);
  return name.empty() ? "type " + std::to_string(dataTypeId) : name;
}

const BlockInfo* BlockSession::metadata() {
  const BlockInfo* info = findBlockInfo(module_.name());
  if (info == nullptr || static_cast<int>(info->parameters.size()) != parameterCount()) return nullptr;
  const auto agree = [](const std::vector<SignalInfo>& entries, int count, const auto& port) {
    if (static_cast<int>(entries.size()) != count) return false;
    for (int k = 0; k < count; ++k) {
      if (entries[static_cast<std::size_t>(k)].format->storageTypeId != port(k).dataType) return false;
    }
    return true;
  };
  if (!agree(info->inputs, inputCount(), [&](int k) -> const SsPortRecord& { return block_.inputPort(k); }) ||
      !agree(info->outputs, outputCount(), [&](int k) -> const SsPortRecord& { return block_.outputPort(k); })) {
    return nullptr;
  }
  return info;
}

}  // namespace sfb::runtime
