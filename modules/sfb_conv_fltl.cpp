/*
 * Expands SFB_SIGNAL_MODULE for sfb_conv_fltl with its one function, MLIB_Conv_w_FLTl.
 */
#include "sfb_conv_fltl.h"
#include "module.h"

SFB_SIGNAL_MODULE(sfb_conv_fltl, MLIB_Conv_w_FLTl)
