#!/usr/bin/env python3
"""Speed loop of a permanent-magnet synchronous machine around the current loop, in real units.

    speed reference ramp                  sfb_flexramp_flt (per-unit speed over a set time)
    speed PI controller                   sfb_pi_aw_f16 (per-unit speed error to per-unit q current)
    current loop                          as in pmsm_current_loop.py: two sfb_pi_aw_f16, sfb_sin_flta,
                                          sfb_cos_flta, sfb_dcripple_f16ff, inverse Park here
    speed feedback                        sfb_angletrack_a32ff, tracking the sine and cosine of the
                                          rotor angle as a resolver gives them
    machine and load                      pmsm_machine.py: d-q model with mechanics; a load-torque step

The speed reference ramps from standstill; a load torque steps on at t_load. The script prints the
speed error at the end of the ramp and the dip and recovery after the load step, and writes a PNG.

    PYTHONPATH=build/python python3 examples/python/pmsm_speed_loop.py [--png FILE]
"""
import argparse
import math
import os
import sys
import warnings

import numpy as np

import sfblocks

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pmsm_current_loop import pi_parameters, quantised_as_the_controller_sees_it  # noqa: E402
from pmsm_machine import I_BASE, V_BASE, Drive, cos, sin, wrap  # noqa: E402


def observer_scale(ts):
    """The speed base of the angle tracking observer: its position gain is a whole number of
    angle steps (pi = 32768) per step, 1000/32768, so its speed estimate is per unit of this speed."""
    return 1000 * math.pi / (32768 * ts)


def speed_pi_gains(speed_hz, ts, drive=None):
    """The speed PI's gains (propGain, integGain per step) for a crossover at speed_hz, by the
    shaft's gain from per-unit q current to per-unit speed, with the zero a quarter of the
    crossover below it."""
    m = drive if drive is not None else Drive(ts=ts)
    plant = 1.5 * m.poles**2 * m.psi / m.inertia * I_BASE / observer_scale(ts)  # d(speed pu)/dt per unit of iq
    wc = 2 * math.pi * speed_hz
    return wc / plant, wc / plant * wc / 4 * ts


