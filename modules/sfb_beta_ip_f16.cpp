/*
 * Expands SFB_STATE_MODULE for sfb_beta_ip_f16 with GFLIB_CtrlBetaIPpAWInit_w_F16 and
 * GFLIB_CtrlBetaIPpAW_w_F16.
 */
#include "sfb_beta_ip_f16.h"
#include "module.h"

SFB_STATE_MODULE(sfb_beta_ip_f16, GFLIB_CtrlBetaIPpAWInit_w_F16, GFLIB_CtrlBetaIPpAW_w_F16)
