#pragma once
// Position and speed tracking observer. A PI controller acting on a position error gives a
// speed estimate; an integrator with its own gain turns the speed into a position. The input
// is a position error in the format of the d-q back-EMF observer's angle output (A32, 32768 =
// pi); the position is kept as an F32 (Q1.31, 1.0 = pi) that wraps from pi to -pi by itself.
#include <cstddef>
#include <cstdint>

#include "mlib/conv.h"
#include "mlib/primitives.h"
#include "mlib/types.h"

struct AMCLIB_TRACK_OBSRV_T_FLT {
  frac32_t positionEst;  // F32 (Q1.31, 1.0 = pi), wrapping
  float speedEst;        // PI output of the last step; the position advances by speedEst * thetaGain (x pi) per step
  float integState;      // PI integrator
  float integGain;       // integral gain
  float propGain;        // proportional gain
  float thetaGain;       // speed to position increment per step (as Q1.31, so effectively in [-1, 1))
};

static_assert(sizeof(AMCLIB_TRACK_OBSRV_T_FLT) == 24);
static_assert(offsetof(AMCLIB_TRACK_OBSRV_T_FLT, speedEst) == 4);
static_assert(offsetof(AMCLIB_TRACK_OBSRV_T_FLT, thetaGain) == 20);

// Init: stores the three gains; the position starts at the low 16 bits of initPosition (an A32
// angle wrapped to one turn, so pi becomes -pi) moved into the upper half of the Q1.31
// position; speed and integrator start at 0.
constexpr void AMCLIB_TrackObsrvInit_A32af(acc32_t initPosition, float integGain, float propGain, float thetaGain,
                                           AMCLIB_TRACK_OBSRV_T_FLT* obsrv) noexcept {
  obsrv->integGain = integGain;
  obsrv->propGain = propGain;
  obsrv->thetaGain = thetaGain;
  obsrv->positionEst = MLIB_Convert_F32s(static_cast<frac16_t>(initPosition));  // low 16 bits, modular
  obsrv->speedEst = 0.0f;
  obsrv->integState = 0.0f;
}

// One step.
//   Input:  positionError A32 (Q17.15, 32768 = pi).
//   Float steps (each one rounded single-precision operation):
//     e          = (float)positionError / 32768              (units of pi)
//     integState = integState + e * integGain
//     speedEst   = integState + e * propGain
//   Fixed-point position update:
//     s = MLIB_ClampFromFlt_A32(speedEst)     saturates at +-65536.0, truncates toward zero
//     g = MLIB_ClampFromFlt_F32(thetaGain)    saturates at +-1.0, truncates toward zero
//     positionEst += (s * g) >> 15            A32 * Q1.31 -> Q1.31 (floor), modulo 2^32: the angle wrap
//   Result: positionEst >> 16, the new position as an A32 angle in [-32768, 32767].
//   NaN: a NaN speed estimate (from a NaN error gain or a non-finite state) or a NaN thetaGain
//   converts to 0, like every float-to-fixed conversion of the library, so the position holds
//   still instead of jumping to a limit; the NaN itself stays in the float state.
constexpr acc32_t AMCLIB_TrackObsrv_A32af(acc32_t positionError, AMCLIB_TRACK_OBSRV_T_FLT* obsrv) noexcept {
  const float e = MLIB_Conv_FLTa(positionError);
  obsrv->integState = MLIB_MulAdd_FLT(obsrv->integState, e, obsrv->integGain);
  obsrv->speedEst = MLIB_MulAdd_FLT(obsrv->integState, e, obsrv->propGain);
  const acc32_t s = MLIB_ClampFromFlt_A32(obsrv->speedEst);
  const frac32_t g = MLIB_ClampFromFlt_F32(obsrv->thetaGain);
  obsrv->positionEst = MLIB_AddWrap_F32(obsrv->positionEst, MLIB_Mul_F32al(s, g));
  return obsrv->positionEst >> 16;
}
