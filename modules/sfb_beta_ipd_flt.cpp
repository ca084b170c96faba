/*
 * Expands SFB_STATE_MODULE for sfb_beta_ipd_flt with GFLIB_CtrlBetaIPDpAWInit_w_FLT and
 * GFLIB_CtrlBetaIPDpAW_w_FLT.
 */
#include "sfb_beta_ipd_flt.h"
#include "module.h"

SFB_STATE_MODULE(sfb_beta_ipd_flt, GFLIB_CtrlBetaIPDpAWInit_w_FLT, GFLIB_CtrlBetaIPDpAW_w_FLT)
