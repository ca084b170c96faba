#pragma once
// A batch of live blocks: n instances of one module, each a block of its own driven through
// the module's real entry point, opened, stepped, re-initialised and changed together, so that
// a front end runs many scenarios of one block at once (one parameter set per instance, one
// input trace per instance).
//
// Parameters are given once for the batch: each one a single value for every instance or one
// value per instance, by position or by name, raw or in real units. The values that change on
// their way into the blocks are told once for the whole batch, naming the instances; under
// strict refusal the first change is refused before any instance sees a value.
//
// Samples are packed per port: a step takes n samples of each input port (or one, given to
// every instance) and gives n samples of each output port, instance by instance; a run of
// STEPS steps takes and gives STEPS x n samples, row by row (step i of instance j at
// i * n + j). Stepping allocates nothing and builds no text.
//
// A block error in one instance stops the batch the way the host stops a model: every other
// instance terminates, the failure names the instance, and the rows a run completed before it
// stay in the caller's arrays (completedSteps()).
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engineering.h"
#include "live_block.h"

namespace sfb::runtime {

// One parameter of a batch as a front end received it: by position (empty name) or by name,
// and its values as text: one for every instance, or one per instance.
struct BatchParameter {
  std::string name;
  std::vector<std::string> texts;
};

class BatchBlock {
 public:
  static std::unique_ptr<BatchBlock> open(const std::string& module, std::size_t instances,
                                          const std::vector<BatchParameter>& parameters, const EngineeringOptions& options);
  ~BatchBlock();
  BatchBlock(const BatchBlock&) = delete;
  BatchBlock& operator=(const BatchBlock&) = delete;

  std::size_t size() const { return blocks_.size(); }
  LiveBlock& instance(std::size_t j) { return *blocks_[j]; }
  const std::string& name() const { return blocks_.front()->name(); }
  const BlockInfo* info() const { return info_; }
  bool realUnits() const { return options_.realUnits; }
  bool running() const { return running_; }

  // Ports and state leaves, the same for every instance.
  const std::vector<Port>& inputs() const { return blocks_.front()->inputs(); }
  const std::vector<Port>& outputs() const { return blocks_.front()->outputs(); }
  const std::vector<StateLeaf>& stateLeaves() const { return blocks_.front()->stateLeaves(); }
  const std::vector<std::string>& parameterNames() const { return parameterNames_; }

  // The warnings told since the last call, in order, each one line.
  std::vector<std::string> takeWarnings();

  // The dialog values in force for instance j, as the block holds them, in the batch's units.
  std::vector<double> parameterValues(std::size_t j) const;

  // One step of every instance. inputs[k] holds n samples of input port k in its type, or
  // one sample for every instance when `shared` is not null and shared[k] is nonzero;
  // outputs[k] receives n samples of output port k.
  void step(const void* const* inputs, const unsigned char* shared, void* const* outputs);
  // STEPS steps of every instance over rows of n samples per port (see above); `shared`
  // inputs hold STEPS samples, one per step. leaves[k], when `leaves` is not null, receives
  // STEPS x n samples of state leaf k.
  void run(std::size_t steps, const void* const* inputs, const unsigned char* shared, void* const* outputs,
           void* const* leaves);
  // The steps the last run completed for every instance: after a block error, the rows the
  // caller's arrays hold.
  std::size_t completedSteps() const { return completed_; }
  // The output steps every instance has taken so far.
  unsigned long long stepCount() const { return blocks_.front()->stepCount(); }

  // The current value of state leaf k in each instance: n samples of its type.
  void leafSamples(std::size_t k, void* samples);

  void reinit();
  // Changes the named (or positional) parameters of every instance, keeping the others; a
  // refused change, by the value checks or by any instance's block, changes nothing. A value
  // that reaches the blocks only at re-initialisation is told once unless `reinit`.
  void setParameters(const std::vector<BatchParameter>& parameters, bool reinit);
  // Terminates every instance; later calls are refused. Safe to call more than once.
  void close();

  // Numbers in the batch's units to and from packed samples of a port or leaf. Input numbers
  // follow the rules of EngineeringBlock::inputSamples; a change is told once per port.
  // `perRow` is the count of samples in a row (n, or 1 for a shared input); messages name the
  // step and instance of a value.
  void inputSamples(std::size_t k, const double* values, std::size_t count, std::size_t perRow, void* samples);
  void outputValues(std::size_t k, const void* samples, std::size_t count, double* values) const;
  void leafValues(std::size_t k, const void* samples, std::size_t count, double* values) const;

 private:
  BatchBlock(const EngineeringOptions& options, const BlockInfo* info);
  // Every instance's values of every parameter, read and scaled; `current` for a change.
  std::vector<std::vector<ParameterValue>> resolve(const std::vector<BatchParameter>& given,
                                                   const std::vector<std::vector<ParameterValue>>* current,
                                                   std::size_t count, std::size_t instances, const std::string& module,
                                                   std::vector<bool>* givenNow) const;
  // Tells (or under strict refusal refuses) the host's changes of the values, once per
  // parameter for the whole batch. Only the parameters marked in `check` (all when null).
  void reportChanges(const std::vector<std::vector<ParameterValue>>& values, const std::vector<bool>* check,
                     std::vector<std::string>& told) const;
  void ensureOpen(const char* what) const;
  // A block error in instance j: stops the batch and throws naming the instance.
  [[noreturn]] void stop(std::size_t j, const Failure& failure);

  // Where a row of samples is read from and written to: instance j's sample of a port at
  // `at + j * stride` (a stride of 0 for an input every instance shares).
  struct RowIn {
    const char* at;
    std::size_t size;
    std::size_t stride;
  };
  struct RowOut {
    char* at;
    std::size_t size;
  };
  // Looks up once, after every instance has started, what a step of each instance touches.
  void prepareCalls();
  // One output call of every instance on a row; `outCount` of the instance's output (and
  // leaf) samples are read back. Returns the instance whose call failed, or size() when none.
  std::size_t stepRow(const RowIn* ins, const RowOut* outs, std::size_t outCount);
  // Counts `rows` steps of every instance, one fewer from instance `failed` on; after a
  // failure, stops the batch with the failing instance's error.
  void finishRows(std::size_t rows, std::size_t failed);

  // What one output call of an instance needs: its SimStruct and where its model keeps the
  // error status. Instance by instance, so that a step reads one compact array.
  struct InstanceCall {
    SimStruct* S;
    const char* const* status;
  };

  EngineeringOptions options_;
  const BlockInfo* info_;
  std::unique_ptr<platform::LoadedModule> module_;
  std::vector<std::unique_ptr<LiveBlock>> blocks_;
  std::vector<std::vector<ParameterValue>> parameters_;  // per instance
  std::vector<std::string> parameterNames_;
  std::vector<const SampleType*> parameterTypes_;
  std::vector<const ValueFormat*> inputFormats_;
  std::vector<const ValueFormat*> outputFormats_;
  std::vector<const ValueFormat*> leafFormats_;
  std::vector<std::string> warnings_;
  ChangeReport changes_;
  std::vector<std::size_t> leafSizes_;
  platform::MexEntry entry_ = nullptr;
  const mxArray* outputsCode_ = nullptr;
  std::vector<InstanceCall> calls_;
  std::vector<void*> inSamples_;         // instance by instance, one per input port
  std::vector<const void*> outSamples_;  // instance by instance, one per output port then leaf
  std::size_t instances_ = 0;
  std::size_t completed_ = 0;
  bool running_ = false;
};

}  // namespace sfb::runtime
