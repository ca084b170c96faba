/*
 * Expands SFB_STATE_MODULE for sfb_pid_aw_f16 with GFLIB_CtrlPIDpAWInit_w_F16 and
 * GFLIB_CtrlPIDpAW_w_F16.
 */
#include "sfb_pid_aw_f16.h"
#include "module.h"

SFB_STATE_MODULE(sfb_pid_aw_f16, GFLIB_CtrlPIDpAWInit_w_F16, GFLIB_CtrlPIDpAW_w_F16)
