/*
 * Expands SFB_STATE_MODULE for sfb_dflexramp_f16 with GFLIB_DFlexInit_w_F16 and
 * GFLIB_DFlexRamp_w_F16.
 */
#include "sfb_dflexramp_f16.h"
#include "module.h"

SFB_STATE_MODULE(sfb_dflexramp_f16, GFLIB_DFlexInit_w_F16, GFLIB_DFlexRamp_w_F16)
