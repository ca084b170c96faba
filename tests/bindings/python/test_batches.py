"""Batches of blocks: a batch of n instances against n blocks opened one by one, bit for bit
(outputs and every state leaf, raw and in real units, through parameter changes and
re-initialisation), broadcast values, refused shapes, value changes told once for the batch,
a failing instance and Ctrl-C in a long run."""
import copy
import gc
import os
import pickle
import textwrap
import threading
import warnings

import numpy as np
import pytest

import sfblocks

N = 5


def bits(a):
    a = np.asarray(a)
    if a.dtype.kind == "f":
        return a.view(np.uint32 if a.dtype.itemsize == 4 else np.uint64)
    return a.astype(np.int64)


def assert_bits(got, expected, what):
    got, expected = np.asarray(got), np.asarray(expected)
    assert got.dtype == expected.dtype, what
    np.testing.assert_array_equal(bits(got), bits(expected), err_msg=what)


# Inputs of one case: per input port an array of shape (steps, N), raw in the port's dtype or
# real numbers.
def sine_angles(rng, steps, real):
    if real:
        return [rng.uniform(-8.0, 8.0, (steps, N))]
    return [rng.integers(-(2**31), 2**31, (steps, N)).astype(np.int32)]


def pi_errors(rng, steps, real):
    flags = rng.random((steps, N)) < 0.2
    if real:
        return [rng.uniform(-1.2, 1.2, (steps, N)), flags]  # some saturate, most round
    return [rng.integers(-32768, 32768, (steps, N)).astype(np.int16), flags]


def sine_cosine(rng, steps, real):
    angle = np.cumsum(rng.uniform(0.0, 0.05, (steps, N)), axis=0) + np.arange(N)
    dtype = np.float64 if real else np.float32
    return [np.sin(angle).astype(dtype), np.cos(angle).astype(dtype)]


def no_inputs(rng, steps, real):
    return []


# A module, its parameters (one value for all or N values, one per instance), its inputs, a
# change by name made mid-run and whether the change is followed by a re-initialisation.
CASES = [
    pytest.param("sfb_sin_flta", False, {}, sine_angles, None, False, id="sine raw"),
    pytest.param("sfb_sin_flta", True, {}, sine_angles, None, False, id="sine real"),
    pytest.param("sfb_flexramp_f16", True,
                 dict(initValue=[0.0, 0.1, -0.2, 0.3, -0.5], duration=0.002, target=[0.5, -0.5, 0.9, 0.0, 0.25],
                      samplePeriod=0.0001, incrMax=[0.05, 0.01, 0.2, 0.05, 0.001], unused=0),
                 no_inputs, dict(target=[-0.5, 0.5, 0.0, 0.9, -0.25], initValue=0.7), True, id="ramp generator real"),
    pytest.param("sfb_flexramp_f16", False,
                 dict(initValue=[0, 3000, -6000, 9000, -16000], duration=64, target=[16384, -16384, 30000, 0, 8192],
                      samplePeriod=214748, incrMax=[107374182, 21474836, 429496729, 107374182, 2147483], unused=0),
                 no_inputs, dict(target=[-16384, 16384, 0, 30000, -8192]), False, id="ramp generator raw"),
    pytest.param("sfb_pi_aw_f16", False,
                 dict(initValue=[0, 1000, -1000, 8192, -8192], propGain=[8192, 16384, 32768, 49152, 65536], integGain=2048,
                      upperLimit=24576, lowerLimit=[-16384, -24576, -32768, -8192, 0]),
                 pi_errors, dict(propGain=[4096, 4096, 70000, 100, 1], integGain=[1000, 2000, 3000, 4000, 5000]), True,
                 id="PI F16 raw with a boolean port"),
    pytest.param("sfb_pi_aw_f16", True,
                 dict(initValue=[0.0, 0.1, -0.1, 0.3, -0.3], propGain=[0.25, 0.5, 1.0, 1.5, 2.0], integGain=0.0625,
                      upperLimit=0.75, lowerLimit=[-0.5, -0.75, -1.0, -0.25, 0.0]),
                 pi_errors, dict(propGain=[0.125, 0.125, 2.1, 0.003, 0.3]), False, id="PI F16 real with a boolean port"),
    pytest.param("sfb_angletrack_a32ff", False,
                 dict(initAngle=[0, 1000, -5000, 16384, -32768], errorGain=[0.001, 0.002, 0.004, 0.008, 0.016],
                      leadGain=0.5, thetaGain=0.01, unused=0),
                 sine_cosine, dict(errorGain=0.003, initAngle=[7, 8, 9, 10, 11]), True, id="angle tracking observer raw"),
    pytest.param("sfb_angletrack_a32ff", True,
                 dict(initAngle=[0.0, 0.1, -0.5, 1.5, -3.0], errorGain=[0.001, 0.002, 0.004, 0.008, 0.016],
                      leadGain=0.5, thetaGain=0.01, unused=0),
                 sine_cosine, dict(leadGain=[0.1, 0.2, 0.3, 0.4, 0.5]), False, id="angle tracking observer real"),
]


