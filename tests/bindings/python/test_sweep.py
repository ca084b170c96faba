"""sfblocks.sweep: scenarios in batches on Dask clusters, against the same scenarios run one by one.

The clusters here are small (two single-threaded workers) and every process a test starts is
stopped by it; each test is bounded in time.
"""
import functools
import json
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pandas as pd
import pytest

import sfblocks

distributed = pytest.importorskip("distributed")

HERE = os.path.dirname(os.path.abspath(__file__))
pytestmark = pytest.mark.timeout(120)

STEPS = 60
LIMIT = 0.75
# An error that steps up, then reverses: the integrator winds up and the output hits the limit
# for the larger gains. Multiples of 2^-10, so that the error enters the Q1.15 port unchanged.
ERRORS = np.floor(np.concatenate([np.full(20, 0.125), np.full(20, -0.0625), np.linspace(0, 0.25, 20)]) * 1024) / 1024


def pi_alone(kp, ki):
    """One scenario, one block stepped one error at a time: the reference the sweeps are held to."""
    with sfblocks.open("sfb_pi_aw_f16", initValue=0.0, propGain=kp, integGain=ki, upperLimit=LIMIT,
                       lowerLimit=-LIMIT, real=True, strict=True) as pi:
        outputs, flags = [], []
        for e in ERRORS:
            y, limited = pi.step(error=e, stopIntegFlag=False)
            outputs.append(y)
            flags.append(limited)
        integral = pi.state["integState"]
    outputs, flags = np.array(outputs), np.array(flags)
    return {"final": outputs[-1], "peak": outputs.max(), "integral": integral,
            "steps_limited": np.int64(flags.sum()), "ever_limited": bool(flags.any())}


def pi_batch(params, delay=0.0, log=None, hold_first=0.0):
    """A batch of scenarios as sfblocks.sweep hands it over (a dict of arrays), stepped together:
    one batch of blocks, every instance on the same errors. With `hold_first`, the first batch
    to start anywhere waits that long instead of `delay` (a test kills its worker meanwhile,
    however slowly the machine lets it see the batch start)."""
    wait, held = delay, ""
    if log is not None:
        if hold_first:
            try:
                os.close(os.open(log + ".first", os.O_CREAT | os.O_EXCL))
                wait, held = hold_first, " held"
            except FileExistsError:
                pass
        with open(log, "a") as f:
            f.write(f"{os.getpid()} {params['kp'][0]!r} {params['ki'][0]!r}{held}\n")
    time.sleep(wait)
    with sfblocks.open_batch("sfb_pi_aw_f16", len(params["kp"]), initValue=0.0, propGain=params["kp"],
                             integGain=params["ki"], upperLimit=LIMIT, lowerLimit=-LIMIT, real=True, strict=True) as pis:
        rows = pis.run({"error": ERRORS, "stopIntegFlag": np.zeros(len(ERRORS), bool)})
        integral = pis.state["integState"]
    outputs, flags = rows["output"], rows["limitFlag"]
    return {"final": outputs[-1], "peak": outputs.max(axis=0), "integral": integral,
            "steps_limited": flags.sum(axis=0).astype(np.int64), "ever_limited": flags.any(axis=0)}


def one_by_one(scenarios):
    """The serial loop: the expected table, parameters then metrics then an empty error column."""
    table = scenarios.reset_index(drop=True) if isinstance(scenarios, pd.DataFrame) else scenarios
    rows = [pi_alone(kp, ki) for kp, ki in zip(table["kp"], table["ki"])]
    expected = pd.DataFrame({"kp": np.asarray(table["kp"]), "ki": np.asarray(table["ki"])})
    for name in rows[0]:
        expected[name] = np.array([row[name] for row in rows])
    expected["error"] = ""
    if isinstance(scenarios, pd.DataFrame):
        expected.index = scenarios.index
    return expected


KP = [0.5, 1.25, 4.0]
KI = [2**-6, 2**-5, 3 * 2**-7, 2**-3]


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0") as c:
        yield c


@pytest.fixture(scope="module")
def client(cluster):
    with distributed.Client(cluster) as c:
        yield c


def crossed():
    return [(kp, ki) for kp in KP for ki in KI]


SHUFFLED = [crossed()[k] for k in (7, 0, 11, 3, 5, 1, 10, 2, 9, 4, 8, 6)]

