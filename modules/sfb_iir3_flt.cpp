/*
 * Expands SFB_STATE_MODULE for sfb_iir3_flt with GDFLIB_FilterIIR3Init_w_FLT and
 * GDFLIB_FilterIIR3_w_FLT.
 */
#include "sfb_iir3_flt.h"
#include "module.h"

SFB_STATE_MODULE(sfb_iir3_flt, GDFLIB_FilterIIR3Init_w_FLT, GDFLIB_FilterIIR3_w_FLT)
