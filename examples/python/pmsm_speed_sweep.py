#!/usr/bin/env python3
"""The PMSM speed loop for many scenarios at once: a sweep of the speed PI's gains and a Monte Carlo
of the machine's tolerances, run on a Dask cluster by sfblocks.sweep.

    speed_loop(params)     the loop of pmsm_speed_loop.py (ramp reference, speed PI, current loop,
                           sine and cosine, angle tracking observer, machine with a load-torque step)
                           for n scenarios stepping together: every block a batch of n instances
                           (sfblocks.open_batch, real units), the n machines numpy arrays
                           (pmsm_machine.py); returns each scenario's settling time, overshoot,
                           load dip, recovery time and final speed error
    gain study             speed PI propGain x integGain around the design: heat maps of settling
                           time and overshoot
    tolerance study        resistance, inductances, flux and inertia drawn within +-10 % of the
                           machine the controllers are designed for: the worst cases

    PYTHONPATH=build/python python3 examples/python/pmsm_speed_sweep.py [--small] [--out DIR]
        [--scheduler tcp://host:8786]

Without --scheduler the sweeps run on a local cluster of one worker process per core. With it
they run on that cluster's workers, which import sfblocks and this folder's modules: start them
with PYTHONPATH=<build>/python:<this folder>.
"""
import argparse
import math
import os
import sys
import time
import warnings

import numpy as np

import sfblocks

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pmsm_current_loop import pi_parameters, quantised_as_the_controller_sees_it  # noqa: E402
from pmsm_machine import I_BASE, INERTIA, LD, LQ, PSI, R, V_BASE, Drive, cos, sin, wrap  # noqa: E402
from pmsm_speed_loop import observer_scale, speed_pi_gains  # noqa: E402

TS = 50e-6  # control period, s
SPEED = 300.0  # electrical speed requested, rad/s
RAMP_TIME = 0.02  # s from standstill to SPEED
T_LOAD = 0.08  # s, when the load torque steps on
LOAD = 0.05  # N m
HORIZON = 0.14  # s
BAND = 0.02  # settled: within 2 % of the speed requested
CURRENT_LIMIT = 0.8  # per unit of I_BASE
UDC = 24.0  # V
KP, KI = speed_pi_gains(60.0, TS)  # the design: a 60 Hz crossover on the nominal shaft

# What a scenario may set; anything it leaves out is the design value.
DESIGN = {"kp": KP, "ki": KI, "r": R, "ld": LD, "lq": LQ, "psi": PSI, "inertia": INERTIA, "load": LOAD}


def run_batch(params, horizon=HORIZON, ts=TS, speed=SPEED, ramp_time=RAMP_TIME, t_load=T_LOAD):
    """Steps n scenarios of the speed loop together; `params` is a dict of arrays of n values
    (names of DESIGN). Returns the time (steps,) and the speeds, estimated speeds and q currents,
    each (steps, n). The current controllers are designed for the nominal machine whatever the
    scenario's machine is, as on a drive whose machine is within its tolerances."""
    unknown = sorted(set(params) - set(DESIGN))
    if unknown:
        raise ValueError(f"speed loop: unknown parameter(s) {', '.join(unknown)}; expected some of {', '.join(DESIGN)}")
    n = len(next(iter(params.values())))
    value = dict(DESIGN, **{name: np.asarray(values, dtype=np.float64) for name, values in params.items()})
    m = Drive(r=value["r"], ld=value["ld"], lq=value["lq"], psi=value["psi"], inertia=value["inertia"], ts=ts, count=n)
    steps = int(round(horizon / ts))
    w_base = observer_scale(ts)
    sqrt3 = math.sqrt(3.0)
    t = np.arange(steps) * ts
    log = {k: np.empty((steps, n)) for k in ("w", "w_est", "iq")}
    with warnings.catch_warnings():
        quantised_as_the_controller_sees_it()
        with sfblocks.open_batch("sfb_flexramp_flt", n, initValue=0.0, duration=ramp_time, target=speed / w_base,
                                 samplePeriod=ts, incrMax=1.0, unused=0, real=True) as reference, \
                sfblocks.open_batch("sfb_pi_aw_f16", n, initValue=0.0, propGain=value["kp"], integGain=value["ki"],
                                    upperLimit=CURRENT_LIMIT, lowerLimit=-CURRENT_LIMIT, real=True) as pi_w, \
                sfblocks.open_batch("sfb_pi_aw_f16", n, **pi_parameters(500.0, R, LD, ts, CURRENT_LIMIT), real=True) as pi_d, \
                sfblocks.open_batch("sfb_pi_aw_f16", n, **pi_parameters(500.0, R, LQ, ts, CURRENT_LIMIT), real=True) as pi_q, \
                sfblocks.open_batch("sfb_sin_flta", n, real=True) as sine, \
                sfblocks.open_batch("sfb_cos_flta", n, real=True) as cosine, \
                sfblocks.open_batch("sfb_dcripple_f16ff", n, real=True) as ripple_elimination, \
                sfblocks.open_batch("sfb_angletrack_a32ff", n, initAngle=0.0, errorGain=0.05, leadGain=0.6,
                                    thetaGain=1000 / 32768, unused=0, real=True) as tracker:
            w_est = np.zeros(n)
            no_load = np.zeros(n)
            for k in range(steps):
                torque = value["load"] if t[k] >= t_load else no_load
                w_ref = reference.step()
                iq_ref, _ = pi_w.step(w_ref - w_est, False)
                angle = wrap(m.theta)
                ud, _ = pi_d.step(-m.id / I_BASE, False)
                uq, _ = pi_q.step(iq_ref - m.iq / I_BASE, False)
                s, c = sine.step(angle), cosine.step(angle)
                # Inverse Park, in volts, single precision.
                vd, vq = (ud * V_BASE).astype(np.float32), (uq * V_BASE).astype(np.float32)
                s, c = s.astype(np.float32), c.astype(np.float32)
                duty_alpha, duty_beta = ripple_elimination.step(UDC, (vd * c - vq * s).astype(np.float64),
                                                                (vd * s + vq * c).astype(np.float64))
                m.turn(duty_alpha * UDC / sqrt3, duty_beta * UDC / sqrt3, torque)
                # The resolver's sine and cosine of the new rotor angle, into the observer.
                _, w_est, _, _ = tracker.step(sin(m.theta), cos(m.theta))
                log["w"][k], log["w_est"][k], log["iq"][k] = m.w, w_est * w_base, m.iq
    return t, log


