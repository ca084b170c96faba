"""Property tests of the front end on every module: calls of any arguments in any order either
work or are refused with TypeError, ValueError, OverflowError or BlockError, never crash, and a
call that works agrees with the same call made the plain way (contiguous native arrays, Python
numbers, step by step).

Each case opens two blocks of a module with the same parameters: `fancy` takes every call in a
drawn form (byte order, strides, dtype metadata, wider integer dtypes, numpy scalars, structured
or 2-D arrays, names instead of positions), `plain` the same values the plain way. Calls with
arguments of any kind go to `fancy` alone: a refused one must leave it as `plain` is; one that
works, or stops the block, is made on `plain` too and must end the same way.
"""
import json
import math
import os
import struct
import subprocess

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

import sfblocks

REFUSALS = (TypeError, ValueError, OverflowError, sfblocks.BlockError)
DTYPES = {"single": "float32", "double": "float64", "boolean": "bool"}
# Rows of a drawn run: a run crosses its chunks only in the long profile.
MAX_ROWS = 5000 if os.environ.get("SFB_HYPOTHESIS_PROFILE") == "fuzz" else 40


def _modules():
    listing = subprocess.run([os.environ["BLOCKHOST_PROGRAM"], "list", "--json"], check=True, capture_output=True,
                             text=True).stdout
    return {m["module"]: m for m in json.loads(listing)}


MODULES = _modules()


def port_names(ports, kind):
    return [name or f"{kind}{k + 1}" for k, (name, _) in enumerate(ports)]


def port_dtypes(info, key):
    return [np.dtype(DTYPES.get(p["type"], p["type"])) for p in info[key]]


# --- Values --------------------------------------------------------------------------------

def canonical_nan(x):
    """NaN as the one quiet NaN of its sign: a step hands a single to the block through a
    double, which keeps no signalling NaN; a run hands it over bit for bit."""
    return math.copysign(math.nan, x) if math.isnan(x) else x


def samples(dtype):
    if dtype.kind == "b":
        return st.booleans()
    if dtype.kind in "iu":
        info = np.iinfo(dtype)
        return st.integers(int(info.min), int(info.max))
    return st.floats(width=dtype.itemsize * 8).map(canonical_nan)


def sample_column(dtype, n, any_bits):
    """N samples of a port's type; reals of any bits (every NaN payload) when `any_bits`."""
    if dtype.kind == "f" and any_bits:
        return hnp.arrays(np.dtype(f"u{dtype.itemsize}"), n).map(lambda a: a.view(dtype))
    column = hnp.arrays(dtype, n, elements=samples(dtype))
    if dtype.kind == "f":
        column = column.map(lambda a: np.where(np.isnan(a), np.copysign(dtype.type(np.nan), a), a).astype(dtype))
    return column


def parameter_values(info):
    def one(p):
        fmt = p["format"]
        if fmt == "single":
            return st.one_of(st.floats(width=32), st.integers(-4, 4))
        in_range = st.integers(-32768, 32767) if fmt == "Q1.15" else st.integers(-(2**31), 2**31 - 1)
        return st.one_of(in_range, st.just(0), st.floats(allow_nan=True, allow_infinity=True))
    return st.tuples(*[one(p) for p in info.get("parameters", [])])


# --- Forms of the same values --------------------------------------------------------------

def column_forms(dtype):
    forms = [
        ("native", lambda a: a),
        ("big-endian", lambda a: a.astype(a.dtype.newbyteorder(">"))),
        ("little-endian", lambda a: a.astype(a.dtype.newbyteorder("<"))),
        ("metadata", lambda a: a.astype(np.dtype(a.dtype, metadata={"unit": "x"}))),
        ("every other", lambda a: np.repeat(a, 2)[::2]),
        ("reversed twice", lambda a: a[::-1].copy()[::-1]),
        ("not aligned", lambda a: np.frombuffer(b"\0" + a.tobytes(), a.dtype, offset=1) if len(a) else a),
    ]
    if dtype.kind in "iu":
        forms += [("int64", lambda a: a.astype(np.int64)), ("list", lambda a: a.tolist())]
        if dtype.kind == "u" or dtype.itemsize < 8:
            forms.append(("big-endian int64", lambda a: a.astype(">i8")))
    if dtype.kind == "b":
        forms += [("uint8", lambda a: a.astype(np.uint8)), ("list", lambda a: a.tolist())]
    return forms


