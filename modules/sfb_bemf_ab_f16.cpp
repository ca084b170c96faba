/*
 * Expands SFB_STATE_MODULE for sfb_bemf_ab_f16 with AMCLIB_PMSMBemfObsrvABInit_w_F16 and
 * AMCLIB_PMSMBemfObsrvAB_w_F16.
 */
#include "sfb_bemf_ab_f16.h"
#include "module.h"

SFB_STATE_MODULE(sfb_bemf_ab_f16, AMCLIB_PMSMBemfObsrvABInit_w_F16, AMCLIB_PMSMBemfObsrvAB_w_F16)
