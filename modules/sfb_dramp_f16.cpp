/*
 * Expands SFB_STATE_MODULE for sfb_dramp_f16 with GFLIB_DRampInit_w_F16 and GFLIB_DRamp_w_F16.
 */
#include "sfb_dramp_f16.h"
#include "module.h"

SFB_STATE_MODULE(sfb_dramp_f16, GFLIB_DRampInit_w_F16, GFLIB_DRamp_w_F16)
