/*
 * Expands SFB_SIGNAL_MODULE for sfb_convsc_fltlf with its one function, MLIB_ConvSc_w_FLTlf.
 */
#include "sfb_convsc_fltlf.h"
#include "module.h"

SFB_SIGNAL_MODULE(sfb_convsc_fltlf, MLIB_ConvSc_w_FLTlf)
