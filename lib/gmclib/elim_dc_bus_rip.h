#pragma once
// DC-bus ripple elimination for field-oriented control with space-vector modulation.
//
// GMCLIB_ElimDcBusRipFOC_F16ff(dcBusVoltage, voltage, result)
//   Inputs:  dcBusVoltage  FLT, volts (the measured bus voltage)
//            voltage       FLT alpha-beta pair, volts (the stator voltage command)
//   Result:  F16 alpha-beta pair (Q1.15): the modulation indices sqrt(3) * voltage / dcBusVoltage.
//   Steps (each one rounded single-precision operation):
//            k = sqrt(3) / dcBusVoltage          (sqrt(3) = 1.7320508, bits 0x3FDDB3D7)
//            a = voltage.alpha * k,  b = voltage.beta * k
//            result = MLIB_ClampFromFlt_F16(a), MLIB_ClampFromFlt_F16(b)
//   Rounding and saturation: by MLIB_ClampFromFlt_F16 alone: 0x7FFF for a value >= 1.0, 0x8000
//   for a value < -1.0, otherwise value * 2^15 truncated toward zero (-1.0 gives 0x8000 exactly).
//   A zero bus voltage makes k infinite, so a non-zero component saturates with the sign of
//   the product. A NaN product (zero bus voltage with a zero component, an infinite bus voltage
//   with an infinite component, or any NaN input) gives 0: no modulation rather than a full-scale
//   command from an undefined measurement.
#include <bit>

#include "gmclib/types.h"
#include "mlib/primitives.h"
#include "mlib/types.h"

constexpr void GMCLIB_ElimDcBusRipFOC_F16ff(float dcBusVoltage, const GMCLIB_2COOR_ALBE_T_FLT* voltage,
                                            GMCLIB_2COOR_ALBE_T_F16* result) noexcept {
  constexpr float kSqrt3 = std::bit_cast<float>(0x3FDDB3D7u);  // 1.7320508
  const float k = kSqrt3 / dcBusVoltage;
  const float a = voltage->alpha * k;
  const float b = voltage->beta * k;
  result->alpha = MLIB_ClampFromFlt_F16(a);
  result->beta = MLIB_ClampFromFlt_F16(b);
}
