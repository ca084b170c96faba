/*
 * Expands SFB_STATE_MODULE for sfb_flexsramp_flt with GFLIB_FlexSRampInit_w_FLT and
 * GFLIB_FlexSRamp_w_FLT.
 */
#include "sfb_flexsramp_flt.h"
#include "module.h"

SFB_STATE_MODULE(sfb_flexsramp_flt, GFLIB_FlexSRampInit_w_FLT, GFLIB_FlexSRamp_w_FLT)
