/*
 * Expands SFB_SIGNAL_MODULE for sfb_tan_flta with its one function, GFLIB_Tan_w_FLTa.
 */
#include "sfb_tan_flta.h"
#include "module.h"

SFB_SIGNAL_MODULE(sfb_tan_flta, GFLIB_Tan_w_FLTa)
