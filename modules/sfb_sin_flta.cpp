/*
 * Expands SFB_SIGNAL_MODULE for sfb_sin_flta with its one function, GFLIB_Sin_w_FLTa.
 */
#include "sfb_sin_flta.h"
#include "module.h"

SFB_SIGNAL_MODULE(sfb_sin_flta, GFLIB_Sin_w_FLTa)
