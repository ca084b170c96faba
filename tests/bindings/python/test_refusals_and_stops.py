"""The front end refuses what it cannot take with its own words, cannot be crashed through its
private extension, keeps the rows a stopped run completed, and lets other threads and Ctrl-C in
while a block runs."""
import copy
import gc
import os
import pickle
import textwrap
import threading

import numpy as np
import pytest

import sfblocks
from sfblocks import _core

PI_F16 = ("sfb_pi_aw_f16", (0, 16384, 1024, 32767, -32768))
PI_FLT = ("sfb_pi_aw_flt", (-0.125, 1.25, 0.03125, 2.5, -3))
RAMP = ("sfb_flexramp_f16", (0, 0, 0, 0, 0, 0))
MODULES = os.path.join(os.path.dirname(sfblocks.__file__), "..", "..", "modules")


def named(block, columns):
    """Input columns by port name, as run takes them."""
    return {name or f"in{k + 1}": c for k, ((name, _), c) in enumerate(zip(block.inputs, columns))}


def big_endian(a):
    return a.astype(a.dtype.newbyteorder(">"))


def with_metadata(a):
    return a.astype(np.dtype(a.dtype, metadata={"unit": "A"}))


def strided(a):
    wide = np.zeros(3 * len(a), dtype=a.dtype)
    wide[::3] = a
    return wide[::3]


def reversed_view(a):
    return a[::-1].copy()[::-1]


# Refused calls on a live block: the error, a fragment of its message, and the block works on
# unchanged afterwards.
REFUSED = [
    # An empty array where a number belongs was read past its end.
    pytest.param(PI_F16, lambda b: b.step(np.array([], np.int16), False), TypeError,
                 "in1 (error): expected one number, got an array of shape (0,)", id="empty array as a step value"),
    pytest.param(PI_F16, lambda b: b.step(np.zeros((1, 2), np.int16), False), TypeError,
                 "got an array of shape (1, 2)", id="2-D array as a step value"),
    # A number too large for any real raised the binding library's RuntimeError.
    pytest.param(PI_FLT, lambda b: b.step(10**400, False), OverflowError,
                 "in1 (error): expected a real number, got an integer of 1329 bits, beyond the range of a double",
                 id="integer beyond double on a single port"),
    pytest.param(PI_F16, lambda b: b.step(10**400, False), ValueError,
                 "expected an int16 integer in [-32768, 32767], got an integer of 1329 bits",
                 id="integer beyond int64 on an int16 port"),
    pytest.param(PI_F16, lambda b: b.step(-(2**70), False), ValueError, "got a negative integer of 71 bits",
                 id="negative integer beyond int64"),
    pytest.param(PI_FLT, lambda b: b.step(True, False), TypeError, "in1 (error): expected a real number, got bool",
                 id="boolean on a single port"),
    pytest.param(PI_FLT, lambda b: b.step(1 + 2j, False), TypeError, "expected a real number, got complex",
                 id="complex on a single port"),
    pytest.param(PI_F16, lambda b: b.step(np.float32(1), False), TypeError, "expected an integer for a int16 port",
                 id="numpy real on an int16 port"),
    pytest.param(PI_F16, lambda b: b.step("1", False), TypeError, "expected an integer for a int16 port, got str",
                 id="text as a step value"),
    pytest.param(PI_F16, lambda b: b.step(1, 2), ValueError, "in2 (stopIntegFlag): expected a boolean 0 or 1, got 2",
                 id="2 on a boolean port"),
    # pybind11's argument dump for a negative step count and a log_state that is no flag.
    pytest.param(RAMP, lambda b: b.run(steps=-1), ValueError, "steps: expected zero or more steps, got -1",
                 id="negative step count"),
    pytest.param(RAMP, lambda b: b.run(steps=2.5), TypeError, "steps: expected a whole number of steps, got float",
                 id="real step count"),
    pytest.param(RAMP, lambda b: b.run(steps="3"), TypeError, "got str", id="text step count"),
    pytest.param(RAMP, lambda b: b.run(steps=True), TypeError, "got bool", id="boolean step count"),
    pytest.param(RAMP, lambda b: b.run(steps=2**64), OverflowError, "steps: expected at most", id="step count beyond memory"),
    pytest.param(PI_F16, lambda b: b.run(np.zeros((3, 2), np.int16), log_state="no"), TypeError,
                 "log_state: expected True or False, got str", id="log_state as text"),
    pytest.param(PI_F16, lambda b: b.run(np.zeros((3, 2), np.int16), steps=3), TypeError, "not both",
                 id="rows and a step count"),
    pytest.param(PI_F16, lambda b: b.run(5), TypeError, "expected rows (a 2-D array or nested list) or columns by port name",
                 id="number as the inputs"),
    pytest.param(PI_F16, lambda b: b.run([[1, 2], [1, [2]]]), TypeError, "in2: expected a sequence of numbers",
                 id="ragged list as a column"),
    pytest.param(PI_F16, lambda b: b.run({"error": np.ma.array([1], dtype=np.int16), "stopIntegFlag": [False]}), TypeError,
                 "masked array", id="masked column"),
    pytest.param(PI_F16, lambda b: b.run({"error": np.array(["a"]), "stopIntegFlag": [False]}), TypeError, "got dtype <U1",
                 id="text column"),
    pytest.param(PI_FLT, lambda b: b.run({"error": np.zeros(3, np.float16), "stopIntegFlag": np.zeros(3, bool)}), TypeError,
                 "expected float32 values, got dtype float16", id="float16 on a single port"),
    pytest.param(PI_FLT, lambda b: b.run({"error": np.zeros(3, np.complex64), "stopIntegFlag": np.zeros(3, bool)}), TypeError,
                 "expected float32 values, got dtype complex64", id="complex64 on a single port"),
    pytest.param(PI_FLT, lambda b: b.set_params(1 + 2j, 0, 0, 0, 0), TypeError,
                 "parameter P1: expected a real number, got complex", id="complex parameter"),
    # A copy shared the live block: closing the copy closed the original.
    pytest.param(PI_F16, copy.copy, TypeError, "sfb_pi_aw_f16: a live block cannot be copied or pickled", id="copy"),
    pytest.param(PI_F16, copy.deepcopy, TypeError, "cannot be copied or pickled", id="deepcopy"),
    pytest.param(PI_F16, pickle.dumps, TypeError, "cannot be copied or pickled", id="pickle"),
    pytest.param(PI_F16, lambda b: copy.copy(b._block), TypeError, "cannot be copied or pickled", id="copy of the extension's block"),
    pytest.param(PI_F16, lambda b: pickle.dumps(b._block, protocol=2), TypeError, "cannot be copied or pickled",
                 id="pickle of the extension's block"),
]


