// The C interface of the host core: a live block in engineering terms behind plain types.
#include "core_api.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "batch_block.h"
#include "block_metadata.h"
#include "engineering.h"
#include "value_changes.h"

// Puts live blocks and batches behind plain C functions for the Octave front end. Each sfbc_block
// holds either an engineering block with its live block, or a batch, and its members pick
// whichever is set. Calls that can throw go through guarded, which turns the exception into the
// caller's sfbc_error record and returns -1. Calls that need a running block go through
// whileRunning first. The open functions set Octave's wording once, build the block in a
// unique_ptr, and hand it to the caller only on success; the caller frees it with sfbc_free.
#define SFBC_EXPORT __attribute__((visibility("default")))

// A live block (engineering, live) or a batch (batch).
struct sfbc_block {
  // Owns the block opened by sfbc_open; live points into it. For a batch both stay empty, so
  // live-only calls such as sfbc_run and sfbc_leaf need a block from sfbc_open.
  std::unique_ptr<sfb::runtime::EngineeringBlock> engineering;
  sfb::runtime::LiveBlock* live = nullptr;  // engineering's live block
  std::unique_ptr<sfb::runtime::BatchBlock> batch;
  // Holds the strings so that the pointers sfbc_warning returns stay valid until the next
  // sfbc_take_warnings replaces the list.
  std::vector<std::string> warnings;  // taken by the last sfbc_take_warnings

  // Each accessor asks the batch when one is set and the live block otherwise.
  bool running() const { return batch ? batch->running() : live->running(); }
  const std::string& name() const { return batch ? batch->name() : live->name(); }
  const std::vector<sfb::runtime::Port>& inputs() const { return batch ? batch->inputs() : live->inputs(); }
  const std::vector<sfb::runtime::Port>& outputs() const { return batch ? batch->outputs() : live->outputs(); }
  const std::vector<sfb::runtime::StateLeaf>& leaves() const { return batch ? batch->stateLeaves() : live->stateLeaves(); }
  const std::vector<std::string>& parameterNames() const {
    // Names come from the engineering block rather than the live one.
    return batch ? batch->parameterNames() : engineering->parameterNames();
  }
};

