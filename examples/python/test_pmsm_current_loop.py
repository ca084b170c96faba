"""The current-loop example on a short horizon, holding it to the physics it claims."""
import os
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pmsm_current_loop as loop  # noqa: E402


@pytest.fixture(scope="module")
def log():
    return loop.simulate(horizon=0.01, t_step=0.005)


# Measured on this horizon: settling into the 5 % band after 1.0 ms, overshoot 2.8 %, and
# within 2.6 % of the request from 3 ms after the step on.
def test_q_current_reaches_the_request_within_five_percent_in_one_and_a_half_milliseconds(log):
    settling, overshoot = loop.step_response(log)
    assert settling <= 0.0015
    assert overshoot < 5.0
    tail = log["t"] >= log["t_step"] + 0.003
    np.testing.assert_allclose(log["iq"][tail], 5.0, rtol=0.03)


def test_d_current_is_held_near_zero(log):
    tail = log["t"] >= log["t_step"] + 0.003
    assert np.max(np.abs(log["id"][tail])) < 0.5


def test_integrators_stay_inside_the_output_limits_while_the_output_saturates(log):
    assert np.max(np.abs(log["uq"])) == pytest.approx(log["limit"], abs=1 / 32768)  # the step saturates uq
    for key in ("integ_d", "integ_q"):
        assert np.all(np.abs(log[key]) <= log["limit"] + 1 / 32768)


def test_duty_references_follow_the_rippling_bus(log):
    # The same voltage needs a larger duty on a lower bus: duty magnitude times the bus voltage
    # is the commanded voltage amplitude (times sqrt 3), whatever the ripple.
    tail = log["t"] >= log["t_step"] + 0.003
    duty = np.hypot(log["duty_alpha"], log["duty_beta"])[tail]
    volts = duty * log["udc"][tail] / np.sqrt(3)
    assert np.ptp(duty) > 0.01
    assert np.ptp(volts) / np.mean(volts) < 0.02


def test_speed_ramp_runs_and_plot_is_written(tmp_path):
    short = loop.simulate(horizon=0.004, t_step=0.001, ramp=True)
    path = tmp_path / "loop.png"
    loop.plot(short, path)
    assert path.stat().st_size > 10000
