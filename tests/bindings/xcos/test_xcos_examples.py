"""The example diagrams, simulated headless by their runner on a short horizon, hold to the
physics they claim; the palette loads and runs from an installed tree moved elsewhere, and a
headless run ended through the palette's exit function leaves no session folder behind."""
import csv
import math
import os
import shutil
import subprocess

import pytest

XCOS_DIR = os.environ["SFB_XCOS_DIR"]
EXAMPLES = os.path.join(XCOS_DIR, "examples")
SCILAB = os.environ.get("SFB_SCILAB", "scilab-cli")
BLOCKHOST = os.environ["BLOCKHOST_PROGRAM"]


def run_example(name, out, horizon=None):
    diagram = os.path.join(EXAMPLES, name + ".zcos")
    if not os.path.exists(diagram):
        pytest.skip("the example diagrams are not built (scilab or xvfb-run missing)")
    args = [os.path.join(EXAMPLES, "run_diagram.sh"), XCOS_DIR, diagram, str(out)] + ([str(horizon)] if horizon else [])
    subprocess.run(args, check=True, capture_output=True, text=True, timeout=400)
    with open(f"{out}.csv") as f:
        rows = list(csv.DictReader(f))
    assert os.path.getsize(f"{out}.png") > 10000
    return {key: [float(r[key]) for r in rows] for key in rows[0]}


@pytest.fixture(scope="module")
def pmsm(tmp_path_factory):
    return run_example("pmsm_current_loop", tmp_path_factory.mktemp("pmsm") / "pmsm", horizon=0.01)


T_STEP = 0.005
LIMIT = 26214 / 32768  # 0.8 as the controller holds it in Q1.15


def test_q_current_settles_on_the_request_as_in_the_python_example(pmsm):
    # The Python example's claims on this horizon: inside the 5 % band within 1.5 ms of the
    # step, overshoot below 5 %, within 3 % of the request from 3 ms after the step on.
    t, iq, ref = pmsm["t"], pmsm["iq"], pmsm["iq_ref"]
    after = [k for k in range(len(t)) if t[k] >= T_STEP - 1e-12]
    outside = [k for k in after if abs(iq[k] - ref[k]) > 0.05 * ref[-1]]
    settled_at = t[outside[-1] + 1] if outside else t[after[0]]
    assert settled_at - T_STEP <= 0.0015
    assert (max(iq[k] for k in after) - ref[-1]) / ref[-1] * 100 < 5.0
    tail = [k for k in after if t[k] >= T_STEP + 0.003]
    assert tail and all(abs(iq[k] - 5.0) <= 0.03 * 5.0 for k in tail)


def test_d_current_is_held_near_zero_and_the_step_saturates_uq(pmsm):
    t = pmsm["t"]
    tail = [k for k in range(len(t)) if t[k] >= T_STEP + 0.003]
    assert max(abs(pmsm["id"][k]) for k in tail) < 0.5
    assert max(abs(v) for v in pmsm["uq"]) == pytest.approx(LIMIT, abs=1 / 32768)
    assert max(abs(v) for v in pmsm["ud"] + pmsm["uq"]) <= LIMIT + 1 / 32768


def test_duty_references_follow_the_rippling_bus(pmsm):
    # The same voltage needs a larger duty on a lower bus: at every step the duty magnitude
    # times the bus voltage (over sqrt 3) is the commanded voltage amplitude, whatever the
    # ripple, while the duty itself moves with the ripple.
    t = pmsm["t"]
    tail = [k for k in range(len(t)) if t[k] >= T_STEP + 0.003]
    duty = [math.hypot(pmsm["duty_alpha"][k], pmsm["duty_beta"][k]) for k in tail]
    assert max(duty) - min(duty) > 0.01
    for d, k in zip(duty, tail):
        commanded = math.hypot(pmsm["ud"][k], pmsm["uq"][k]) * 16  # V_BASE volts per unit
        applied = d * pmsm["udc"][k] / math.sqrt(3)
        assert abs(applied - commanded) < 0.005 * commanded, (t[k], applied, commanded)


def test_angle_tracking_observer_follows_the_ramp(tmp_path):
    log = run_example("ramp_angle_observer", tmp_path / "observer")
    t = log["t"]
    # Once the ramp holds its speed (from 0.05 s), the estimated speed settles on it and the
    # estimated angle stays within one step's advance (speed x Ts) of the angle.
    settled = [k for k in range(len(t)) if t[k] >= 0.07]
    target = 2 * math.pi * 50
    assert all(abs(log["speed"][k] - target) < 1e-3 for k in settled)
    assert all(abs(log["estimated_speed"][k] - target) < 0.01 * target for k in settled)
    for k in settled:
        error = math.remainder(log["estimated_angle"][k] - log["angle"][k], 2 * math.pi)
        assert abs(error) < target * 1e-4 * 1.5, (t[k], error)


def test_palette_loads_and_runs_from_a_moved_installed_tree(tmp_path):
    build = os.path.dirname(XCOS_DIR)
    subprocess.run([os.environ.get("SFB_CMAKE", "cmake"), "--install", build, "--prefix", str(tmp_path / "installed")], check=True, capture_output=True)
    moved = tmp_path / "moved"
    shutil.move(str(tmp_path / "installed"), str(moved))
    xcos = moved / "share" / "sfb-blockset" / "xcos"
    assert sorted(p.name for p in (xcos / "macros").glob("SFB_*.sci")).__len__() == 31
    here = os.path.dirname(os.path.abspath(__file__))
    script = tmp_path / "run.sce"
    script.write_text(
        f'exec("{xcos}/loader.sce", -1);\n'
        f'exec("{here}/sfb_test_diagram.sci", -1);\n'
        f'sfb_test_diagram("SFB_PI_AW_F16", ["0"; "16384"; "1024"; "24576"; "-24576"; "0"; "0"; "0"], '
        f'["int16(1000)"; "int8(0)"], 10, "{tmp_path}/pi.csv");\n'
        "sfb_xcos_exit(0);\n")
    # Scilab makes its session folder under TMPDIR; ending through sfb_xcos_exit skips the
    # teardown that would remove it, so the exit function must remove it itself.
    scratch = tmp_path / "scilab-tmp"
    scratch.mkdir()
    env = {k: v for k, v in os.environ.items() if not k.startswith("BLOCKHOST_")} | {"TMPDIR": str(scratch)}
    run = subprocess.run(["timeout", "120", SCILAB, "-nwni", "-nb", "-quit", "-f", str(script)], env=env,
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    assert list(scratch.iterdir()) == []
    assert not (tmp_path / "pi.csv.err").exists(), (tmp_path / "pi.csv.err").read_text()
    xcos_rows = [[float(v) for v in line.split(",")] for line in (tmp_path / "pi.csv").read_text().split()]
    (tmp_path / "in.csv").write_text("in1,in2\n" + "1000,0\n" * 10)
    out = subprocess.run([BLOCKHOST, "run", "sfb_pi_aw_f16", "-p", "0", "-p", "16384", "-p", "1024", "-p", "24576",
                          "-p", "-24576", "--in", str(tmp_path / "in.csv")], check=True, capture_output=True, text=True)
    expected = [[float(v) for v in line.split(",")] for line in out.stdout.split()[1:]]
    assert xcos_rows == expected
    for name in ("pmsm_current_loop.sci", "ramp_angle_observer.sci", "run_diagram.sh", "make_diagrams.sh", "scilab_headless.sh"):
        assert (xcos / "examples" / name).exists(), name