def reference_call(block):
    if block.inputs:
        return block.step(*[np.zeros(1, dt)[0].item() for _, dt in block.inputs])
    return tuple(block.run(steps=1)[0])


@pytest.mark.parametrize("opened,call,error,message", REFUSED)
def test_refused_call_says_why_and_leaves_the_block_working(opened, call, error, message):
    module, params = opened
    with sfblocks.open(module, *params) as block, sfblocks.open(module, *params) as untouched:
        reference_call(block)
        reference_call(untouched)
        with pytest.raises(error) as raised:
            call(block)
        assert type(raised.value) is error
        assert message in str(raised.value)
        assert block.running and block.state == untouched.state and block.parameters == untouched.parameters
        assert reference_call(block) == reference_call(untouched)


@pytest.mark.parametrize("module,error,message", [
    # A NUL cut the module name, and the message with it, short.
    pytest.param("sfb_pi_aw_f16\0tail", ValueError, 'module "sfb_pi_aw_f16\\x00tail": a name cannot hold a NUL character',
                 id="NUL in the module name"),
    pytest.param(42, TypeError, "module: expected a str, bytes or path, got int", id="number as the module"),
    pytest.param(b"sfb_no_such_block", ValueError, "sfb_no_such_block", id="bytes naming no module"),
])
def test_refused_module_name_says_why(module, error, message):
    with pytest.raises(error) as raised:
        sfblocks.open(module)
    assert type(raised.value) is error and message in str(raised.value)