def settled_at(t, w, target, band=BAND):
    """Per column of w (steps, n): the time from which w stays within band x |target| of target
    to the end (inf when it is outside at the end, t[0] when it never leaves)."""
    outside = np.abs(w - target) > band * abs(target)
    last = len(t) - 1 - np.argmax(outside[::-1], axis=0)  # the last step outside, where any
    after = np.minimum(last + 1, len(t) - 1)
    return np.where(~outside.any(axis=0), t[0], np.where(outside[-1], np.inf, t[after]))


def speed_loop(params, horizon=HORIZON, ts=TS, speed=SPEED, ramp_time=RAMP_TIME, t_load=T_LOAD):
    """The metrics of n scenarios (see run_batch), one value each: settling_time (s from the end of
    the ramp until the speed stays within 2 %, before the load step), overshoot (% of the speed
    requested), load_dip (rad/s), recovery_time (s from the load step back into the 2 % band) and
    final_error (rad/s)."""
    t, log = run_batch(params, horizon, ts, speed, ramp_time, t_load)
    w = log["w"]
    before, after = (t >= ramp_time) & (t < t_load), t >= t_load
    return {
        "settling_time": settled_at(t[before], w[before], speed) - ramp_time,
        "overshoot": np.maximum(0.0, (w[t < t_load].max(axis=0) - speed) / speed * 100),
        "load_dip": np.maximum(0.0, (speed - w[after]).max(axis=0)),
        "recovery_time": settled_at(t[after], w[after], speed) - t_load,
        "final_error": speed - w[-1],
    }


def gain_scenarios(count):
    """count x count speed-PI gains around the design: propGain from a quarter to four times,
    integGain from a tenth to ten times."""
    return sfblocks.grid(kp=KP * np.geomspace(0.25, 4, count), ki=KI * np.geomspace(0.1, 10, count))


def tolerance_scenarios(count, seed=1, spread=0.10):
    """count machines with resistance, inductances, flux and inertia drawn uniformly within
    +-spread of the design, one scenario per index."""
    rng = np.random.default_rng(seed)
    return {name: DESIGN[name] * (1 + rng.uniform(-spread, spread, count)) for name in ("r", "ld", "lq", "psi", "inertia")}


def worst_cases(table):
    """The scenario with the longest settling time, the largest overshoot and the deepest load dip
    (failed scenarios left out), as (metric, row) pairs."""
    good = table[table["error"] == ""]
    return [(metric, good.loc[good[metric].idxmax()]) for metric in ("settling_time", "overshoot", "load_dip")]


