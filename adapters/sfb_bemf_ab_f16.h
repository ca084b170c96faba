#pragma once
// Adapters of block sfb_bemf_ab_f16: the 16-bit back-EMF observer in the alpha-beta frame.
#include "amclib/bemf_obsrv_ab.h"
#include "gmclib/types.h"
#include "mlib/types.h"

// Initial conditions: p1 propGain, p2 integGain, p3 iGain, p4 uGain, p5 wiGain, p6 eGain (A32).
inline void AMCLIB_PMSMBemfObsrvABInit_w_F16(AMCLIB_BEMF_OBSRV_AB_T_A32* state, acc32_t propGain, acc32_t integGain,
                                             acc32_t iGain, acc32_t uGain, acc32_t wiGain, acc32_t eGain) noexcept {
  AMCLIB_PMSMBemfObsrvABInit_F16(state, propGain, integGain, iGain, uGain, wiGain, eGain);
}

// One step on the speed and the measured current and applied voltage (F16 scalars): the
// estimated sine and cosine, then the current prediction and the two integrators (F32). The
// coefficients change only at initialisation.
inline void AMCLIB_PMSMBemfObsrvAB_w_F16(frac16_t speed, frac16_t currentAlpha, frac16_t currentBeta,
                                         frac16_t voltageAlpha, frac16_t voltageBeta, AMCLIB_BEMF_OBSRV_AB_T_A32* state,
                                         frac16_t* sinEst, frac16_t* cosEst, frac32_t* currentEstAlpha,
                                         frac32_t* currentEstBeta, frac32_t* integStateAlpha,
                                         frac32_t* integStateBeta) noexcept {
  const GMCLIB_2COOR_ALBE_T_F16 current{currentAlpha, currentBeta};
  const GMCLIB_2COOR_ALBE_T_F16 voltage{voltageAlpha, voltageBeta};
  AMCLIB_PMSMBemfObsrvAB_F16(&current, &voltage, speed, state);
  *sinEst = state->sinCosEst.sin;
  *cosEst = state->sinCosEst.cos;
  *currentEstAlpha = state->currentEst.alpha;
  *currentEstBeta = state->currentEst.beta;
  *integStateAlpha = state->ctrl.integStateAlpha;
  *integStateBeta = state->ctrl.integStateBeta;
}