def instance(params, j):
    return {name: (value[j] if isinstance(value, list) else value) for name, value in params.items()}


def expect_state(batch, singles, what):
    state = batch.state
    assert set(state) == {path for path, _ in batch.state_leaves}
    for path, values in state.items():
        assert values.shape == (N,)
        assert_bits(values, np.array([s.state[path] for s in singles], dtype=values.dtype), f"{what}: {path}")


@pytest.mark.parametrize("module,real,params,inputs,change,reinit", CASES)
def test_a_batch_is_n_blocks_bit_for_bit(module, real, params, inputs, change, reinit):
    rng = np.random.default_rng(11)
    steps, stepped = 40, 12  # the first rows by step, the rest by run
    columns = inputs(rng, steps, real)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", sfblocks.ValueChangedWarning)
        batch = sfblocks.open_batch(module, N, real=real, **params)
        singles = [sfblocks.open(module, real=real, **instance(params, j)) for j in range(N)]
        assert batch.parameters.shape == (N,)
        for j, single in enumerate(singles):
            assert list(batch.parameters[j]) == list(single.parameters.values())
        for i in range(stepped):
            if change is not None and i == stepped // 2:
                batch.set_params(reinit=reinit, **change)
                for j, single in enumerate(singles):
                    single.set_params(reinit=reinit, **instance(change, j))
            got = batch.step(*[c[i] for c in columns])
            got = got if isinstance(got, tuple) else (got,)
            for j, single in enumerate(singles):
                expected = single.step(*[c[i][j] for c in columns])
                for k, values in enumerate(got):
                    assert values.shape == (N,)
                    assert_bits(values[j], np.array(expected[k], dtype=values.dtype), f"step {i + 1}, instance {j + 1}, out{k + 1}")
            expect_state(batch, singles, f"step {i + 1}")
        if batch.state_leaves:  # a block with initial conditions
            batch.reinit()
            for single in singles:
                single.reinit()
        rest = steps - stepped
        if columns:
            y, s = batch.run([c[stepped:] for c in columns], log_state=True)
        else:
            y, s = batch.run(steps=rest, log_state=True)
        assert y.shape == (rest, N)
        for j, single in enumerate(singles):
            if columns:
                names = [name or f"in{k + 1}" for k, (name, _) in enumerate(single.inputs)]
                z, t = single.run({name: c[stepped:, j] for name, c in zip(names, columns)}, log_state=True)
            else:
                z, t = single.run(steps=rest, log_state=True)
            for name in y.dtype.names:
                assert_bits(y[name][:, j], z[name], f"run, instance {j + 1}, {name}")
            for name in s.dtype.names:
                assert_bits(s[name][:, j], t[name], f"run, instance {j + 1}, state {name}")
        expect_state(batch, singles, "after the run")
        batch.close()
        for single in singles:
            single.close()