def simulate(horizon=0.12, ts=50e-6, speed=300.0, ramp_time=0.03, t_load=0.07, load=0.05, speed_hz=60.0,
             current_hz=500.0, current_limit=0.8, udc=24.0):
    """Runs the loop; returns the time series as a dict of numpy arrays. `speed` is the electrical
    speed requested, rad/s; `load` the load torque, N m."""
    m = Drive(ts=ts)
    n = int(round(horizon / ts))
    w_base = observer_scale(ts)
    kp, ki = speed_pi_gains(speed_hz, ts)
    speed_pi = dict(initValue=0.0, propGain=kp, integGain=ki, upperLimit=current_limit, lowerLimit=-current_limit)
    observer = dict(initAngle=0.0, errorGain=0.05, leadGain=0.6, thetaGain=1000 / 32768, unused=0)
    ramp = dict(initValue=0.0, duration=ramp_time, target=speed / w_base, samplePeriod=ts, incrMax=1.0, unused=0)
    sqrt3 = math.sqrt(3.0)
    log = {k: np.zeros(n) for k in ("t", "w_ref", "w", "w_est", "iq_ref", "iq", "id", "load")}
    with warnings.catch_warnings():
        quantised_as_the_controller_sees_it()
        with sfblocks.open("sfb_flexramp_flt", **ramp, real=True) as reference, \
                sfblocks.open("sfb_pi_aw_f16", **speed_pi, real=True) as pi_w, \
                sfblocks.open("sfb_pi_aw_f16", **pi_parameters(current_hz, m.r, m.ld, ts, current_limit), real=True) as pi_d, \
                sfblocks.open("sfb_pi_aw_f16", **pi_parameters(current_hz, m.r, m.lq, ts, current_limit), real=True) as pi_q, \
                sfblocks.open("sfb_sin_flta", real=True) as sine, sfblocks.open("sfb_cos_flta", real=True) as cosine, \
                sfblocks.open("sfb_dcripple_f16ff", real=True) as ripple_elimination, \
                sfblocks.open("sfb_angletrack_a32ff", **observer, real=True) as tracker:
            w_est = 0.0
            for k in range(n):
                t = k * ts
                torque = load if t >= t_load else 0.0
                w_ref, = reference.run(steps=1)[0]
                iq_ref, _ = pi_w.step(error=w_ref - w_est, stopIntegFlag=False)
                angle = wrap(m.theta)
                ud, _ = pi_d.step(error=-m.id / I_BASE, stopIntegFlag=False)
                uq, _ = pi_q.step(error=iq_ref - m.iq / I_BASE, stopIntegFlag=False)
                s, = sine.step(angle)
                c, = cosine.step(angle)
                vd, vq = np.float32(ud * V_BASE), np.float32(uq * V_BASE)
                s, c = np.float32(s), np.float32(c)
                duty_alpha, duty_beta = ripple_elimination.step(dcBusVoltage=udc, voltageAlpha=float(vd * c - vq * s),
                                                                voltageBeta=float(vd * s + vq * c))
                m.turn(duty_alpha * udc / sqrt3, duty_beta * udc / sqrt3, torque)
                # The resolver's sine and cosine of the new rotor angle, into the observer.
                _, w_est, _, _ = tracker.step(sinIn=sin(m.theta), cosIn=cos(m.theta))
                for key, value in (("t", t), ("w_ref", w_ref * w_base), ("w", m.w), ("w_est", w_est * w_base),
                                   ("iq_ref", iq_ref * I_BASE), ("iq", m.iq), ("id", m.id), ("load", torque)):
                    log[key][k] = value
    log["t_load"], log["ramp_time"], log["speed"] = t_load, ramp_time, speed
    return log


def load_response(log):
    """The deepest speed dip after the load step (rad/s) and the speed error at the end."""
    after = log["t"] >= log["t_load"]
    return float(np.max(log["speed"] - log["w"][after])), float(log["speed"] - log["w"][-1])


def plot(log, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    ms = log["t"] * 1e3
    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(9, 6.5))
    top.plot(ms, log["w_ref"], "k--", label="speed requested (ramp)")
    top.plot(ms, log["w"], label="speed")
    top.plot(ms, log["w_est"], alpha=0.6, label="speed estimated (angle tracking observer)")
    top.set_ylabel("electrical speed (rad/s)")
    top.legend(loc="lower right")
    top.grid(True)
    bottom.plot(ms, log["iq_ref"], "k--", label="iq requested")
    bottom.plot(ms, log["iq"], label="iq")
    bottom.plot(ms, log["load"] * 20, label="load torque x 20 (N m)")
    bottom.set_ylabel("current (A)")
    bottom.set_xlabel("time (ms)")
    bottom.legend(loc="lower right")
    bottom.grid(True)
    fig.suptitle("PMSM speed loop: sfb_flexramp_flt, sfb_pi_aw_f16, current loop, sfb_angletrack_a32ff")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--png", default="pmsm_speed_loop.png", help="where the plot goes")
    parser.add_argument("--horizon", type=float, default=0.12, help="simulated time, s")
    args = parser.parse_args()
    log = simulate(horizon=args.horizon)
    end_of_ramp = np.searchsorted(log["t"], log["ramp_time"])
    dip, final = load_response(log)
    print(f"speed at the end of the ramp {log['w'][end_of_ramp]:.1f} rad/s of {log['speed']:g}; "
          f"load step: dip {dip:.1f} rad/s, error at the end {final:.2f} rad/s")
    plot(log, args.png)
    print(f"plot: {os.path.abspath(args.png)}")


if __name__ == "__main__":
    main()