def scalar_forms(dtype):
    forms = [("python", lambda v: v), ("numpy", lambda v: np.array([v], dtype)[0]), ("shape ()", lambda v: np.array(v, dtype))]
    if dtype.kind == "f":
        forms.append(("longdouble", lambda v: np.longdouble(np.array([v], dtype)[0])))
    if dtype.kind in "iu":
        forms.append(("numpy int64", lambda v: np.int64(v)))
    return forms


def step_value(dtype, v):
    """A sample as the plain Python number step takes."""
    if dtype.kind == "b":
        return bool(v)
    if dtype.kind in "iu":
        return int(v)
    return float(v)


def bits(values):
    """Outputs of a step, each as its exact bits (a NaN's too)."""
    return tuple(struct.pack("<d", v) if isinstance(v, float) else v for v in values)


def state_bits(block):
    return {path: bits([v])[0] for path, v in block.state.items()}


def outcome(call):
    try:
        return ("works", call())
    except REFUSALS as e:
        return (type(e), str(e), e)


def same_end(a, b, same_call=True):
    """Two outcomes that end the same way: both work (compared by the caller) or both raise
    the same error, with the same message when they come of the same call (a block error
    always has its block's message)."""
    assert a[0] == b[0], (a, b)
    if a[0] is sfblocks.BlockError or (a[0] != "works" and same_call):
        assert a[1] == b[1], (a, b)


# --- Calls ---------------------------------------------------------------------------------

def call_run(data, info, fancy, plain):
    ins = port_dtypes(info, "inputs")
    log_state = data.draw(st.sampled_from([False, True, np.bool_(True)]), label="log_state")
    n = data.draw(st.integers(0, MAX_ROWS), label="rows")
    stepwise = data.draw(st.booleans(), label="plain step by step") and 0 < n <= 40
    if not ins:
        steps = data.draw(st.sampled_from([int, np.int64, np.uint16]), label="steps as")(n) if n < 65536 else n
        got = outcome(lambda: fancy.run(steps=steps, log_state=log_state))
        if stepwise:
            def step_by_step():
                rows = [plain.run(steps=1) for _ in range(n)]
                return np.concatenate(rows) if rows else plain.run(steps=0)

            expected = outcome(step_by_step)
            if got[0] == "works" and log_state:
                got = ("works", got[1][0])
            agree(got, expected, stepwise=True)
        else:
            agree(got, outcome(lambda: plain.run(steps=n, log_state=bool(log_state))))
        return
    columns = [data.draw(sample_column(dt, n, any_bits=not stepwise), label=f"in{k + 1}") for k, dt in enumerate(ins)]
    forms = [data.draw(st.sampled_from(column_forms(dt)), label=f"in{k + 1} form") for k, dt in enumerate(ins)]
    names = port_names(fancy.inputs, "in")
    given_columns = [form(c) for (_, form), c in zip(forms, columns)]
    layout = data.draw(st.sampled_from(["dict", "reversed dict", "structured", "2-D"]), label="layout")
    if layout == "dict":
        given_columns = dict(zip(names, given_columns))
    elif layout == "reversed dict":
        given_columns = dict(reversed(list(zip(names, given_columns))))
    elif layout == "structured":
        rows = np.empty(n, [(name, c.dtype) for name, c in reversed(list(zip(names, columns)))])
        for name, c in zip(names, columns):
            rows[name] = c
        given_columns = rows
    elif layout == "2-D" and len({c.dtype for c in columns}) == 1:
        given_columns = np.stack(columns, axis=1) if n else np.empty((0, len(columns)), columns[0].dtype)
        if data.draw(st.booleans(), label="Fortran order"):
            given_columns = np.asfortranarray(given_columns)
    else:
        given_columns = dict(zip(names, given_columns))
    got = outcome(lambda: fancy.run(given_columns, log_state=log_state))
    if not stepwise:
        agree(got, outcome(lambda: plain.run(dict(zip(names, columns)), log_state=bool(log_state))))
        return
    if got[0] == "works" and log_state:
        got = ("works", got[1][0])
    out_dtype = list(zip(port_names(fancy.outputs, "out"), port_dtypes(info, "outputs")))
    rows_done = []

    def step_by_step():
        for row in zip(*columns):
            rows_done.append(plain.step(*[step_value(dt, v) for dt, v in zip(ins, row)]))
        return np.array(rows_done, out_dtype) if rows_done else np.empty(0, out_dtype)

    expected = outcome(step_by_step)
    same_end(got, expected, same_call=False)
    if got[0] == "works":
        assert got[1].tobytes() == expected[1].tobytes()
    elif got[0] is sfblocks.BlockError:
        assert got[2].outputs.tobytes() == (np.array(rows_done, out_dtype) if rows_done else np.empty(0, out_dtype)).tobytes()


