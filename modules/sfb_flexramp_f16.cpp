/*
 * Expands SFB_STATE_MODULE for sfb_flexramp_f16 with GFLIB_FlexRampInit_w_F16 and
 * GFLIB_FlexRamp_w_F16.
 */
#include "sfb_flexramp_f16.h"
#include "module.h"

SFB_STATE_MODULE(sfb_flexramp_f16, GFLIB_FlexRampInit_w_F16, GFLIB_FlexRamp_w_F16)
