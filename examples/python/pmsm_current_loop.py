#!/usr/bin/env python3
"""Current loop of a permanent-magnet synchronous machine, closed around the block set's modules.

    d and q current PI controllers        sfb_pi_aw_f16 (two blocks, Q1.15 per unit)
    rotor angle to sine and cosine        sfb_sin_flta, sfb_cos_flta
    inverse Park transform                written here, in single precision
    DC-bus ripple elimination             sfb_dcripple_f16ff (duty references against a rippling bus)
    inverter and machine                  pmsm_machine.py: average inverter, d-q machine model

The machine turns at a constant (or slowly ramped) electrical speed; the q current request steps
at t_step. The script prints the settling time and overshoot of the q current and writes a PNG of
requested and measured currents and of the PI integrator states.

The blocks are opened with real=True: the fixed-point controllers take and give per-unit real
numbers and the angle blocks radians; the block set converts them to its raw values, bit-exactly.

    PYTHONPATH=build/python python3 examples/python/pmsm_current_loop.py [--png FILE] [--ramp]
"""
import argparse
import math
import os
import sys
import warnings

import numpy as np

import sfblocks

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pmsm_machine import I_BASE, V_BASE, Machine  # noqa: E402,F401 - the bases are part of this loop's design

def pi_parameters(bandwidth_hz, r, l, ts, limit):
    """Gains by pole-zero cancellation: Kp = wc L, Ki = wc R (per unit, Ki per step with the
    controller's trapezoidal integration), limits per unit."""
    wc = 2 * math.pi * bandwidth_hz
    kp = wc * l * I_BASE / V_BASE
    ki = wc * r * ts * I_BASE / V_BASE
    return dict(initValue=0.0, propGain=kp, integGain=ki, upperLimit=limit, lowerLimit=-limit)


def quantised_as_the_controller_sees_it():
    """Measured currents, angles and gains fall between the controllers' fixed-point steps: their
    rounding is the controller's resolution, so it is not told. Saturation still is."""
    warnings.filterwarnings("ignore", message=r".*(rounded to the nearest|\(\d+ rounded\)$)",
                            category=sfblocks.ValueChangedWarning)


def simulate(horizon=0.02, ts=50e-6, iq_request=5.0, t_step=0.005, speed=2 * math.pi * 100, ramp=False,
             bandwidth_hz=500.0, limit=0.8, udc=24.0, ripple=1.5, ripple_hz=300.0):
    """Runs the loop; returns the time series as a dict of numpy arrays."""
    m = Machine(ts=ts)
    n = int(round(horizon / ts))
    log = {k: np.zeros(n) for k in ("t", "id_ref", "iq_ref", "id", "iq", "ud", "uq", "integ_d", "integ_q",
                                    "udc", "duty_alpha", "duty_beta")}
    sqrt3 = math.sqrt(3.0)
    with warnings.catch_warnings():
        quantised_as_the_controller_sees_it()
        _loop(m, n, log, ts, iq_request, t_step, speed, ramp, bandwidth_hz, limit, udc, ripple, ripple_hz, horizon, sqrt3)
    log["limit"] = limit
    log["t_step"] = t_step
    return log