namespace {

// Messages name Octave's options: sfb_open (..., 'real', true, 'strict', true), parameters by
// position or as name/value pairs. Set once, before the first block or record.
void useOctaveWords() {
  // A function-local static is initialised once, even across threads, so the words are set at the
  // first open or describe and never again.
  static const bool set = [] {
    sfb::runtime::setFrontEndWords({"'real', true", "'strict', true", ""});
    return true;
  }();
  (void)set;
}

// A null record is ignored. The message is cut to fit the buffer and always terminated, so an
// over-long text loses its tail rather than overrunning.
void fail(sfbc_error* error, int kind, const char* text) {
  if (error == nullptr) return;
  error->kind = kind;
  std::strncpy(error->message, text, sizeof error->message - 1);
  error->message[sizeof error->message - 1] = '\0';
}

// Runs a core call; a Failure (or any exception) becomes the error record, never escapes.
template <class F>
int guarded(sfbc_error* error, F&& f) {
  try {
    f();
    if (error != nullptr) error->kind = SFBC_OK;
    return 0;
  } catch (const sfb::runtime::Failure& e) {
    // A Failure with the block-error status maps to SFBC_BLOCK_ERROR; a Failure with any other
    // status is bad input; any other std::exception counts as a block error.
    fail(error, e.status() == sfb::runtime::kExitBlockError ? SFBC_BLOCK_ERROR : SFBC_BAD_INPUT, e.what());
  } catch (const std::exception& e) {
    fail(error, SFBC_BLOCK_ERROR, e.what());
  }
  return -1;
}

// A call that needs the block running: one that was closed or stopped by an error is refused
// as closed, before the core is asked.
template <class F>
int whileRunning(sfbc_block* block, sfbc_error* error, F&& f) {
  // Refused here, so a closed block gets SFBC_CLOSED and not whatever the core would throw.
  if (!block->running()) {
    fail(error, SFBC_CLOSED, (block->name() + ": the block is closed (closed, or stopped by an error)").c_str());
    return -1;
  }
  return guarded(error, std::forward<F>(f));
}

std::vector<sfb::runtime::GivenParameter> given(const sfbc_parameter* parameters, std::size_t count) {
  std::vector<sfb::runtime::GivenParameter> list;
  for (std::size_t i = 0; i < count; ++i) {
    // A null name or text becomes an empty string, so C callers may leave either unset.
    list.push_back({parameters[i].name != nullptr ? parameters[i].name : "", parameters[i].text != nullptr ? parameters[i].text : ""});
  }
  return list;
}

std::vector<sfb::runtime::BatchParameter> givenBatch(const sfbc_batch_parameter* parameters, std::size_t count) {
  std::vector<sfb::runtime::BatchParameter> list;
  for (std::size_t i = 0; i < count; ++i) {
    sfb::runtime::BatchParameter p;
    p.name = parameters[i].name != nullptr ? parameters[i].name : "";
    // Each parameter carries `count` texts, all copied into strings.
    for (std::size_t j = 0; j < parameters[i].count; ++j) p.texts.emplace_back(parameters[i].texts[j]);
    list.push_back(std::move(p));
  }
  return list;
}

// "sfb_pi_aw_f16" of "sfb_pi_aw_f16", "modules/sfb_pi_aw_f16.so" or "sfb_pi_aw_f16.mex".
std::string moduleStem(const std::string& module) {
  const std::filesystem::path path(module);
  // Any other extension is kept: "blocks/foo.bar" gives "foo.bar" and not "foo".
  return path.extension() == ".so" || path.extension() == ".mex" ? path.stem().string() : path.filename().string();
}

// The options of a block or batch as the C interface gives them (a null folder: the default one).
sfb::runtime::EngineeringOptions options(int real, int strict, const char* folder) {
  sfb::runtime::EngineeringOptions o;
  o.realUnits = real != 0;
  o.strict = strict != 0;
  // The empty string stands for the null folder the C caller passes.
  o.folder = folder != nullptr ? folder : "";
  return o;
}

}  // namespace