# name, scenarios, batch, how to reach the cluster, the scenarios as the serial loop takes them
INPUTS = [
    ("grid", lambda: sfblocks.grid(kp=KP, ki=KI), 5, "client", pd.DataFrame(crossed(), columns=["kp", "ki"])),
    ("dict of lists is a grid", lambda: {"kp": KP, "ki": KI}, 4, "client", pd.DataFrame(crossed(), columns=["kp", "ki"])),
    ("dict of arrays side by side", lambda: {"kp": np.array([k for k, _ in SHUFFLED]), "ki": np.array([i for _, i in SHUFFLED])},
     256, "address", pd.DataFrame(SHUFFLED, columns=["kp", "ki"])),
    ("DataFrame in its own order, its index kept",
     lambda: pd.DataFrame(SHUFFLED, columns=["kp", "ki"], index=[f"case{k}" for k in range(12)]), 1, "client",
     pd.DataFrame(SHUFFLED, columns=["kp", "ki"], index=[f"case{k}" for k in range(12)])),
    ("a local cluster of its own", lambda: sfblocks.grid(kp=KP[1:], ki=KI[:3]), 2, None,
     pd.DataFrame([(kp, ki) for kp in KP[1:] for ki in KI[:3]], columns=["kp", "ki"])),
]


@pytest.mark.parametrize("name,scenarios,batch,reach,serial", INPUTS, ids=[row[0] for row in INPUTS])
def test_a_sweep_equals_the_serial_loop_bit_for_bit(name, scenarios, batch, reach, serial, client, cluster):
    where = {"client": client, "address": cluster.scheduler_address, None: None}[reach]
    table = sfblocks.sweep(pi_batch, scenarios(), client=where, batch=batch, progress=False)
    expected = one_by_one(serial)
    assert list(table.columns) == ["kp", "ki", "final", "peak", "integral", "steps_limited", "ever_limited", "error"]
    pd.testing.assert_frame_equal(table, expected, check_exact=True)
    assert table["ever_limited"].any() and not table["ever_limited"].all()  # the table tells the cases apart


def test_the_client_a_sweep_is_given_stays_open(client):
    sfblocks.sweep(pi_batch, {"kp": [1.0], "ki": [2**-5]}, client=client, progress=False)
    assert client.status == "running"


def wrong_length(params):
    return {"final": np.zeros(len(params["kp"]) + 1)}


def fails_on_negative_gain(params):
    if np.any(params["kp"] < 0):
        raise RuntimeError(f"negative gain among {len(params['kp'])} scenario(s)")
    return pi_batch(params)


FAILURES = [
    # name, simulate, kp values, batch, rows that fail, words of their error
    # pi_batch opens its blocks under strict=True: 0.1 is no multiple of 2^-15, so it is refused.
    ("block refuses a gain", pi_batch, [0.5, 0.1, 1.25, 4.0, 0.5, 0.1, 1.0], 4, [1, 5],
     "ValueError: propGain (p2): 0.1 would become"),
    ("the simulation raises", fails_on_negative_gain, [0.5, -1.0, 1.25, 4.0, -0.5], 256, [1, 4],
     "RuntimeError: negative gain among 1 scenario(s)"),
    ("every row fails", wrong_length, [0.5, 1.0], 2, [0, 1],
     "ValueError: simulate returned metric 'final' of shape (2,) for 1 scenario(s)"),
]


@pytest.mark.parametrize("name,simulate,kp,batch,failing,words", FAILURES, ids=[row[0] for row in FAILURES])
def test_a_failing_scenario_keeps_the_other_rows_and_carries_its_error(name, simulate, kp, batch, failing, words,
                                                                       client):
    scenarios = {"kp": np.array(kp), "ki": np.full(len(kp), 2**-5)}
    table = sfblocks.sweep(simulate, scenarios, client=client, batch=batch, progress=False)
    assert len(table) == len(kp)
    np.testing.assert_array_equal(table["kp"], kp)
    failed = np.flatnonzero(table["error"] != "")
    np.testing.assert_array_equal(failed, failing)
    for k in failed:
        assert table["error"][k].startswith(words), table["error"][k]
    good = [k for k in range(len(kp)) if k not in failing]
    if good:
        expected = one_by_one(pd.DataFrame({"kp": np.array(kp)[good], "ki": np.full(len(good), 2**-5)}))
        metrics = [c for c in expected.columns if c not in ("kp", "ki", "error")]
        for c in metrics:
            np.testing.assert_array_equal(table[c].to_numpy()[good].astype(expected[c].dtype), expected[c].to_numpy())
            assert np.all(np.isnan(table[c].to_numpy()[failed].astype(float)))
    else:
        assert list(table.columns) == ["kp", "ki", "error"]


