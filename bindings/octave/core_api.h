#pragma once
// The host core behind a C interface of plain types, for a front end that loads it in a link
// namespace of its own (dlmopen): there the modules bind their MEX imports to the host
// library's array functions, never to those of the process (Octave has its own). Nothing but
// integers, doubles, text and sample bytes crosses this boundary.
//
// A block is driven in engineering terms (runtime/engineering.h): parameters by position or by
// name, given as text; raw or real units; every value that changes on its way in told as a
// warning line, or under strict refusal refused before the block sees it. The words of those
// lines name Octave's options ('real', true and 'strict', true).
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

// One dialog parameter: by position (name null or empty) or by name (the block's parameter
// name, or p<K>); its value as the text of a number (so that every double, and every integer
// of an integer class, reaches the block exactly).
typedef struct {
  const char* name;
  const char* text;
} sfbc_parameter;

// Sets an environment variable of the core (BLOCKHOST_BUSES, BLOCKHOST_MODULES): in a link
// namespace of its own the core has an environment of its own, copied when it was loaded.
void sfbc_setenv(const char* name, const char* value);
// Opens MODULE (a name in FOLDER, or a path) with its dialog parameters and starts its run:
// in real units when REAL, refusing every value change when STRICT.
sfbc_block* sfbc_open(const char* module, const sfbc_parameter* parameters, size_t count, int real, int strict,
                      const char* folder, sfbc_error* error);
// Terminates (when still running) and frees the block.
void sfbc_free(sfbc_block* block);
size_t sfbc_count(sfbc_block* block, int list);
// The name of an input or output port (empty when the block metadata has none), a state
// leaf's path, or a parameter's name.
const char* sfbc_name(sfbc_block* block, int list, size_t k);
// The builtin type id of a port or leaf sample.
int sfbc_type(sfbc_block* block, int list, size_t k);
int sfbc_running(sfbc_block* block);
// 1 when the block's values are in real units.
int sfbc_real(sfbc_block* block);
// STEPS output steps. inputs[k] holds STEPS samples of input port k, packed in its type;
// outputs[k] receives STEPS samples of output k; leaves (may be null) receives STEPS samples
// of every state leaf. Returns 0, or -1 with `error` set (a block error terminates the block).
// Each call that steps, re-initialises or changes parameters refuses a block that no longer
// runs with SFBC_CLOSED.
int sfbc_run(sfbc_block* block, size_t steps, const void* const* inputs, void* const* outputs, void* const* leaves,
             sfbc_error* error);
// STEPS numbers for input port K, in the block's units, into packed samples of the port's
// type; each value that changes is told (a warning), or under strict refusal refused (-1).
// The values are numbered from the block's next step in the words of a change.
int sfbc_input_samples(sfbc_block* block, size_t k, const double* values, size_t steps, void* samples,
                       sfbc_error* error);
// The numbers, in the block's units, of STEPS packed samples of output K (list SFBC_OUTPUTS)
// or of state leaf K (SFBC_STATE); of a batch, STEPS is the count of samples.
void sfbc_values(sfbc_block* block, int list, size_t k, const void* samples, size_t steps, double* values);
// The current sample of state leaf K.
const void* sfbc_leaf(sfbc_block* block, size_t k);
int sfbc_reinit(sfbc_block* block, sfbc_error* error);
// Changes the given parameters (by name: the others keep their values; by position: all of
// them). A changed value that reaches the block only at re-initialisation is told as a
// warning, unless REINIT, which re-initialises the block at once. A refused change changes
// nothing.
int sfbc_set_parameters(sfbc_block* block, const sfbc_parameter* parameters, size_t count, int reinit,
                        sfbc_error* error);
// The parameter values in force (sfbc_count(block, SFBC_PARAMETERS) of them), in the block's
// units, as the block holds them.
void sfbc_parameter_values(sfbc_block* block, double* values);
// 1 when a changed value of parameter K reaches the block only at re-initialisation.
int sfbc_applies_at_reinit(sfbc_block* block, size_t k);
// Moves the warnings told since the last call into the block's list of taken warnings and
// returns how many there are; sfbc_warning gives each, one line, until the next take.
size_t sfbc_take_warnings(sfbc_block* block);
const char* sfbc_warning(sfbc_block* block, size_t k);
// Tells the totals of values changed more than once (warnings), then terminates the block.
int sfbc_close(sfbc_block* block, sfbc_error* error);
// --- Batches: n instances of one module, opened, stepped and changed together ---------------
// A batch is an sfbc_block too: sfbc_count, sfbc_name, sfbc_type, sfbc_running, sfbc_real,
// sfbc_applies_at_reinit, sfbc_take_warnings, sfbc_warning, sfbc_reinit, sfbc_close and
// sfbc_free take it. Samples are packed per port, instance by instance within a step: step i
// of instance j at i * n + j.

// One parameter of a batch: by position or by name, and COUNT texts: one for every instance,
// or one per instance.
typedef struct {
  const char* name;
  const char* const* texts;
  size_t count;
} sfbc_batch_parameter;

// Opens INSTANCES instances of MODULE with the parameters, as sfbc_open does.
sfbc_block* sfbc_open_batch(const char* module, size_t instances, const sfbc_batch_parameter* parameters, size_t count,
                            int real, int strict, const char* folder, sfbc_error* error);
// The number of instances of a batch; 0 for a single block.
size_t sfbc_instances(sfbc_block* block);
// STEPS steps of every instance. inputs[k] holds STEPS x n samples of input port k, or when
// shared[k] is nonzero STEPS samples, one per step for every instance; outputs[k] receives
// STEPS x n samples, leaves (may be null) STEPS x n samples of every state leaf. A block
// error in one instance stops the batch, naming the instance.
int sfbc_batch_run(sfbc_block* block, size_t steps, const void* const* inputs, const unsigned char* shared,
                   void* const* outputs, void* const* leaves, sfbc_error* error);
// COUNT numbers for input port K, PER_ROW a step (n, or 1 for a shared input), into packed
// samples; each change told once for the batch, or refused under strict refusal.
int sfbc_batch_input_samples(sfbc_block* block, size_t k, const double* values, size_t count, size_t per_row,
                             void* samples, sfbc_error* error);
// The current samples of state leaf K, one per instance.
void sfbc_batch_leaf_samples(sfbc_block* block, size_t k, void* samples);
// The parameter values in force of instance J.
void sfbc_batch_parameter_values(sfbc_block* block, size_t j, double* values);
// Changes the given parameters of every instance, as sfbc_set_parameters does.
int sfbc_batch_set_parameters(sfbc_block* block, const sfbc_batch_parameter* parameters, size_t count, int reinit,
                              sfbc_error* error);

// What MODULE's values mean: the metadata record of `blockhost describe --json`, as JSON text
// valid until the next call of this function in the same thread; null with `error` set for a
// module outside the set (naming the nearest names).
const char* sfbc_describe(const char* module, sfbc_error* error);

#ifdef __cplusplus
}
#endif
