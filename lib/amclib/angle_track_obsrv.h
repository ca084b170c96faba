#pragma once
// Angle tracking observer: a second-order tracking loop that follows the angle encoded in a
// measured sine-cosine pair. The sine of the difference between the measured and the
// estimated angle is integrated into a speed estimate, the speed into a position, and the
// output position adds a lead term proportional to the speed. Positions are F32 (Q1.31,
// 1.0 = pi) and wrap modulo one turn.
#include <cstddef>
#include <cstdint>

#include "gflib/trig.h"
#include "gmclib/types.h"
#include "mlib/primitives.h"
#include "mlib/types.h"

struct AMCLIB_ANGLE_TRACK_OBSRV_T_FLT {
  float speedEst;          // integrator of the weighted angle error
  frac32_t positionInteg;  // F32 (Q1.31, 1.0 = pi), wrapping: position integrator
  frac32_t positionEst;    // F32, wrapping: integrator plus lead term
  float sinEst;            // sine of the estimated angle
  float cosEst;            // cosine of the estimated angle
  float errorGain;         // angle error into the speed integrator
  float leadGain;          // speed into the lead term (as A32, so effectively within +-65536)
  float thetaGain;         // speed into the position integrator (as A32)
};

static_assert(sizeof(AMCLIB_ANGLE_TRACK_OBSRV_T_FLT) == 32);
static_assert(offsetof(AMCLIB_ANGLE_TRACK_OBSRV_T_FLT, positionInteg) == 4);
static_assert(offsetof(AMCLIB_ANGLE_TRACK_OBSRV_T_FLT, thetaGain) == 28);

namespace amclib_angle_track_detail {
// Position and its sine and cosine from the 16-bit angle n (A32, 32768 = pi).
constexpr void SetEstimate(AMCLIB_ANGLE_TRACK_OBSRV_T_FLT* obsrv, acc32_t n) noexcept {
  obsrv->sinEst = GFLIB_Sin_FLTa(n);
  obsrv->cosEst = GFLIB_Cos_FLTa(n);
}
}  // namespace amclib_angle_track_detail

// Init: with n the low 16 bits of initPosition read as signed (so pi becomes -pi), both
// position fields become n in the upper half of Q1.31, the sine-cosine pair that of n, and the
// speed 0. The gains are left as they are.
constexpr void AMCLIB_AngleTrackObsrvInit_A32(acc32_t initPosition, AMCLIB_ANGLE_TRACK_OBSRV_T_FLT* obsrv) noexcept {
  const frac16_t n = static_cast<frac16_t>(initPosition);  // low 16 bits, modular
  obsrv->speedEst = 0.0f;
  obsrv->positionInteg = MLIB_Convert_F32s(n);
  obsrv->positionEst = obsrv->positionInteg;
  amclib_angle_track_detail::SetEstimate(obsrv, n);
}

// One step.
//   Input:  the measured sine and cosine (FLT).
//   Float steps (each one rounded single-precision operation):
//     e        = (sinIn * cosEst) - (cosIn * sinEst)     sine of (measured - estimated) angle
//     speedEst = (e * errorGain) + speedEst              not limited
//   Fixed-point position update (A32 gains and speed, Q1.31 positions, all modulo 2^32):
//     s  = MLIB_ClampFromFlt_A32(speedEst), kt = MLIB_ClampFromFlt_A32(thetaGain),
//     kl = MLIB_ClampFromFlt_A32(leadGain)    each saturating at +-65536.0, truncating toward zero
//     positionInteg += 2 * (kt * s)           low 32 bits of the product, then doubled
//     positionEst    = positionInteg + 2 * (kl * s)
//     n = positionEst >> 16; sinEst, cosEst = sine and cosine of n
//   Result: n, the estimated angle as A32 in [-32768, 32767].
//   NaN: a NaN speed estimate (from a NaN input or gain) or a NaN gain converts to 0, like
//   every float-to-fixed conversion of the library: the position holds still instead of
//   jumping to a limit, and the NaN stays in speedEst.
constexpr acc32_t AMCLIB_AngleTrackObsrv_A32ff(const GMCLIB_2COOR_SINCOS_T_FLT* measured,
                                               AMCLIB_ANGLE_TRACK_OBSRV_T_FLT* obsrv) noexcept {
  const float measuredByEstimate = measured->sin * obsrv->cosEst;
  const float estimateByMeasured = measured->cos * obsrv->sinEst;
  const float e = measuredByEstimate - estimateByMeasured;
  const float weighted = e * obsrv->errorGain;
  obsrv->speedEst = weighted + obsrv->speedEst;

  const acc32_t s = MLIB_ClampFromFlt_A32(obsrv->speedEst);
  const acc32_t kt = MLIB_ClampFromFlt_A32(obsrv->thetaGain);
  const acc32_t kl = MLIB_ClampFromFlt_A32(obsrv->leadGain);
  obsrv->positionInteg = MLIB_AddWrap_F32(obsrv->positionInteg, MLIB_Mul_F32aa(kt, s));
  obsrv->positionEst = MLIB_AddWrap_F32(obsrv->positionInteg, MLIB_Mul_F32aa(kl, s));

  const acc32_t n = obsrv->positionEst >> 16;
  amclib_angle_track_detail::SetEstimate(obsrv, n);
  return n;
}