def test_a_worker_killed_mid_sweep_loses_and_duplicates_no_row(tmp_path):
    log = tmp_path / "batches.log"
    scenarios = sfblocks.grid(kp=KP, ki=KI)
    simulate = functools.partial(pi_batch, delay=0.4, log=str(log), hold_first=60)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster, \
            distributed.Client(cluster) as client:
        outcome = {}

        def run():
            try:
                outcome["table"] = sfblocks.sweep(simulate, scenarios, client=client, batch=2, progress=False)
            except BaseException as e:  # noqa: BLE001 - handed to the test's thread
                outcome["error"] = e

        sweeping = threading.Thread(target=run, daemon=True)
        sweeping.start()
        deadline = time.monotonic() + 60
        while not (log.exists() and " held\n" in log.read_text()):
            assert time.monotonic() < deadline, "no batch started"
            time.sleep(0.02)
        victim, first_kp, first_ki = next(line for line in log.read_text().splitlines() if line.endswith(" held")).split()[:3]
        workers = client.run(os.getpid)
        assert int(victim) in workers.values()
        os.kill(int(victim), signal.SIGKILL)  # in the middle of its batch, which waits for this
        assert sweeping.is_alive()
        sweeping.join(timeout=90)
        assert not sweeping.is_alive(), "the sweep did not finish after a worker was lost"
    assert "error" not in outcome, outcome.get("error")
    pd.testing.assert_frame_equal(outcome["table"], one_by_one(scenarios), check_exact=True)
    # The batch the killed worker was running ran again in another worker.
    starts = [line.split()[:3] for line in log.read_text().splitlines()]
    again = [pid for pid, kp, ki in starts if (kp, ki) == (first_kp, first_ki) and pid != victim]
    assert again, starts


def _stop(processes):
    for p in processes:
        if p.poll() is None:
            p.terminate()
    for p in processes:
        try:
            p.wait(timeout=15)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait(timeout=15)


@pytest.mark.timeout(150)
def test_a_sweep_on_a_scheduler_and_two_workers_in_processes_of_their_own(tmp_path):
    # Workers import this module for pi_batch, and sfblocks: both on their PYTHONPATH.
    path = [HERE] + [os.path.abspath(p) for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(path))
    scheduler_file = tmp_path / "scheduler.json"
    log = tmp_path / "batches.log"
    processes = []
    try:
        with open(tmp_path / "scheduler.out", "w") as out:
            processes.append(subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
                 "--no-dashboard", "--scheduler-file", str(scheduler_file)],
                env=env, stdout=out, stderr=subprocess.STDOUT, cwd=tmp_path))
        deadline = time.monotonic() + 60
        while not scheduler_file.exists() or not scheduler_file.read_text().strip():
            assert processes[0].poll() is None, (tmp_path / "scheduler.out").read_text()
            assert time.monotonic() < deadline, "the scheduler did not start"
            time.sleep(0.1)
        time.sleep(0.1)  # the file is written whole
        address = json.loads(scheduler_file.read_text())["address"]
        for k in range(2):
            with open(tmp_path / f"worker{k}.out", "w") as out:
                processes.append(subprocess.Popen(
                    [sys.executable, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1", "--no-nanny",
                     "--no-dashboard", "--host", "127.0.0.1"],
                    env=env, stdout=out, stderr=subprocess.STDOUT, cwd=tmp_path))
        with distributed.Client(address, timeout=30) as watcher:
            watcher.wait_for_workers(2, timeout=60)
        scenarios = sfblocks.grid(kp=KP, ki=KI)
        table = sfblocks.sweep(functools.partial(pi_batch, delay=0.05, log=str(log)), scenarios, client=address,
                               batch=3, progress=False)
        pd.testing.assert_frame_equal(table, one_by_one(scenarios), check_exact=True)
        ran_in = {int(line.split()[0]) for line in log.read_text().splitlines()}
        assert ran_in <= {p.pid for p in processes[1:]}, (ran_in, [p.pid for p in processes])
    finally:
        _stop(processes[::-1])  # the workers first, then the scheduler
    assert all(p.poll() is not None for p in processes)


