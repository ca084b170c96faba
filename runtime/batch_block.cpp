/*
 * Runs many instances of one compiled block module as a batch and steps them together over buffers
 * laid out row by row, with instance j of a row at j times the sample size. open resolves the
 * given parameters, loads the module and starts every instance; the first one registers the
 * parameter types and reports value changes before the others start. prepareCalls then caches each
 * instance's SimStruct, error status and sample addresses, which stepRow walks on every step and
 * run call. finishRows counts steps and hands a failing instance to stop, which closes the rest
 * and rethrows with the instance named. setParameters checks new values as a whole and rolls back
 * a change an instance refuses.
 */
#include "batch_block.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "diagnostics.h"
#include "host_block.h"
#include "module_locator.h"

namespace sfb::runtime {
namespace {

// Strips only a ".so" or ".mex" extension and keeps any other file name whole, so "dir/pid.so"
// gives "pid" but "pid.m" stays "pid.m"; the result is the key for the block metadata lookup.
std::string moduleStem(const std::string& module) {
  std::filesystem::path path(module);
  return path.extension() == ".so" || path.extension() == ".mex" ? path.stem().string() : path.filename().string();
}

// "instance 4 of 100"
std::string instanceOf(std::size_t j, std::size_t n) {
  // j is zero-based and is printed one-based, so instanceOf(3, 100) gives "instance 4 of 100".
  std::string text = "instance ";
  text.append(std::to_string(j + 1)).append(" of ").append(std::to_string(n));
  return text;
}

// "instances 3, 7 and 12 of 100"; beyond a handful, "instances 3, 7, 12, 15, 20 and 40 more of 100".
std::string instancesOf(const std::vector<std::size_t>& list, std::size_t n) {
  // For the list {2, 6, 11} with n = 100, named is 3: ", " goes before 7 and " and " before 12.
  // With seven entries, all five named ones are joined by ", " and " and 2 more" follows.
  if (list.size() == 1) return instanceOf(list.front(), n);
  constexpr std::size_t kNamed = 5;
  std::string text = "instances ";
  const std::size_t named = std::min(list.size(), kNamed);
  for (std::size_t i = 0; i < named; ++i) {
    // " and " goes before the last named entry only when the whole list is named; otherwise the
    // "more" tail supplies it.
    if (i > 0) text += (i + 1 == named && list.size() <= kNamed) ? " and " : ", ";
    text += std::to_string(list[i] + 1);
  }
  if (list.size() > kNamed) text.append(" and ").append(std::to_string(list.size() - kNamed)).append(" more");
  text.append(" of ").append(std::to_string(n));
  return text;
}

// A few entries on the stack, more on the heap: a step of a block with up to 16 ports (and
// leaves) allocates nothing.
template <typename T>
class SmallArray {
 public:
  // Members are built in declaration order, so heap_ is sized before data_ takes heap_.data().
  // Sizes up to 16 use stack_ and leave heap_ empty. operator[] does no bounds check.
  explicit SmallArray(std::size_t size) : heap_(size > kOnStack ? size : 0), data_(size > kOnStack ? heap_.data() : stack_) {}
  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }

 private:
  static constexpr std::size_t kOnStack = 16;
  T stack_[kOnStack];
  std::vector<T> heap_;
  T* data_;
};

}  // namespace

// changes_ gets the strict flag and a sink that appends every line it tells to warnings_, which
// takeWarnings later hands out.
BatchBlock::BatchBlock(const EngineeringOptions& options, const BlockInfo* info)
    : options_(options), info_(info), changes_(options.strict, [this](const std::string& line) { warnings_.push_back(line); }) {}

// The destructor body runs before any member is destroyed, so this order holds whatever order the
// members are declared in.
BatchBlock::~BatchBlock() {
  // The instances go before the module that owns their code.
  blocks_.clear();
}