extern "C" {

// Overwrites any value already set, unlike a setenv with a last argument of 0, so the caller's
// folders win.
SFBC_EXPORT void sfbc_setenv(const char* name, const char* value) { setenv(name, value, 1); }

SFBC_EXPORT sfbc_block* sfbc_open(const char* module, const sfbc_parameter* parameters, size_t count, int real, int strict,
                                  const char* folder, sfbc_error* error) {
  // The words must be set before the block is opened, since the block's messages are built during
  // the open.
  useOctaveWords();
  auto block = std::make_unique<sfbc_block>();
  const int status = guarded(error, [&] {
    block->engineering =
        sfb::runtime::EngineeringBlock::open(module, given(parameters, count), options(real, strict, folder));
    // Taken only after open succeeds; the pointer lives as long as engineering does.
    block->live = &block->engineering->live();
  });
  // On failure the unique_ptr frees the half-built block and the caller gets null with the error
  // filled in.
  return status == 0 ? block.release() : nullptr;
}

SFBC_EXPORT void sfbc_free(sfbc_block* block) { delete block; }

SFBC_EXPORT size_t sfbc_count(sfbc_block* block, int list) {
  switch (list) {
    case SFBC_INPUTS: return block->inputs().size();
    case SFBC_OUTPUTS: return block->outputs().size();
    case SFBC_STATE: return block->leaves().size();
    case SFBC_PARAMETERS: return block->parameterNames().size();
    // An unknown list counts as empty.
    default: return 0;
  }
}

SFBC_EXPORT const char* sfbc_name(sfbc_block* block, int list, size_t k) {
  // The returned pointers point into the block's own strings and stay valid while the block lives.
  // A parameter index past the end gives "".
  const auto& parameterNames = block->parameterNames();
  switch (list) {
    case SFBC_INPUTS: return block->inputs().at(k).name.c_str();
    case SFBC_OUTPUTS: return block->outputs().at(k).name.c_str();
    case SFBC_STATE: return block->leaves().at(k).path.c_str();
    case SFBC_PARAMETERS: return k < parameterNames.size() ? parameterNames[k].c_str() : "";
    default: return "";
  }
}

SFBC_EXPORT int sfbc_type(sfbc_block* block, int list, size_t k) {
  switch (list) {
    case SFBC_INPUTS: return block->inputs().at(k).type->id;
    case SFBC_OUTPUTS: return block->outputs().at(k).type->id;
    case SFBC_STATE: return block->leaves().at(k).dataTypeId;
    // Parameters and unknown lists have no type and give -10.
    default: return -10;
  }
}

SFBC_EXPORT int sfbc_running(sfbc_block* block) { return block->running() ? 1 : 0; }

SFBC_EXPORT int sfbc_real(sfbc_block* block) {
  return (block->batch ? block->batch->realUnits() : block->engineering->realUnits()) ? 1 : 0;
}

SFBC_EXPORT int sfbc_run(sfbc_block* block, size_t steps, const void* const* inputs, void* const* outputs,
                         void* const* leaves, sfbc_error* error) {
  return whileRunning(block, error, [&] { block->live->run(steps, inputs, outputs, leaves); });
}

SFBC_EXPORT int sfbc_input_samples(sfbc_block* block, size_t k, const double* values, size_t steps, void* samples,
                                   sfbc_error* error) {
  return whileRunning(block, error, [&] {
    // The last argument is the core's step count plus one: after 5 steps it is 6, the step the
    // first new sample is for.
    block->engineering->inputSamples(k, values, steps, samples, static_cast<std::size_t>(block->live->stepCount()) + 1);
  });
}

SFBC_EXPORT void sfbc_values(sfbc_block* block, int list, size_t k, const void* samples, size_t steps, double* values) {
  // Unlike the calls above, this conversion runs with no running check and no error record.
  if (block->batch) {
    if (list == SFBC_STATE) {
      block->batch->leafValues(k, samples, steps, values);
    } else {
      block->batch->outputValues(k, samples, steps, values);
    }
  } else if (list == SFBC_STATE) {
    block->engineering->leafValues(k, samples, steps, values);
  } else {
    block->engineering->outputValues(k, samples, steps, values);
  }
}

SFBC_EXPORT const void* sfbc_leaf(sfbc_block* block, size_t k) {
  // Reads the live block's current sample of leaf k; a batch block has no live block here.
  return block->live->leafSample(block->live->stateLeaves().at(k));
}

SFBC_EXPORT int sfbc_reinit(sfbc_block* block, sfbc_error* error) {
  return whileRunning(block, error, [&] {
    if (block->batch) {
      block->batch->reinit();
    } else {
      block->live->reinit();
    }
  });
}

SFBC_EXPORT int sfbc_set_parameters(sfbc_block* block, const sfbc_parameter* parameters, size_t count, int reinit,
                                    sfbc_error* error) {
  return whileRunning(block, error, [&] { block->engineering->setParameters(given(parameters, count), reinit != 0); });
}

SFBC_EXPORT void sfbc_parameter_values(sfbc_block* block, double* values) {
  // The caller's buffer must hold every value parameterValues returns.
  const std::vector<double> inForce = block->engineering->parameterValues();
  std::copy(inForce.begin(), inForce.end(), values);
}

SFBC_EXPORT int sfbc_applies_at_reinit(sfbc_block* block, size_t k) {
  if (block->batch) {
    // A batch answers from the module's metadata: no metadata, or an index past the parameter
    // list, gives 0.
    const sfb::runtime::BlockInfo* info = block->batch->info();
    return info != nullptr && k < info->parameters.size() && info->parameters[k].appliesAtReinit ? 1 : 0;
  }
  return block->engineering->applies(k) == sfb::runtime::Applies::Reinit ? 1 : 0;
}

SFBC_EXPORT size_t sfbc_take_warnings(sfbc_block* block) {
  // Replaces the previous list, so pointers from an earlier sfbc_warning no longer hold.
  block->warnings = block->batch ? block->batch->takeWarnings() : block->engineering->takeWarnings();
  return block->warnings.size();
}

SFBC_EXPORT const char* sfbc_warning(sfbc_block* block, size_t k) {
  return k < block->warnings.size() ? block->warnings[k].c_str() : "";
}

SFBC_EXPORT int sfbc_close(sfbc_block* block, sfbc_error* error) {
  // Guarded but not whileRunning, so closing a block that is already closed is left to the core.
  return guarded(error, [&] {
    if (block->batch) {
      block->batch->close();
    } else {
      block->engineering->close();
    }
  });
}

SFBC_EXPORT sfbc_block* sfbc_open_batch(const char* module, size_t instances, const sfbc_batch_parameter* parameters,
                                        size_t count, int real, int strict, const char* folder, sfbc_error* error) {
  useOctaveWords();
  auto block = std::make_unique<sfbc_block>();
  const int status = guarded(error, [&] {
    // Same pattern as sfbc_open, but only batch is set and live stays null.
    block->batch =
        sfb::runtime::BatchBlock::open(module, instances, givenBatch(parameters, count), options(real, strict, folder));
  });
  return status == 0 ? block.release() : nullptr;
}

// A block from sfbc_open reports 0 instances.
SFBC_EXPORT size_t sfbc_instances(sfbc_block* block) { return block->batch ? block->batch->size() : 0; }

SFBC_EXPORT int sfbc_batch_run(sfbc_block* block, size_t steps, const void* const* inputs, const unsigned char* shared,
                               void* const* outputs, void* const* leaves, sfbc_error* error) {
  // `shared` is passed through to the batch run as given, alongside the per-instance inputs and
  // outputs.
  return whileRunning(block, error, [&] { block->batch->run(steps, inputs, shared, outputs, leaves); });
}

SFBC_EXPORT int sfbc_batch_input_samples(sfbc_block* block, size_t k, const double* values, size_t count, size_t per_row,
                                         void* samples, sfbc_error* error) {
  return whileRunning(block, error, [&] { block->batch->inputSamples(k, values, count, per_row, samples); });
}

SFBC_EXPORT void sfbc_batch_leaf_samples(sfbc_block* block, size_t k, void* samples) {
  block->batch->leafSamples(k, samples);
}

SFBC_EXPORT void sfbc_batch_parameter_values(sfbc_block* block, size_t j, double* values) {
  const std::vector<double> inForce = block->batch->parameterValues(j);
  std::copy(inForce.begin(), inForce.end(), values);
}

SFBC_EXPORT int sfbc_batch_set_parameters(sfbc_block* block, const sfbc_batch_parameter* parameters, size_t count,
                                          int reinit, sfbc_error* error) {
  return whileRunning(block, error, [&] { block->batch->setParameters(givenBatch(parameters, count), reinit != 0); });
}

SFBC_EXPORT const char* sfbc_describe(const char* module, sfbc_error* error) {
  useOctaveWords();
  // The returned pointer stays valid until the next sfbc_describe overwrites this record.
  static std::string record;  // Octave calls the core from one thread
  const int status = guarded(error, [&] {
    const std::string name = moduleStem(module);
    const sfb::runtime::BlockInfo* info = sfb::runtime::findBlockInfo(name);
    if (info == nullptr) {
      // The lookup uses the stem, so a path or file name finds the same module; the message adds a
      // near-match suggestion.
      throw sfb::runtime::badInput(name, "no module of that name in the block set" + sfb::runtime::didYouMean(name));
    }
    record = sfb::runtime::describeMetadata(*info).dump();
  });
  return status == 0 ? record.c_str() : nullptr;
}

}  // extern "C"
