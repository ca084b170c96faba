"""The speed-loop example on a short horizon, holding it to the physics it claims."""
import os
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pmsm_speed_loop as loop  # noqa: E402

SPEED = 300.0  # rad/s, electrical
LOAD = 0.05  # N m


@pytest.fixture(scope="module")
def log():
    return loop.simulate(horizon=0.08, speed=SPEED, ramp_time=0.02, t_load=0.045, load=LOAD)


# Measured on this horizon: at most 20 rad/s behind the ramp, within 10 rad/s of the request
# before the load step, a dip of 24 rad/s, back within 2 rad/s from 25 ms after the step.
def test_speed_follows_the_ramp(log):
    ramp = (log["t"] > 0.005) & (log["t"] < 0.02)
    assert np.max(np.abs(log["w_ref"] - log["w"])[ramp]) < 0.1 * SPEED
    assert np.all(np.diff(log["w_ref"][log["t"] < 0.02]) >= 0)  # the reference rises steadily
    settled = (log["t"] > 0.035) & (log["t"] < 0.045)
    assert np.max(np.abs(log["w"][settled] - SPEED)) < 0.05 * SPEED


def test_speed_dips_at_the_load_step_and_recovers(log):
    dip, final = loop.load_response(log)
    assert 0.02 * SPEED < dip < 0.2 * SPEED
    late = log["t"] >= 0.07
    assert np.max(np.abs(log["w"][late] - SPEED)) < 0.01 * SPEED
    # The q current carries the load: torque 1.5 p psi iq.
    np.testing.assert_allclose(np.mean(log["iq"][late]), LOAD / (1.5 * 4 * 0.01), rtol=0.05)


def test_observer_speed_tracks_the_shaft(log):
    running = log["t"] > 0.01
    assert np.max(np.abs(log["w_est"] - log["w"])[running]) < 0.1 * SPEED
    late = log["t"] >= 0.07
    assert np.max(np.abs(log["w_est"] - log["w"])[late]) < 0.01 * SPEED


def test_plot_is_written(log, tmp_path):
    path = tmp_path / "speed.png"
    loop.plot(log, path)
    assert path.stat().st_size > 10000
