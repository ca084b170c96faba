/*
 * Converts between the numbers a front end works in and the samples a live block stores. Dialog
 * parameters are resolved from positional or named text into ParameterValues, and each value
 * change made on the way in goes to a ChangeReport. Under strict refusal a change throws before
 * the block sees it; otherwise it becomes a line in warnings_. EngineeringBlock::open resolves the
 * parameters, opens the LiveBlock, and then fills the name and format vectors. inputSamples, step,
 * outputValues and the leaf methods index those vectors by port or leaf. takeWarnings drains the
 * collected lines, and close finishes the report before the block terminates.
 */
#include "engineering.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "diagnostics.h"
#include "host_block.h"
#include "module_locator.h"

namespace sfb::runtime {
namespace {

// formatDouble returns the end of what it wrote, which is terminated here; the buffer holds
// kMaxSampleText characters plus that terminator.
std::string number(double value) {
  char text[kMaxSampleText + 1];
  *formatDouble(value, false, text) = '\0';
  return text;
}

// Only .so and .mex are stripped: "dir/gain.mex" gives "gain", while "gain.dll" stays "gain.dll".
// The result is the key for the block metadata.
std::string moduleStem(const std::string& module) {
  std::filesystem::path path(module);
  return path.extension() == ".so" || path.extension() == ".mex" ? path.stem().string() : path.filename().string();
}

}  // namespace

// --- parameters --------------------------------------------------------------------------

std::string parameterLabel(const BlockInfo* info, std::size_t i) {
  // Built by appending: GCC 12 warns falsely on "p" + std::to_string(...) here.
  std::string id = "p";
  id += std::to_string(i + 1);
  // Without metadata, or past its parameter list, the label is the id alone: i = 2 gives "p3".
  // Otherwise it is "propGain (p3)".
  if (info == nullptr || i >= info->parameters.size()) return id;
  std::string label = info->parameters[i].name;
  label.append(" (").append(id).append(")");
  return label;
}

// A metadata name wins, but only when its index lies below count.
std::optional<std::size_t> parameterIndex(const BlockInfo* info, std::size_t count, const std::string& name) {
  if (info != nullptr) {
    if (const auto i = indexByName(info->parameters, name); i && *i < count) return i;
  }
  // The second character may not be '0', so "p0" and "p07" are refused. "P12" with count 12 gives
  // index 11, and "p13" gives nothing.
  if (name.size() >= 2 && (name[0] == 'p' || name[0] == 'P') && name[1] != '0') {
    std::size_t k = 0;
    for (std::size_t c = 1; c < name.size(); ++c) {
      // The k > 1000 check runs before each further digit, so a long digit string returns nothing
      // instead of overflowing k; a non-digit such as "p1a" also returns nothing.
      if (name[c] < '0' || name[c] > '9' || k > 1000) return std::nullopt;
      k = k * 10 + static_cast<std::size_t>(name[c] - '0');
    }
    if (k >= 1 && k <= count) return k - 1;
  }
  return std::nullopt;
}

std::string validParameterNames(const BlockInfo* info, std::size_t count) {
  // With parameters the list reads "expected one of p1, p2", using metadata names where known.
  if (count == 0) return "it has no parameters";
  std::string list = "expected one of ";
  for (std::size_t i = 0; i < count; ++i) list += (i > 0 ? ", " : "") + parameterLabel(info, i);
  return list;
}

void scaleToRawUnits(std::vector<ParameterValue>& values, const BlockInfo* info) {
  if (info == nullptr) return;
  // Only parameters that have a metadata entry are scaled; any values past the metadata's list
  // keep their number.
  for (std::size_t i = 0; i < values.size() && i < info->parameters.size(); ++i) {
    values[i].value = realToScaled(*info->parameters[i].format, values[i].value);
  }
}

void reportParameterChanges(const std::vector<ParameterValue>& parameters, const std::vector<const SampleType*>& types,
                            const BlockInfo* info, bool realUnits, ChangeReport& changes) {
  // Parameters without a registered type, and types beyond the given values, are not looked at.
  const std::size_t count = std::min(parameters.size(), types.size());
  for (std::size_t i = 0; i < count; ++i) {
    const ParameterValue& p = parameters[i];
    const SampleType* type = types[i];
    if (type == nullptr) continue;
    // A written number beyond the range of double is told as such; what the conversion then
    // makes of the infinity or zero follows from it.
    if (const auto read = readValue(p.where, p.where, p.text); read && read->change) {
      changes.add(read->change);
      continue;
    }
    // Double and boolean parameters are not checked, so no change is told for them.
    if (type->id == SS_BOOLEAN || type->id == SS_DOUBLE) continue;
    if (type->integer) {
      const ValueFormat* format = info != nullptr && i < info->parameters.size() ? info->parameters[i].format : nullptr;
      // Real units apply only when the metadata format is scaled and stored in this very type.
      // Then the raw value comes from scaledToRaw; otherwise toInteger works on the type's min and
      // max.
      const bool real = realUnits && format != nullptr && format->scaled() && format->storageTypeId == type->id;
      changes.add(integerChange(p.where, p.where, p.text, real ? scaledToRaw(*format, p.value) : toInteger(p.value, type->min, type->max),
                                {type, format, real}, changes.words()));
    } else if (type->id == SS_SINGLE) {
      changes.add(singleChange(p.where, p.where, p.text, p.value));
    }
  }
}

std::vector<const SampleType*> runTimeParameterTypes(BlockSession& session) {
  platform::HostBlock& block = session.block();
  std::vector<const SampleType*> types;
  // One entry per registered run-time parameter, in order. A null type is skipped later by
  // reportParameterChanges and parameterValues.
  for (int i = 0; i < block.numRunTimeParams(); ++i) types.push_back(sampleType(block.runTimeParam(i).dataTypeId));
  return types;
}

const ValueFormat* realFormat(bool realUnits, const SignalInfo* info, const SampleType* type) {
  // type is read only after the info checks pass. A null result means the sample is read and
  // written as its plain number.
  if (!realUnits || info == nullptr || !info->format->scaled() || info->format->storageTypeId != type->id) return nullptr;
  return info->format;
}

double sampleValue(const SampleType& type, const ValueFormat* format, const void* sample) {
  // Samples are packed and may be unaligned, so each is copied out with memcpy rather than read
  // through a cast pointer.
  switch (type.id) {
    case SS_DOUBLE: {
      double v;
      std::memcpy(&v, sample, sizeof v);
      return v;
    }
    case SS_SINGLE: {
      float v;
      std::memcpy(&v, sample, sizeof v);
      return static_cast<double>(v);
    }
    default: {
      // Every other type is loaded as a 64-bit integer and, given a format, turned into its real
      // value.
      const std::int64_t raw = loadInteger(type, sample);
      return format != nullptr ? rawToReal(*format, raw) : static_cast<double>(raw);
    }
  }
}

// --- a live block in engineering terms ---------------------------------------------------

EngineeringBlock::EngineeringBlock(const EngineeringOptions& options, const BlockInfo* info)
    : options_(options), info_(info), changes_(options.strict, [this](const std::string& line) { warnings_.push_back(line); }) {}

EngineeringBlock::~EngineeringBlock() = default;

// Positional-only input makes one slot per given value, and on a change it must repeat every
// current value. Any named value instead makes count slots, prefilled from current. Example: count
// 3, no current, given {"", "1"} and {"p3", "2"} fills slots 0 and 2, then throws "expected 3
// parameters, got 2; missing p2".
std::vector<ParameterValue> EngineeringBlock::resolve(const std::vector<GivenParameter>& given,
                                                      const std::vector<ParameterValue>* current, std::size_t count,
                                                      const std::string& module, std::vector<bool>* givenNow) const {
  const bool named = std::any_of(given.begin(), given.end(), [](const GivenParameter& g) { return !g.name.empty(); });
  std::vector<std::optional<ParameterValue>> slots;
  if (!named) {
    // By position alone: as many as given (the block compares the count with its own), or on
    // a change, every value again.
    if (current != nullptr && given.size() != current->size()) {
      throw badInput(module, "expected " + std::to_string(current->size()) + " parameter values by position, got " +
                                 std::to_string(given.size()) + "; give only the changed ones by name");
    }
    slots.resize(given.size());
  } else {
    slots.resize(count);
    if (current != nullptr) {
      for (std::size_t i = 0; i < count && i < current->size(); ++i) slots[i] = (*current)[i];
    }
  }
  // Marks the slots this call filled, both to catch a duplicate and to tell setParameters which
  // values are new.
  std::vector<bool> given_(slots.size(), false);
  std::size_t nextPositional = 0;
  for (const GivenParameter& g : given) {
    std::size_t i = 0;
    if (g.name.empty()) {
      i = nextPositional++;
      // In positional-only mode the slots were sized to the given count, so only a mix with names
      // can overrun.
      if (named && i >= slots.size()) {
        throw badInput(module, "expected " + std::to_string(slots.size()) + " parameters, got a value for parameter " +
                                   std::to_string(i + 1));
      }
    } else {
      const auto index = parameterIndex(info_, slots.size(), g.name);
      if (!index) throw badInput(g.name, "unknown parameter name for " + module + "; " + validParameterNames(info_, slots.size()));
      i = *index;
    }
    // Positional value one and "p1" both land in slot 0 and are refused as given twice.
    if (given_[i]) throw badInput(parameterLabel(info_, i), "given twice");
    given_[i] = true;
    ParameterValue p;
    p.text = g.text;
    p.where = parameterLabel(info_, i);
    const auto read = readValue(p.where, p.where, g.text);
    if (!read) throw badInput(p.where, std::string("expected ") + kValueSyntax + ", got " + inQuotes(g.text));
    // Under strict refusal, a change made while reading the text stops here, before any value
    // reaches the block.
    changes_.refuseIfStrict(read->change);
    p.value = read->value;
    // Under real units the value becomes raw units here; the host rounds it later.
    if (options_.realUnits && info_ != nullptr && i < info_->parameters.size()) {
      p.value = realToScaled(*info_->parameters[i].format, p.value);
    }
    slots[i] = std::move(p);
  }
  // Set before the missing check, but a caller sees it only when no exception follows.
  if (givenNow != nullptr) *givenNow = given_;
  std::vector<ParameterValue> values;
  std::string missing;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i]) {
      values.push_back(*slots[i]);
    } else {
      missing += (missing.empty() ? "" : ", ") + parameterLabel(info_, i);
    }
  }
  if (!missing.empty()) {
    throw badInput(module, "expected " + std::to_string(slots.size()) + " parameters, got " + std::to_string(values.size()) +
                               "; missing " + missing);
  }
  return values;
}

