#!/usr/bin/env python3
"""Per-step cost of live blocks from Python, for the F16 PI controller (two inputs, two outputs):

    step()                one call with two Python numbers, in a loop
    run() per row         a run of 10^5 random rows (with and without every state leaf), and one
                          of the C++ benchmark's module row (the loaded module's own step, on one
                          row again and again) set beside that row when the build tree has it
    batch step            Batch.step() of n instances, per instance step, for n = 1 ... 1000
    batch run             Batch.run() of n instances, per instance step
    batch memory          resident memory per instance over opening a batch of 1000

Times are processor time of this process (best of several repeats), so that other work on a
busy machine does not count.

    PYTHONPATH=build/python /usr/bin/python3 bench/bindings/front_end_bench.py
"""
import json
import os
import subprocess
import tempfile
import time
import timeit

import numpy as np

import sfblocks

MODULE, PARAMS = "sfb_pi_aw_f16", (8192, 49152, 2048, 24576, -16384)
# The inputs and parameters of the controller's module row in bench/module_step_bench.cpp.
MODULE_ROW_INPUTS, MODULE_ROW_PARAMS = (-1234, False), (0, 16384, 3277, 16384, -16384)
ROWS = 100_000


def best(call, number, repeat=7):
    """Processor time of one call, best of REPEAT rounds of NUMBER calls."""
    return min(timeit.repeat(call, number=number, repeat=repeat, timer=time.process_time)) / number


def module_row_ns():
    """The C++ benchmark's module row for the controller, in processor ns, or None."""
    build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(sfblocks.__file__))))
    program = os.path.join(build, "bin", "sfb_bench")
    if not os.path.exists(program):
        return None
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "module.json")
        subprocess.run([program, f"--benchmark_filter=^{MODULE}/module$", "--benchmark_min_time=0.2",
                        "--benchmark_repetitions=3", f"--benchmark_out={report}", "--benchmark_out_format=json"],
                       capture_output=True, text=True)
        try:
            with open(report) as f:
                rows = [b for b in json.load(f)["benchmarks"] if b.get("run_type") == "iteration"]
        except (OSError, ValueError, KeyError):
            return None
    return min(b["cpu_time"] for b in rows) if rows else None


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def main():
    with sfblocks.open(MODULE, *PARAMS) as pi:
        step = pi.step
        t = best(lambda: step(1000, False), 50_000)
        print(f"python step()                        {t * 1e9:10.0f} ns per step")
        rng = np.random.default_rng(1)
        columns = {"error": rng.integers(-32768, 32768, ROWS).astype(np.int16), "stopIntegFlag": np.zeros(ROWS, bool)}
        for log_state in (False, True):
            t = best(lambda: pi.run(columns, log_state=log_state), 1, 5) / ROWS
            print(f"python run() of 1e5 rows{' + state' if log_state else '        '}     {t * 1e9:10.1f} ns per row")
    # The module row steps one row again and again (its branches always go the same way): a
    # run of that row, with the row's parameters, is the like-for-like figure.
    with sfblocks.open(MODULE, *MODULE_ROW_PARAMS) as pi:
        same = {"error": np.full(ROWS, MODULE_ROW_INPUTS[0], np.int16), "stopIntegFlag": np.zeros(ROWS, bool)}
        like = best(lambda: pi.run(same), 1, 5) / ROWS
        print(f"python run() of the module row's row {like * 1e9:10.1f} ns per row")
    module = module_row_ns()
    if module is not None:
        print(f"module row (sfb_bench)               {module:10.1f} ns per step; run() of its row is "
              f"{like * 1e9 / module:.2f} x the module row")

    for n in (1, 10, 100, 1000):
        with sfblocks.open_batch(MODULE, n, *PARAMS) as batch:
            errors = rng.integers(-32768, 32768, n).astype(np.int16)
            number = max(20, 20_000 // n)
            t = best(lambda: batch.step(errors, False), number)
            print(f"batch step(), n = {n:4d}               {t / n * 1e9:10.1f} ns per instance step "
                  f"({t * 1e6:.2f} us per call)")
    for n in (10, 1000):
        with sfblocks.open_batch(MODULE, n, *PARAMS) as batch:
            steps = max(10, ROWS // n)
            inputs = {"error": rng.integers(-32768, 32768, (steps, n)).astype(np.int16), "stopIntegFlag": np.zeros(steps, bool)}
            t = best(lambda: batch.run(inputs), 1, 5)
            print(f"batch run(), n = {n:4d}                {t / (steps * n) * 1e9:10.1f} ns per instance step")

    n = 1000
    with sfblocks.open_batch(MODULE, 1, *PARAMS):  # the module's code is mapped already
        before = resident_bytes()
        with sfblocks.open_batch(MODULE, n, *PARAMS) as batch:
            batch.step(0, False)  # every instance has touched its storage
            grown = resident_bytes() - before
    print(f"batch memory, n = {n}                {grown / n / 1024:10.1f} KiB resident per instance")


if __name__ == "__main__":
    main()
