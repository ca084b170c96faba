/*
 * Expands SFB_STATE_MODULE for sfb_beta_ipd_f16 with GFLIB_CtrlBetaIPDpAWInit_w_F16 and
 * GFLIB_CtrlBetaIPDpAW_w_F16.
 */
#include "sfb_beta_ipd_f16.h"
#include "module.h"

SFB_STATE_MODULE(sfb_beta_ipd_f16, GFLIB_CtrlBetaIPDpAWInit_w_F16, GFLIB_CtrlBetaIPDpAW_w_F16)