// One name anywhere makes the whole call named: slots then becomes count, and with current given
// the values start as a copy of it, so only the named slots change. By position, slots is the
// number of values given. A positional change (current set) must give every value.
std::vector<std::vector<ParameterValue>> BatchBlock::resolve(const std::vector<BatchParameter>& given,
                                                             const std::vector<std::vector<ParameterValue>>* current,
                                                             std::size_t count, std::size_t instances,
                                                             const std::string& module, std::vector<bool>* givenNow) const {
  const bool named = std::any_of(given.begin(), given.end(), [](const BatchParameter& g) { return !g.name.empty(); });
  std::size_t slots = given.size();
  if (!named && current != nullptr && given.size() != current->front().size()) {
    throw badInput(module, "expected " + std::to_string(current->front().size()) + " parameter values by position, got " +
                               std::to_string(given.size()) + "; give only the changed ones by name");
  }
  // Any positional values in a named call fill slots from 0 upward and must fit within count.
  if (named) slots = count;
  std::vector<bool> seen(slots, false);
  std::vector<std::vector<ParameterValue>> values(instances, std::vector<ParameterValue>(slots));
  if (named && current != nullptr) values = *current;
  std::size_t nextPositional = 0;
  for (const BatchParameter& g : given) {
    std::size_t i = 0;
    if (g.name.empty()) {
      i = nextPositional++;
      if (named && i >= slots) {
        throw badInput(module, "expected " + std::to_string(slots) + " parameters, got a value for parameter " +
                                   std::to_string(i + 1));
      }
    } else {
      // The name is looked up among the first slots parameters of the metadata; an unknown name
      // lists the valid names in its message.
      const auto index = parameterIndex(info_, slots, g.name);
      if (!index) throw badInput(g.name, "unknown parameter name for " + module + "; " + validParameterNames(info_, slots));
      i = *index;
    }
    const std::string label = parameterLabel(info_, i);
    if (seen[i]) throw badInput(label, "given twice");
    seen[i] = true;
    // Four instances accept one value, broadcast to all, or four values; two values are refused.
    if (g.texts.size() != 1 && g.texts.size() != instances) {
      throw badInput(label, "expected one value for every instance or " + std::to_string(instances) + " values, one per instance, got " +
                                std::to_string(g.texts.size()));
    }
    for (std::size_t j = 0; j < instances; ++j) {
      const std::string& text = g.texts[g.texts.size() == 1 ? 0 : j];
      ParameterValue p;
      p.text = text;
      // The instance is named only when the values differ between instances.
      p.where = g.texts.size() == 1 ? label : label + ", " + instanceOf(j, instances);
      // The text is parsed once per instance. The change the read reports goes to changes_ before
      // the value is kept, so under strict options a refused change stops here.
      const auto read = readValue(p.where, p.where, text);
      if (!read) throw badInput(p.where, std::string("expected ") + kValueSyntax + ", got " + inQuotes(text));
      changes_.refuseIfStrict(read->change);
      p.value = read->value;
      // With real units, a parameter the metadata describes is scaled through its value format. A
      // parameter beyond the metadata keeps the value as read.
      if (options_.realUnits && info_ != nullptr && i < info_->parameters.size()) {
        p.value = realToScaled(*info_->parameters[i].format, p.value);
      }
      values[j][i] = std::move(p);
    }
  }
  std::string missing;
  std::size_t present = 0;
  // A named change to current values counts every slot as present, since unnamed slots keep their
  // old values. At open, every slot must have been given.
  for (std::size_t i = 0; i < slots; ++i) {
    if (seen[i] || (named && current != nullptr)) {
      ++present;
    } else {
      missing += (missing.empty() ? "" : ", ") + parameterLabel(info_, i);
    }
  }
  if (!missing.empty()) {
    throw badInput(module, "expected " + std::to_string(slots) + " parameters, got " + std::to_string(present) + "; missing " +
                               missing);
  }
  // givenNow lets setParameters report changes only for the parameters given in this call.
  if (givenNow != nullptr) *givenNow = seen;
  return values;
}

