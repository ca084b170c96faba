/*
 * Expands SFB_SIGNAL_MODULE for sfb_conv_flta with its one function, MLIB_Conv_w_FLTa.
 */
#include "sfb_conv_flta.h"
#include "module.h"

SFB_SIGNAL_MODULE(sfb_conv_flta, MLIB_Conv_w_FLTa)
