"""The batched speed loop on a short horizon: the physics it claims, scenario by scenario, and the
same numbers as the one-scenario loop. (Its sweeps on Dask: test_sweep_pmsm_speed_loop.py.)"""
import os
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pmsm_speed_loop as serial  # noqa: E402
import pmsm_speed_sweep as loop  # noqa: E402

SHORT = dict(horizon=0.07, ramp_time=0.01, t_load=0.04)
SPEED = loop.SPEED

# One scenario per row: the design, a stiffer and a softer speed PI, and machines at the edges
# of the tolerances (all +10 %, all -10 %, heavy and light shaft, weak magnet); whether it settles
# on this short horizon (the softer integrator is still creeping up when the load steps on).
SCENARIOS = [
    ("design", {}, True),
    ("propGain x 2", {"kp": 2 * loop.KP}, True),
    ("integGain / 3", {"ki": loop.KI / 3}, False),
    ("all +10 %", {name: 1.1 * loop.DESIGN[name] for name in ("r", "ld", "lq", "psi", "inertia")}, True),
    ("all -10 %", {name: 0.9 * loop.DESIGN[name] for name in ("r", "ld", "lq", "psi", "inertia")}, True),
    ("inertia +10 %", {"inertia": 1.1 * loop.INERTIA}, True),
    ("inertia -10 %", {"inertia": 0.9 * loop.INERTIA}, True),
    ("flux -10 %", {"psi": 0.9 * loop.PSI}, True),
]
SETTLES = np.array([settles for _, _, settles in SCENARIOS])


def params_of(rows):
    return {name: np.array([changes.get(name, loop.DESIGN[name]) for _, changes, _ in rows]) for name in loop.DESIGN}


@pytest.fixture(scope="module")
def batch():
    t, log = loop.run_batch(params_of(SCENARIOS), **SHORT)
    return t, log, loop.speed_loop(params_of(SCENARIOS), **SHORT)


def column(name):
    return [k for k, (row, _, _) in enumerate(SCENARIOS) if row == name][0]


def test_one_scenario_is_the_one_scenario_loop_bit_for_bit():
    # The same blocks, as a batch of one against one block each, and the same equations.
    t, log = loop.run_batch(params_of(SCENARIOS[:1]), **SHORT)
    alone = serial.simulate(speed=SPEED, load=loop.LOAD, **SHORT)
    np.testing.assert_array_equal(t, alone["t"])
    for key in ("w", "w_est", "iq"):
        np.testing.assert_array_equal(log[key][:, 0], alone[key])


def test_each_scenario_of_a_batch_is_the_scenario_alone_bit_for_bit(batch):
    # What a sweep relies on when it runs a failing batch again in smaller pieces.
    _, log, metrics = batch
    for k in (0, 3, len(SCENARIOS) - 1):
        t, alone = loop.run_batch(params_of(SCENARIOS[k:k + 1]), **SHORT)
        for key in log:
            np.testing.assert_array_equal(log[key][:, k], alone[key][:, 0])


def test_every_scenario_reaches_the_speed_and_carries_the_load_with_its_q_current(batch):
    t, log, metrics = batch
    params = params_of(SCENARIOS)
    # Measured: the settling ones settle 21 to 22 ms after the ramp, overshooting 11 to 19 %.
    settling = metrics["settling_time"]
    assert np.all(settling[SETTLES] < 0.025) and np.all(np.isinf(settling[~SETTLES]))
    assert np.all(metrics["overshoot"] < 25) and np.all(np.isfinite(metrics["recovery_time"][SETTLES]))
    late = t >= SHORT["t_load"] + 0.02
    assert np.all(np.abs(log["w"][late][:, SETTLES] - SPEED) < 0.02 * SPEED)
    assert np.all(np.abs(log["w"][late] - SPEED) < 0.05 * SPEED)
    # Torque 1.5 p psi iq balances the load (and a little friction), machine by machine.
    np.testing.assert_allclose(log["iq"][late].mean(axis=0), loop.LOAD / (1.5 * 4 * params["psi"]), rtol=0.05)
    # The observer's speed lags the shaft's while it accelerates and catches up after the ramp
    # (measured: within 11 rad/s from 5 ms after it, within 2 rad/s 10 ms after the load step).
    gap = np.abs(log["w_est"] - log["w"])
    assert np.max(gap[t > SHORT["ramp_time"] + 0.005]) < 0.05 * SPEED
    assert np.max(gap[t > SHORT["t_load"] + 0.01]) < 0.01 * SPEED


def test_the_load_step_dips_the_speed_less_on_a_heavier_shaft_and_a_stiffer_controller(batch):
    _, _, metrics = batch
    dip = metrics["load_dip"]
    assert 0.02 * SPEED < dip[column("design")] < 0.2 * SPEED
    assert dip[column("inertia +10 %")] < dip[column("design")] < dip[column("inertia -10 %")]
    assert dip[column("propGain x 2")] < dip[column("design")]


def test_a_softer_integrator_overshoots_less(batch):
    _, _, metrics = batch
    assert metrics["overshoot"][column("integGain / 3")] < metrics["overshoot"][column("design")]


def test_settled_at_reads_the_last_time_outside_the_band():
    t = np.arange(5.0)
    w = np.array([[0.0, 10.0, 10.0], [10.0, 10.0, 10.0], [5.0, 10.0, 10.0], [10.0, 10.0, 10.0], [10.0, 10.0, 0.0]])
    np.testing.assert_array_equal(loop.settled_at(t, w, 10.0), [3.0, 0.0, np.inf])


def test_unknown_parameters_are_refused():
    with pytest.raises(ValueError, match="unknown parameter.s. kd; expected some of kp, ki"):
        loop.speed_loop({"kp": np.ones(2), "kd": np.ones(2)})


def test_the_heat_map_and_the_tolerance_plot_are_written(batch, tmp_path):
    import pandas as pd

    _, _, metrics = batch
    gains = loop.gain_scenarios(2)
    table = gains.assign(**{name: values[:4] for name, values in metrics.items()}, error="")
    loop.plot_gains(table, 2, tmp_path / "gains.png")
    tolerances = pd.DataFrame(params_of(SCENARIOS)).assign(**metrics, error="")
    loop.plot_tolerances(tolerances, tmp_path / "tolerances.png")
    assert (tmp_path / "gains.png").stat().st_size > 10000 and (tmp_path / "tolerances.png").stat().st_size > 10000
    worst = dict(loop.worst_cases(tolerances))
    assert worst["load_dip"]["load_dip"] == metrics["load_dip"].max()
