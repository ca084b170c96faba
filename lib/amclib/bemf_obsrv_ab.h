#pragma once
// Back-EMF observer of a permanent-magnet synchronous motor in the stationary alpha-beta
// frame. Each step it compares the measured stator current with the current its discrete
// motor model predicted in the last step, drives one PI controller per axis with the
// difference (the PI outputs are the back-EMF estimate), predicts the next current from the
// previous prediction, the applied voltage, a speed-dependent cross-coupling term and the
// back-EMF estimate, and turns the back-EMF vector into the sine and cosine of the estimated
// rotor angle: normalised to unit length, and signed by the direction of rotation.
//
// Sign convention: the back-EMF estimate is the voltage term the model adds (eGain > 0), i.e.
// minus the motor's induced voltage. For a motor at angle theta and electrical speed w it is
// proportional to w * (sin theta, -cos theta); the direction step turns that into
// (sin theta, cos theta) for either sign of w.
#include <cstddef>
#include <cstdint>

#include "amclib/bemf_obsrv_flt.h"
#include "gmclib/types.h"
#include "mlib/primitives.h"
#include "mlib/types.h"

// Record of the 16-bit variant. Field order and layout are those of the block's bus state.
struct AMCLIB_BEMF_OBSRV_AB_T_A32 {
  GMCLIB_2COOR_ALBE_T_F32 bemfEst;     // F32 back-EMF estimate (the PI outputs of the last step)
  GMCLIB_2COOR_ALBE_T_F32 currentEst;  // F32 predicted current for the next step
  struct Ctrl {
    frac32_t integStateAlpha;  // F32 PI integrators
    frac32_t integStateBeta;
    acc32_t propGain;  // A32 PI gains
    acc32_t integGain;
  } ctrl;
  acc32_t iGain;   // A32 model coefficient of the previous current estimate
  acc32_t uGain;   // A32 model coefficient of the applied voltage
  acc32_t wiGain;  // A32 model coefficient of the speed x current cross-coupling term
  acc32_t eGain;   // A32 model coefficient of the back-EMF estimate
  GMCLIB_2COOR_SINCOS_T_F16 sinCosEst;  // F16 sine and cosine of the estimated angle
};

// Record of the single-precision variant: the same fields in the same order.
struct AMCLIB_BEMF_OBSRV_AB_T_FLT {
  GMCLIB_2COOR_ALBE_T_FLT bemfEst;
  GMCLIB_2COOR_ALBE_T_FLT currentEst;
  struct Ctrl {
    float integStateAlpha;
    float integStateBeta;
    float propGain;
    float integGain;
  } ctrl;
  float iGain;
  float uGain;
  float wiGain;
  float eGain;
  GMCLIB_2COOR_SINCOS_T_FLT sinCosEst;
};

static_assert(sizeof(AMCLIB_BEMF_OBSRV_AB_T_A32) == 52);
static_assert(offsetof(AMCLIB_BEMF_OBSRV_AB_T_A32, ctrl) == 16);
static_assert(offsetof(AMCLIB_BEMF_OBSRV_AB_T_A32, iGain) == 32);
static_assert(offsetof(AMCLIB_BEMF_OBSRV_AB_T_A32, sinCosEst) == 48);
static_assert(sizeof(AMCLIB_BEMF_OBSRV_AB_T_FLT) == 56);
static_assert(offsetof(AMCLIB_BEMF_OBSRV_AB_T_FLT, ctrl) == 16);
static_assert(offsetof(AMCLIB_BEMF_OBSRV_AB_T_FLT, iGain) == 32);
static_assert(offsetof(AMCLIB_BEMF_OBSRV_AB_T_FLT, sinCosEst) == 48);

// Init, F16: stores the six A32 coefficients and clears the current prediction and both
// integrators. bemfEst and sinCosEst keep their values.
constexpr void AMCLIB_PMSMBemfObsrvABInit_F16(AMCLIB_BEMF_OBSRV_AB_T_A32* obsrv, acc32_t propGain, acc32_t integGain,
                                              acc32_t iGain, acc32_t uGain, acc32_t wiGain, acc32_t eGain) noexcept {
  amclib_bemf_detail::InitObserver(*obsrv, propGain, integGain, iGain, uGain, wiGain, eGain);
}

// Init, FLT: the same in single precision.
constexpr void AMCLIB_PMSMBemfObsrvABInit_FLT(AMCLIB_BEMF_OBSRV_AB_T_FLT* obsrv, float propGain, float integGain,
                                              float iGain, float uGain, float wiGain, float eGain) noexcept {
  amclib_bemf_detail::InitObserver(*obsrv, propGain, integGain, iGain, uGain, wiGain, eGain);
}

