/*
 * Expands SFB_SIGNAL_MODULE for sfb_dcripple_f16ff with its one function,
 * GMCLIB_ElimDcBusRipFOC_w_F16ff.
 */
#include "sfb_dcripple_f16ff.h"
#include "module.h"

SFB_SIGNAL_MODULE(sfb_dcripple_f16ff, GMCLIB_ElimDcBusRipFOC_w_F16ff)