PI = "sfb_pi_aw_f16"
PI_RAW = dict(initValue=0, propGain=16384, integGain=2048, upperLimit=24576, lowerLimit=-24576)
PI_REAL = dict(initValue=0.0, propGain=0.5, integGain=0.0625, upperLimit=0.75, lowerLimit=-0.75)


# One step given with broadcast values (one value for every instance) and the same step given
# with full arrays.
@pytest.mark.parametrize("real,shared,full", [
    pytest.param(False, (1200, False), (np.full(N, 1200, np.int16), np.zeros(N, bool)), id="raw scalars"),
    pytest.param(False, (np.int16(-3), [True, False, True, False, True]),
                 ([-3] * N, np.array([True, False, True, False, True])), id="raw numpy scalar and a list"),
    pytest.param(True, (0.25, True), (np.full(N, 0.25), np.ones(N, bool)), id="real scalars"),
    pytest.param(True, (np.array(-0.5), np.bool_(False)), (np.full(N, -0.5, np.float32), [False] * N),
                 id="real array of shape () and a float32 array"),
])
def test_one_value_is_given_to_every_instance(real, shared, full):
    params = PI_REAL if real else PI_RAW
    with sfblocks.open_batch(PI, N, real=real, **params) as a, sfblocks.open_batch(PI, N, real=real, **params) as b:
        for _ in range(3):
            for x, y in zip(a.step(*shared), b.step(*full)):
                assert_bits(x, y, "outputs")
        # A run takes one column of samples for every instance the same way.
        steps = 4
        run_shared = [np.repeat(np.asarray(v, dtype=np.float64 if real else np.int16), steps) if k == 0
                      else np.zeros(steps, bool) for k, v in enumerate(shared[:1] + (False,))]
        run_full = [np.tile(column[:, None], (1, N)) for column in run_shared]
        assert a.run(run_shared).tobytes() == b.run(run_full).tobytes()
        for path, values in a.state.items():
            assert_bits(values, b.state[path], path)


def pi_batch(n=4, **options):
    return sfblocks.open_batch(PI, n, **{**PI_RAW, **options})