// Each parameter with a run-time type (and, with check, given now) is reported once for the whole
// batch, not once per instance. Example: in a batch of 4 where instances at indices 1 and 3 change
// the same way, the line reads "LABEL, instances 2 and 4 of 4: CHANGE".
void BatchBlock::reportChanges(const std::vector<std::vector<ParameterValue>>& values, const std::vector<bool>* check,
                               std::vector<std::string>& told) const {
  const std::size_t n = values.size();
  for (std::size_t i = 0; i < parameterTypes_.size(); ++i) {
    if (parameterTypes_[i] == nullptr || (check != nullptr && (i >= check->size() || !(*check)[i]))) continue;
    // One parameter at a time: the others have no type here, so nothing is told for them.
    std::vector<const SampleType*> types(parameterTypes_.size(), nullptr);
    types[i] = parameterTypes_[i];
    std::vector<std::size_t> changed;
    std::string first;
    bool same = true;
    for (std::size_t j = 0; j < n; ++j) {
      std::string line;
      // line keeps only the last text told. With only parameter i typed, that text concerns
      // parameter i.
      ChangeReport one(options_.strict, [&line](const std::string& text) { line = text; }, changes_.words());
      reportParameterChanges(values[j], types, info_, options_.realUnits, one);  // throws under strict refusal
      if (line.empty()) continue;
      // What follows "WHERE: " is the change itself.
      const std::string& where = values[j][i].where;
      // The prefix is removed only when the line starts with "WHERE: ". Without it, instance-named
      // lines would never compare equal.
      std::string change = line.compare(0, where.size() + 2, where + ": ") == 0 ? line.substr(where.size() + 2) : line;
      if (changed.empty()) {
        first = change;
      } else if (change != first) {
        same = false;
      }
      changed.push_back(j);
    }
    if (changed.empty()) continue;
    const std::string label = parameterLabel(info_, i);
    if (same && changed.size() == n) {
      // Every instance changed alike (one value for all, as a rule): told as for one block.
      told.push_back(label + ": " + first);
    } else if (same) {
      told.push_back(label + ", " + instancesOf(changed, n) + ": " + first);
    } else {
      told.push_back(label + ", " + instanceOf(changed.front(), n) + ": " + first + " (the values of " +
                     std::to_string(changed.size()) + " instances change, " + instancesOf(changed, n) + ")");
    }
  }
}

// The order matters: a zero count is refused before anything loads, the values are parsed before
// the module opens, and the run-time types only exist once the first instance has started.
std::unique_ptr<BatchBlock> BatchBlock::open(const std::string& module, std::size_t instances,
                                             const std::vector<BatchParameter>& parameters, const EngineeringOptions& options) {
  if (instances == 0) throw badInput(module, "expected a batch of at least one instance, got 0");
  const BlockInfo* info = findBlockInfo(moduleStem(module));
  std::unique_ptr<BatchBlock> batch(new BatchBlock(options, info));
  batch->instances_ = instances;
  if (options.realUnits && info == nullptr) {
    throw badInput(module, "has no value formats in the block metadata, so its values can only be given raw");
  }
  // Without metadata, count is 0, so only values given by position can be resolved.
  batch->parameters_ = batch->resolve(parameters, nullptr, info != nullptr ? info->parameters.size() : 0, instances, module, nullptr);
  batch->module_ = openModule(module, moduleFolder(options.folder));
  // dialogValues(j) collects the numbers of instance j in parameter order, as LiveBlock takes
  // them.
  const auto dialogValues = [&batch](std::size_t j) {
    std::vector<double> values;
    for (const ParameterValue& p : batch->parameters_[j]) values.push_back(p.value);
    return values;
  };
  // The first instance registers the run-time parameter types; every instance's values are
  // checked against them before any other instance is set up.
  auto first = std::make_unique<LiveBlock>(*batch->module_, dialogValues(0));
  // The callback fills parameterTypes_ and reports changes for all instances into warnings_, so
  // strict refusal can stop open before any second instance exists.
  first->start([&batch, &first] {
    batch->parameterTypes_ = runTimeParameterTypes(first->session());
    batch->reportChanges(batch->parameters_, nullptr, batch->warnings_);
  });
  batch->blocks_.push_back(std::move(first));
  // stop always throws, so a failed start ends open there with that instance named. The batch and
  // the instances already started are then destroyed through the unique_ptr.
  for (std::size_t j = 1; j < instances; ++j) {
    try {
      auto block = std::make_unique<LiveBlock>(*batch->module_, dialogValues(j));
      block->start();
      batch->blocks_.push_back(std::move(block));
    } catch (const Failure& failure) {
      batch->running_ = true;
      batch->stop(j, failure);
    }
  }
  batch->running_ = true;
  // From here on, info_ is the metadata the running block reports, which may be null; every use
  // below checks it.
  batch->info_ = batch->blocks_.front()->metadata();
  LiveBlock& live = *batch->blocks_.front();
  // A parameter the metadata does not name falls back to its generic label.
  for (std::size_t i = 0; i < live.parameterCount(); ++i) {
    batch->parameterNames_.push_back(batch->info_ != nullptr && i < batch->info_->parameters.size()
                                         ? batch->info_->parameters[i].name
                                         : parameterLabel(nullptr, i));
  }
  for (std::size_t k = 0; k < live.inputs().size(); ++k) {
    batch->inputFormats_.push_back(
        realFormat(options.realUnits, batch->info_ != nullptr ? &batch->info_->inputs[k] : nullptr, live.inputs()[k].type));
  }
  for (std::size_t k = 0; k < live.outputs().size(); ++k) {
    batch->outputFormats_.push_back(
        realFormat(options.realUnits, batch->info_ != nullptr ? &batch->info_->outputs[k] : nullptr, live.outputs()[k].type));
  }
  // leafSizes_ holds the byte size of each state leaf's sample. run and leafSamples use it as the
  // distance between instances.
  for (const StateLeaf& leaf : live.stateLeaves()) {
    batch->leafFormats_.push_back(realFormat(options.realUnits, batch->info_ != nullptr ? batch->info_->stateLeaf(leaf.path) : nullptr,
                                             sampleType(leaf.dataTypeId)));
    batch->leafSizes_.push_back(static_cast<std::size_t>(sampleType(leaf.dataTypeId)->size));
  }
  // This needs blocks_ complete and the formats filled, because it sizes its arrays from
  // inputFormats_ and outputFormats_.
  batch->prepareCalls();
  return batch;
}