std::unique_ptr<EngineeringBlock> EngineeringBlock::open(const std::string& module, const std::vector<GivenParameter>& parameters,
                                                         const EngineeringOptions& options) {
  // This metadata is looked up by file stem before the block exists. It serves only for names and
  // scaling in resolve and is replaced once the block is set up.
  const BlockInfo* info = findBlockInfo(moduleStem(module));
  std::unique_ptr<EngineeringBlock> block(new EngineeringBlock(options, info));
  if (options.realUnits && info == nullptr) {
    throw badInput(module, "has no value formats in the block metadata, so its values can only be given raw");
  }
  // With no metadata, count is 0, so any named parameter is refused as unknown.
  block->parameters_ = block->resolve(parameters, nullptr, info != nullptr ? info->parameters.size() : 0, module, nullptr);
  std::vector<double> dialogValues;
  for (const ParameterValue& p : block->parameters_) dialogValues.push_back(p.value);
  // The callback records the run-time parameter types and tells their conversion changes through a
  // separate report. Under strict refusal, a change stops the open from inside it.
  block->live_ = LiveBlock::open(module, dialogValues, options.folder, [&block](LiveBlock& live) {
    block->parameterTypes_ = runTimeParameterTypes(live.session());
    ChangeReport once(block->options_.strict, [&block](const std::string& line) { block->warnings_.push_back(line); });
    reportParameterChanges(block->parameters_, block->parameterTypes_, block->info_, block->options_.realUnits, once);
  });
  // From here on, info_ is the live block's metadata, and the formats below come from that value.
  block->info_ = block->live_->metadata();
  LiveBlock& live = *block->live_;
  const bool realPorts = options.realUnits && !options.rawPorts;
  for (std::size_t i = 0; i < live.parameterCount(); ++i) {
    block->parameterNames_.push_back(block->info_ != nullptr && i < block->info_->parameters.size()
                                         ? block->info_->parameters[i].name
                                         : parameterLabel(nullptr, i));
  }
  // inputFormats_, outputFormats_ and leafFormats_ run parallel to the live block's inputs,
  // outputs and state leaves. Every later conversion indexes them by the same k.
  for (std::size_t k = 0; k < live.inputs().size(); ++k) {
    block->inputFormats_.push_back(
        realFormat(realPorts, block->info_ != nullptr ? &block->info_->inputs[k] : nullptr, live.inputs()[k].type));
  }
  for (std::size_t k = 0; k < live.outputs().size(); ++k) {
    block->outputFormats_.push_back(
        realFormat(realPorts, block->info_ != nullptr ? &block->info_->outputs[k] : nullptr, live.outputs()[k].type));
  }
  for (const StateLeaf& leaf : live.stateLeaves()) {
    block->leafFormats_.push_back(realFormat(realPorts, block->info_ != nullptr ? block->info_->stateLeaf(leaf.path) : nullptr,
                                             sampleType(leaf.dataTypeId)));
  }
  return block;
}