def _loop(m, n, log, ts, iq_request, t_step, speed, ramp, bandwidth_hz, limit, udc, ripple, ripple_hz, horizon, sqrt3):
    with sfblocks.open("sfb_pi_aw_f16", **pi_parameters(bandwidth_hz, m.r, m.ld, ts, limit), real=True) as pi_d, \
            sfblocks.open("sfb_pi_aw_f16", **pi_parameters(bandwidth_hz, m.r, m.lq, ts, limit), real=True) as pi_q, \
            sfblocks.open("sfb_sin_flta", real=True) as sine, sfblocks.open("sfb_cos_flta", real=True) as cosine, \
            sfblocks.open("sfb_dcripple_f16ff", real=True) as ripple_elimination:
        for k in range(n):
            t = k * ts
            w = speed * min(1.0, t / horizon) if ramp else speed
            id_ref, iq_ref = 0.0, (iq_request if t >= t_step else 0.0)
            # Current errors per unit and the rotor angle in radians, within one turn.
            err_d = (id_ref - m.id) / I_BASE
            err_q = (iq_ref - m.iq) / I_BASE
            angle = math.remainder(m.theta, 2 * math.pi)
            ud, _ = pi_d.step(error=err_d, stopIntegFlag=False)
            uq, _ = pi_q.step(error=err_q, stopIntegFlag=False)
            s, = sine.step(angle)
            c, = cosine.step(angle)
            # Inverse Park, in volts, single precision.
            vd, vq = np.float32(ud * V_BASE), np.float32(uq * V_BASE)
            s, c = np.float32(s), np.float32(c)
            v_alpha = vd * c - vq * s
            v_beta = vd * s + vq * c
            bus = udc + ripple * math.sin(2 * math.pi * ripple_hz * t)
            duty_alpha, duty_beta = ripple_elimination.step(dcBusVoltage=float(np.float32(bus)), voltageAlpha=float(v_alpha),
                                                            voltageBeta=float(v_beta))
            # Average inverter: a duty reference of 1.0 gives the bus voltage over sqrt(3).
            m.step(duty_alpha * bus / sqrt3, duty_beta * bus / sqrt3, w)
            for key, value in (("t", t), ("id_ref", id_ref), ("iq_ref", iq_ref), ("id", m.id), ("iq", m.iq),
                               ("ud", ud), ("uq", uq), ("integ_d", pi_d.state["integState"]),
                               ("integ_q", pi_q.state["integState"]), ("udc", bus),
                               ("duty_alpha", duty_alpha), ("duty_beta", duty_beta)):
                log[key][k] = value


def step_response(log, band=0.05):
    """Settling time (from the step until the q current stays within `band` of the request) and
    overshoot (percent of the request)."""
    after = log["t"] >= log["t_step"]
    t, iq, ref = log["t"][after], log["iq"][after], log["iq_ref"][after]
    outside = np.nonzero(np.abs(iq - ref) > band * abs(ref[-1]))[0]
    settled_at = t[outside[-1] + 1] if len(outside) and outside[-1] + 1 < len(t) else (t[0] if not len(outside) else math.inf)
    overshoot = max(0.0, (iq.max() - ref[-1]) / ref[-1] * 100)
    return settled_at - log["t_step"], overshoot


def plot(log, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    ms = log["t"] * 1e3
    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(9, 6.5))
    top.plot(ms, log["iq_ref"], "k--", label="iq requested")
    top.plot(ms, log["iq"], label="iq measured")
    top.plot(ms, log["id_ref"], "k:", label="id requested")
    top.plot(ms, log["id"], label="id measured")
    top.set_ylabel("current (A)")
    top.legend(loc="lower right")
    top.grid(True)
    bottom.plot(ms, log["integ_d"], label="PI d integrator")
    bottom.plot(ms, log["integ_q"], label="PI q integrator")
    bottom.plot(ms, log["uq"], alpha=0.5, label="PI q output")
    for y in (log["limit"], -log["limit"]):
        bottom.axhline(y, color="grey", lw=0.8, ls="--")
    bottom.set_ylabel("per unit")
    bottom.set_xlabel("time (ms)")
    bottom.legend(loc="lower right")
    bottom.grid(True)
    fig.suptitle("PMSM current loop: sfb_pi_aw_f16, sfb_sin_flta/sfb_cos_flta, sfb_dcripple_f16ff")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--png", default="pmsm_current_loop.png", help="where the plot goes")
    parser.add_argument("--horizon", type=float, default=0.02, help="simulated time, s")
    parser.add_argument("--ramp", action="store_true", help="ramp the speed up from standstill")
    args = parser.parse_args()
    log = simulate(horizon=args.horizon, ramp=args.ramp)
    settling, overshoot = step_response(log)
    print(f"q current step 0 -> {log['iq_ref'][-1]:g} A: settling time (5 %) {settling * 1e3:.3f} ms, "
          f"overshoot {overshoot:.2f} %")
    plot(log, args.png)
    print(f"plot: {os.path.abspath(args.png)}")


if __name__ == "__main__":
    main()
