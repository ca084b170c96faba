"""The engineer's front end: names, real units and value changes, against `blockhost run --real`
and `blockhost describe --json` for every module of the set, bit for bit."""
import json
import math
import os
import subprocess
import warnings

import numpy as np
import pandas as pd
import pytest

import sfblocks

N_EXACT = 24  # rows whose real values are raw values exactly; more rows follow that round and saturate


def blockhost(*args, stdin=None):
    return subprocess.run([os.environ["BLOCKHOST_PROGRAM"], *args], input=stdin, check=True, capture_output=True,
                          text=True).stdout


MODULES = sorted(m["module"] for m in json.loads(blockhost("list", "--json")))


def fraction_bits(fmt):
    """Fraction bits of a fixed-point format ("Q1.15", "angle Q17.15"), None for the others."""
    if "Q" not in fmt:
        return None
    return int(fmt.split(".")[-1])


def to_real(fmt, raw):
    """The real value of raw samples, as the formats define it (powers of two are exact)."""
    bits = fraction_bits(fmt)
    raw = np.asarray(raw, dtype=np.float64)
    if bits is None:
        return raw
    return raw * math.pi / 2.0**bits if fmt.startswith("angle") else np.ldexp(raw, -bits)


def to_raw(fmt, real):
    bits = fraction_bits(fmt)
    if bits is None:
        return np.asarray(real, dtype=np.float64)
    if fmt.startswith("angle"):
        return np.rint(np.asarray(real) / math.pi * 2.0**bits)
    return np.ldexp(np.asarray(real), bits)


def parameters(meta, real):
    """A quarter of full scale on fixed-point and single parameters, 0 on the others."""
    values = []
    for p in meta["parameters"]:
        bits = fraction_bits(p["format"])
        if p["format"].startswith("angle") or p["format"] in ("int32", "boolean"):
            values.append(0)
        elif bits is None or real:
            values.append(0.25)
        else:
            values.append(2 ** (bits - 2))
    return values


def raw_inputs(block, n, seed):
    rng = np.random.default_rng(seed)
    columns = {}
    for name, dtype in block.inputs:
        dt = np.dtype(dtype)
        if dt.kind == "b":
            columns[name] = rng.random(n) < 0.3
        elif dt.kind == "f":
            columns[name] = (rng.standard_normal(n) * 2).astype(dt)
        else:
            info = np.iinfo(dt)
            columns[name] = rng.integers(info.min, int(info.max) + 1, n).astype(dt)
    return columns


# Real values that no raw value holds, and values past the end of the format's range.
ODD_REALS = [0.1234567, -0.3337, 0.9999999, 1.7, -1.2, 2.5e-9, 70000.5, -1e6]


def real_inputs(meta, raw):
    columns = {}
    for port in meta["inputs"]:
        column = raw[port["name"]]
        if port["format"] == "boolean":
            columns[port["name"]] = np.concatenate([column, np.arange(len(ODD_REALS)) % 2 == 0])
        else:
            columns[port["name"]] = np.concatenate([to_real(port["format"], column), ODD_REALS])
    return columns


def blockhost_run(module, params, columns, real, steps=None, log_state=True):
    args = ["run", module, "--hex"] + (["--log-state"] if log_state else []) + (["--real"] if real else [])
    for p in params:
        args += ["-p", repr(p)]
    if columns:
        names = list(columns)
        text = ",".join(f"in{k + 1}" for k in range(len(names))) + "\n"
        for row in zip(*columns.values()):
            text += ",".join(field(v) for v in row) + "\n"
        out = blockhost(*args, stdin=text).splitlines()
    else:
        out = blockhost(*args, "--steps", str(steps)).splitlines()
    header = out[0].split(",")
    rows = [line.split(",") for line in out[1:]]
    return {name: np.array([number(r[k]) for r in rows]) for k, name in enumerate(header)}


def field(v):
    if isinstance(v, (bool, np.bool_)):
        return str(int(v))
    if isinstance(v, (np.integer, int)):
        return str(int(v))
    return float(v).hex()


def number(text):
    try:
        return int(text)
    except ValueError:
        return float.fromhex(text)


def run(block, columns, steps):
    """Outputs and state leaves (None for a block without state)."""
    log_state = bool(block.state_leaves)
    result = block.run(columns, log_state=log_state) if columns else block.run(steps=steps, log_state=log_state)
    return result if log_state else (result, None)