std::vector<std::string> EngineeringBlock::takeWarnings() {
  std::vector<std::string> taken;
  // The swap hands over the lines in the order they were told and leaves the list empty for the
  // next round.
  taken.swap(warnings_);
  return taken;
}

Applies EngineeringBlock::applies(std::size_t i) const {
  // Reinit only when the metadata marks the parameter that way; without metadata every parameter
  // applies at the next step.
  const bool atReinit = info_ != nullptr && i < info_->parameters.size() && info_->parameters[i].appliesAtReinit;
  return atReinit ? Applies::Reinit : Applies::Step;
}

std::vector<double> EngineeringBlock::parameterValues() {
  std::vector<double> values;
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    const SampleType* type = i < parameterTypes_.size() ? parameterTypes_[i] : nullptr;
    if (type == nullptr) {
      values.push_back(parameters_[i].value);
      continue;
    }
    // The value is run through the host's conversion into an 8-byte slot and read back. The result
    // shows the rounding or clamping the block received, and under real units a scaled parameter
    // reads back as a real number.
    std::uint64_t slot = 0;
    platform::convertDialogValue(parameters_[i].value, type->id, &slot);
    const ValueFormat* format = info_ != nullptr && i < info_->parameters.size()
                                    ? realFormat(options_.realUnits, &info_->parameters[i], type)
                                    : nullptr;
    values.push_back(sampleValue(*type, format, &slot));
  }
  return values;
}