# Arrays the front end takes as the same samples as their contiguous, native-order copy.
SAME_SAMPLES = [
    pytest.param(with_metadata, id="dtype with metadata"),  # was refused as "expected float32, got float32"
    pytest.param(big_endian, id="big-endian"),  # was refused for reals, taken for integers
    pytest.param(strided, id="every third element"),
    pytest.param(reversed_view, id="negative stride"),
    pytest.param(lambda a: big_endian(strided(a)), id="big-endian and strided"),
]


@pytest.mark.parametrize("form", SAME_SAMPLES)
@pytest.mark.parametrize("opened,columns", [
    pytest.param(PI_FLT, lambda rng: [(rng.standard_normal(300) * 3).astype(np.float32), rng.random(300) < 0.2], id="PI FLT"),
    pytest.param(PI_F16, lambda rng: [rng.integers(-32768, 32768, 300).astype(np.int16), rng.random(300) < 0.2], id="PI F16"),
])
def test_arrays_of_any_layout_give_the_outputs_of_their_native_copy(opened, columns, form):
    module, params = opened
    plain = columns(np.random.default_rng(11))
    with sfblocks.open(module, *params) as a, sfblocks.open(module, *params) as b:
        y, sa = a.run(named(a, plain), log_state=True)
        z, sb = b.run(named(b, [form(c) for c in plain]), log_state=True)
        assert y.tobytes() == z.tobytes() and sa.tobytes() == sb.tobytes()


@pytest.mark.parametrize("value,expected", [
    pytest.param(np.array(1200, np.int16), 1200, id="array of shape ()"),
    pytest.param(np.int64(1200), 1200, id="numpy int64"),
    pytest.param(np.uint8(200), 200, id="numpy uint8"),
    pytest.param(True, 1, id="Python bool"),
])
def test_step_takes_an_integer_in_any_form(value, expected):
    module, params = PI_F16
    with sfblocks.open(module, *params) as a, sfblocks.open(module, *params) as b:
        assert a.step(value, False) == b.step(expected, False)


@pytest.mark.parametrize("value,single", [
    # Rounded once to single from the exact value, never through a double.
    pytest.param(2**60 + 2**36 + 1, np.float32(2**60 + 2**37), id="integer just past a tie"),
    pytest.param(2**60 + 2**36, np.float32(2**60), id="integer on a tie, to even"),
    pytest.param(np.longdouble(2**60 + 2**36) + np.longdouble(1), np.float32(2**60 + 2**37), id="long double just past a tie"),
    pytest.param(np.int64(-(2**40) - 1), np.float32(-(2**40)), id="numpy int64"),
    pytest.param(1e300, np.float32(np.inf), id="far past the largest single"),
    pytest.param(-float.fromhex("0x1.ffffffp127"), np.float32(-np.inf), id="half a unit past the largest single, to even"),
    pytest.param(float.fromhex("0x1.fffffefffffffp127"), np.finfo(np.float32).max, id="just short of half a unit past"),
    pytest.param(np.float16(0.1), np.float32(np.float16(0.1)), id="float16"),
])
def test_step_rounds_a_real_value_once_to_single(value, single):
    # The echo block hands its single input back: it shows the sample that arrived.
    probe = os.environ["SFB_PROBE_MODULE"]
    with sfblocks.open(probe, 1, 0, 0) as echo:
        row = [0.0, value, 0, 0, 0, 0, 0, 0, False]
        out = echo.step(*row)
        assert np.float32(out[1]).tobytes() == single.tobytes()


# Calls straight into the private extension: it checks everything itself.
def opened_core():
    module, params = PI_F16
    return _core.Block(module, list(params), MODULES)


