/*
 * Expands SFB_STATE_MODULE for sfb_dflexramp_flt with GFLIB_DFlexInit_w_FLT and
 * GFLIB_DFlexRamp_w_FLT.
 */
#include "sfb_dflexramp_flt.h"
#include "module.h"

SFB_STATE_MODULE(sfb_dflexramp_flt, GFLIB_DFlexInit_w_FLT, GFLIB_DFlexRamp_w_FLT)