void EngineeringBlock::setParameters(const std::vector<GivenParameter>& parameters, bool reinit) {
  std::vector<bool> givenNow;
  // Kept values are merged into the result, so it always holds every parameter in force.
  std::vector<ParameterValue> values = resolve(parameters, &parameters_, parameters_.size(), live_->name(), &givenNow);
  // Checked whole before the block sees any of them: under strict refusal the first change
  // throws here and the block keeps its values.
  std::vector<std::string> told;
  ChangeReport check(options_.strict, [&told](const std::string& line) { told.push_back(line); });
  // The values kept from before were told when they were given.
  std::vector<const SampleType*> types = parameterTypes_;
  for (std::size_t i = 0; i < types.size() && i < givenNow.size(); ++i) {
    if (!givenNow[i]) types[i] = nullptr;
  }
  reportParameterChanges(values, types, info_, options_.realUnits, check);
  std::vector<double> dialogValues;
  for (const ParameterValue& p : values) dialogValues.push_back(p.value);
  // Reached only after the whole check passed. Warnings go to warnings_ only once the block has
  // taken the values.
  live_->setParameters(dialogValues);
  std::vector<ParameterValue> previous = std::move(parameters_);
  parameters_ = std::move(values);
  warnings_.insert(warnings_.end(), told.begin(), told.end());
  if (reinit) {
    live_->reinit();
    return;
  }
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    // The bit patterns are compared, so 0.0 and -0.0 count as a change, while an identical NaN
    // does not.
    const bool changed = i >= previous.size() || std::memcmp(&previous[i].value, &parameters_[i].value, sizeof(double)) != 0;
    // The warning is given only when the block has initial conditions for a re-initialisation to
    // act on.
    if (changed && applies(i) == Applies::Reinit && live_->hasInitialConditions()) {
      warnings_.push_back(parameterLabel(info_, i) + ": the block reads this parameter only when it is re-initialised: the new value " +
                          parameters_[i].text + " takes effect at the next re-initialisation");
    }
  }
}

