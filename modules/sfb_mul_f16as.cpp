/*
 * Expands SFB_SIGNAL_MODULE for sfb_mul_f16as with its one function, MLIB_Mul_w_F16as.
 */
#include "sfb_mul_f16as.h"
#include "module.h"

SFB_SIGNAL_MODULE(sfb_mul_f16as, MLIB_Mul_w_F16as)
