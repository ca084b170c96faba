/*
 * Expands SFB_SIGNAL_MODULE for sfb_cos_flta with its one function, GFLIB_Cos_w_FLTa.
 */
#include "sfb_cos_flta.h"
#include "module.h"

SFB_SIGNAL_MODULE(sfb_cos_flta, GFLIB_Cos_w_FLTa)