# A call with a wrong shape or length, the error and the words saying why.
REFUSED = [
    pytest.param(lambda: pi_batch(propGain=[1, 2, 3]), ValueError,
                 "propGain (p2): expected one value for every instance or 4 values, one per instance, got 3",
                 id="parameter values for too few instances"),
    pytest.param(lambda: pi_batch(propGain=np.ones((2, 2))), ValueError, "one-dimensional array", id="parameter of two dimensions"),
    pytest.param(lambda: pi_batch(propGain=[1, [2], 3, 4]), TypeError, "instance 2: expected a number, got list",
                 id="a nested parameter value"),
    pytest.param(lambda: pi_batch(propGain=[1, True, 3, 4]), TypeError, "expected a real number, got a boolean",
                 id="a boolean parameter value"),
    pytest.param(lambda: pi_batch(n=0), ValueError, "expected a batch of at least one instance, got 0", id="no instances"),
    pytest.param(lambda: pi_batch(n=2.0), TypeError, "instances: expected a whole number of instances, got float",
                 id="a real number of instances"),
    pytest.param(lambda: pi_batch().step(np.zeros(3, np.int16), False), ValueError,
                 "in1 (error): expected 4 values, one per instance, got 3", id="step with too few values"),
    pytest.param(lambda: pi_batch().step(np.zeros((4, 1), np.int16), False), ValueError, "one-dimensional",
                 id="step with a column of two dimensions"),
    pytest.param(lambda: pi_batch().step(0), ValueError, "expected 2 input values, got 1", id="step with a port missing"),
    pytest.param(lambda: pi_batch().step(np.zeros(4), False), TypeError, "expected integer values for a int16 port",
                 id="step with real numbers on a raw integer port"),
    pytest.param(lambda: pi_batch().step([0, 1, 2, 40000], False), ValueError, "in1 (error): expected an int16 integer in [-32768, 32767], got values in [0, 40000]",
                 id="step with a value beyond the port's range"),
    pytest.param(lambda: pi_batch().run([np.zeros((5, 3), np.int16), np.zeros(5, bool)]), ValueError,
                 "in1 (error): expected an array of shape (steps, 4) (one column per instance) or (steps,)",
                 id="run with columns for too few instances"),
    pytest.param(lambda: pi_batch().run([np.zeros((5, 4), np.int16), np.zeros(6, bool)]), ValueError,
                 "expected arrays of one step count, got 5 steps in in1 and 6 in in2 (stopIntegFlag)",
                 id="run with arrays of different step counts"),
    pytest.param(lambda: pi_batch().run({"error": np.zeros((5, 4), np.int16)}), ValueError,
                 "missing input port(s) stopIntegFlag", id="run with a port missing"),
    pytest.param(lambda: pi_batch().run(np.zeros((5, 4), np.int16)), TypeError, "expected the inputs as a dict by port name",
                 id="run with one array for two ports"),
    pytest.param(lambda: pi_batch().set_params(upperLimit=[1, 2]), ValueError, "expected one value for every instance or 4 values",
                 id="a change for too few instances"),
    pytest.param(lambda: pi_batch().set_params(1, 2), ValueError, "expected 5 parameter values by position, got 2",
                 id="a change by position of too few parameters"),
]


@pytest.mark.parametrize("call,error,words", REFUSED)
def test_wrong_shapes_and_lengths_are_refused_saying_why(call, error, words):
    with pytest.raises(error) as raised:
        call()
    assert words in str(raised.value)


def test_a_refused_call_leaves_the_batch_as_it_was():
    with pi_batch() as batch, pi_batch() as untouched:
        batch.step(np.arange(4, dtype=np.int16) * 100, False)
        untouched.step(np.arange(4, dtype=np.int16) * 100, False)
        before = (batch.parameters.tobytes(), {p: v.tobytes() for p, v in batch.state.items()})
        for call in (lambda: batch.set_params(propGain=[1, 2]), lambda: batch.step(np.zeros(5, np.int16), False),
                     lambda: batch.run([np.zeros((3, 4), np.int16), np.zeros(4, bool)])):
            with pytest.raises(ValueError):
                call()
        assert (batch.parameters.tobytes(), {p: v.tobytes() for p, v in batch.state.items()}) == before
        for x, y in zip(batch.step(500, True), untouched.step(500, True)):
            assert_bits(x, y, "the next step")


# Value changes of a batch: each told once for the whole batch, naming the instances when
# they are not all alike.
TOLD = [
    pytest.param(lambda b: None, dict(propGain=0.3), ["propGain (p2): 0.3 became 0.29998779296875"], id="one value for all"),
    pytest.param(lambda b: None, dict(propGain=[0.3, 0.5, 0.3, 0.5]),
                 ["propGain (p2), instances 1 and 3 of 4: 0.3 became 0.29998779296875"], id="some instances"),
    pytest.param(lambda b: None, dict(propGain=[0.3, 0.5, 0.7, 0.5]),
                 ["propGain (p2), instance 1 of 4: 0.3 became 0.29998779296875",
                  "(the values of 2 instances change, instances 1 and 3 of 4)"], id="instances changing differently"),
    pytest.param(lambda b: b.step(0.1, False), {}, ["in1 (error), step 1: 0.1 became 0.100006103515625"], id="one input for all"),
    pytest.param(lambda b: b.step([0.1, 0.5, 0.5, 0.5], False), {},
                 ["in1 (error), step 1, instance 1 of 4: 0.1 became 0.100006103515625"], id="one instance's input"),
    pytest.param(lambda b: b.set_params(upperLimit=[0.3] * 4), {}, ["upperLimit (p4): 0.3 became 0.29998779296875"],
                 id="a change of every instance alike"),
    pytest.param(lambda b: b.run([np.full((3, 4), 0.1), np.zeros(3, bool)]), {},
                 ["in1 (error), step 1, instance 1 of 4: 0.1 became 0.100006103515625"], id="a run's inputs"),
]


