/*
 * Expands SFB_STATE_MODULE for sfb_pi_aw_flt with GFLIB_CtrlPIpAWInit_w_FLT and
 * GFLIB_CtrlPIpAW_w_FLT.
 */
#include "sfb_pi_aw_flt.h"
#include "module.h"

SFB_STATE_MODULE(sfb_pi_aw_flt, GFLIB_CtrlPIpAWInit_w_FLT, GFLIB_CtrlPIpAW_w_FLT)