CORE_REFUSED = [
    pytest.param(lambda: _core.Block.__new__(_core.Block).close(), ValueError, "never opened", id="close of a block never opened"),
    pytest.param(lambda: _core.Block.__new__(_core.Block).state, ValueError, "never opened", id="state of a block never opened"),
    pytest.param(lambda: _core.Block.__new__(_core.Block).step((1, False)), ValueError, "never opened",
                 id="step of a block never opened"),
    pytest.param(lambda: copy.copy(_core.Block.__new__(_core.Block)), TypeError, "cannot be copied",
                 id="copy of a block never opened"),
    pytest.param(lambda: _core.Block.close(42), TypeError, "expected a Block, got int", id="method on another object"),
    pytest.param(lambda: opened_core().run([np.zeros(3, np.int16), np.zeros(4, bool)]), ValueError,
                 "expected columns of one length, got 3 rows in in1 and 4 in in2", id="columns of different lengths"),
    pytest.param(lambda: opened_core().run([np.zeros(3, np.int16)]), ValueError, "expected 2 input columns, got 1",
                 id="too few columns"),
    pytest.param(lambda: opened_core().run(np.zeros((3, 2), np.int16)), TypeError, "as a list or tuple of arrays",
                 id="2-D array for the columns"),
    pytest.param(lambda: opened_core().run([[1, 2], [0, 1]]), TypeError, "in1 (error): expected a numpy array, got list",
                 id="list as a column"),
    pytest.param(lambda: opened_core().run([np.zeros((3, 1), np.int16), np.zeros(3, bool)]), ValueError,
                 "expected a one-dimensional column, got shape (3, 1)", id="2-D column"),
    pytest.param(lambda: opened_core().run([np.zeros(3, np.int16), np.zeros(3, bool)], None), TypeError,
                 "log_state: expected True or False, got NoneType", id="log_state None"),
    pytest.param(lambda: opened_core().run_steps(3), ValueError, "expected input rows, not a step count",
                 id="step count for a block with inputs"),
    pytest.param(lambda: opened_core().step(5), TypeError, "as a tuple or list, got int", id="number as the row"),
    pytest.param(lambda: opened_core().step((np.zeros(2), False)), TypeError, "expected one number",
                 id="array in the row"),
    pytest.param(lambda: opened_core().set_parameters(3), TypeError, "as a list or tuple, got int", id="number as the parameters"),
    pytest.param(lambda: opened_core().set_parameters([1, 2, 3, 4, None]), TypeError,
                 "parameter P5: expected a real number, got NoneType", id="no value as a parameter"),
    pytest.param(lambda: opened_core().set_parameters([("propGain", 1, 2)]), TypeError,
                 "parameter 1: expected a value or a (name, value) pair", id="triple as a named parameter"),
    pytest.param(lambda: opened_core().set_parameters([1, 2, 3, 4, np.bool_(True)]), TypeError, "got a boolean",
                 id="boolean as a parameter"),
    pytest.param(lambda: _core.Block("sfb_pi_aw_f16", None, MODULES), TypeError, "got NoneType", id="no parameter list"),
    pytest.param(lambda: _core.Block("sfb_pi_aw_f16", [], 7), TypeError, "module folder: expected a str, bytes or path, got int",
                 id="number as the folder"),
    pytest.param(lambda: _core.Block("sfb_pi_aw_f16", [], "mod\0ules"), ValueError, "a name cannot hold a NUL character",
                 id="NUL in the folder"),
    pytest.param(lambda: _core.Block("\ud800", [], MODULES), ValueError, "cannot be encoded as a file name",
                 id="module name that no file system takes"),
    pytest.param(lambda: _core.parameter_names(None), TypeError, "module: expected a str, bytes or path, got NoneType",
                 id="parameter names of no name"),
]


