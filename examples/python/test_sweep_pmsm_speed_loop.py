"""The speed-loop studies on a Dask cluster of two workers on this machine: the sweep gives what the
batched loop gives, the study script writes its plots and tables, and the ten-line gain sweep runs
against the cluster's address."""
import functools
import os
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import sfblocks

distributed = pytest.importorskip("distributed")

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import pmsm_speed_sweep as loop  # noqa: E402

pytestmark = pytest.mark.timeout(180)
SHORT = dict(horizon=0.07, ramp_time=0.01, t_load=0.04)


@pytest.fixture(scope="module")
def cluster():
    # The workers import this folder's modules: they start with this process's module path.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=":0") as c:
        yield c


@pytest.fixture(scope="module")
def client(cluster):
    with distributed.Client(cluster) as c:
        yield c


def test_the_gain_study_in_batches_on_the_cluster_is_the_whole_batch_at_once(client, tmp_path):
    scenarios = loop.gain_scenarios(3)
    table = sfblocks.sweep(functools.partial(loop.speed_loop, **SHORT), scenarios, client=client, batch=2)
    at_once = loop.speed_loop({name: scenarios[name].to_numpy() for name in scenarios}, **SHORT)
    expected = scenarios.assign(**at_once, error="")
    pd.testing.assert_frame_equal(table, expected, check_exact=True)
    # The design sits in the middle of the grid: it settles, and the largest propGain with the
    # largest integGain does worse.
    design = table.iloc[4]
    assert design["kp"] == pytest.approx(loop.KP) and design["ki"] == pytest.approx(loop.KI)
    assert design["settling_time"] < 0.025
    corner = table.iloc[8]
    assert corner["overshoot"] > design["overshoot"] or corner["load_dip"] > design["load_dip"]


def test_the_study_script_writes_its_plots_and_tables_and_names_the_worst_cases(cluster, tmp_path, capsys):
    loop.main(["--small", "--scheduler", cluster.scheduler_address, "--out", str(tmp_path)])
    out = capsys.readouterr().out
    assert "gain study, 6 x 6" in out and "tolerance study, 64 machines" in out
    for name in ("pmsm_speed_gains", "pmsm_speed_tolerances"):
        assert (tmp_path / f"{name}.png").stat().st_size > 10000
        assert str(tmp_path / f"{name}.png") in out
    gains = pd.read_csv(tmp_path / "pmsm_speed_gains.csv", keep_default_na=False)
    machines = pd.read_csv(tmp_path / "pmsm_speed_tolerances.csv", keep_default_na=False)
    assert len(gains) == 36 and len(machines) == 64
    assert (gains["error"] == "").all() and (machines["error"] == "").all()
    # Within +-10 % every machine settles with the design gains; the worst case is printed.
    assert np.isfinite(machines["settling_time"]).all()
    assert machines["overshoot"].max() < 30
    worst = machines["load_dip"].max()
    assert f"load dip {worst:.1f} rad/s" in out


def test_the_ten_line_gain_sweep_runs_on_a_cluster_given_its_address(cluster, tmp_path):
    script = os.path.join(HERE, "gain_sweep.py")
    with open(script) as f:
        text = f.read()
    assert len(text.splitlines()) <= 10
    with open(os.path.join(HERE, "..", "..", "README.md")) as f:
        assert f"```python\n{text}```" in f.read()  # the README shows it as it is
    done = subprocess.run([sys.executable, script, cluster.scheduler_address], capture_output=True, text=True,
                          timeout=150, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0].split() == ["kp", "ki", "settling_time", "overshoot", "load_dip", "recovery_time", "final_error",
                                "error"]
    assert len(lines) == 6  # the five fastest to settle
