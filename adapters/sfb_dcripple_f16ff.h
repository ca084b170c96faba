#pragma once
// Adapter of block sfb_dcripple_f16ff: DC-bus ripple elimination, one sample per step.
#include "gmclib/elim_dc_bus_rip.h"
#include "gmclib/types.h"
#include "mlib/types.h"
#include "port_types.h"

// Inputs (single ports): bus voltage and the alpha and beta voltage commands.
// Outputs (int16 ports): the two compensated F16 components.
inline void GMCLIB_ElimDcBusRipFOC_w_F16ff(float dcBusVoltage, float alpha, float beta, frac16_t* outAlpha,
                                           frac16_t* outBeta) noexcept {
  const GMCLIB_2COOR_ALBE_T_FLT voltage{alpha, beta};
  GMCLIB_2COOR_ALBE_T_F16 result{};
  GMCLIB_ElimDcBusRipFOC_F16ff(dcBusVoltage, &voltage, &result);
  *outAlpha = result.alpha;
  *outBeta = result.beta;
}
