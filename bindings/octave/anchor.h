#pragma once
// What the Octave front end keeps for the whole life of the process, beyond any reload of its
// gateway. Octave unloads a MEX file on `clear` (and `clear all`, `clear mex`, or a changed
// file) and loads it afresh on the next call: whatever the gateway holds itself is gone then.
// This small library is loaded with the gateway and never unloaded (linked -z nodelete), so
// that a reloaded gateway finds here the host core it loaded before, in the link namespace
// it made for it, instead of making another (a process has few link namespaces, and every
// one takes room in the static TLS block that is never given back), and hands out block
// handles that no earlier load has used.
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The handle (dlopen's) of the host core at PATH, loaded with dlmopen in a link namespace of
// its own at the first call for that path and kept for the life of the process. Null on
// failure, with the loader's reason copied into WHY (at most SIZE bytes, terminated).
void* sfba_core(const char* path, char* why, size_t size);

// A block handle no block of this process has had: 1, 2, 3, ... across every load of the
// gateway. A handle from before a reload is therefore never one of a later load's blocks.
double sfba_next_handle(void);

#ifdef __cplusplus
}
#endif
