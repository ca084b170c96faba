#pragma once
// Adapters of block sfb_bemf_ab_flt: the single-precision back-EMF observer in the alpha-beta
// frame.
#include "amclib/bemf_obsrv_ab.h"
#include "gmclib/types.h"

// Initial conditions: p1 propGain, p2 integGain, p3 iGain, p4 uGain, p5 wiGain, p6 eGain.
inline void AMCLIB_PMSMBemfObsrvABInit_w_FLT(AMCLIB_BEMF_OBSRV_AB_T_FLT* state, float propGain, float integGain,
                                             float iGain, float uGain, float wiGain, float eGain) noexcept {
  AMCLIB_PMSMBemfObsrvABInit_FLT(state, propGain, integGain, iGain, uGain, wiGain, eGain);
}

// One step on the speed and the measured current and applied voltage: the estimated sine and
// cosine, then the current prediction and the two integrators. The coefficients change only
// at initialisation.
inline void AMCLIB_PMSMBemfObsrvAB_w_FLT(float speed, float currentAlpha, float currentBeta, float voltageAlpha,
                                         float voltageBeta, AMCLIB_BEMF_OBSRV_AB_T_FLT* state, float* sinEst,
                                         float* cosEst, float* currentEstAlpha, float* currentEstBeta,
                                         float* integStateAlpha, float* integStateBeta) noexcept {
  const GMCLIB_2COOR_ALBE_T_FLT current{currentAlpha, currentBeta};
  const GMCLIB_2COOR_ALBE_T_FLT voltage{voltageAlpha, voltageBeta};
  AMCLIB_PMSMBemfObsrvAB_FLT(&current, &voltage, speed, state);
  *sinEst = state->sinCosEst.sin;
  *cosEst = state->sinCosEst.cos;
  *currentEstAlpha = state->currentEst.alpha;
  *currentEstBeta = state->currentEst.beta;
  *integStateAlpha = state->ctrl.integStateAlpha;
  *integStateBeta = state->ctrl.integStateBeta;
}
