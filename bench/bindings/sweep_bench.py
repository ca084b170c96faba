#!/usr/bin/env python3
"""Scenario-steps per second of the PMSM speed loop (eight blocks and the machine per step):
one scenario at a time with step() (examples/python/pmsm_speed_loop.py), a batch of n scenarios
stepping together (examples/python/pmsm_speed_sweep.py) for n = 1, 10, 100, 1000, and
sfblocks.sweep of a tolerance study on a local Dask cluster of one and of two workers (started
before the clock runs; its start-up is reported apart). Best of a few repeats.

    PYTHONPATH=build/python /usr/bin/python3 bench/bindings/sweep_bench.py

The figures depend on what else the machine runs; two workers need two free cores.
"""
import functools
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "examples", "python"))
import pmsm_speed_loop  # noqa: E402
import pmsm_speed_sweep  # noqa: E402

import sfblocks  # noqa: E402

HORIZON = 0.05  # s: 1000 steps of 50 us
SHORT = dict(horizon=HORIZON, ramp_time=0.01, t_load=0.03)
STEPS = int(round(HORIZON / pmsm_speed_sweep.TS))
SWEEP_SCENARIOS = 2000
SWEEP_BATCH = 250


def best(run, repeat):
    times = []
    for _ in range(repeat):
        started = time.perf_counter()
        run()
        times.append(time.perf_counter() - started)
    return min(times)


def row(label, scenario_steps, seconds):
    rate = scenario_steps / seconds
    print(f"{label:<44} {rate:12.4g} scenario-steps/s  ({seconds:.3f} s for {scenario_steps} scenario-steps)")
    return rate


def main():
    print(f"PMSM speed loop, {STEPS} steps per scenario")
    serial = row("serial: one scenario, step() per block", STEPS,
                 best(lambda: pmsm_speed_loop.simulate(speed=pmsm_speed_sweep.SPEED, **SHORT), 3))
    rates = {}
    for n in (1, 10, 100, 1000):
        params = pmsm_speed_sweep.tolerance_scenarios(n)
        rates[n] = row(f"batch of n = {n}", n * STEPS, best(lambda: pmsm_speed_sweep.speed_loop(params, **SHORT), 3))

    import distributed

    simulate = functools.partial(pmsm_speed_sweep.speed_loop, **SHORT)
    scenarios = pmsm_speed_sweep.tolerance_scenarios(SWEEP_SCENARIOS, seed=2)
    swept = {}
    for workers in (1, 2):
        started = time.perf_counter()
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, dashboard_address=":0") as cluster, \
                distributed.Client(cluster) as client:
            client.wait_for_workers(workers)
            # Every worker loads sfblocks and the block modules before the clock runs.
            sfblocks.sweep(simulate, pmsm_speed_sweep.tolerance_scenarios(2 * workers), client=client, batch=1,
                           progress=False)
            print(f"  local cluster of {workers} worker(s) up and warm in {time.perf_counter() - started:.1f} s")
            seconds = best(lambda: sfblocks.sweep(simulate, scenarios, client=client, batch=SWEEP_BATCH,
                                                  progress=False), 2)
        swept[workers] = row(f"sweep, {SWEEP_SCENARIOS} scenarios in batches of {SWEEP_BATCH}, {workers} worker(s)",
                             SWEEP_SCENARIOS * STEPS, seconds)

    print(f"batch of 1000 / serial: {rates[1000] / serial:.1f} x (target at least 30 x)")
    print(f"sweep on 2 workers / 1 worker: {swept[2] / swept[1]:.2f} x (target at least 1.7 x; cores here: "
          f"{len(os.sched_getaffinity(0))})")


if __name__ == "__main__":
    main()