def expect_columns(y, states, expected):
    # blockhost names outputs out1, out2, ...; sfblocks by their ports. State leaves agree by path.
    for k, name in enumerate(y.dtype.names):
        np.testing.assert_array_equal(y[name].astype(np.float64), expected[f"out{k + 1}"].astype(np.float64), err_msg=name)
    for name in states.dtype.names if states is not None else ():
        np.testing.assert_array_equal(states[name].astype(np.float64), expected[name].astype(np.float64), err_msg=name)


@pytest.mark.parametrize("module", MODULES)
def test_describe_is_the_metadata_record_of_blockhost_describe(module):
    expected = json.loads(blockhost("describe", "--json", module))["metadata"]
    assert sfblocks.describe(module) == expected
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", sfblocks.ValueChangedWarning)
        with sfblocks.open(module, *parameters(expected, real=False)) as block:
            assert block.describe() == expected
            assert list(block.parameters) == [p["name"] for p in expected["parameters"]] == sfblocks.parameter_names(module)
            assert [name for name, _ in block.inputs] == [p["name"] for p in expected["inputs"]]
            assert [name for name, _ in block.outputs] == [p["name"] for p in expected["outputs"]]


@pytest.mark.parametrize("module", MODULES)
def test_real_units_agree_with_blockhost_real_and_are_bit_exact_on_the_raw_values(module):
    meta = sfblocks.describe(module)
    raw_params, real_params = parameters(meta, real=False), parameters(meta, real=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", sfblocks.ValueChangedWarning)
        raw_block = sfblocks.open(module, *raw_params)
        real_block = sfblocks.open(module, *real_params, real=True)
    with raw_block, real_block:
        raw = raw_inputs(raw_block, N_EXACT, seed=len(module))
        steps = N_EXACT + len(ODD_REALS)
        # Raw units: the same as blockhost, bit for bit.
        y_raw, s_raw = run(raw_block, raw, N_EXACT)
        expect_columns(y_raw, s_raw, blockhost_run(module, raw_params, raw, real=False, steps=N_EXACT,
                                                  log_state=s_raw is not None))
        # Real units: the same real values as blockhost --real, rows that round and saturate included.
        reals = real_inputs(meta, raw)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", sfblocks.ValueChangedWarning)
            y_real, s_real = run(real_block, reals, steps)
        expect_columns(y_real, s_real, blockhost_run(module, real_params, reals, real=True, steps=steps,
                                                    log_state=s_real is not None))
        # The real run's exact rows are the raw run's values in the formats of the ports.
        for port in meta["outputs"]:
            name = port["name"]
            np.testing.assert_array_equal(to_raw(port["format"], y_real[name][:N_EXACT]),
                                          y_raw[name].astype(np.float64), err_msg=name)
        assert real_block.parameters == pytest.approx({n: float(v) for n, v in zip(real_block.parameters, real_params)},
                                                      abs=2**-14)


PI = "sfb_pi_aw_f16"
PI_FLT = "sfb_pi_aw_flt"
PI_NAMES = {"initValue": 0.0, "propGain": 0.5, "integGain": 0.125, "upperLimit": 0.75, "lowerLimit": -0.75}

# A module, a value given by name, and the words of the change.
CHANGES = [
    pytest.param(PI, dict(propGain=0.3), ["propGain (p2): 0.3 became 0.29998779296875 (raw 9830 in Q17.15)",
                                      "rounded to the nearest Q17.15 value"], id="rounding"),
    pytest.param(PI, dict(upperLimit=1.5), ["upperLimit (p4): 1.5 became 0.999969482421875", "saturated"], id="saturation"),
    pytest.param(PI, dict(propGain=math.nan), ["propGain (p2): nan became 0"], id="NaN"),
    pytest.param(PI, dict(propGain=10**400), ["propGain (p2): 1" + "0" * 400 + " became inf: beyond the range of double"],
                 id="integer beyond double"),
    pytest.param(PI, dict(propGain="1e400"), ["propGain (p2): 1e400 became inf: beyond the range of double"], id="text beyond double"),
    pytest.param(PI, dict(propGain="1e-400"), ["propGain (p2): 1e-400 became 0"], id="underflow of the text to zero"),
    pytest.param(PI_FLT, dict(propGain=1e39), ["propGain (p2): 1e+39 became inf: beyond the range of single"],
                 id="overflow to infinity"),
    pytest.param(PI_FLT, dict(integGain=1e-50),
                 ["integGain (p3): 1e-50 became 0: below the smallest single, so it underflows to zero"],
                 id="underflow to zero in single"),
]


def fresh_pi(module=PI, **options):
    return sfblocks.open(module, real=True, **PI_NAMES, **options)


@pytest.mark.parametrize("module,change,words", CHANGES)
def test_a_changed_parameter_warns_with_the_layers_words(module, change, words):
    with fresh_pi(module) as block:
        with pytest.warns(sfblocks.ValueChangedWarning) as told:
            block.set_params(**change)
        text = "\n".join(str(w.message) for w in told)
        for fragment in words:
            assert fragment in text
        assert all(w.category is sfblocks.ValueChangedWarning and issubclass(w.category, UserWarning) for w in told)
        assert told[0].filename == __file__  # the warning points at the caller's line


@pytest.mark.parametrize("module,change,words", CHANGES)
def test_strict_refuses_a_change_and_leaves_the_block_as_it_was(module, change, words):
    with fresh_pi(module, strict=True) as block, fresh_pi(module) as untouched:
        block.step(error=0.25, stopIntegFlag=False)
        untouched.step(error=0.25, stopIntegFlag=False)
        before = (block.parameters, block.state)
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # nothing is told: the change is refused
            with pytest.raises(ValueError, match="strict=True"):
                block.set_params(**change)
        assert (block.parameters, block.state) == before
        assert block.step(error=0.5, stopIntegFlag=False) == untouched.step(error=0.5, stopIntegFlag=False)


@pytest.mark.parametrize("module,real,value,words", [
    pytest.param(PI, True, 0.1, "in1 (error), step 1: 0.1 became 0.100006103515625", id="rounding"),
    pytest.param(PI, True, 3.0, "in1 (error), step 1: 3 became 0.999969482421875", id="saturation"),
    pytest.param(PI, True, math.nan, "in1 (error), step 1: nan became 0", id="NaN"),
    pytest.param(PI_FLT, False, 1e39, "in1 (error), step 1: 1e+39 became inf: beyond the range of single",
                 id="overflow to infinity of a raw single"),
    pytest.param(PI_FLT, True, -1e-50, "in1 (error), step 1: -1e-50 became -0: below the smallest single",
                 id="underflow to zero of a single"),
])
def test_a_changed_input_warns_or_is_refused_under_strict(module, real, value, words):
    def opened(**options):
        return sfblocks.open(module, real=real, **PI_NAMES, **options)

    with opened() as block, pytest.warns(sfblocks.ValueChangedWarning) as told:
        block.step(value, False)
    assert words in str(told[0].message)
    with opened(strict=True) as block:
        state = block.state
        with pytest.raises(ValueError, match="strict=True"):
            block.step(value, False)
        if real:  # a raw single column holds its samples already: nothing changes on the way in
            with pytest.raises(ValueError, match="strict=True"):
                block.run({"error": [0.5, value], "stopIntegFlag": [False, False]})
        assert block.state == state


def test_raw_mode_tells_what_real_units_would_make_of_a_fraction():
    with pytest.warns(sfblocks.ValueChangedWarning) as told:
        sfblocks.open(PI, 16384.5, 0, 0, 0, 0).close()
    assert "initValue (p1): 16384.5 became 16385" in str(told[0].message)
    assert "real=True reads real Q1.15 values" in str(told[0].message)


def test_a_warnings_filter_of_error_raises_after_the_call_and_each_change_is_told_once():
    with fresh_pi() as block:
        with warnings.catch_warnings():
            warnings.simplefilter("error", sfblocks.ValueChangedWarning)
            with pytest.raises(sfblocks.ValueChangedWarning, match="in1"):
                block.run({"error": [0.1, 0.2, 0.3], "stopIntegFlag": [False] * 3})
        assert len(block.state) > 0 and block.running  # the run itself completed
        with pytest.warns(sfblocks.ValueChangedWarning) as told:
            block.close()
        assert [str(w.message) for w in told] == ["in1 (error): 3 values changed on their way into the block (3 rounded)"]


@pytest.mark.parametrize("value", [True, np.bool_(False), None, [1], 1 + 2j])
def test_parameters_of_other_types_are_refused(value):
    with pytest.raises(TypeError):
        sfblocks.open(PI, value, 0, 0, 0, 0)


# --- Inputs by name, rows as rows --------------------------------------------------------

PID = ("sfb_pid_aw_f16", (0, 8192, 1024, 512, 24576, -24576))


def pid_columns():
    rng = np.random.default_rng(3)
    return {"error": rng.integers(-20000, 20000, 50).astype(np.int16),
            "derivInput": rng.integers(-20000, 20000, 50).astype(np.int16),
            "stopIntegFlag": rng.random(50) < 0.2}


def structured(columns, order):
    rows = np.empty(len(next(iter(columns.values()))), [(n, columns[n].dtype) for n in order])
    for n in order:
        rows[n] = columns[n]
    return rows


@pytest.mark.parametrize("given", [
    pytest.param(lambda c: c, id="dict in port order"),
    pytest.param(lambda c: dict(reversed(list(c.items()))), id="dict in another order"),
    # Regression: the fields of a structured array were read in their own order.
    pytest.param(lambda c: structured(c, ["derivInput", "error", "stopIntegFlag"]), id="structured, fields out of order"),
    pytest.param(lambda c: pd.DataFrame({n: c[n] for n in ["stopIntegFlag", "error", "derivInput"]}), id="DataFrame"),
    pytest.param(lambda c: np.stack([c["error"].astype(np.int32), c["derivInput"], c["stopIntegFlag"]], axis=1),
                 id="2-D array of rows"),
    pytest.param(lambda c: [[int(e), int(d), bool(s)] for e, d, s in zip(c["error"], c["derivInput"], c["stopIntegFlag"])],
                 id="nested list of rows"),
])
def test_inputs_are_matched_by_name_in_any_order(given):
    module, params = PID
    columns = pid_columns()
    with sfblocks.open(module, *params) as a, sfblocks.open(module, *params) as b:
        expected = a.run(columns)
        assert b.run(given(columns)).tobytes() == expected.tobytes()
        assert expected.dtype.names == ("output", "limitFlag")


@pytest.mark.parametrize("inputs,message", [
    ({"error": [1], "derivInput": [1], "stopIntegFlag": [0], "nope": [1]}, "unknown input port(s) nope"),
    ({"error": [1], "stopIntegFlag": [0]}, "missing input port(s) derivInput"),
    (pd.DataFrame({"err": [1], "derivInput": [1], "stopIntegFlag": [0]}), "unknown input port(s) err; missing input port(s) error"),
])
def test_unknown_or_missing_input_names_are_refused(inputs, message):
    module, params = PID
    with sfblocks.open(module, *params) as block:
        with pytest.raises(ValueError) as raised:
            block.run(inputs)
        assert message in str(raised.value)


def test_a_nested_list_is_rows_like_numpy_reads_it():
    # Regression: [[100, 1], [0, 1]] was read as two columns.
    with sfblocks.open("sfb_pi_aw_f16", 0, 16384, 1024, 32767, -32768) as a, \
            sfblocks.open("sfb_pi_aw_f16", 0, 16384, 1024, 32767, -32768) as b:
        y = a.run([[100, 1], [0, 1]])
        assert len(y) == 2
        assert y.tobytes() == b.run(np.array([[100, 1], [0, 1]])).tobytes()


@pytest.mark.parametrize("call,message", [
    # Regression: an array on a step was taken as its first element.
    pytest.param(lambda b: b.step(np.array([5, 30000]), False), "expected one number, got an array of shape (2,)",
                 id="array of two values"),
    pytest.param(lambda b: b.step([5], False), "expected one number, got a list", id="list"),
    pytest.param(lambda b: b.step((5, False)), "expected one number, got a tuple", id="row as a tuple"),
])
def test_step_takes_one_number_per_port(call, message):
    with sfblocks.open("sfb_pi_aw_f16", 0, 16384, 1024, 32767, -32768) as block:
        with pytest.raises(TypeError) as raised:
            call(block)
        assert message in str(raised.value)
    with sfblocks.open("sfb_pi_aw_f16", 0, 16384, 1024, 32767, -32768) as a, \
            sfblocks.open("sfb_pi_aw_f16", 0, 16384, 1024, 32767, -32768) as b:
        assert a.step(np.array([5]), np.array([False])) == b.step(5, False)  # one value in an array is that value


def test_step_by_name_equals_step_by_position():
    with fresh_pi() as a, fresh_pi() as b:
        for e in (0.25, -0.5, 0.125):
            assert a.step(stopIntegFlag=False, error=e) == b.step(e, False)


# A step's values by position and by port name, mixed: the refusals, each before the block
# sees a value.
@pytest.mark.parametrize("call,error,words", [
    pytest.param(lambda b: b.step(0.25, error=0.5), TypeError, "sfb_pi_aw_f16: input error given twice", id="a port given twice"),
    pytest.param(lambda b: b.step(error=0.5), ValueError, "sfb_pi_aw_f16: missing input port(s) stopIntegFlag",
                 id="a port missing"),
    pytest.param(lambda b: b.step(error=0.5, stopIntegFlag=False, speed=1), ValueError,
                 "sfb_pi_aw_f16: unknown input port(s) speed; expected error, stopIntegFlag", id="an unknown port"),
    pytest.param(lambda b: b.step(0.5, False, 1), ValueError, "sfb_pi_aw_f16: expected 2 input values, got 3", id="a value too many"),
    pytest.param(lambda b: b.step({"error": 0.5}, False), TypeError, "in1 (error): expected one number, got a dict", id="a dict"),
    pytest.param(lambda b: b.step(0.5, "no"), TypeError, "in2 (stopIntegFlag): expected an integer for a boolean port, got str",
                 id="text on a boolean port"),
])
def test_step_refuses_a_row_it_cannot_read_and_the_block_goes_on(call, error, words):
    with fresh_pi() as block, fresh_pi() as untouched:
        state = block.state
        with pytest.raises(error) as raised:
            call(block)
        assert words in str(raised.value)
        assert block.state == state
        assert block.step(0.25, np.array([[True]])) == untouched.step(error=0.25, stopIntegFlag=True)


def test_a_subclass_that_steps_its_own_way_keeps_it():
    class Counted(sfblocks.Block):
        calls = 0

        def step(self, *values, **named):
            self.calls += 1
            return super().step(*values, **named)

    with Counted(PI, real=True, **PI_NAMES) as block, fresh_pi() as plain:
        assert block.step(0.25, stopIntegFlag=False) == plain.step(0.25, False)
        assert block.calls == 1


def test_a_step_tells_a_change_at_the_callers_line_and_a_filter_of_error_raises_after_the_step():
    with fresh_pi() as block, fresh_pi() as twin:
        with pytest.warns(sfblocks.ValueChangedWarning) as told:
            block.step(0.1, False)
        assert [w.filename for w in told] == [__file__]
        assert "in1 (error), step 1: 0.1 became 0.100006103515625" in str(told[0].message)
    with fresh_pi() as block, fresh_pi() as twin:
        with warnings.catch_warnings():
            warnings.simplefilter("error", sfblocks.ValueChangedWarning)
            with pytest.raises(sfblocks.ValueChangedWarning, match="in1 .error., step 1"):
                block.step(error=0.1, stopIntegFlag=False)
        with pytest.warns(sfblocks.ValueChangedWarning):
            twin.step(0.1, False)
        assert block.state == twin.state  # the step itself was taken


# --- Parameter changes --------------------------------------------------------------------

def test_set_params_changes_only_the_named_values():
    with fresh_pi() as block:
        block.set_params(propGain=0.25)
        assert block.parameters == {**PI_NAMES, "propGain": 0.25}
        block.set_params(0.5, 0.5, 0.5, 0.5, -0.5)
        assert list(block.parameters.values()) == [0.5, 0.5, 0.5, 0.5, -0.5]


# A flexible ramp in real units: from 0 towards `target` over `duration` seconds.
RAMP = dict(initValue=0.0, duration=0.01, target=0.5, samplePeriod=0.0001, incrMax=0.01, unused=0)


def test_a_change_read_only_at_reinitialisation_warns_and_reinit_applies_it():
    with sfblocks.open("sfb_flexramp_f16", real=True, **RAMP) as late, \
            sfblocks.open("sfb_flexramp_f16", real=True, **RAMP) as now, \
            sfblocks.open("sfb_flexramp_f16", real=True, **{**RAMP, "target": -0.5}) as fresh:
        late.run(steps=10)
        now.run(steps=10)
        with pytest.warns(sfblocks.ValueChangedWarning) as told:
            late.set_params(target=-0.5)
        assert [str(w.message) for w in told] == [
            "target (p3): the block reads this parameter only when it is re-initialised: the new value -0.5 takes effect "
            "at the next re-initialisation"]
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            now.set_params(target=-0.5, reinit=True)
        assert late.parameters == now.parameters == fresh.parameters
        assert late.state["target"] == 0.5  # still ramping to the old target
        # Re-initialised at once: the same as a ramp opened with the new target.
        assert now.run(steps=200, log_state=True)[1].tobytes() == fresh.run(steps=200, log_state=True)[1].tobytes()


def test_repr_summarises_module_units_and_ports():
    with fresh_pi(strict=True) as block:
        assert repr(block) == ("<sfblocks.Block sfb_pi_aw_f16 (real units, strict) in: error, stopIntegFlag; "
                               "out: output, limitFlag; running>")
