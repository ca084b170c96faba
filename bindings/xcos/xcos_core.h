#pragma once
// The host core behind a C interface of plain types, for the Xcos computational function and
// the dialog check, which load it in a link namespace of their own (dlmopen): Scilab exports
// MEX array functions of its own, and there the modules bind theirs to the host library's,
// never to Scilab's. Nothing but integers, doubles and text crosses this boundary.
//
// A block here is a live block in engineering terms: parameters as text, by position, in real
// units or raw; ports always carry raw samples (a diagram's typed ports hold the samples
// themselves), as doubles on this side.
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sfbx_block sfbx_block;

enum sfbx_error_kind { SFBX_OK = 0, SFBX_BLOCK_ERROR = 1, SFBX_BAD_INPUT = 2 };
typedef struct {
  int kind;
  char message[2048];
} sfbx_error;

enum sfbx_direction { SFBX_INPUTS = 0, SFBX_OUTPUTS = 1 };

// Sets an environment variable of the core (BLOCKHOST_BUSES, BLOCKHOST_MODULES): in a link
// namespace of its own the core has an environment of its own, copied when it was loaded.
void sfbx_setenv(const char* name, const char* value);
// Opens MODULE with its parameter texts in order (P1, P2, ...) and starts its run. `real`:
// fixed-point parameters are real numbers in their formats; `strict`: a value the block would
// change is refused instead of told.
sfbx_block* sfbx_open(const char* module, const char* const* texts, size_t count, int real, int strict, sfbx_error* error);
// Terminates (when still running) and frees the block.
void sfbx_free(sfbx_block* block);
size_t sfbx_count(sfbx_block* block, int direction);
// The builtin type id of port K's sample.
int sfbx_type(sfbx_block* block, int direction, size_t k);
// One step: one number per input port in, one per output port out (raw samples as doubles).
// Returns 0, or -1 with `error` set (the block is then stopped). Warnings wait for
// sfbx_take_warnings.
int sfbx_step(sfbx_block* block, const double* inputs, double* outputs, sfbx_error* error);
// The warnings told since the last call, one per line; the text lives until the next call.
const char* sfbx_take_warnings(sfbx_block* block);
// Terminates the block (once); its last warnings follow through sfbx_take_warnings.
int sfbx_close(sfbx_block* block, sfbx_error* error);

#ifdef __cplusplus
}
#endif
