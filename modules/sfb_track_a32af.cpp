/*
 * Expands SFB_STATE_MODULE for sfb_track_a32af with AMCLIB_TrackObsrvInit_w_A32af and
 * AMCLIB_TrackObsrv_w_A32af.
 */
#include "sfb_track_a32af.h"
#include "module.h"

SFB_STATE_MODULE(sfb_track_a32af, AMCLIB_TrackObsrvInit_w_A32af, AMCLIB_TrackObsrv_w_A32af)