@pytest.mark.parametrize("call,params,words", TOLD)
def test_value_changes_are_told_once_for_the_batch(call, params, words):
    values = {**PI_REAL, "upperLimit": 0.5, "lowerLimit": -0.5, **params}
    with warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always")
        batch = sfblocks.open_batch(PI, 4, real=True, **values)
        call(batch)
        batch.close()
    lines = [str(w.message) for w in told if w.category is sfblocks.ValueChangedWarning]
    assert all(w.filename == __file__ for w in told)  # each warning points at the caller's line
    assert len([line for line in lines if words[0] in line]) == 1, lines
    for fragment in words[1:]:
        assert any(fragment in line for line in lines), lines


@pytest.mark.parametrize("call", [
    pytest.param(lambda b: b.set_params(propGain=[0.5, 0.5, 0.3, 0.5]), id="a parameter"),
    pytest.param(lambda b: b.step([0.25, 0.25, 0.1, 0.25], False), id="a step's input"),
    pytest.param(lambda b: b.run([np.full((3, 4), 0.25), np.zeros(3, bool)]) if b.run(
        [np.array([[0.25] * 4, [0.25, 0.25, 0.25, 3.0]]), np.zeros(2, bool)]) else None, id="a run's input"),
])
def test_strict_refuses_a_change_before_any_instance_sees_it(call):
    exact = {**PI_REAL, "lowerLimit": -0.5, "upperLimit": 0.5}
    with sfblocks.open_batch(PI, 4, real=True, strict=True, **exact) as batch:
        batch.step(0.25, False)
        before = (batch.parameters.tobytes(), {p: v.tobytes() for p, v in batch.state.items()})
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(ValueError, match="strict=True"):
                call(batch)
        assert (batch.parameters.tobytes(), {p: v.tobytes() for p, v in batch.state.items()}) == before


def probe_batch(n):
    gc.collect()  # the probe counts its calls per loaded module: no other probe block is left
    return sfblocks.open_batch(os.environ["SFB_PROBE_MODULE"], n, 0, 3, 1.5)  # counter; fails at the third output call


@pytest.mark.parametrize("n,call,instance,step,rows", [
    pytest.param(2, lambda b: b.run(steps=5, log_state=True), "instance 1 of 2", 2, 1, id="run: the second step of instance 1"),
    pytest.param(3, lambda b: b.step(), "instance 3 of 3", 1, None, id="step: the first step of instance 3"),
])
def test_a_failing_instance_stops_the_batch_and_keeps_the_completed_rows(n, call, instance, step, rows):
    batch = probe_batch(n)
    with pytest.raises(sfblocks.BlockError) as raised:
        call(batch)
    assert instance in str(raised.value) and "probe: outputs refused at the third call" in str(raised.value)
    assert raised.value.step == step
    if rows is not None:
        assert raised.value.outputs.shape == (rows, n)
        assert list(raised.value.outputs["out1"][-1]) == [rows] * n  # the steps each instance counted
        assert raised.value.states.shape == (rows, n)
    assert not batch.running
    with pytest.raises(ValueError, match="closed"):
        batch.step()
    batch.close()  # closing a stopped batch is safe
    # Nothing holds the batch any longer (the exception's frames did), so the probe unloads.
    del batch, raised
    gc.collect()


