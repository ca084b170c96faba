"""The Python front end against `blockhost run`: the same modules through the same host core,
bit for bit, and the errors a script meets."""
import ctypes
import gc
import os
import subprocess
import sys

import numpy as np
import pytest

import sfblocks

PI_F16 = ("sfb_pi_aw_f16", (8192, 49152, 2048, 24576, -16384))
PI_FLT = ("sfb_pi_aw_flt", (-0.125, 1.25, 0.03125, 2.5, -3))


def bits(a):
    a = np.asarray(a)
    if a.dtype.kind == "f":
        return a.view(np.uint32 if a.dtype.itemsize == 4 else np.uint64)
    return a.astype(np.int64)


def named(block, columns):
    """Input columns by port name, as run takes them."""
    return {name or f"in{k + 1}": c for k, ((name, _), c) in enumerate(zip(block.inputs, columns))}


def pi_f16_inputs(seed, n):
    rng = np.random.default_rng(seed)
    return [rng.integers(-32768, 32768, n).astype(np.int16), rng.random(n) < 0.1]


def pi_flt_inputs(seed, n):
    rng = np.random.default_rng(seed)
    return [(rng.standard_normal(n) * 2).astype(np.float32), rng.random(n) < 0.1]


def sin_inputs(seed, n):
    rng = np.random.default_rng(seed)
    return [rng.integers(-(2**31), 2**31, n).astype(np.int32)]


CASES = [
    pytest.param("sfb_sin_flta", (), sin_inputs, id="signal-only sine"),
    pytest.param(*PI_F16, pi_f16_inputs, id="PI F16 with a boolean port"),
    pytest.param(*PI_FLT, pi_flt_inputs, id="PI FLT"),
]


def expect_same_as_blockhost(block, params, columns, blockhost_run, y, states, reinit_at=()):
    dtypes = {f"out{k + 1}": dt for k, (_, dt) in enumerate(block.outputs)}
    dtypes.update({path: dt for path, dt in block.state_leaves})
    rows = list(zip(*columns))
    expected = blockhost_run(block.name, params, rows, dtypes, reinit_at, log_state=bool(block.state_leaves))
    for k, name in enumerate(y.dtype.names):
        np.testing.assert_array_equal(bits(y[name]), bits(expected[f"out{k + 1}"]), err_msg=name)
    if states is not None:
        assert set(states.dtype.names) == {p for p, _ in block.state_leaves}
        for name in states.dtype.names:
            np.testing.assert_array_equal(bits(states[name]), bits(expected[name]), err_msg=name)


@pytest.mark.parametrize("module,params,inputs", CASES)
def test_run_agrees_with_blockhost_run_output_and_every_state_leaf(module, params, inputs, blockhost_run):
    columns = inputs(1, 400)
    with sfblocks.open(module, *params) as block:
        if block.state_leaves:
            y, states = block.run(named(block, columns), log_state=True)
        else:
            y, states = block.run(named(block, columns)), None
        expect_same_as_blockhost(block, params, columns, blockhost_run, y, states)


@pytest.mark.parametrize("module,params,inputs", CASES)
def test_step_in_a_loop_agrees_with_run(module, params, inputs):
    columns = inputs(2, 200)
    with sfblocks.open(module, *params) as a, sfblocks.open(module, *params) as b:
        y = a.run(named(a, columns))
        for i, row in enumerate(zip(*columns)):
            out = b.step(*[v.item() for v in row])
            for k, name in enumerate(y.dtype.names):
                assert bits(np.array([out[k]], dtype=y.dtype[name]))[0] == bits(y[name][i:i + 1])[0], (i, name)
        assert a.state == b.state


def test_reinit_mid_run_agrees_with_blockhost_reinit_at(blockhost_run):
    module, params = PI_F16
    columns = pi_f16_inputs(3, 300)
    with sfblocks.open(module, *params) as block:
        first, s1 = block.run(named(block, [c[:120] for c in columns]), log_state=True)
        block.reinit()
        second, s2 = block.run(named(block, [c[120:] for c in columns]), log_state=True)
        expect_same_as_blockhost(block, params, columns, blockhost_run, np.concatenate([first, second]),
                                 np.concatenate([s1, s2]), reinit_at=(121,))


