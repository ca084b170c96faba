import json
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest


def _program():
    return os.environ["BLOCKHOST_PROGRAM"]


def _hexfloat_to_bits(text, dtype):
    value = float.fromhex(text) if text not in ("nan", "inf", "-inf") else float(text)
    return np.array([value], dtype=dtype)


@pytest.fixture
def blockhost_run(tmp_path):
    """Runs `blockhost run --log-state --hex` on the given rows and returns its columns by name,
    each as a numpy array of the dtype given per column."""

    def run(module, params, rows, dtypes, reinit_at=(), log_state=True):
        csv = tmp_path / "in.csv"
        with open(csv, "w") as f:
            f.write(",".join(f"in{k + 1}" for k in range(len(rows[0]))) + "\n")
            for row in rows:
                f.write(",".join(_field(v) for v in row) + "\n")
        args = [_program(), "run", module, "--in", str(csv), "--hex"] + (["--log-state"] if log_state else [])
        for p in params:
            args += ["-p", repr(float(p)) if not float(p).is_integer() else str(int(p))]
        for k in reinit_at:
            args += ["--reinit-at", str(k)]
        out = subprocess.run(args, check=True, capture_output=True, text=True).stdout.splitlines()
        header = out[0].split(",")
        columns = list(zip(*[line.split(",") for line in out[1:]]))
        result = {}
        for name, texts in zip(header, columns):
            dtype = dtypes[name]
            if np.dtype(dtype).kind == "f":
                result[name] = np.concatenate([_hexfloat_to_bits(t, dtype) for t in texts])
            else:
                result[name] = np.array([int(t) for t in texts]).astype(dtype)
        return result

    return run


@pytest.fixture
def interrupted_run():
    """Runs a Python script (with its arguments) in a child interpreter, sends it Ctrl-C half a
    second after it prints "running", and returns what it printed then, read as JSON."""

    def run(script, *args):
        child = subprocess.Popen([sys.executable, "-c", script, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True)
        try:
            assert child.stdout.readline().strip() == "running"
            time.sleep(0.5)
            child.send_signal(signal.SIGINT)
            out, err = child.communicate(timeout=120)
        finally:
            child.kill()
        assert child.returncode == 0, err
        return json.loads(out)

    return run


def _field(v):
    if isinstance(v, (float, np.floating)):
        return float(np.float32(v)).hex()
    return str(int(v))


# Hypothesis profiles for the property tests of the front end. `ci` (the default, run by
# `make test`): few examples, the same ones every run. `fuzz` (`make fuzz`): many examples,
# new ones every run. SFB_HYPOTHESIS_PROFILE chooses.
from hypothesis import HealthCheck, settings  # noqa: E402

_quiet = [HealthCheck.too_slow, HealthCheck.data_too_large, HealthCheck.filter_too_much]
settings.register_profile("ci", max_examples=6, deadline=None, derandomize=True, database=None,
                          suppress_health_check=_quiet, print_blob=True)
settings.register_profile("fuzz", max_examples=150, deadline=None, suppress_health_check=_quiet, print_blob=True)
settings.load_profile(os.environ.get("SFB_HYPOTHESIS_PROFILE", "ci"))
