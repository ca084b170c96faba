#!/usr/bin/env python3
"""Per-step cost of a live block from Python: one step() call, and a run() of 10^5 rows (with
and without every state leaf), for the F16 PI controller. Best of several repeats.

    PYTHONPATH=build/python /usr/bin/python3 bench/bindings/front_end_bench.py
"""
import timeit

import numpy as np

import sfblocks

ROWS = 100_000


def main():
    with sfblocks.open("sfb_pi_aw_f16", 8192, 49152, 2048, 24576, -16384) as pi:
        steps = 20_000
        t = min(timeit.repeat(lambda: pi.step(1000, False), number=steps, repeat=5)) / steps
        print(f"python step()                      {t * 1e9:10.0f} ns per step")
        rng = np.random.default_rng(1)
        columns = [rng.integers(-32768, 32768, ROWS).astype(np.int16), np.zeros(ROWS, bool)]
        for log_state in (False, True):
            t = min(timeit.repeat(lambda: pi.run(columns, log_state=log_state), number=1, repeat=5)) / ROWS
            print(f"python run() of 1e5 rows{' + state' if log_state else '        '}   {t * 1e9:10.1f} ns per row")


if __name__ == "__main__":
    main()