REFUSED = [
    # name, call, exception, words
    ("arrays of two lengths", lambda: sfblocks.sweep(pi_batch, {"kp": np.ones(3), "ki": np.ones(4)}), ValueError,
     "one length; got kp 3, ki 4 (sfblocks.grid crosses"),
    ("arrays and lists mixed", lambda: sfblocks.sweep(pi_batch, {"kp": np.ones(3), "ki": [1, 2]}), TypeError,
     "got arrays for kp and lists for ki"),
    ("two-dimensional arrays", lambda: sfblocks.sweep(pi_batch, {"kp": np.ones((3, 2))}), ValueError,
     "one-dimensional arrays, one value per scenario; got kp (3, 2)"),
    ("a list of scenarios", lambda: sfblocks.sweep(pi_batch, [(1, 2)]), TypeError,
     "expected the scenarios as a pandas DataFrame"),
    ("a parameter named error", lambda: sfblocks.sweep(pi_batch, {"error": [1.0]}), ValueError,
     "'error' names the column of failed scenarios"),
    ("batch of none", lambda: sfblocks.sweep(pi_batch, {"kp": [1.0]}, batch=0), ValueError, "at least 1; got 0"),
    ("batch not whole", lambda: sfblocks.sweep(pi_batch, {"kp": [1.0]}, batch=2.5), ValueError, "got 2.5"),
    ("not a function", lambda: sfblocks.sweep("pi_batch", {"kp": [1.0]}), TypeError, "simulate: expected a function"),
    ("a client of another kind", lambda: sfblocks.sweep(pi_batch, {"kp": [1.0]}, client=8786), TypeError,
     "client: expected None (a local cluster), a scheduler address"),
    ("an empty grid", lambda: sfblocks.grid(), TypeError, "give at least one parameter"),
    ("a grid of a matrix", lambda: sfblocks.grid(kp=np.ones((2, 2))), ValueError, "expected a flat list of values"),
]


@pytest.mark.parametrize("name,call,exception,words", REFUSED, ids=[row[0] for row in REFUSED])
def test_refused_arguments_say_what_is_expected(name, call, exception, words):
    with pytest.raises(exception) as raised:
        call()
    assert words in str(raised.value)


def metric_named_kp(params):
    return {"kp": np.zeros(len(params["kp"]))}


def test_a_metric_named_like_a_parameter_is_refused(client):
    with pytest.raises(ValueError, match="metric.s. named like a parameter or 'error': kp"):
        sfblocks.sweep(metric_named_kp, {"kp": [1.0, 2.0]}, client=client, progress=False)


def test_grid_crosses_in_the_order_written_and_keeps_each_lists_type():
    table = sfblocks.grid(kp=[1, 2], ki=np.array([0.5, 0.25], dtype=np.float32), mode="fast")
    assert list(table.columns) == ["kp", "ki", "mode"]
    assert table.values.tolist() == [[1, 0.5, "fast"], [1, 0.25, "fast"], [2, 0.5, "fast"], [2, 0.25, "fast"]]
    assert table["kp"].dtype == np.int64 and table["ki"].dtype == np.float32


def test_no_scenarios_is_an_empty_table_without_a_cluster():
    table = sfblocks.sweep(pi_batch, sfblocks.grid(kp=[], ki=[0.5]), client="tcp://192.0.2.1:8786")
    assert list(table.columns) == ["kp", "ki", "error"] and len(table) == 0


@pytest.mark.parametrize("progress,bar", [(True, True), (False, False), (None, False)],
                         ids=["asked", "refused", "not a terminal"])
def test_the_progress_bar_shows_when_asked_or_on_a_terminal(progress, bar, client, capsys):
    sfblocks.sweep(pi_batch, {"kp": KP, "ki": KI[:1]}, client=client, batch=1, progress=progress)
    err = capsys.readouterr().err
    assert ("3/3" in err) == bar, err
