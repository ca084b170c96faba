#pragma once
// Adapters of block sfb_angletrack_a32ff: the angle tracking observer.
#include <cstdint>

#include "amclib/angle_track_obsrv.h"
#include "gmclib/types.h"
#include "mlib/types.h"

// Initial conditions: the gains p2 errorGain, p3 leadGain, p4 thetaGain are stored, then the
// position and its sine-cosine pair start at p1 (A32, only its low 16 bits count).
inline void AMCLIB_AngleTrackObsrvInit_w_A32(acc32_t initPosition, AMCLIB_ANGLE_TRACK_OBSRV_T_FLT* state,
                                             float errorGain, float leadGain, float thetaGain) noexcept {
  state->errorGain = errorGain;
  state->leadGain = leadGain;
  state->thetaGain = thetaGain;
  AMCLIB_AngleTrackObsrvInit_A32(initPosition, state);
}

// One step on the measured sine and cosine: the estimated angle (A32, 32768 = pi), then the
// speed estimate and the estimated sine and cosine. The block's fifth parameter reaches this
// adapter and has no effect.
inline void AMCLIB_AngleTrackObsrv_w_A32ff(float sinIn, float cosIn, AMCLIB_ANGLE_TRACK_OBSRV_T_FLT* state,
                                           acc32_t* angle, float* speed, float* sinEst, float* cosEst,
                                           std::int32_t /*unused*/) noexcept {
  const GMCLIB_2COOR_SINCOS_T_FLT measured{sinIn, cosIn};
  *angle = AMCLIB_AngleTrackObsrv_A32ff(&measured, state);
  *speed = state->speedEst;
  *sinEst = state->sinEst;
  *cosEst = state->cosEst;
}