def plot_gains(table, count, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    kp = np.unique(table["kp"])
    ki = np.unique(table["ki"])
    fig, axes = plt.subplots(1, 2, figsize=(12, 5))
    for ax, (metric, scale, label) in zip(axes, (("settling_time", 1e3, "settling time (ms)"),
                                                 ("overshoot", 1.0, "overshoot (%)"))):
        grid = table.pivot(index="ki", columns="kp", values=metric).reindex(index=ki, columns=kp).to_numpy() * scale
        shown = np.ma.masked_invalid(grid)  # not settled (inf) or failed (NaN): grey
        cmap = matplotlib.colormaps["viridis"].copy()
        cmap.set_bad("lightgrey")
        mesh = ax.pcolormesh(kp, ki, shown, shading="nearest", cmap=cmap)
        fig.colorbar(mesh, ax=ax, label=label)
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.plot([KP], [KI], "r*", ms=12, label="design (60 Hz crossover)")
        ax.set_xlabel("speed PI propGain")
        ax.set_ylabel("speed PI integGain (per step)")
        ax.set_title(label + (" (grey: not settled)" if metric == "settling_time" else ""))
        ax.legend(loc="upper left")
    fig.suptitle(f"PMSM speed loop, {count} x {count} speed-PI gains: ramp to {SPEED:g} rad/s in "
                 f"{RAMP_TIME * 1e3:g} ms, settled within {BAND * 100:g} %")
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def plot_tolerances(table, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    good = table[table["error"] == ""]
    fig, axes = plt.subplots(1, 3, figsize=(13, 4))
    for ax, (metric, scale, label) in zip(axes, (("settling_time", 1e3, "settling time (ms)"),
                                                 ("overshoot", 1.0, "overshoot (%)"),
                                                 ("load_dip", 1.0, "speed dip at the load step (rad/s)"))):
        values = good[metric].to_numpy() * scale
        ax.hist(values[np.isfinite(values)], bins=30, color="tab:blue")
        ax.axvline(np.max(values), color="tab:red", ls="--", label="worst")
        ax.set_xlabel(label)
        ax.legend()
    axes[0].set_ylabel("machines")
    fig.suptitle(f"PMSM speed loop, {len(table)} machines within +-10 % (R, Ld, Lq, flux, inertia), design gains")
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def describe_row(row):
    parts = [f"{name} {row[name] / DESIGN[name] * 100 - 100:+.1f} %" for name in ("r", "ld", "lq", "psi", "inertia")]
    return ", ".join(parts)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--small", action="store_true", help="a small study (6 x 6 gains, 64 machines), for make demo")
    parser.add_argument("--gains", type=int, help="gains per axis of the gain study (default 20)")
    parser.add_argument("--machines", type=int, help="machines of the tolerance study (default 1000)")
    parser.add_argument("--scheduler", help="a Dask scheduler's address, e.g. tcp://host:8786 (default: a local cluster)")
    parser.add_argument("--batch", type=int, default=100, help="scenarios per batch")
    parser.add_argument("--out", default=".", help="folder for the plots and the tables (CSV)")
    args = parser.parse_args(argv)
    gains = args.gains or (6 if args.small else 20)
    machines = args.machines or (64 if args.small else 1000)
    os.makedirs(args.out, exist_ok=True)

    import distributed

    started = time.monotonic()
    if args.scheduler:
        client, cluster = distributed.Client(args.scheduler), None
    else:
        cores = len(os.sched_getaffinity(0))
        cluster = distributed.LocalCluster(n_workers=cores, threads_per_worker=1, dashboard_address=":0")
        client = distributed.Client(cluster)
    try:
        table = sfblocks.sweep(speed_loop, gain_scenarios(gains), client=client, batch=args.batch)
        recovers = table[(table["error"] == "") & np.isfinite(table["recovery_time"])]
        best = recovers.sort_values("settling_time").iloc[0]
        print(f"gain study, {gains} x {gains}: design propGain {KP:.3f}, integGain {KI:.5f}; the fastest to settle "
              f"of those that recover from the load step: propGain {best['kp']:.3f}, integGain {best['ki']:.5f}, "
              f"{best['settling_time'] * 1e3:.1f} ms, overshoot {best['overshoot']:.1f} %, recovery "
              f"{best['recovery_time'] * 1e3:.1f} ms; not settled: {np.isinf(table['settling_time']).sum()}")
        table.to_csv(os.path.join(args.out, "pmsm_speed_gains.csv"), index=False)
        gains_png = os.path.join(args.out, "pmsm_speed_gains.png")
        plot_gains(table, gains, gains_png)

        table = sfblocks.sweep(speed_loop, tolerance_scenarios(machines), client=client, batch=args.batch)
        print(f"tolerance study, {machines} machines within +-10 %, design gains:")
        for metric, row in worst_cases(table):
            print(f"  worst {metric.replace('_', ' ')}: settling {row['settling_time'] * 1e3:.2f} ms, overshoot "
                  f"{row['overshoot']:.2f} %, load dip {row['load_dip']:.1f} rad/s ({describe_row(row)})")
        failed = (table["error"] != "").sum()
        if failed:
            print(f"  {failed} machine(s) failed; the first: {table[table['error'] != ''].iloc[0]['error']}")
        table.to_csv(os.path.join(args.out, "pmsm_speed_tolerances.csv"), index=False)
        tolerances_png = os.path.join(args.out, "pmsm_speed_tolerances.png")
        plot_tolerances(table, tolerances_png)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    print(f"{time.monotonic() - started:.1f} s; plots: {os.path.abspath(gains_png)}, {os.path.abspath(tolerances_png)}")


if __name__ == "__main__":
    main()
