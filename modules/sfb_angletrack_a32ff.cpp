/*
 * Expands SFB_STATE_MODULE for sfb_angletrack_a32ff with AMCLIB_AngleTrackObsrvInit_w_A32 and
 * AMCLIB_AngleTrackObsrv_w_A32ff.
 */
#include "sfb_angletrack_a32ff.h"
#include "module.h"

SFB_STATE_MODULE(sfb_angletrack_a32ff, AMCLIB_AngleTrackObsrvInit_w_A32, AMCLIB_AngleTrackObsrv_w_A32ff)
