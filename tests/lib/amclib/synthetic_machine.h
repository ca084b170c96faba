#pragma once
// A permanent-magnet synchronous machine for the observers' convergence tests, in double
// precision and per-unit values: a rotor turning at constant electrical speed, its back-EMF of
// known angle, and stator currents and voltages that satisfy exactly the discrete current
// model the back-EMF observers use, with the observers' own coefficients:
//
//   i(k+1) = iGain i(k) + uGain u(k) + coupling + eGain b(k)
//   coupling, stationary frame:  (-w wiGain i_beta, +w wiGain i_alpha)
//   coupling, rotating frame:    (+w wiGain i_q,    -w wiGain i_d)
//
// b is the back-EMF term the model adds: minus the induced voltage, psi w (sin theta,
// -cos theta) in the stationary frame, psi w (sin delta, -cos delta) in a frame that the rotor
// leads by delta. The currents follow a prescribed smooth path; the voltages are solved from
// the model, so the machine is the observers' model with the true back-EMF.
//
// Per-unit system of the tests: a 0.5 ohm, 1 mH machine sampled every 100 us; current base
// 10 A, voltage base 50 V, speed base 2000 rad/s; flux 0.02 Wb (0.8 per unit of back-EMF at
// base speed). At per-unit speed w the rotor turns by w * 0.2 rad per step.
#include <cmath>
#include <numbers>

namespace amclib_test {

struct Pair {
  double first, second;
};

enum class Frame { Stationary, Rotating };

struct MachineModel {
  double iGain = 1e-3 / (1e-3 + 0.5 * 1e-4);              // L / (L + R T) = 0.952381
  double uGain = 1e-4 / (1e-3 + 0.5 * 1e-4) * 50.0 / 10;  // T / (L + R T), voltage to current base: 0.476190
  double wiGain = 1e-3 * 1e-4 / (1e-3 + 0.5 * 1e-4) * 2000.0;  // L T / (L + R T) per unit speed: 0.190476
  double eGain = 1e-4 / (1e-3 + 0.5 * 1e-4) * 50.0 / 10;
  double flux = 0.8;           // back-EMF per unit speed
  double radiansPerStep = 0.2; // rotor angle per step at unit speed

  Pair Coupling(Frame frame, Pair i, double w) const {
    const double c = w * wiGain;
    return frame == Frame::Stationary ? Pair{-c * i.second, c * i.first} : Pair{c * i.second, -c * i.first};
  }

  // The voltage that takes the current from i to next in one step.
  Pair VoltageFor(Frame frame, Pair i, Pair next, double w, Pair emf) const {
    const Pair c = Coupling(frame, i, w);
    return {(next.first - iGain * i.first - c.first - eGain * emf.first) / uGain,
            (next.second - iGain * i.second - c.second - eGain * emf.second) / uGain};
  }

  // The model's back-EMF term for a rotor at angle theta (relative to the frame) at speed w.
  Pair EmfTerm(double theta, double w) const { return {flux * w * std::sin(theta), -flux * w * std::cos(theta)}; }
};

// The prescribed stator current: 0.3 per unit turning with the rotor angle theta, plus a slow
// swing of its own so that both components keep changing.
inline Pair StatorCurrent(double theta, int step) {
  const double swing = 0.1 * std::sin(0.013 * step);
  return {-0.3 * std::sin(theta) + swing, 0.3 * std::cos(theta) - 0.5 * swing};
}

// The rotor angle after `step` steps from `start` at per-unit speed w, wrapped to [-pi, pi).
inline double RotorAngle(const MachineModel& m, double start, double w, int step) {
  return std::remainder(start + w * m.radiansPerStep * step, 2.0 * std::numbers::pi);
}

// Angle difference a - b wrapped to [-pi, pi].
inline double AngleDifference(double a, double b) { return std::remainder(a - b, 2.0 * std::numbers::pi); }

}  // namespace amclib_test
