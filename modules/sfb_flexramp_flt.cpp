/*
 * Expands SFB_STATE_MODULE for sfb_flexramp_flt with GFLIB_FlexRampInit_w_FLT and
 * GFLIB_FlexRamp_w_FLT.
 */
#include "sfb_flexramp_flt.h"
#include "module.h"

SFB_STATE_MODULE(sfb_flexramp_flt, GFLIB_FlexRampInit_w_FLT, GFLIB_FlexRamp_w_FLT)