// It caches flat arrays: inSamples_ holds inputFormats_.size() entries per instance, and
// outSamples_ holds each instance's outputs followed by its leaves. These strides must match the
// ones stepRow uses.
void BatchBlock::prepareCalls() {
  // The host's storage of every instance stays where it is while the batch lives, and every
  // instance runs the same code: the entry and the method code are the same for all.
  entry_ = module_->entry();
  outputsCode_ = blocks_.front()->session().methodCode(kOutputs);
  const std::size_t n = blocks_.size();
  calls_.clear();
  inSamples_.clear();
  outSamples_.clear();
  // Sized exactly: a batch of a thousand holds no spare capacity.
  calls_.reserve(n);
  inSamples_.reserve(n * inputFormats_.size());
  outSamples_.reserve(n * (outputFormats_.size() + leafSizes_.size()));
  for (const auto& block : blocks_) {
    BlockSession& session = block->session();
    calls_.push_back({session.simStruct(), &session.model().info().errorStatus});
    for (std::size_t k = 0; k < block->inputs().size(); ++k) inSamples_.push_back(block->inputSample(k));
    for (std::size_t k = 0; k < block->outputs().size(); ++k) outSamples_.push_back(block->outputSample(k));
    for (const StateLeaf& leaf : block->stateLeaves()) outSamples_.push_back(block->leafSample(leaf));
  }
}

// For each instance in turn, it copies the row's inputs in, calls the outputs method, and copies
// the outputs (and leaves, when outCount covers them) out. It returns the index of the first
// instance whose method reported an error, or n when none did. Example: with n = 3 and instance 1
// failing, the return is 1, instance 0's outputs are written, and instance 2 does not run this
// row.
std::size_t BatchBlock::stepRow(const RowIn* ins, const RowOut* outs, std::size_t outCount) {
  const std::size_t n = calls_.size();
  const std::size_t inCount = inputFormats_.size();
  const std::size_t outStride = outputFormats_.size() + leafSizes_.size();
  const platform::MexEntry entry = entry_;
  const mxArray* const code = outputsCode_;
  void* const* inSample = inSamples_.data();
  const void* const* outSample = outSamples_.data();
  for (std::size_t j = 0; j < n; ++j, inSample += inCount, outSample += outStride) {
    // A stride of 0 makes every instance read the same shared sample; otherwise instance j reads
    // at j times the size.
    for (std::size_t k = 0; k < inCount; ++k) copySample(inSample[k], ins[k].at + j * ins[k].stride, ins[k].size);
    const InstanceCall& call = calls_[j];
    platform::scopedMethodCall(entry, call.S, code);
    // A non-null error status means the method reported an error. That instance's outputs are not
    // copied.
    if (*call.status != nullptr) [[unlikely]] return j;
    // Outputs are never shared: instance j's sample always sits at j times the sample size.
    for (std::size_t k = 0; k < outCount; ++k) copySample(outs[k].at + j * outs[k].size, outSample[k], outs[k].size);
  }
  return n;
}

