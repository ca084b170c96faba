// The C interface of the host core: a live block behind plain types.
#include "core_api.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "live_block.h"

#define SFBC_EXPORT __attribute__((visibility("default")))

struct sfbc_block {
  std::unique_ptr<sfb::runtime::LiveBlock> live;
  std::vector<std::string> parameterNames;
};

namespace {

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
  if (!block->live->running()) {
    fail(error, SFBC_CLOSED, (block->live->name() + ": the block is closed (closed, or stopped by an error)").c_str());
    return -1;
  }
  return guarded(error, std::forward<F>(f));
}

}  // namespace

extern "C" {

SFBC_EXPORT void sfbc_setenv(const char* name, const char* value) { setenv(name, value, 1); }

SFBC_EXPORT sfbc_block* sfbc_open(const char* module, const double* values, size_t count, const char* folder,
                                  sfbc_error* error) {
  auto block = std::make_unique<sfbc_block>();
  const int status = guarded(error, [&] {
    block->live = sfb::runtime::LiveBlock::open(module, std::vector<double>(values, values + count), folder ? folder : "");
    block->parameterNames = block->live->parameterNames();
  });
  return status == 0 ? block.release() : nullptr;
}

SFBC_EXPORT void sfbc_free(sfbc_block* block) { delete block; }

SFBC_EXPORT size_t sfbc_count(sfbc_block* block, int list) {
  switch (list) {
    case SFBC_INPUTS: return block->live->inputs().size();
    case SFBC_OUTPUTS: return block->live->outputs().size();
    case SFBC_STATE: return block->live->stateLeaves().size();
    case SFBC_PARAMETERS: return block->live->parameterCount();
    default: return 0;
  }
}

SFBC_EXPORT const char* sfbc_name(sfbc_block* block, int list, size_t k) {
  switch (list) {
    case SFBC_INPUTS: return block->live->inputs().at(k).name.c_str();
    case SFBC_OUTPUTS: return block->live->outputs().at(k).name.c_str();
    case SFBC_STATE: return block->live->stateLeaves().at(k).path.c_str();
    case SFBC_PARAMETERS: return k < block->parameterNames.size() ? block->parameterNames[k].c_str() : "";
    default: return "";
  }
}

SFBC_EXPORT int sfbc_type(sfbc_block* block, int list, size_t k) {
  switch (list) {
    case SFBC_INPUTS: return block->live->inputs().at(k).type->id;
    case SFBC_OUTPUTS: return block->live->outputs().at(k).type->id;
    case SFBC_STATE: return block->live->stateLeaves().at(k).dataTypeId;
    default: return -10;
  }
}

SFBC_EXPORT int sfbc_running(sfbc_block* block) { return block->live->running() ? 1 : 0; }

SFBC_EXPORT int sfbc_run(sfbc_block* block, size_t steps, const void* const* inputs, void* const* outputs,
                         void* const* leaves, sfbc_error* error) {
  return whileRunning(block, error, [&] { block->live->run(steps, inputs, outputs, leaves); });
}

SFBC_EXPORT const void* sfbc_leaf(sfbc_block* block, size_t k) {
  return block->live->leafSample(block->live->stateLeaves().at(k));
}

SFBC_EXPORT int sfbc_reinit(sfbc_block* block, sfbc_error* error) {
  return whileRunning(block, error, [&] { block->live->reinit(); });
}

SFBC_EXPORT int sfbc_set_parameters(sfbc_block* block, const double* values, size_t count, sfbc_error* error) {
  return whileRunning(block, error, [&] { block->live->setParameters(std::vector<double>(values, values + count)); });
}

SFBC_EXPORT int sfbc_close(sfbc_block* block, sfbc_error* error) {
  return guarded(error, [&] { block->live->close(); });
}

}  // extern "C"