namespace amclib_bemf_detail {

// PI on one axis, F16. err = i (Q1.15 -> Q1.31) - estimate, saturated;
// integ = integState + ((integGain * err) >> 15) in 64 bits (A32 * Q1.31 >> 15 = Q1.31);
// bemf = sat32(integ + ((propGain * err) >> 15)), the proportional part added to the
// unsaturated integ; the stored integrator is sat32(integ).
constexpr frac32_t PiAxisF16(frac16_t current, frac32_t currentEst, frac32_t& integState, acc32_t propGain,
                             acc32_t integGain) noexcept {
  const std::int64_t err = MLIB_SubClamp_F32(MLIB_Convert_F32s(current), currentEst);
  const std::int64_t integ = integState + ((integGain * err) >> 15);
  integState = MLIB_SatFrom64_F32(integ);
  return MLIB_SatFrom64_F32(integ + ((propGain * err) >> 15));
}

// Prediction on one axis, F16: sat32((uGain * (u << 16) +/- 2 * wiGain * (iOther * w)
// + iGain * estimate + eGain * bemf) >> 15). Each product is exact in 64 bits (at most 2^62 in
// magnitude); the sum of the four is scaled back exactly even where it would leave 64 bits
// (coefficients of 2^30 and more), so large coefficients saturate instead of wrapping.
constexpr frac32_t PredictAxisF16(frac32_t currentEst, frac16_t voltage, std::int64_t crossTerm, frac32_t bemf,
                                  const AMCLIB_BEMF_OBSRV_AB_T_A32& o) noexcept {
  return MLIB_SatFrom64_F32(MLIB_ShiftRightSum_64(15, std::int64_t{o.uGain} * MLIB_Convert_F32s(voltage), crossTerm,
                                                  std::int64_t{o.iGain} * currentEst, std::int64_t{o.eGain} * bemf));
}

// Unit vector of (a, b) in F16 by shifting, a bitwise square root and one reciprocal:
//   n = min(norm counts of a and b); a <<= n, b <<= n (exact: both fit);
//   if |a| or |b| > 0x5A827999 (just below 2^31 / sqrt 2; -2^31 counts as 2^31 - 1), both >>= 1,
//   so that the squares of the split multiply cannot wrap;
//   s = sat(a^2 + b^2) (split squares); r = floor(sqrt(s / 2)) in Q1.15;
//   k = 2^30 / r (truncating), or 2^31 - 1 for r = 0;
//   first = sat16(((a >> 16) * k) >> 15), second likewise with b.
// A zero vector gives (0, 0).
constexpr GMCLIB_2COOR_SINCOS_T_F16 NormaliseF16(frac32_t a, frac32_t b) noexcept {
  constexpr frac32_t kHalfSquareLimit = 0x5A827999;  // 1518500249
  const std::int16_t na = MLIB_NormCount_F32(a), nb = MLIB_NormCount_F32(b);
  const auto shift = static_cast<std::uint16_t>(na < nb ? na : nb);
  a = MLIB_ShiftLeftClamp_F32(a, shift);  // within the norm count: the exact shift
  b = MLIB_ShiftLeftClamp_F32(b, shift);
  if (MLIB_AbsClamp_F32(a) > kHalfSquareLimit || MLIB_AbsClamp_F32(b) > kHalfSquareLimit) {
    a = MLIB_ShiftRight_F32(a, 1);
    b = MLIB_ShiftRight_F32(b, 1);
  }
  const frac32_t squares = MLIB_AddClamp_F32(MLIB_SquareSplit_F32(a), MLIB_SquareSplit_F32(b));
  const std::int32_t root = MLIB_SqrtBitwise_F16l(squares);
  const std::int64_t k = root != 0 ? (std::int32_t{1} << 30) / root : INT32_MAX;
  return {MLIB_SatFrom64_F16(((a >> 16) * k) >> 15), MLIB_SatFrom64_F16(((b >> 16) * k) >> 15)};
}

}  // namespace amclib_bemf_detail