// Instances before failed completed all rows. The failed one, and the ones after it that did not
// run, completed one row fewer. Example: rows 5 and failed 2 count 5 for instances 0 and 1 and 4
// for the rest.
void BatchBlock::finishRows(std::size_t rows, std::size_t failed) {
  for (std::size_t j = 0; j < blocks_.size(); ++j) blocks_[j]->countSteps(j < failed ? rows : rows - 1);
  if (failed == blocks_.size()) return;
  try {
    // Any Failure raised by the failing instance's failStep goes to stop, which closes the others
    // and throws.
    blocks_[failed]->failStep();
  } catch (const Failure& failure) {
    stop(failed, failure);
  }
}

std::vector<std::string> BatchBlock::takeWarnings() {
  std::vector<std::string> taken;
  // The swap leaves warnings_ empty, so each warning is handed out once.
  taken.swap(warnings_);
  return taken;
}

// A typed parameter is converted to its run-time type and read back, so the result is the value
// the block holds rather than the number given, in real units when the metadata has a format for
// it. An untyped parameter is returned as given.
std::vector<double> BatchBlock::parameterValues(std::size_t j) const {
  std::vector<double> values;
  const std::vector<ParameterValue>& given = parameters_[j];
  for (std::size_t i = 0; i < given.size(); ++i) {
    const SampleType* type = i < parameterTypes_.size() ? parameterTypes_[i] : nullptr;
    if (type == nullptr) {
      values.push_back(given[i].value);
      continue;
    }
    // The 8-byte slot starts zeroed and receives the one converted value.
    std::uint64_t slot = 0;
    platform::convertDialogValue(given[i].value, type->id, &slot);
    const ValueFormat* format =
        info_ != nullptr && i < info_->parameters.size() ? realFormat(options_.realUnits, &info_->parameters[i], type) : nullptr;
    values.push_back(sampleValue(*type, format, &slot));
  }
  return values;
}

void BatchBlock::ensureOpen(const char* what) const {
  // running_ is false after close and after stop, so every call that would use the instances is
  // refused.
  if (!running_) throw badInput(name(), std::string("cannot ") + what + ": the batch is closed");
}

void BatchBlock::stop(std::size_t j, const Failure& failure) {
  running_ = false;
  // The failing instance has terminated itself; every other one terminates now. A second
  // failure on the way has no one to tell beyond the first.
  for (std::size_t other = 0; other < blocks_.size(); ++other) {
    // The failing instance is skipped, as is any instance that has already stopped. Failures while
    // closing the others are dropped.
    if (other == j || !blocks_[other]->running()) continue;
    try {
      blocks_[other]->close();
    } catch (const Failure&) {
    }
  }
  const std::string what = failure.what();
  const std::string& module = module_->name();
  // A message that already starts with the module name is not named twice: "pid: overflow" from
  // instance index 2 of 10 becomes "pid, instance 3 of 10: overflow".
  const std::string tail =
      what.compare(0, module.size(), module) == 0 ? what.substr(module.size()) : std::string(": ") + what;
  throw Failure(failure.status(), module + ", " + instanceOf(j, instances_) + tail);
}

// One row per port: a shared input gives one sample to every instance. State leaves are not
// written.
void BatchBlock::step(const void* const* inputs, const unsigned char* shared, void* const* outputs) {
  ensureOpen("step");
  const std::vector<Port>& ins = this->inputs();
  const std::vector<Port>& outs = this->outputs();
  SmallArray<RowIn> inRows(ins.size());
  SmallArray<RowOut> outRows(outs.size());
  for (std::size_t k = 0; k < ins.size(); ++k) {
    const auto size = static_cast<std::size_t>(ins[k].type->size);
    inRows[k] = {static_cast<const char*>(inputs[k]), size, shared != nullptr && shared[k] != 0 ? 0 : size};
  }
  for (std::size_t k = 0; k < outs.size(); ++k) {
    outRows[k] = {static_cast<char*>(outputs[k]), static_cast<std::size_t>(outs[k].type->size)};
  }
  finishRows(1, stepRow(inRows.data(), outRows.data(), outs.size()));
}