def test_parameter_change_then_reinit_equals_a_run_restarted_with_the_new_parameters():
    module, params = PI_FLT
    new = (0.5, 0.75, 0.25, 1.5, -1.5)
    columns = pi_flt_inputs(4, 200)
    with sfblocks.open(module, *params) as changed, sfblocks.open(module, *new) as fresh:
        changed.run(named(changed, [c[:80] for c in columns]))
        changed.set_params(*new)
        changed.reinit()
        tail = named(changed, [c[80:] for c in columns])
        a, sa = changed.run(tail, log_state=True)
        b, sb = fresh.run(tail, log_state=True)
        for name in a.dtype.names:
            np.testing.assert_array_equal(bits(a[name]), bits(b[name]))
        for name in sa.dtype.names:
            np.testing.assert_array_equal(bits(sa[name]), bits(sb[name]))


def test_parameter_change_reaches_the_next_step_and_keeps_the_integrator():
    module, params = PI_F16
    with sfblocks.open(module, *params) as block:
        block.run(named(block, pi_f16_inputs(5, 50)))
        integ = block.state["integState"]
        block.set_params(propGain=0, integGain=0)
        assert list(block.parameters.values()) == [8192, 0, 0, 24576, -16384]
        assert block.state["integState"] == integ  # nothing runs before the next step
        out1, _ = block.step(20000, False)
        out2, _ = block.step(-20000, False)
        assert out1 == out2  # no gain left: the output is the integrator alone
        assert block.state["propGain"] == 0


def test_parameters_by_name_equal_parameters_by_position():
    names = sfblocks.parameter_names("sfb_pi_aw_f16")
    module, params = PI_F16
    columns = pi_f16_inputs(6, 50)
    with sfblocks.open(module, *params) as a, sfblocks.open(module, **dict(zip(names, params))) as b:
        assert a.run(named(a, columns)).tobytes() == b.run(named(b, columns)).tobytes()


def test_two_blocks_of_one_module_keep_their_states_apart():
    module, params = PI_F16
    with sfblocks.open(module, *params) as a, sfblocks.open(module, *params) as b:
        for _ in range(10):
            a.step(3000, False)
        b.step(-3000, False)
        assert a.state["integState"] != b.state["integState"]
        assert b.state["prevError"] == -3000


@pytest.mark.parametrize("call,error,message", [
    (lambda b: b.run(np.zeros((5, 2), dtype=np.float64)), TypeError, "expected integer values for a int16 port"),
    (lambda b: b.run(np.zeros((5, 3), dtype=np.int16)), ValueError, "shape (steps, 2)"),
    (lambda b: b.run(np.zeros(5, dtype=np.int16)), ValueError, "shape (steps, 2)"),
    (lambda b: b.run({"error": np.zeros(5, np.int16), "stopIntegFlag": np.zeros(4, bool)}), ValueError, "of one length"),
    (lambda b: b.run(np.array([[0, 0], [40000, 0]])), ValueError, "in [-32768, 32767], got values in [0, 40000]"),
    (lambda b: b.run(np.array([[0, 2]])), ValueError, "in2 (stopIntegFlag)"),
    (lambda b: b.run(np.array([[0, 0]], dtype=np.uint64) + np.uint64(2**63)), ValueError, "int16"),
    (lambda b: b.step(1.5, False), TypeError, "expected an integer"),
    (lambda b: b.step(1, False, 3), ValueError, "expected 2 input values, got 3"),
    (lambda b: b.step(-32769, False), ValueError, "in1 (error)"),
    (lambda b: b.set_params(1, 2), ValueError, "expected 5 parameter values by position, got 2"),
    (lambda b: b.set_params(gain=1), ValueError, "gain: unknown parameter name for sfb_pi_aw_f16"),
    (lambda b: b.set_params(True, 2, 3, 4, 5), TypeError, "expected a real number, got a boolean"),
], ids=["float64 on int16", "too many columns", "one-dimensional", "ragged columns", "out of range",
        "boolean out of range", "uint64 beyond int64", "real on an integer port", "row too long",
        "step out of range", "parameter count", "parameter name", "parameter type"])
def test_refused_input_raises_and_leaves_the_block_working(call, error, message):
    module, params = PI_F16
    with sfblocks.open(module, *params) as block, sfblocks.open(module, *params) as untouched:
        block.step(100, False)
        untouched.step(100, False)
        with pytest.raises(error) as raised:
            call(block)
        assert message in str(raised.value)
        assert block.state == untouched.state and block.parameters == untouched.parameters
        assert block.step(500, True) == untouched.step(500, True)


