// The C interface of the host core for Xcos: an engineering block behind plain types.
#include "xcos_core.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "engineering.h"
#include "value_changes.h"

// Puts each marked function in the shared library's dynamic symbol table, whatever default
// visibility the build uses.
#define SFBX_EXPORT __attribute__((visibility("default")))

// The opaque handle behind sfbx_block: it owns the engineering block, and warnings keeps the text
// last handed out by sfbx_take_warnings, so that pointer stays valid until the next call or
// sfbx_free.
struct sfbx_block {
  std::unique_ptr<sfb::runtime::EngineeringBlock> block;
  std::string warnings;
};

namespace {

void fail(sfbx_error* error, int kind, const char* text) {
  if (error == nullptr) return;
  error->kind = kind;
  // strncpy leaves the copy unterminated when the text fills the buffer, so the last byte is set
  // below; longer messages are cut at 2047 characters.
  std::strncpy(error->message, text, sizeof error->message - 1);
  error->message[sizeof error->message - 1] = '\0';
}

// Runs a core call; a Failure (or any exception) becomes the error record, never escapes.
template <class F>
int guarded(sfbx_error* error, F&& f) {
  try {
    f();
    if (error != nullptr) error->kind = SFBX_OK;
    return 0;
  } catch (const sfb::runtime::Failure& e) {
    // Only kExitBlockError counts as a block error; every other Failure status is reported as bad
    // input.
    fail(error, e.status() == sfb::runtime::kExitBlockError ? SFBX_BLOCK_ERROR : SFBX_BAD_INPUT, e.what());
  } catch (const std::exception& e) {
    fail(error, SFBX_BLOCK_ERROR, e.what());
  }
  return -1;
}

// Messages name the dialog's fields, not the command line's options.
void useDialogWords() {
  // The static initialiser runs once, however many blocks are opened.
  static const bool set = [] {
    sfb::runtime::setFrontEndWords({"\"Values in real units\" = 1", "\"Strict\" = 1", ""});
    return true;
  }();
  (void)set;
}

}  // namespace

extern "C" {

SFBX_EXPORT void sfbx_setenv(const char* name, const char* value) { setenv(name, value, 1); }

SFBX_EXPORT sfbx_block* sfbx_open(const char* module, const char* const* texts, size_t count, int real, int strict,
                                  sfbx_error* error) {
  useDialogWords();
  auto block = std::make_unique<sfbx_block>();
  const int status = guarded(error, [&] {
    std::vector<sfb::runtime::GivenParameter> given;
    // Each text goes in with an empty name, so parameters are matched by position alone.
    for (size_t i = 0; i < count; ++i) given.push_back({"", texts[i]});
    sfb::runtime::EngineeringOptions options;
    options.realUnits = real != 0;
    options.strict = strict != 0;
    options.rawPorts = true;
    block->block = sfb::runtime::EngineeringBlock::open(module, given, options);
  });
  // On failure the unique_ptr frees the half-built handle and the caller gets null, with error
  // explaining why.
  return status == 0 ? block.release() : nullptr;
}

SFBX_EXPORT void sfbx_free(sfbx_block* block) { delete block; }

SFBX_EXPORT size_t sfbx_count(sfbx_block* block, int direction) {
  // No null check: block must come from a successful sfbx_open.
  sfb::runtime::LiveBlock& live = block->block->live();
  return direction == SFBX_OUTPUTS ? live.outputs().size() : live.inputs().size();
}

SFBX_EXPORT int sfbx_type(sfbx_block* block, int direction, size_t k) {
  sfb::runtime::LiveBlock& live = block->block->live();
  const auto& ports = direction == SFBX_OUTPUTS ? live.outputs() : live.inputs();
  // An index past the last port returns -10 instead of reading out of range.
  return k < ports.size() ? ports[k].type->id : -10;
}

SFBX_EXPORT int sfbx_step(sfbx_block* block, const double* inputs, double* outputs, sfbx_error* error) {
  if (guarded(error, [&] { block->block->step(inputs, outputs); }) != 0) return -1;
  return 0;
}

SFBX_EXPORT const char* sfbx_take_warnings(sfbx_block* block) {
  block->warnings.clear();
  // Each warning ends with a newline; with none the result is an empty string.
  for (const std::string& line : block->block->takeWarnings()) block->warnings.append(line).append("\n");
  return block->warnings.c_str();
}

SFBX_EXPORT int sfbx_close(sfbx_block* block, sfbx_error* error) {
  return guarded(error, [&] { block->block->close(); });
}

}  // extern "C"