def agree(got, expected, stepwise=False):
    """Two runs that end the same way, with the same rows (those completed before a block
    error too, unless one side stepped in runs of one row)."""
    same_end(got, expected, same_call=not stepwise)
    if got[0] == "works":
        g, e = got[1], expected[1]
        pairs = zip(g, e) if isinstance(g, tuple) else [(g, e)]
        for a, b in pairs:
            assert a.dtype == b.dtype and a.tobytes() == b.tobytes()
    elif got[0] is sfblocks.BlockError:
        a, b = got[2], expected[2]
        assert a.step == b.step
        if not stepwise:
            assert a.outputs.tobytes() == b.outputs.tobytes()


def call_step(data, info, fancy, plain):
    ins = port_dtypes(info, "inputs")
    row = [data.draw(sample_column(dt, 1, any_bits=True), label=f"in{k + 1}")[0].item() for k, dt in enumerate(ins)]
    forms = [data.draw(st.sampled_from(scalar_forms(dt)), label=f"in{k + 1} form") for k, dt in enumerate(ins)]
    given_row = [form(v) for (_, form), v in zip(forms, row)]
    packing = data.draw(st.sampled_from(["arguments", "keywords", "one-element arrays"]), label="row as")
    args, keywords = tuple(given_row), {}
    if packing == "keywords":
        args, keywords = (), dict(reversed(list(zip(port_names(fancy.inputs, "in"), given_row))))
    elif packing == "one-element arrays":
        args = tuple(np.array([v], dt) for dt, v in zip(ins, row))
    got = outcome(lambda: fancy.step(*args, **keywords))
    expected = outcome(lambda: plain.step(*[step_value(dt, v) for dt, v in zip(ins, row)]))
    same_end(got, expected)
    if got[0] == "works":
        assert bits(got[1]) == bits(expected[1])


def call_set_params(data, info, fancy, plain):
    values = data.draw(parameter_values(info), label="parameters")
    names = sfblocks.parameter_names(info["module"])
    by_name = names and data.draw(st.booleans(), label="by name")
    as_numpy = data.draw(st.booleans(), label="numpy scalars")
    given_values = [np.float64(v) if isinstance(v, float) else np.int64(v) for v in values] if as_numpy else list(values)
    if by_name:
        got = outcome(lambda: fancy.set_params(**dict(zip(names, given_values))))
    else:
        got = outcome(lambda: fancy.set_params(*given_values))
    same_end(got, outcome(lambda: plain.set_params(*[float(v) for v in values])))


def call_reinit(data, info, fancy, plain):
    same_end(outcome(fancy.reinit), outcome(plain.reinit))


def call_close(data, info, fancy, plain):
    same_end(outcome(fancy.close), outcome(plain.close))


# Arguments of any kind.
ANY_DTYPE = st.sampled_from(["i1", "u1", ">i2", "<i2", "u2", "i4", ">u4", "i8", "u8", "f2", ">f4", "<f4", "f8", "g",
                             "c8", "?", "U2", "S2", "M8[s]", "m8[s]", "i2,f4"])
