/*
 * Expands SFB_STATE_MODULE for sfb_bemf_ab_flt with AMCLIB_PMSMBemfObsrvABInit_w_FLT and
 * AMCLIB_PMSMBemfObsrvAB_w_FLT.
 */
#include "sfb_bemf_ab_flt.h"
#include "module.h"

SFB_STATE_MODULE(sfb_bemf_ab_flt, AMCLIB_PMSMBemfObsrvABInit_w_FLT, AMCLIB_PMSMBemfObsrvAB_w_FLT)