// completed_ is updated only after a row succeeds. If finishRows throws, it still holds the number
// of rows completed before the failing one.
void BatchBlock::run(std::size_t steps, const void* const* inputs, const unsigned char* shared, void* const* outputs,
                     void* const* leaves) {
  ensureOpen("step");
  completed_ = 0;
  const std::size_t n = blocks_.size();
  const std::vector<Port>& ins = this->inputs();
  const std::vector<Port>& outs = this->outputs();
  // With leaves null, outCount excludes the leaves, so stepRow copies only the outputs.
  const std::size_t leafCount = leaves != nullptr ? leafSizes_.size() : 0;
  // Row i of every port, moved on by one row per step: instance j of a row at j * size
  // (a shared input's one sample per step at row i).
  const std::size_t outCount = outs.size() + leafCount;
  SmallArray<RowIn> inRows(ins.size());
  SmallArray<RowOut> outRows(outCount);
  for (std::size_t k = 0; k < ins.size(); ++k) {
    const auto size = static_cast<std::size_t>(ins[k].type->size);
    inRows[k] = {static_cast<const char*>(inputs[k]), size, shared != nullptr && shared[k] != 0 ? 0 : size};
  }
  for (std::size_t k = 0; k < outs.size(); ++k) {
    outRows[k] = {static_cast<char*>(outputs[k]), static_cast<std::size_t>(outs[k].type->size)};
  }
  for (std::size_t k = 0; k < leafCount; ++k) outRows[outs.size() + k] = {static_cast<char*>(leaves[k]), leafSizes_[k]};
  for (std::size_t i = 0; i < steps; ++i) {
    const std::size_t failed = stepRow(inRows.data(), outRows.data(), outCount);
    if (failed != n) [[unlikely]] finishRows(i + 1, failed);
    completed_ = i + 1;
    // Example: with n = 4 and 8-byte samples, an unshared input moves 32 bytes per step and a
    // shared one 8 bytes.
    for (std::size_t k = 0; k < ins.size(); ++k) inRows[k].at += inRows[k].stride != 0 ? n * inRows[k].size : inRows[k].size;
    for (std::size_t k = 0; k < outCount; ++k) outRows[k].at += n * outRows[k].size;
  }
  // When every row succeeds, each instance counts all steps and finishRows returns without calling
  // failStep.
  finishRows(steps, n);
}

// It reads each instance's current value of leaf k straight from the block and packs them,
// instance j at j times the leaf size.
void BatchBlock::leafSamples(std::size_t k, void* samples) {
  for (std::size_t j = 0; j < blocks_.size(); ++j) {
    LiveBlock& block = *blocks_[j];
    std::memcpy(static_cast<char*>(samples) + j * leafSizes_[k], block.leafSample(block.stateLeaves()[k]), leafSizes_[k]);
  }
}

void BatchBlock::reinit() {
  ensureOpen("re-initialise");
  for (std::size_t j = 0; j < blocks_.size(); ++j) {
    try {
      blocks_[j]->reinit();
    } catch (const Failure& failure) {
      // A block without initial conditions refuses in the first instance and changes nothing.
      if (failure.status() == kExitBadInput) throw;
      // stop throws, so the instances after j are not re-initialised.
      stop(j, failure);
    }
  }
}