@pytest.mark.parametrize("call,error,message", CORE_REFUSED)
def test_extension_refuses_what_the_wrapper_would_never_pass(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert type(raised.value) is error and message in str(raised.value)


def test_a_refused_call_into_the_extension_leaves_its_block_working():
    block, untouched = opened_core(), opened_core()
    for call in (lambda: block.run([np.zeros(3, np.int16), np.zeros(4, bool)]), lambda: block.step((1, 2)),
                 lambda: block.set_parameters([1, 2])):
        with pytest.raises(ValueError):
            call()
    assert block.running and block.state == untouched.state
    assert block.step((100, False)) == untouched.step((100, False))


@pytest.mark.parametrize("call", [
    pytest.param(lambda b: b.name, id="name"),
    pytest.param(lambda b: b.step(1, False), id="step"),
    pytest.param(lambda b: b.close(), id="close"),
])
def test_a_wrapper_never_opened_says_so(call):
    block = sfblocks.Block.__new__(sfblocks.Block)
    with pytest.raises(ValueError, match="never opened"):
        call(block)
    assert repr(block) == "<sfblocks.Block (not opened)>"


@pytest.fixture
def failing_echo():
    """An echo block whose third output step fails. The probe counts its calls in its module,
    so a probe block left over from an earlier test is collected first: the module loads anew."""
    gc.collect()
    block = sfblocks.open(os.environ["SFB_PROBE_MODULE"], 1, 3, 0)
    yield block
    block.close()
    del block
    gc.collect()


def test_block_error_in_a_run_keeps_the_rows_before_it_and_names_the_step(failing_echo):
    rows = 10
    columns = [np.arange(rows, dtype=dt) if np.dtype(dt).kind != "b" else np.arange(rows) % 2 == 1
               for dt in ["float64", "float32", "int8", "uint8", "int16", "uint16", "int32", "uint32", "bool"]]
    block = failing_echo
    with pytest.raises(sfblocks.BlockError) as raised:
        block.run(named(block, columns))
    error = raised.value
    assert "mdlOutputs at step 3" in str(error)
    assert error.step == 3
    assert error.outputs.dtype.names == tuple(f"out{k + 1}" for k in range(9))
    assert len(error.outputs) == 2 and error.states is None
    for k, c in enumerate(columns):
        np.testing.assert_array_equal(error.outputs[f"out{k + 1}"], c[:2])
    assert not block.running


def test_block_error_of_a_step_names_the_step(failing_echo):
    block = failing_echo
    row = (0.5, 0.25, 1, 2, 3, 4, 5, 6, True)
    block.step(*row)
    block.step(*row)
    with pytest.raises(sfblocks.BlockError) as raised:
        block.step(*row)
    assert raised.value.step == 3 and raised.value.outputs is None


@pytest.mark.parametrize("module,params,inputs", [
    pytest.param(*PI_F16, lambda rng, n: [rng.integers(-32768, 32768, n).astype(np.int16), rng.random(n) < 0.1], id="PI F16"),
    pytest.param(*PI_FLT, lambda rng, n: [(rng.standard_normal(n) * 2).astype(np.float32), rng.random(n) < 0.1], id="PI FLT"),
    pytest.param(*RAMP, None, id="ramp without inputs"),
])
def test_a_run_of_many_chunks_equals_step_by_step(module, params, inputs):
    n = 20000  # several chunks of the run
    with sfblocks.open(module, *params) as a, sfblocks.open(module, *params) as b:
        if inputs is None:
            y, sa = a.run(steps=n, log_state=True)
            stepped = [b.run(steps=1) for _ in range(n)]
            z = np.concatenate(stepped)
        else:
            columns = inputs(np.random.default_rng(5), n)
            y, sa = a.run(named(a, columns), log_state=True)
            z = np.array([b.step(*[v.item() for v in row]) for row in zip(*columns)], dtype=y.dtype)
        assert y.tobytes() == z.tobytes()
        assert a.state == b.state
        last = {name: sa[name][-1].item() for name in sa.dtype.names}
        assert last == a.state


INTERRUPTED_RUN = textwrap.dedent("""
    import json, os, signal, sys, threading
    import numpy as np
    import sfblocks

    ticks = 0
    stop = False

    def count():
        global ticks
        while not stop:
            ticks += 1

    refused = []

    def on_interrupt(signum, frame):
        # A signal handler that calls into the running block is refused, then interrupts.
        try:
            block.close()
        except ValueError as e:
            refused.append(str(e))
        raise KeyboardInterrupt

    # Python's own handler (a shell may have started this process with Ctrl-C ignored), or one
    # of the script's own.
    signal.signal(signal.SIGINT, on_interrupt if sys.argv[1] == "handler" else signal.default_int_handler)
    module, params = "sfb_flexramp_f16", (100, 0, 200, 2**20, 2**20, 0)
    total = 10**8  # far longer than the test waits
    block = sfblocks.open(module, *params)
    counter = threading.Thread(target=count, daemon=True)
    counter.start()
    print("running", flush=True)
    before = ticks
    try:
        block.run(steps=total, log_state=True)
        result = {"finished": True}
    except KeyboardInterrupt as e:
        during = ticks - before
        rows = len(e.outputs)
        with sfblocks.open(module, *params) as fresh:
            y, s = fresh.run(steps=rows, log_state=True)
            result = {"finished": False, "rows": rows, "total": total, "ticks_during_run": during,
                      "outputs_match": e.outputs.tobytes() == y.tobytes(), "states_match": e.states.tobytes() == s.tobytes(),
                      "still_running": block.running, "refused": refused,
                      "next_step_continues": block.run(steps=1).tobytes() == fresh.run(steps=1).tobytes()}
    stop = True
    counter.join()
    print(json.dumps(result), flush=True)
""")


@pytest.mark.parametrize("handler", [
    pytest.param("default", id="Ctrl-C with Python's own handler"),
    pytest.param("handler", id="a handler of the script's own that calls into the block"),
])
def test_ctrl_c_stops_a_long_run_and_keeps_its_rows(handler, interrupted_run):
    result = interrupted_run(INTERRUPTED_RUN, handler)
    assert not result["finished"]
    assert 0 < result["rows"] < result["total"]
    assert result["outputs_match"] and result["states_match"]
    assert result["still_running"] and result["next_step_continues"]
    assert result["ticks_during_run"] > 0  # another thread ran while the block stepped
    if handler == "handler":
        assert len(result["refused"]) == 1 and "while a run of the block is under way" in result["refused"][0]


def test_threads_running_blocks_at_once_get_what_they_would_alone():
    module, params = PI_F16
    rng = np.random.default_rng(8)
    inputs = [[rng.integers(-32768, 32768, 30000).astype(np.int16), rng.random(30000) < 0.1] for _ in range(3)]
    alone = []
    for columns in inputs:
        with sfblocks.open(module, *params) as block:
            alone.append(block.run(named(block, columns), log_state=True))
    together = [None] * 3

    def work(k):
        with sfblocks.open(module, *params) as block:
            together[k] = block.run(named(block, inputs[k]), log_state=True)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(3)]
    for t in threads:
        t.start()
    with sfblocks.open(module, *params) as stepped:  # steps in the main thread meanwhile
        for _ in range(2000):
            stepped.step(1000, False)
    for t in threads:
        t.join()
    for (y, s), (z, t) in zip(alone, together):
        assert y.tobytes() == z.tobytes() and s.tobytes() == t.tobytes()


