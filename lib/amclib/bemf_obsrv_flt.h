#pragma once
// The single-precision part shared by the back-EMF observers of the alpha-beta and the d-q
// frame: a discrete current model of the motor, driven by one PI controller per axis whose
// output is the back-EMF estimate. The two frames differ only in the sign with which the
// speed-dependent cross-coupling term enters each axis, and in what they make of the
// back-EMF vector afterwards.
#include "mlib/primitives.h"

namespace amclib_bemf_detail {

// How the cross-coupling term c = speed * wiGain enters the first axis (alpha or d); the
// second axis (beta or q) takes the opposite sign. In the stationary frame the alpha axis
// subtracts c * i_beta; in the rotating frame the d axis adds c * i_q.
enum class Coupling { FirstMinus, FirstPlus };

struct PairFlt {
  float first;   // alpha or d
  float second;  // beta or q
};

// The model coefficients and PI gains, as the records hold them.
struct GainsFlt {
  float propGain, integGain;
  float iGain, uGain, wiGain, eGain;
};

// What one step reads from and writes back into the record.
struct StateFlt {
  PairFlt currentEst;  // prediction made by the last step for this one
  PairFlt integState;  // PI integrators
  PairFlt bemfEst;     // PI outputs (written only)
};

// PI on one axis: err = i - estimate; integ = err * integGain + integState;
// bemf = err * propGain + integ. Nothing is clamped.
constexpr void PiAxis(float current, float currentEst, float& integState, float& bemf, const GainsFlt& g) noexcept {
  const float err = current - currentEst;
  integState = MLIB_MulAdd_FLT(integState, err, g.integGain);
  bemf = MLIB_MulAdd_FLT(integState, err, g.propGain);
}

// Prediction on one axis: ((iGain * estimate + uGain * u) -/+ c * iOther) + bemf * eGain.
template <bool Minus>
constexpr float PredictAxis(float currentEst, float voltage, float c, float currentOther, float bemf,
                            const GainsFlt& g) noexcept {
  const float own = MLIB_MulAdd_FLT(g.iGain * currentEst, g.uGain, voltage);
  const float cross = c * currentOther;
  const float coupled = Minus ? own - cross : own + cross;
  return MLIB_MulAdd_FLT(coupled, bemf, g.eGain);
}

// One observer step on the current model, each operation one rounded single-precision
// operation in the order written (products commute, so a * b and b * a are the same):
//   err   = i - currentEst                          per axis
//   integ = err * integGain + integState            per axis
//   bemf  = err * propGain + integ                  per axis
//   c     = speed * wiGain
//   first  = ((iGain * est1 + uGain * u1) -/+ c * i2) + bemf1 * eGain
//   second = ((iGain * est2 + uGain * u2) +/- c * i1) + bemf2 * eGain
// The previous predictions are read before they are overwritten; the cross terms use the
// measured currents. No clamping: non-finite values propagate by IEEE arithmetic.
template <Coupling C>
constexpr void StepFlt(const PairFlt& current, const PairFlt& voltage, float speed, StateFlt& s,
                       const GainsFlt& g) noexcept {
  PiAxis(current.first, s.currentEst.first, s.integState.first, s.bemfEst.first, g);
  PiAxis(current.second, s.currentEst.second, s.integState.second, s.bemfEst.second, g);
  const float c = speed * g.wiGain;
  constexpr bool kFirstMinus = C == Coupling::FirstMinus;
  const float first = PredictAxis<kFirstMinus>(s.currentEst.first, voltage.first, c, current.second, s.bemfEst.first, g);
  const float second =
      PredictAxis<!kFirstMinus>(s.currentEst.second, voltage.second, c, current.first, s.bemfEst.second, g);
  s.currentEst = {first, second};
}

// Sign by the direction of rotation: below zero speed the first element's sign bit flips,
// otherwise (zero included) the second's.
constexpr void SignByDirection(float speed, float& first, float& second) noexcept {
  if (speed < 0.0f) {
    first = MLIB_Neg_FLT(first);
  } else {
    second = MLIB_Neg_FLT(second);
  }
}

}  // namespace amclib_bemf_detail
