#pragma once
// Back-EMF observer of a permanent-magnet synchronous motor in the estimated rotating d-q
// frame. Its current model and PI controllers are those of the alpha-beta observer with the
// cross-coupling signs of the rotating frame (the d axis adds speed * wiGain * i_q, the q axis
// subtracts speed * wiGain * i_d). Instead of a sine-cosine pair it delivers the angle of the
// back-EMF vector in the estimated frame, which is the position error of that frame: a
// four-quadrant arc tangent, returned as an A32 angle (pi = 32768).
//
// Sign convention as in the alpha-beta observer: the back-EMF estimate is the voltage term
// the model adds (eGain > 0). For a motor whose rotor leads the estimated frame by delta it
// is proportional to w * (sin delta, -cos delta) in (d, q), and the direction step makes the
// angle delta for either sign of w.
#include <bit>
#include <cstddef>

#include "amclib/bemf_obsrv_flt.h"
#include "gflib/atan.h"
#include "gmclib/types.h"
#include "mlib/primitives.h"
#include "mlib/types.h"

struct AMCLIB_BEMF_OBSRV_DQ_T_FLT {
  GMCLIB_2COOR_DQ_T_FLT bemfEst;     // back-EMF estimate, d and q (the PI outputs of the last step)
  GMCLIB_2COOR_DQ_T_FLT currentEst;  // predicted current for the next step
  struct Ctrl {
    float integStateD;
    float integStateQ;
    float propGain;
    float integGain;
  } ctrl;
  float iGain;         // model coefficient of the previous current estimate
  float uGain;         // model coefficient of the applied voltage
  float wiGain;        // model coefficient of the speed x current cross-coupling term
  float eGain;         // model coefficient of the back-EMF estimate
  acc32_t angleError;  // A32 angle of the back-EMF vector (pi = 32768) from the last step
};

static_assert(sizeof(AMCLIB_BEMF_OBSRV_DQ_T_FLT) == 52);
static_assert(offsetof(AMCLIB_BEMF_OBSRV_DQ_T_FLT, ctrl) == 16);
static_assert(offsetof(AMCLIB_BEMF_OBSRV_DQ_T_FLT, iGain) == 32);
static_assert(offsetof(AMCLIB_BEMF_OBSRV_DQ_T_FLT, angleError) == 48);

// Init: stores the six coefficients and clears the current prediction and both integrators.
// bemfEst and angleError keep their values.
constexpr void AMCLIB_PMSMBemfObsrvDQInit_A32fff(AMCLIB_BEMF_OBSRV_DQ_T_FLT* obsrv, float propGain, float integGain,
                                                 float iGain, float uGain, float wiGain, float eGain) noexcept {
  amclib_bemf_detail::InitObserver(*obsrv, propGain, integGain, iGain, uGain, wiGain, eGain);
}

// One step (single precision, each operation rounded, nothing clamped):
//   1.-5. the current model and its PI per axis (amclib_bemf_detail::StepFlt), the d axis
//         adding c * i_q and the q axis subtracting c * i_d (c = w * wiGain); bemfEst,
//         currentEst and the integrators are stored;
//   6.  y = bemf_d, x = bemf_q; w < 0 flips the sign bit of y, otherwise (w = 0 too) of x;
//   7.  angle = GFLIB_Atan2_FLT(y, x) in radians;
//   8.  angleError = 0 for the both-zero marker, else 10430.378 (32768 / pi, bits 0x4622F983)
//       * angle, truncated toward zero. The single product 10430.378 * pi is exactly 32768.0,
//       so the result lies in [-32768, 32768].
// A zero back-EMF vector gives angleError 0. A NaN angle (only from non-finite inputs or
// coefficients) converts to 0 as well, like every float-to-fixed conversion of the library:
// no position error rather than a full-scale one from an undefined estimate.
constexpr acc32_t AMCLIB_PMSMBemfObsrvDQ_A32fff(const GMCLIB_2COOR_DQ_T_FLT* current,
                                                const GMCLIB_2COOR_DQ_T_FLT* voltage, float speed,
                                                AMCLIB_BEMF_OBSRV_DQ_T_FLT* obsrv) noexcept {
  using namespace amclib_bemf_detail;
  constexpr float kCodesPerRadian = std::bit_cast<float>(0x4622F983u);  // 10430.378
  AMCLIB_BEMF_OBSRV_DQ_T_FLT& o = *obsrv;
  StepFlt<Coupling::FirstPlus>(*current, *voltage, speed, o);

  float y = o.bemfEst.d;
  float x = o.bemfEst.q;
  SignByDirection(speed, y, x);
  const float angle = GFLIB_Atan2_FLT(y, x);
  o.angleError = angle == GFLIB_ATAN2_BOTH_ZERO ? 0 : MLIB_Trunc_A32f(kCodesPerRadian * angle);
  return o.angleError;
}