# Integer columns of every width on an int16 port: a dtype that holds only values in the
# port's range is taken without looking at its values; any other is taken when its values
# are in range and refused naming the range otherwise.
@pytest.mark.parametrize("column,refused", [
    pytest.param(np.array([-128, 127], np.int8), None, id="int8"),
    pytest.param(np.array([0, 255], np.uint8), None, id="uint8"),
    pytest.param(np.array([-32768, 32767], np.int16), None, id="int16"),
    pytest.param(np.array([0, 32767], np.uint16), None, id="uint16 in range"),
    pytest.param(np.array([0, 32768], np.uint16), "got values in [0, 32768]", id="uint16 past the range"),
    pytest.param(np.array([-32769, 5], np.int32), "got values in [-32769, 5]", id="int32 below the range"),
    pytest.param(np.array([-5, 2**63 - 1], np.int64), "got values in [-5, 9223372036854775807]", id="int64 past the range"),
    pytest.param(np.array([2**64 - 1], np.uint64), "got values in [18446744073709551615, 18446744073709551615]",
                 id="uint64 past the range"),
])
def test_integer_columns_of_any_width_are_taken_in_range_and_refused_outside(column, refused):
    module, params = PI_F16
    with sfblocks.open(module, *params) as block, sfblocks.open(module, *params) as twin:
        flags = np.zeros(len(column), bool)
        if refused is not None:
            with pytest.raises(ValueError) as raised:
                block.run({"error": column, "stopIntegFlag": flags})
            assert "in1 (error): expected an int16 integer in [-32768, 32767], " + refused in str(raised.value)
            return
        y = block.run({"error": column, "stopIntegFlag": flags})
        z = twin.run({"error": column.astype(np.int16), "stopIntegFlag": flags})
        assert y.tobytes() == z.tobytes()