void inputSamplesOf(const SampleType& type, const ValueFormat* format, bool realUnits, const std::string& label,
                    const std::function<std::string(std::size_t)>& where, const double* values, std::size_t count,
                    void* samples, ChangeReport& changes) {
  // Once the first change of this port is told, the others are only counted, and handed over
  // together: wording a change costs many times converting a value, and of the others only
  // their totals are ever told.
  constexpr std::size_t kKinds = static_cast<std::size_t>(ValueChange::Underflow) + 1;
  std::size_t counted[kKinds] = {};
  bool told = false;
  // The notice is a lambda, so its text is built only for the first change, and only when
  // countAgain gives false.
  const auto changed = [&](ValueChange kind, const auto& notice) {
    if (told) {
      ++counted[static_cast<std::size_t>(kind)];
      return;
    }
    told = true;
    if (!changes.countAgain(label, kind)) changes.add(notice());
  };
  const auto handOver = [&] {
    for (std::size_t kind = 0; kind < kKinds; ++kind) {
      if (counted[kind] != 0) changes.countAgain(label, static_cast<ValueChange>(kind), counted[kind]);
      counted[kind] = 0;
    }
  };
  auto* out = static_cast<char*>(samples);
  // out advances by the type's size, so the samples are packed one after another.
  for (std::size_t i = 0; i < count; ++i, out += type.size) {
    const double v = values[i];
    if (format != nullptr) {
      const IntegerConversion raw = realToRaw(*format, v);
      if (raw.change != ValueChange::None) {
        changed(raw.change, [&] { return *integerChange(label, where(i), number(v), raw, {&type, format, true}, changes.words()); });
      }
      storeInteger(type, raw.value, out);
    } else if (type.integer) {
      if (realUnits) {
        // Under real units, an integer port without a scaled format clamps to its range, and the
        // change is told instead of refused.
        const IntegerConversion raw = toInteger(v, type.min, type.max);
        if (raw.change != ValueChange::None) {
          changed(raw.change, [&] { return *integerChange(label, where(i), number(v), raw, {&type, nullptr, true}, changes.words()); });
        }
        storeInteger(type, raw.value, out);
      } else {
        // NaN fails every comparison and is refused. For an 8-bit signed port, 3.5 fails the floor
        // test and 200 fails the range test.
        if (!(v == std::floor(v) && v >= static_cast<double>(type.min) && v <= static_cast<double>(type.max))) {
          // Counts gathered so far are handed over before the throw, so they still reach the
          // report.
          handOver();
          throw badInput(where(i), "expected " + expectation(type) + ", got " + number(v));
        }
        storeInteger(type, static_cast<std::int64_t>(v), out);
      }
    } else if (type.id == SS_SINGLE) {
      const auto single = static_cast<float>(v);  // rounded once to single
      if (const ValueChange kind = singleChangeOf(v); kind != ValueChange::None) {
        changed(kind, [&] { return *singleChange(label, where(i), number(v), v); });
      }
      std::memcpy(out, &single, sizeof single);
    } else {
      std::memcpy(out, &v, sizeof v);
    }
  }
  handOver();
}

