/*
 * Expands SFB_STATE_MODULE for sfb_pi_aw_f16 with GFLIB_CtrlPIpAWInit_w_F16 and
 * GFLIB_CtrlPIpAW_w_F16.
 */
#include "sfb_pi_aw_f16.h"
#include "module.h"

SFB_STATE_MODULE(sfb_pi_aw_f16, GFLIB_CtrlPIpAWInit_w_F16, GFLIB_CtrlPIpAW_w_F16)