ANY_ARRAY = st.one_of(
    hnp.arrays(ANY_DTYPE, hnp.array_shapes(min_dims=0, max_dims=3, min_side=0, max_side=4)),
    hnp.arrays(ANY_DTYPE, hnp.array_shapes(min_dims=1, max_dims=1, min_side=0, max_side=6)).map(lambda a: a[::-1]),
    hnp.arrays(st.sampled_from(["i2", "f4", "?"]), st.integers(0, 6)).map(
        lambda a: np.ma.array(a, mask=np.arange(len(a)) % 2 == 0)),
    st.lists(st.integers(-3, 3), max_size=4).map(lambda v: np.array(v, dtype=object)),
)
ANY_THING = st.one_of(
    st.none(), st.booleans(), st.integers(), st.floats(), st.complex_numbers(), st.text(max_size=3), st.binary(max_size=3),
    ANY_DTYPE.flatmap(lambda d: hnp.from_dtype(np.dtype(d))), ANY_ARRAY,
    st.lists(st.one_of(st.integers(), st.floats(), st.booleans()), max_size=4),
    st.builds(object), st.just(np.float32), st.just(...),
)


def call_anything(data, info, fancy, plain):
    count = len(info["inputs"])
    kind = data.draw(st.sampled_from(["step", "run", "run steps", "set_params", "named set_params", "state"]), label="call")
    if kind == "step":
        args = tuple(data.draw(st.lists(ANY_THING, min_size=max(count - 1, 0), max_size=count + 1), label="row"))
        call = lambda b: b.step(*args)  # noqa: E731
    elif kind == "run":
        inputs = data.draw(st.one_of(ANY_THING, st.lists(ANY_THING, min_size=max(count - 1, 0), max_size=count + 1),
                                     st.lists(ANY_ARRAY, min_size=count, max_size=count)), label="inputs")
        log_state = data.draw(st.one_of(st.booleans(), ANY_THING), label="log_state")
        call = lambda b: b.run(inputs, log_state=log_state)  # noqa: E731
    elif kind == "run steps":
        steps = data.draw(st.one_of(st.integers(-5, 50), ANY_THING), label="steps")
        log_state = data.draw(st.one_of(st.booleans(), ANY_THING), label="log_state")
        call = lambda b: b.run(steps=steps, log_state=log_state)  # noqa: E731
    elif kind == "set_params":
        n = len(info.get("parameters", []))
        values = data.draw(st.lists(ANY_THING, min_size=max(n - 1, 0), max_size=n + 1), label="parameters")
        call = lambda b: b.set_params(*values)  # noqa: E731
    elif kind == "named set_params":
        names = st.sampled_from([p["name"] for p in info.get("parameters", [])] + ["nope"])
        values = data.draw(st.dictionaries(names, ANY_THING, max_size=3), label="parameters")
        call = lambda b: b.set_params(**values)  # noqa: E731
    else:
        call = lambda b: b.state  # noqa: E731
    got = outcome(lambda: call(fancy))
    if got[0] == "works" or got[0] is sfblocks.BlockError:
        expected = outcome(lambda: call(plain))
        same_end(got, expected)


CALLS = [call_run, call_run, call_step, call_step, call_set_params, call_reinit, call_anything, call_anything,
         call_anything, call_close]


@pytest.mark.parametrize("module", sorted(MODULES))
@given(data=st.data())
def test_every_call_works_or_is_refused_and_agrees_with_the_plain_call(module, data):
    info = MODULES[module]
    params = data.draw(parameter_values(info), label="open with")
    opened = outcome(lambda: sfblocks.open(module, *params))
    if opened[0] != "works":
        assert opened[0] in (ValueError, sfblocks.BlockError)  # a block refusing its parameters
        return
    fancy = opened[1]
    plain = sfblocks.open(module, *[float(v) for v in params])
    try:
        for _ in range(data.draw(st.integers(1, 6), label="calls")):
            data.draw(st.sampled_from(CALLS), label="call")(data, info, fancy, plain)
            assert fancy.running == plain.running and bits(fancy.parameters.values()) == bits(plain.parameters.values())
            assert state_bits(fancy) == state_bits(plain)
    finally:
        for block in (fancy, plain):
            outcome(block.close)