@pytest.mark.parametrize("call", [copy.copy, copy.deepcopy, pickle.dumps, lambda b: copy.copy(b._batch),
                                  lambda b: pickle.dumps(b._batch, protocol=2)],
                         ids=["copy", "deepcopy", "pickle", "copy of the extension's batch", "pickle of the extension's batch"])
def test_a_batch_cannot_be_copied_or_pickled(call):
    with pi_batch() as batch:
        with pytest.raises(TypeError, match="sfb_pi_aw_f16: a batch of live blocks cannot be copied or pickled"):
            call(batch)
        assert batch.running


def test_the_batch_describes_itself_and_refuses_calls_once_closed():
    batch = pi_batch(3)
    assert len(batch) == batch.n == 3
    assert batch.parameter_names == sfblocks.parameter_names(PI)
    assert batch.describe() == sfblocks.describe(PI)
    assert repr(batch) == "<sfblocks.Batch sfb_pi_aw_f16 x 3 (raw); running>"
    batch.close()
    batch.close()
    assert repr(batch) == "<sfblocks.Batch sfb_pi_aw_f16 x 3 (raw); closed>"
    for call in (lambda: batch.step(0, False), lambda: batch.reinit(), lambda: batch.set_params(propGain=1),
                 lambda: batch.run([np.zeros((1, 3), np.int16), np.zeros(1, bool)])):
        with pytest.raises(ValueError, match="the batch is closed"):
            call()
    with pytest.raises(ValueError, match="never opened"):
        sfblocks.Batch.__new__(sfblocks.Batch).step()


def test_other_threads_go_on_while_a_batch_runs_and_get_what_they_would_alone():
    rng = np.random.default_rng(4)
    columns = [rng.integers(-32768, 32768, (3000, 100)).astype(np.int16), rng.random((3000, 100)) < 0.1]
    with pi_batch(100) as batch:
        alone = batch.run(columns, log_state=True)
    ticks = [0]
    together = [None]

    def work():
        with pi_batch(100) as batch:
            together[0] = batch.run(columns, log_state=True)

    thread = threading.Thread(target=work)
    thread.start()
    while thread.is_alive():
        ticks[0] += 1
    thread.join()
    assert ticks[0] > 0
    for x, y in zip(alone, together[0]):
        assert x.tobytes() == y.tobytes()


INTERRUPTED_BATCH = textwrap.dedent("""
    import json, signal
    import sfblocks

    signal.signal(signal.SIGINT, signal.default_int_handler)
    module, n = "sfb_flexramp_f16", 10
    params = dict(initValue=list(range(0, 1000, 100)), duration=0, target=200, samplePeriod=2**20, incrMax=2**20, unused=0)
    total = 10**7  # 10^8 instance steps: far longer than the test waits
    batch = sfblocks.open_batch(module, n, **params)
    print("running", flush=True)
    try:
        batch.run(steps=total, log_state=True)
        result = {"finished": True}
    except KeyboardInterrupt as e:
        rows = e.outputs.shape[0]
        with sfblocks.open_batch(module, n, **params) as fresh:
            y, s = fresh.run(steps=rows, log_state=True)
            result = {"finished": False, "rows": rows, "shape": list(e.outputs.shape), "total": total,
                      "outputs_match": e.outputs.tobytes() == y.tobytes(), "states_match": e.states.tobytes() == s.tobytes(),
                      "still_running": batch.running,
                      "next_step_continues": batch.run(steps=1).tobytes() == fresh.run(steps=1).tobytes()}
    print(json.dumps(result), flush=True)
""")


def test_ctrl_c_stops_a_long_batch_run_and_keeps_its_rows(interrupted_run):
    result = interrupted_run(INTERRUPTED_BATCH)
    assert not result["finished"]
    assert 0 < result["rows"] < result["total"] and result["shape"] == [result["rows"], 10]
    assert result["outputs_match"] and result["states_match"]
    assert result["still_running"] and result["next_step_continues"]
