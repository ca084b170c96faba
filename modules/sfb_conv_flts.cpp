/*
 * Expands SFB_SIGNAL_MODULE for sfb_conv_flts with its one function, MLIB_Conv_w_FLTs.
 */
#include "sfb_conv_flts.h"
#include "module.h"

SFB_SIGNAL_MODULE(sfb_conv_flts, MLIB_Conv_w_FLTs)
