/*
 * Expands SFB_STATE_MODULE for sfb_dramp_flt with GFLIB_DRampInit_w_FLT and GFLIB_DRamp_w_FLT.
 */
#include "sfb_dramp_flt.h"
#include "module.h"

SFB_STATE_MODULE(sfb_dramp_flt, GFLIB_DRampInit_w_FLT, GFLIB_DRamp_w_FLT)