void BatchBlock::setParameters(const std::vector<BatchParameter>& parameters, bool reinit) {
  ensureOpen("change parameters");
  std::vector<bool> givenNow;
  // The count and instance number come from the values already held, so a change must match the
  // shape set at open.
  std::vector<std::vector<ParameterValue>> values =
      resolve(parameters, &parameters_, parameters_.front().size(), blocks_.size(), name(), &givenNow);
  // Checked whole before any instance sees them: under strict refusal the first change throws
  // here and every instance keeps its values. The values kept from before were told when given.
  std::vector<std::string> told;
  reportChanges(values, &givenNow, told);
  const auto dialogValues = [](const std::vector<ParameterValue>& given) {
    std::vector<double> numbers;
    for (const ParameterValue& p : given) numbers.push_back(p.value);
    return numbers;
  };
  for (std::size_t j = 0; j < blocks_.size(); ++j) {
    try {
      blocks_[j]->setParameters(dialogValues(values[j]));
    } catch (const Failure& failure) {
      // stop throws, so the roll-back below runs only when an instance refused its values as bad
      // input. The batch stays open in that case.
      if (failure.status() != kExitBadInput) stop(j, failure);
      // Instance j refused its values and kept the old ones: the instances before it go back
      // to theirs, so that a refused change changes nothing.
      for (std::size_t back = 0; back < j; ++back) blocks_[back]->setParameters(dialogValues(parameters_[back]));
      const std::string what = failure.what();
      throw Failure(failure.status(), name() + ", " + instanceOf(j, blocks_.size()) +
                                          (what.compare(0, name().size(), name()) == 0 ? what.substr(name().size()) : ": " + what));
    }
  }
  // previous is kept only to find, below, which values changed.
  std::vector<std::vector<ParameterValue>> previous = std::move(parameters_);
  parameters_ = std::move(values);
  warnings_.insert(warnings_.end(), told.begin(), told.end());
  if (reinit) {
    this->reinit();
    return;
  }
  // Only a block with initial conditions has parameters that wait for re-initialisation.
  if (!blocks_.front()->hasInitialConditions()) return;
  for (std::size_t i = 0; i < parameters_.front().size(); ++i) {
    const bool atReinit = info_ != nullptr && i < info_->parameters.size() && info_->parameters[i].appliesAtReinit;
    if (!atReinit) continue;
    std::vector<std::size_t> changed;
    for (std::size_t j = 0; j < parameters_.size(); ++j) {
      // The doubles are compared bit by bit, so 0.0 and -0.0 count as changed, and a NaN with the
      // same bits counts as unchanged.
      if (std::memcmp(&previous[j][i].value, &parameters_[j][i].value, sizeof(double)) != 0) changed.push_back(j);
    }
    if (changed.empty()) continue;
    const std::string label = parameterLabel(info_, i);
    // A batch of one names no instance, as for a single block.
    const std::string whose = parameters_.size() == 1 ? label : label + ", " + instancesOf(changed, parameters_.size());
    // With one changed instance, its given text is quoted. Otherwise the message speaks of the new
    // values in general.
    warnings_.push_back(whose + ": the block reads this parameter only when it is re-initialised: the new value" +
                        (changed.size() == 1 ? " " + parameters_[changed.front()][i].text + " takes" : "s take") +
                        " effect at the next re-initialisation");
  }
}

void BatchBlock::close() {
  // A second close, or a close after stop, does nothing.
  if (!running_) return;
  // changes_ finishes before any instance closes. Every instance is then closed even if one fails,
  // and only the first failure is thrown.
  changes_.finish();
  running_ = false;
  std::string failed;
  for (auto& block : blocks_) {
    try {
      block->close();
    } catch (const Failure& failure) {
      if (failed.empty()) failed = failure.what();
    }
  }
  if (!failed.empty()) throw blockError(name(), failed);
}

// where names each bad value by step and, when a row holds more than one value, by instance.
// Example: with perRow 4, stepCount() 10 and at 9, the text reads "LABEL, step 13, instance 2 of
// N".
void BatchBlock::inputSamples(std::size_t k, const double* values, std::size_t count, std::size_t perRow, void* samples) {
  const std::string label = inputLabel(inputs()[k], k);
  const std::size_t n = blocks_.size();
  const unsigned long long first = stepCount() + 1;
  const auto where = [&](std::size_t at) {
    std::string text = label;
    text.append(", step ").append(std::to_string(first + at / perRow));
    if (perRow > 1) text.append(", ").append(instanceOf(at % perRow, n));
    return text;
  };
  inputSamplesOf(*inputs()[k].type, inputFormats_[k], options_.realUnits, label, where, values, count, samples, changes_);
}

void BatchBlock::outputValues(std::size_t k, const void* samples, std::size_t count, double* values) const {
  const SampleType& type = *outputs()[k].type;
  for (std::size_t i = 0; i < count; ++i) {
    // Sample i sits at i times the type's size and is read through the output's format.
    values[i] = sampleValue(type, outputFormats_[k], static_cast<const char*>(samples) + i * type.size);
  }
}

void BatchBlock::leafValues(std::size_t k, const void* samples, std::size_t count, double* values) const {
  const SampleType& type = *sampleType(stateLeaves()[k].dataTypeId);
  for (std::size_t i = 0; i < count; ++i) {
    // Leaf samples are packed like outputs, one type size apart, and are read through the leaf's
    // format.
    values[i] = sampleValue(type, leafFormats_[k], static_cast<const char*>(samples) + i * type.size);
  }
}

}  // namespace sfb::runtime
