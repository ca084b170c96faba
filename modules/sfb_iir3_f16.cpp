/*
 * Expands SFB_STATE_MODULE for sfb_iir3_f16 with GDFLIB_FilterIIR3Init_w_F16 and
 * GDFLIB_FilterIIR3_w_F16.
 */
#include "sfb_iir3_f16.h"
#include "module.h"

SFB_STATE_MODULE(sfb_iir3_f16, GDFLIB_FilterIIR3Init_w_F16, GDFLIB_FilterIIR3_w_F16)
