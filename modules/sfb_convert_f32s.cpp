/*
 * Expands SFB_SIGNAL_MODULE for sfb_convert_f32s with its one function, MLIB_Convert_w_F32s.
 */
#include "sfb_convert_f32s.h"
#include "module.h"

SFB_SIGNAL_MODULE(sfb_convert_f32s, MLIB_Convert_w_F32s)
