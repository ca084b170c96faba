#pragma once
// Adapters of block sfb_bemf_dq_a32fff: the back-EMF observer in the estimated d-q frame.
#include "amclib/bemf_obsrv_dq.h"
#include "gmclib/types.h"
#include "mlib/types.h"

// Initial conditions: p1 propGain, p2 integGain, p3 iGain, p4 uGain, p5 wiGain, p6 eGain.
inline void AMCLIB_PMSMBemfObsrvDQInit_w_A32fff(AMCLIB_BEMF_OBSRV_DQ_T_FLT* state, float propGain, float integGain,
                                                float iGain, float uGain, float wiGain, float eGain) noexcept {
  AMCLIB_PMSMBemfObsrvDQInit_A32fff(state, propGain, integGain, iGain, uGain, wiGain, eGain);
}

// One step on the speed and the measured current and applied voltage in the estimated frame:
// the angle error (A32, pi = 32768), then the current prediction, the two integrators and the
// back-EMF estimate, d before q. The coefficients change only at initialisation.
inline void AMCLIB_PMSMBemfObsrvDQ_w_A32fff(float speed, float currentD, float currentQ, float voltageD,
                                            float voltageQ, AMCLIB_BEMF_OBSRV_DQ_T_FLT* state, acc32_t* angleError,
                                            float* currentEstD, float* currentEstQ, float* integStateD,
                                            float* integStateQ, float* bemfEstD, float* bemfEstQ) noexcept {
  const GMCLIB_2COOR_DQ_T_FLT current{currentD, currentQ};
  const GMCLIB_2COOR_DQ_T_FLT voltage{voltageD, voltageQ};
  *angleError = AMCLIB_PMSMBemfObsrvDQ_A32fff(&current, &voltage, speed, state);
  *currentEstD = state->currentEst.d;
  *currentEstQ = state->currentEst.q;
  *integStateD = state->ctrl.integStateD;
  *integStateQ = state->ctrl.integStateQ;
  *bemfEstD = state->bemfEst.d;
  *bemfEstQ = state->bemfEst.q;
}
