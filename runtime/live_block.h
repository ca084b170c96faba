#pragma once
// A live block: one module opened with its dialog parameters, set up in a model of its own and
// driven through the host's lifecycle one call at a time, so that a front end can step it,
// read its state, re-initialise it and change its parameters between steps.
//
//   open:      initialization call with the block's SimStruct, checks of parameters and
//              ports, 111 (when provided), 101, storage, 117 (when provided), 102 (when
//              provided)
//   step:      the input samples written, 104, the output samples read
//   reinit:    102 again
//   parameter change: the new dialog values, 112 (when provided), 118 (when provided); the
//              next step sees the new values
//   close:     107, once, when the run has started
//
// A call that leaves an error status stops the run the way the host stops a model: the block
// terminates (107) and every later call is refused. A refused parameter change leaves the old
// values in place and the block running.
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "block_session.h"
#include "diagnostics.h"
#include "state_hooks.h"
#include "values.h"

namespace sfb::runtime {


// One port of a live block: its name in the block metadata (empty when there is none) and
// the builtin type of its sample.
struct Port {
  std::string name;
  const SampleType* type = nullptr;
};

class LiveBlock {
 public:
  // Opens MODULE (a name looked up in `folder`, see findModuleFolder, or a path)
  // and starts its run. Throws a bad-input Failure for a module that cannot be opened or
  // refuses its parameters, a block-error Failure when a lifecycle call fails.
  // `afterWorkWidths` runs once the run-time parameter types are registered (see start()).
  static std::unique_ptr<LiveBlock> open(const std::string& module, const std::vector<double>& dialogValues,
                                         const std::string& folder = "",
                                         const std::function<void(LiveBlock&)>& afterWorkWidths = {});
  // Sets up a block of an open module (initialization call and checks) without starting it.
  LiveBlock(const platform::LoadedModule& module, const std::vector<double>& dialogValues);
  // 111, 101, storage, 117, 102. `afterWorkWidths` runs once the run-time parameter types
  // are registered.
  void start(const std::function<void()>& afterWorkWidths = {});
  ~LiveBlock();
  LiveBlock(const LiveBlock&) = delete;
  LiveBlock& operator=(const LiveBlock&) = delete;

  const std::string& name() const { return module_->name(); }
  const std::vector<Port>& inputs() const { return inputs_; }
  const std::vector<Port>& outputs() const { return outputs_; }
  std::size_t parameterCount() const { return dialogValues_.size(); }
  const std::vector<double>& dialogValues() const { return dialogValues_; }
  // The parameter names of the block metadata, one per parameter, or none.
  std::vector<std::string> parameterNames();
  const BlockInfo* metadata() { return session_->metadata(); }

  // Where the host keeps port samples: a front end writes inputs and reads outputs here.
  void* inputSample(std::size_t k) { return session_->block().inputSignal(static_cast<int>(k)); }
  const void* outputSample(std::size_t k) { return session_->block().outputSignal(static_cast<int>(k)); }

  // One output step (104) on the input samples in place. Inline: it is every front end's
  // inner loop, and costs one method call into the module besides two tests.
  void step() {
    if (!running_) [[unlikely]] ensureOpen("step");
    if (!session_->callOk(kOutputs)) [[unlikely]] stop(kOutputs, "at step", steps_ + 1);
    ++steps_;
  }
  // STEPS steps over packed sample arrays: inputs[k] holds STEPS samples of input port k in
  // its type; outputs[k] and, when `leaves` is not null, leaves[k] receive STEPS samples of
  // output k and of state leaf k, one per step.
  void run(std::size_t steps, const void* const* inputs, void* const* outputs, void* const* leaves);
  void reinit();
  void setParameters(const std::vector<double>& dialogValues);
  // 107; later calls are refused. Safe to call more than once.
  void close();
  bool running() const { return running_; }
  // The output steps taken so far.
  unsigned long long stepCount() const { return steps_; }
  bool hasInitialConditions() { return session_->provides(kInitializeConditions); }

  // The leaves of the state bus, in element order (none for a signal-only block), and where a
  // leaf's sample lives.
  const std::vector<StateLeaf>& stateLeaves() const { return leaves_; }
  const void* leafSample(const StateLeaf& leaf) {
    return static_cast<const char*>(session_->block().dwork(0).data) + leaf.offset;
  }

  BlockSession& session() { return *session_; }

  // For a driver that makes this block's output calls itself (a batch stepping many blocks
  // through prepared calls): counts the steps it took, and after an output call that left an
  // error status stops the run and throws as step() does.
  void countSteps(unsigned long long steps) { steps_ += steps; }
  [[noreturn]] void failStep() { stop(kOutputs, "at step", steps_ + 1); }

 private:
  void ensureOpen(const char* what) const;
  // Calls a method; on an error status terminates the run and throws a block-error Failure
  // saying where: `when` and `step` ("at step", 3) name the step, and only on failure.
  void callOrStop(int code, const char* when = nullptr, unsigned long long step = 0) {
    if (!session_->callOk(code)) stop(code, when, step);
  }
  // After a failed call: terminates the run and throws.
  [[noreturn]] void stop(int code, const char* when, unsigned long long step);

  std::unique_ptr<platform::LoadedModule> owned_;  // the module when the block opened it
  const platform::LoadedModule* module_;
  std::unique_ptr<BlockSession> session_;
  std::vector<double> dialogValues_;
  std::vector<Port> inputs_;
  std::vector<Port> outputs_;
  std::vector<StateLeaf> leaves_;
  bool started_ = false;  // 117 succeeded (or the block has none): 107 is owed
  bool running_ = false;
  unsigned long long steps_ = 0;
};

// One sample of a builtin type (1, 2, 4 or 8 bytes), copied with a size known here so that
// the copy is a single move rather than a call.
inline void copySample(void* to, const void* from, std::size_t size) {
  switch (size) {
    case 1: std::memcpy(to, from, 1); break;
    case 2: std::memcpy(to, from, 2); break;
    case 4: std::memcpy(to, from, 4); break;
    case 8: std::memcpy(to, from, 8); break;
    default: std::memcpy(to, from, size); break;
  }
}

// The host drives real scalar ports of builtin types only; throws a block-error Failure
// naming the first port the block declared otherwise.
void checkScalarPorts(BlockSession& session, bool inputs);

}  // namespace sfb::runtime
