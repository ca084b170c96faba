/*
 * Drives one block module through the host's lifecycle. `open` loads the module and builds a
 * LiveBlock, whose constructor sets up the session and rejects any port that is not a real scalar
 * of a builtin type; `start` then makes the setup calls in their fixed order. While `running_`
 * holds, `step`, `run`, `reinit` and `setParameters` work between steps. A call that leaves an
 * error status ends in `stop`, which makes the terminate call at most once, only while `started_`
 * is set, and then throws.
 */
#include "live_block.h"

#include <cstring>

#include "module_locator.h"

namespace sfb::runtime {


// Port names are 1-based, so the third input is reported as in3. A port fails when its type has no
// builtin sample type, when its width is not 1, or when it is complex; the first failing port
// throws.
void checkScalarPorts(BlockSession& session, bool inputs) {
  platform::HostBlock& block = session.block();
  const int count = inputs ? session.inputCount() : session.outputCount();
  for (int k = 0; k < count; ++k) {
    const SsPortRecord& port = inputs ? block.inputPort(k) : block.outputPort(k);
    const std::string name = (inputs ? "in" : "out") + std::to_string(k + 1);
    if (sampleType(port.dataType) == nullptr || port.width != 1 || port.complexSignal != COMPLEX_NO) {
      throw blockError(session.module().name(), "port " + name + " is declared as " + session.typeName(port.dataType) +
                                                    ", width " + std::to_string(port.width) +
                                                    (port.complexSignal != COMPLEX_NO ? ", complex" : "") +
                                                    ": the host drives real scalar ports of builtin types only");
    }
  }
}

std::unique_ptr<LiveBlock> LiveBlock::open(const std::string& module, const std::vector<double>& dialogValues,
                                           const std::string& folder, const std::function<void(LiveBlock&)>& afterWorkWidths) {
  // The module is opened before the block exists, and ownership then moves into `owned_`, so the
  // module lives exactly as long as the block that runs its code.
  std::unique_ptr<platform::LoadedModule> loaded = openModule(module, moduleFolder(folder));
  auto live = std::make_unique<LiveBlock>(*loaded, dialogValues);
  live->owned_ = std::move(loaded);
  LiveBlock& block = *live;
  // An empty callback becomes an empty std::function, which `start` skips. The closure captures
  // `block` by reference, and it is only invoked inside `start`, while `live` still holds the
  // block.
  live->start(afterWorkWidths ? std::function<void()>([&] { afterWorkWidths(block); }) : std::function<void()>());
  return live;
}

LiveBlock::LiveBlock(const platform::LoadedModule& module, const std::vector<double>& dialogValues)
    : module_(&module), session_(std::make_unique<BlockSession>(module, dialogValues)), dialogValues_(dialogValues) {
  // The port checks come after setUp, so they see the ports the block declared there. Metadata,
  // when present, is indexed by port number; without metadata every port name stays empty.
  session_->setUp();
  checkScalarPorts(*session_, true);
  checkScalarPorts(*session_, false);
  const BlockInfo* info = session_->metadata();
  platform::HostBlock& block = session_->block();
  for (int k = 0; k < session_->inputCount(); ++k) {
    inputs_.push_back({info != nullptr ? info->inputs[static_cast<std::size_t>(k)].name : std::string(),
                       sampleType(block.inputPort(k).dataType)});
  }
  for (int k = 0; k < session_->outputCount(); ++k) {
    outputs_.push_back({info != nullptr ? info->outputs[static_cast<std::size_t>(k)].name : std::string(),
                        sampleType(block.outputPort(k).dataType)});
  }
}

void LiveBlock::start(const std::function<void()>& afterWorkWidths) {
  platform::HostBlock& block = session_->block();
  // `running_` is set before the first call so that a failure can clear it in `stop`. `started_`
  // is set only after mdlStart succeeds or is absent, so a failure before that point throws
  // without owing a terminate call.
  running_ = true;
  if (session_->provides(kSetWorkWidths)) callOrStop(kSetWorkWidths);
  if (afterWorkWidths) afterWorkWidths();
  // Sample-time initialisation is the one call made whether or not the session reports providing
  // it.
  callOrStop(kInitializeSampleTimes);
  block.prepareRun();
  if (session_->provides(kStart)) callOrStop(kStart);
  started_ = true;
  if (session_->provides(kInitializeConditions)) callOrStop(kInitializeConditions);
  // The state leaves are read only after the initial conditions are set, so they describe the
  // storage that `prepareRun` laid out.
  leaves_ = runtime::stateLeaves(block);
}

LiveBlock::~LiveBlock() {
  // Nothing may escape a destructor: a failing mdlTerminate here has no one to tell. The
  // session (and the block's storage) goes before the module that owns its code.
  if (started_) session_->callOk(kTerminate);
  session_.reset();
}

std::vector<std::string> LiveBlock::parameterNames() {
  std::vector<std::string> names;
  if (const BlockInfo* info = session_->metadata()) {
    for (const auto& p : info->parameters) names.push_back(p.name);
  }
  return names;
}

void LiveBlock::ensureOpen(const char* what) const {
  if (!running_) throw badInput(name(), std::string("cannot ") + what + ": the block is closed");
}

void LiveBlock::stop(int code, const char* when, unsigned long long step) {
  // The error status is taken before terminate runs, because terminate may leave a status of its
  // own. `started_` is cleared first, so neither `close` nor the destructor repeats the terminate
  // call.
  std::string what = session_->takeErrorStatus();
  running_ = false;
  if (started_) {
    started_ = false;
    if (!session_->callOk(kTerminate)) what += "; then " + name() + ": mdlTerminate: " + session_->takeErrorStatus();
  }
  // With `when` "at step" and `step` 3, the message context reads as the name, a colon, the method
  // name and " at step 3".
  const std::string where = when != nullptr ? std::string(" ") + when + " " + std::to_string(step) : std::string();
  throw blockError(name() + ": " + methodName(code) + where, oneLine(what));
}

namespace {

// A packed array of samples and the host's sample it is read into or written from.
struct InLane {
  const char* next;
  void* sample;
  std::size_t size;
};
struct OutLane {
  char* next;
  const void* sample;
  std::size_t size;
};

}  // namespace

void LiveBlock::run(std::size_t steps, const void* const* inputs, void* const* outputs, void* const* leaves) {
  ensureOpen("step");
  // Where every sample lives is looked up once: the host's storage stays where it is while
  // the block steps, and a step does no more than the copies and the call.
  std::vector<InLane> ins;
  std::vector<OutLane> outs;
  // Each pointer array must hold one entry per port, and `leaves` one per state leaf. Leaves
  // become extra output lanes and are copied after each step like outputs.
  for (std::size_t k = 0; k < inputs_.size(); ++k) {
    ins.push_back({static_cast<const char*>(inputs[k]), inputSample(k), static_cast<std::size_t>(inputs_[k].type->size)});
  }
  for (std::size_t k = 0; k < outputs_.size(); ++k) {
    outs.push_back({static_cast<char*>(outputs[k]), outputSample(k), static_cast<std::size_t>(outputs_[k].type->size)});
  }
  if (leaves != nullptr) {
    for (std::size_t k = 0; k < leaves_.size(); ++k) {
      outs.push_back({static_cast<char*>(leaves[k]), leafSample(leaves_[k]),
                      static_cast<std::size_t>(sampleType(leaves_[k].dataTypeId)->size)});
    }
  }
  // The call itself, made ready once too: the module's entry, the block and the method code.
  const platform::MexEntry entry = session_->module().entry();
  SimStruct* const S = session_->simStruct();
  const mxArray* const code = session_->methodCode(kOutputs);
  const platform::HostModel& model = session_->model();
  // With 3 steps and an int16 input, `next` advances 2 bytes per step and reads 6 bytes in all.
  for (std::size_t i = 0; i < steps; ++i) {
    for (InLane& in : ins) {
      copySample(in.sample, in.next, in.size);
      in.next += in.size;
    }
    platform::scopedMethodCall(entry, S, code);
    // `steps_` counts across calls, so the failing step number is global rather than `i`. The
    // failing step's outputs are not copied, while earlier steps' outputs are already written.
    if (model.errorStatus() != nullptr) [[unlikely]] stop(kOutputs, "at step", steps_ + 1);
    ++steps_;
    for (OutLane& out : outs) {
      copySample(out.next, out.sample, out.size);
      out.next += out.size;
    }
  }
}

void LiveBlock::reinit() {
  ensureOpen("re-initialise");
  // A block without mdlInitializeConditions is refused as bad input instead of being called.
  if (!hasInitialConditions()) {
    throw badInput(name(), "expected a block with initial conditions; " + name() + " has no mdlInitializeConditions");
  }
  callOrStop(kInitializeConditions, "before step", steps_ + 1);
}

void LiveBlock::setParameters(const std::vector<double>& dialogValues) {
  ensureOpen("change parameters");
  if (dialogValues.size() != dialogValues_.size()) {
    throw badInput(name(), "expected " + std::to_string(dialogValues_.size()) + " parameter values, got " +
                               std::to_string(dialogValues.size()));
  }
  platform::HostBlock& block = session_->block();
  const auto assign = [&](const std::vector<double>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) block.setDialogValue(static_cast<int>(i), values[i]);
  };
  assign(dialogValues);
  const SsMethodTable& methods = session_->simStruct()->methods;
  // The new values are written before the check because the block reads them from its dialog
  // storage. On refusal the old values are written back, so the block keeps running on them.
  if (methods.mdlCheckParameters != nullptr && !session_->callOk(SS_CALL_MDL_CHECK_PARAMETERS)) {
    // A refused value changes nothing: the old values stay and the run goes on.
    const std::string status = session_->takeErrorStatus();
    assign(dialogValues_);
    throw badInput(name(), oneLine("the block refused the new parameters: " + status));
  }
  // The values are kept as soon as the check passes. A failing mdlProcessParameters then stops the
  // whole run instead of restoring them.
  dialogValues_ = dialogValues;
  if (methods.mdlProcessParameters != nullptr) callOrStop(SS_CALL_MDL_PROCESS_PARAMETERS, "before step", steps_ + 1);
}

void LiveBlock::close() {
  // `running_` is cleared first, so a second close returns at once. `started_` is cleared before
  // the terminate call, so even a throwing terminate is never repeated by the destructor.
  if (!running_) return;
  running_ = false;
  if (!started_) return;
  started_ = false;
  if (!session_->callOk(kTerminate)) {
    throw blockError(name() + ": mdlTerminate", oneLine(session_->takeErrorStatus()));
  }
}

}  // namespace sfb::runtime