std::string inputLabel(const Port& port, std::size_t k) {
  std::string label = "in";
  label += std::to_string(k + 1);
  if (!port.name.empty()) label.append(" (").append(port.name).append(")");
  return label;
}

// For example, port 0 named "error" gives "in1 (error)".
std::string EngineeringBlock::inputLabel(std::size_t k) const { return runtime::inputLabel(live_->inputs()[k], k); }

void EngineeringBlock::inputSamples(std::size_t k, const double* values, std::size_t steps, void* samples, std::size_t first) {
  const std::string label = inputLabel(k);
  const auto where = [&](std::size_t i) {
    std::string text = label;
    // Value i is numbered first + i: with first = 1 and i = 2 the message reads "in1, step 3".
    text.append(", step ").append(std::to_string(first + i));
    return text;
  };
  inputSamplesOf(*live_->inputs()[k].type, inputFormats_[k], options_.realUnits && !options_.rawPorts, label, where, values, steps,
                 samples, changes_);
}

void EngineeringBlock::step(const double* inputs, double* outputs) {
  LiveBlock& live = *live_;
  // Every input is converted before the block sees any of them.
  std::uint64_t staged[16];
  std::vector<std::uint64_t> more(live.inputs().size() > 16 ? live.inputs().size() : 0);
  std::uint64_t* slots = more.empty() ? staged : more.data();
  // Each input is converted into its own slot, numbered as the coming step. A refused value throws
  // before any sample reaches the block.
  for (std::size_t k = 0; k < live.inputs().size(); ++k) inputSamples(k, inputs + k, 1, &slots[k], live.stepCount() + 1);
  for (std::size_t k = 0; k < live.inputs().size(); ++k) {
    // Only the type's size is copied from each 8-byte slot into the block's input.
    std::memcpy(live.inputSample(k), &slots[k], static_cast<std::size_t>(live.inputs()[k].type->size));
  }
  live.step();
  for (std::size_t k = 0; k < live.outputs().size(); ++k) outputs[k] = sampleValue(*live.outputs()[k].type, outputFormats_[k], live.outputSample(k));
}

void EngineeringBlock::outputValues(std::size_t k, const void* samples, std::size_t steps, double* values) const {
  const SampleType& type = *live_->outputs()[k].type;
  // Output k's samples are packed at its type's size, and each is read through the port's format.
  for (std::size_t i = 0; i < steps; ++i) values[i] = sampleValue(type, outputFormats_[k], static_cast<const char*>(samples) + i * type.size);
}

void EngineeringBlock::leafValues(std::size_t k, const void* samples, std::size_t steps, double* values) const {
  const SampleType& type = *sampleType(live_->stateLeaves()[k].dataTypeId);
  // Leaf k is read the same way, through its leaf format.
  for (std::size_t i = 0; i < steps; ++i) values[i] = sampleValue(type, leafFormats_[k], static_cast<const char*>(samples) + i * type.size);
}

double EngineeringBlock::leafValue(std::size_t k) {
  const StateLeaf& leaf = live_->stateLeaves()[k];
  // Reads the leaf's sample from the block as it stands now.
  return sampleValue(*sampleType(leaf.dataTypeId), leafFormats_[k], live_->leafSample(leaf));
}

void EngineeringBlock::close() {
  // The report is finished first, so the totals of repeated changes are told before the block
  // terminates.
  changes_.finish();
  live_->close();
}

}  // namespace sfb::runtime
