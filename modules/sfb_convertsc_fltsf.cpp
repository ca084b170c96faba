/*
 * Expands SFB_SIGNAL_MODULE for sfb_convertsc_fltsf with its one function, MLIB_ConvertSc_w_FLTsf.
 */
#include "sfb_convertsc_fltsf.h"
#include "module.h"

SFB_SIGNAL_MODULE(sfb_convertsc_fltsf, MLIB_ConvertSc_w_FLTsf)
