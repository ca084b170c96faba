#pragma once
// The host core behind a C interface of plain types, for a front end that loads it in a link
// namespace of its own (dlmopen): there the modules bind their MEX imports to the host
// library's array functions, never to those of the process (Octave has its own). Nothing but
// integers, doubles, text and sample bytes crosses this boundary.
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sfbc_block sfbc_block;

// SFBC_CLOSED: the call needs a running block, and this one was closed or stopped by an error.
enum sfbc_error_kind { SFBC_OK = 0, SFBC_BLOCK_ERROR = 1, SFBC_BAD_INPUT = 2, SFBC_CLOSED = 3 };
typedef struct {
  int kind;
  char message[1024];
} sfbc_error;

enum sfbc_list { SFBC_INPUTS = 0, SFBC_OUTPUTS = 1, SFBC_STATE = 2, SFBC_PARAMETERS = 3 };

// Sets an environment variable of the core (BLOCKHOST_BUSES, BLOCKHOST_MODULES): in a link
// namespace of its own the core has an environment of its own, copied when it was loaded.
void sfbc_setenv(const char* name, const char* value);
// Opens MODULE (a name in FOLDER, or a path) with its dialog values and starts its run.
sfbc_block* sfbc_open(const char* module, const double* values, size_t count, const char* folder, sfbc_error* error);
// Terminates (when still running) and frees the block.
void sfbc_free(sfbc_block* block);
size_t sfbc_count(sfbc_block* block, int list);
// The name of an input or output port (empty when the block metadata has none), a state
// leaf's path, or a parameter's name.
const char* sfbc_name(sfbc_block* block, int list, size_t k);
// The builtin type id of a port or leaf sample.
int sfbc_type(sfbc_block* block, int list, size_t k);
int sfbc_running(sfbc_block* block);
// STEPS output steps. inputs[k] holds STEPS samples of input port k, packed in its type;
// outputs[k] receives STEPS samples of output k; leaves (may be null) receives STEPS samples
// of every state leaf. Returns 0, or -1 with `error` set (a block error terminates the block).
// Each call that steps, re-initialises or changes parameters refuses a block that no longer
// runs with SFBC_CLOSED.
int sfbc_run(sfbc_block* block, size_t steps, const void* const* inputs, void* const* outputs, void* const* leaves,
             sfbc_error* error);
// The current sample of state leaf K.
const void* sfbc_leaf(sfbc_block* block, size_t k);
int sfbc_reinit(sfbc_block* block, sfbc_error* error);
int sfbc_set_parameters(sfbc_block* block, const double* values, size_t count, sfbc_error* error);
int sfbc_close(sfbc_block* block, sfbc_error* error);

#ifdef __cplusplus
}
#endif
