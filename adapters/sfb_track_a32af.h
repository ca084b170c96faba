#pragma once
// Adapters of block sfb_track_a32af: the position and speed tracking observer.
#include <cstdint>

#include "amclib/track_obsrv.h"
#include "mlib/types.h"

// Initial conditions: p1 initial position (A32, only its low 16 bits count), p2 integGain,
// p3 propGain, p4 thetaGain.
inline void AMCLIB_TrackObsrvInit_w_A32af(AMCLIB_TRACK_OBSRV_T_FLT* state, acc32_t initPosition, float integGain,
                                          float propGain, float thetaGain) noexcept {
  AMCLIB_TrackObsrvInit_A32af(initPosition, integGain, propGain, thetaGain, state);
}

// One step: the estimated position (A32, 32768 = pi), then the speed estimate and the PI
// integrator. The block's fifth parameter reaches this adapter and has no effect.
inline void AMCLIB_TrackObsrv_w_A32af(acc32_t positionError, AMCLIB_TRACK_OBSRV_T_FLT* state, acc32_t* position,
                                      float* speed, float* integ, std::int32_t /*unused*/) noexcept {
  *position = AMCLIB_TrackObsrv_A32af(positionError, state);
  *speed = state->speedEst;
  *integ = state->integState;
}
