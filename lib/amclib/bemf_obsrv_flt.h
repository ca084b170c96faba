#pragma once
// What the back-EMF observers of the alpha-beta and the d-q frame share: their records have
// the same shape, and their single-precision steps the same current model, driven by one PI
// controller per axis whose output is the back-EMF estimate. The frames differ only in the
// sign with which the speed-dependent cross-coupling term enters each axis, and in what they
// make of the back-EMF vector afterwards.
//
// Record shape, in order (the field names depend on the frame, so the code here binds the
// fields by position):
//   bemfEst     pair: first (alpha or d), second (beta or q)
//   currentEst  pair
//   ctrl        integState first, integState second, propGain, integGain
//   iGain, uGain, wiGain, eGain
//   the step's result (sinCosEst or angleError)
#include "mlib/primitives.h"

namespace amclib_bemf_detail {

// Init: stores the six coefficients and clears the current prediction and both integrators;
// bemfEst and the result keep their values.
template <typename Record, typename Coefficient>
constexpr void InitObserver(Record& obsrv, Coefficient propGain, Coefficient integGain, Coefficient iGain,
                            Coefficient uGain, Coefficient wiGain, Coefficient eGain) noexcept {
  [[maybe_unused]] auto& [bemfEst, currentEst, ctrl, iGainField, uGainField, wiGainField, eGainField, result] = obsrv;
  auto& [integFirst, integSecond, propGainField, integGainField] = ctrl;
  auto& [estFirst, estSecond] = currentEst;
  propGainField = propGain;
  integGainField = integGain;
  iGainField = iGain;
  uGainField = uGain;
  wiGainField = wiGain;
  eGainField = eGain;
  estFirst = estSecond = {};
  integFirst = integSecond = {};
}

// How the cross-coupling term c = speed * wiGain enters the first axis (alpha or d); the
// second axis (beta or q) takes the opposite sign. In the stationary frame the alpha axis
// subtracts c * i_beta; in the rotating frame the d axis adds c * i_q.
enum class Coupling { FirstMinus, FirstPlus };

// PI on one axis: err = i - estimate; integ = err * integGain + integState;
// bemf = err * propGain + integ. Nothing is clamped.
constexpr float PiAxis(float current, float currentEst, float& integState, float propGain, float integGain) noexcept {
  const float err = current - currentEst;
  integState = MLIB_MulAdd_FLT(integState, err, integGain);
  return MLIB_MulAdd_FLT(integState, err, propGain);
}

// Prediction on one axis: ((iGain * estimate + uGain * u) -/+ c * iOther) + bemf * eGain.
template <bool Minus>
constexpr float PredictAxis(float currentEst, float voltage, float c, float currentOther, float bemf, float iGain,
                            float uGain, float eGain) noexcept {
  const float own = MLIB_MulAdd_FLT(iGain * currentEst, uGain, voltage);
  const float cross = c * currentOther;
  const float coupled = Minus ? own - cross : own + cross;
  return MLIB_MulAdd_FLT(coupled, bemf, eGain);
}

// One single-precision observer step on the current model, each operation one rounded
// operation in the order written (products commute, so a * b and b * a are the same):
//   err   = i - currentEst                          per axis
//   integ = err * integGain + integState            per axis
//   bemf  = err * propGain + integ                  per axis
//   c     = speed * wiGain
//   first  = ((iGain * est1 + uGain * u1) -/+ c * i2) + bemf1 * eGain
//   second = ((iGain * est2 + uGain * u2) +/- c * i1) + bemf2 * eGain
// bemfEst, currentEst and the integrators are stored. The previous predictions are read before
// they are overwritten; the cross terms use the measured currents. No clamping: non-finite
// values propagate by IEEE arithmetic.
template <Coupling C, typename Record, typename Pair>
constexpr void StepFlt(const Pair& current, const Pair& voltage, float speed, Record& obsrv) noexcept {
  [[maybe_unused]] auto& [bemfEst, currentEst, ctrl, iGain, uGain, wiGain, eGain, result] = obsrv;
  auto& [integFirst, integSecond, propGain, integGain] = ctrl;
  auto& [estFirst, estSecond] = currentEst;
  auto& [bemfFirst, bemfSecond] = bemfEst;
  const auto& [iFirst, iSecond] = current;
  const auto& [uFirst, uSecond] = voltage;

  bemfFirst = PiAxis(iFirst, estFirst, integFirst, propGain, integGain);
  bemfSecond = PiAxis(iSecond, estSecond, integSecond, propGain, integGain);
  const float c = speed * wiGain;
  constexpr bool kFirstMinus = C == Coupling::FirstMinus;
  const float first = PredictAxis<kFirstMinus>(estFirst, uFirst, c, iSecond, bemfFirst, iGain, uGain, eGain);
  const float second = PredictAxis<!kFirstMinus>(estSecond, uSecond, c, iFirst, bemfSecond, iGain, uGain, eGain);
  estFirst = first;
  estSecond = second;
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
