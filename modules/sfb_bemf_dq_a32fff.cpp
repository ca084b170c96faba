/*
 * Expands SFB_STATE_MODULE for sfb_bemf_dq_a32fff with AMCLIB_PMSMBemfObsrvDQInit_w_A32fff and
 * AMCLIB_PMSMBemfObsrvDQ_w_A32fff.
 */
#include "sfb_bemf_dq_a32fff.h"
#include "module.h"

SFB_STATE_MODULE(sfb_bemf_dq_a32fff, AMCLIB_PMSMBemfObsrvDQInit_w_A32fff, AMCLIB_PMSMBemfObsrvDQ_w_A32fff)