@pytest.mark.parametrize("args,named,error,message", [
    ((1, 2), {}, ValueError, "expected 5 parameters"),
    ((), {"propGain": 1}, ValueError, "missing initValue (p1), integGain (p3)"),
    ((), {"nope": 1}, ValueError, "nope: unknown parameter name for sfb_pi_aw_f16; expected one of initValue (p1)"),
])
def test_refused_open_says_why(args, named, error, message):
    with pytest.raises(error) as raised:
        sfblocks.open("sfb_pi_aw_f16", *args, **named)
    assert message in str(raised.value)


@pytest.mark.parametrize("call", [
    lambda name: sfblocks.open(name, 1),
    sfblocks.parameter_names,
    sfblocks.describe,
], ids=["open", "parameter_names", "describe"])
def test_unknown_module_is_a_value_error_with_the_nearest_names(call):
    with pytest.raises(ValueError) as raised:
        call("sfb_pi_aw_f61")
    assert "sfb_pi_aw_f61" in str(raised.value)
    assert "(did you mean sfb_pi_aw_f16, sfb_pi_aw_flt or sfb_pid_aw_f16?)" in str(raised.value)


def test_block_error_is_raised_with_the_blocks_message_and_the_block_terminates():
    probe = os.environ["SFB_PROBE_MODULE"]
    block = sfblocks.open(probe, 1, 3, 0)  # echo; mdlOutputs fails at its third call
    row = (0.5, 0.25, 1, 2, 3, 4, 5, 6, True)
    block.step(*row)
    block.step(*row)
    with pytest.raises(sfblocks.BlockError) as raised:
        block.step(*row)
    assert "mdlOutputs at step 3" in str(raised.value)
    assert not block.running
    with pytest.raises(ValueError, match="closed"):
        block.step(*row)


def test_every_builtin_port_type_round_trips():
    probe = os.environ["SFB_PROBE_MODULE"]
    with sfblocks.open(probe, 1, 0, 0) as echo:
        dtypes = [dt for _, dt in echo.inputs]
        assert dtypes == ["float64", "float32", "int8", "uint8", "int16", "uint16", "int32", "uint32", "bool"]
        columns = [np.array([np.iinfo(dt).min, np.iinfo(dt).max], dtype=dt) if np.dtype(dt).kind in "iu"
                   else np.array([-1.5, np.inf], dtype=dt) if np.dtype(dt).kind == "f"
                   else np.array([False, True]) for dt in dtypes]
        y = echo.run(named(echo, columns))
        for k, c in enumerate(columns):
            np.testing.assert_array_equal(y[y.dtype.names[k]], c)


def test_closing_twice_and_garbage_collection_are_safe():
    module, params = PI_F16
    block = sfblocks.open(module, *params)
    block.close()
    block.close()
    for _ in range(50):
        sfblocks.open(module, *params).step(1, False)  # dropped at once
    held = [sfblocks.open(module, *params) for _ in range(5)]
    del held
    gc.collect()


def run_python(code, **env):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env={**os.environ, **env}, timeout=60)


def test_modules_load_from_an_extension_with_local_symbol_scope():
    # Python loads extensions with RTLD_LOCAL: the modules still find the host's MEX functions.
    code = ("import sys, os; sys.setdlopenflags(os.RTLD_LOCAL | os.RTLD_NOW); import sfblocks; "
            "print(sfblocks.open('sfb_pi_aw_f16', 0, 16384, 1024, 32767, -32768).step(100, False))")
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("(")


def test_process_with_mex_functions_of_its_own_is_refused_not_corrupted():
    # Another MEX host's functions come first in the global scope (as Octave's do in Octave):
    # a module would bind to them, so the block is refused before any module code runs.
    code = ("import ctypes, os\n"
            f"ctypes.CDLL({os.environ['SFB_OTHER_MEX_HOST']!r}, mode=os.RTLD_NOW | ctypes.RTLD_GLOBAL)\n"
            "import sfblocks\n"
            "try:\n    sfblocks.open('sfb_pi_aw_f16', 0, 16384, 1024, 32767, -32768)\n"
            "except ValueError as e:\n    print(e)\n")
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    assert "MEX functions of its own" in result.stdout
    assert "mxCreateString" in result.stdout