// One step, F16.
//   Inputs: current and voltage alpha-beta pairs F16 (Q1.15), speed F16 (Q1.15).
//   Record: estimates and integrators F32 (Q1.31), gains and coefficients A32 (Q17.15).
//   1. err per axis = sat(i << 16 - currentEst).
//   2. PI per axis (PiAxisF16): integrator and bemf saturated to 32 bits.
//   3. Prediction per axis (PredictAxisF16), with the cross terms
//      alpha: -2 * wiGain * (i_beta * w), beta: +2 * wiGain * (i_alpha * w), where the 16-bit
//      products i * w are exact and the factor 2 makes them Q1.31; the new bemf is used.
//   4. bemfEst, currentEst and the integrators are stored.
//   5. (sin', cos') = the normalised back-EMF vector (NormaliseF16).
//   6. w < 0 negates sin', otherwise (w = 0 included) cos', saturating (-32768 gives 32767).
//   7. sinCosEst = (sin', cos').
// Every overflow saturates. The scaled sum of step 3 is exact for every coefficient, so
// coefficients of 2^30 and more (outside the intended range) saturate the prediction rather
// than overflow.
constexpr void AMCLIB_PMSMBemfObsrvAB_F16(const GMCLIB_2COOR_ALBE_T_F16* current, const GMCLIB_2COOR_ALBE_T_F16* voltage,
                                          frac16_t speed, AMCLIB_BEMF_OBSRV_AB_T_A32* obsrv) noexcept {
  using namespace amclib_bemf_detail;
  AMCLIB_BEMF_OBSRV_AB_T_A32& o = *obsrv;
  const frac32_t bemfAlpha =
      PiAxisF16(current->alpha, o.currentEst.alpha, o.ctrl.integStateAlpha, o.ctrl.propGain, o.ctrl.integGain);
  const frac32_t bemfBeta =
      PiAxisF16(current->beta, o.currentEst.beta, o.ctrl.integStateBeta, o.ctrl.propGain, o.ctrl.integGain);

  const std::int64_t betaByW = std::int32_t{current->beta} * speed;  // exact, |.| <= 2^30
  const std::int64_t alphaByW = std::int32_t{current->alpha} * speed;
  const std::int64_t crossAlpha = -(2 * (o.wiGain * betaByW));  // |.| <= 2^62
  const std::int64_t crossBeta = 2 * (o.wiGain * alphaByW);
  o.currentEst = {PredictAxisF16(o.currentEst.alpha, voltage->alpha, crossAlpha, bemfAlpha, o),
                  PredictAxisF16(o.currentEst.beta, voltage->beta, crossBeta, bemfBeta, o)};
  o.bemfEst = {bemfAlpha, bemfBeta};

  GMCLIB_2COOR_SINCOS_T_F16 unit = NormaliseF16(bemfAlpha, bemfBeta);
  if (speed < 0) {
    unit.sin = MLIB_SubClamp_F16(0, unit.sin);
  } else {
    unit.cos = MLIB_SubClamp_F16(0, unit.cos);
  }
  o.sinCosEst = unit;
}

// One step, FLT (single precision, each operation rounded, in this grouping; nothing clamped):
//   1.-4. the current model and its PI per axis (amclib_bemf_detail::StepFlt), the alpha axis
//         subtracting i_beta * c and the beta axis adding i_alpha * c (c = w * wiGain); bemfEst,
//         currentEst and the integrators are stored;
//   5. m = MLIB_SqrtApprox_FLT(bemf_beta * bemf_beta + bemf_alpha * bemf_alpha);
//   6. g = 1 / m; sin' = g * bemf_alpha; cos' = g * bemf_beta;
//   7. w < 0 flips the sign bit of sin', otherwise of cos';
//   8. sinCosEst = (sin', cos').
// A zero back-EMF gives m = 0, g = +inf and a NaN pair (0 * inf); non-finite inputs propagate.
constexpr void AMCLIB_PMSMBemfObsrvAB_FLT(const GMCLIB_2COOR_ALBE_T_FLT* current, const GMCLIB_2COOR_ALBE_T_FLT* voltage,
                                          float speed, AMCLIB_BEMF_OBSRV_AB_T_FLT* obsrv) noexcept {
  using namespace amclib_bemf_detail;
  AMCLIB_BEMF_OBSRV_AB_T_FLT& o = *obsrv;
  StepFlt<Coupling::FirstMinus>(*current, *voltage, speed, o);

  const float alpha = o.bemfEst.alpha, beta = o.bemfEst.beta;
  const float magnitude = MLIB_SqrtApprox_FLT(MLIB_MulAdd_FLT(beta * beta, alpha, alpha));
  const float reciprocal = 1.0f / magnitude;
  float sinEst = reciprocal * alpha;
  float cosEst = reciprocal * beta;
  SignByDirection(speed, sinEst, cosEst);
  o.sinCosEst = {sinEst, cosEst};
}
