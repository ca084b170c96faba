"""Live blocks of the motor-control block set, for closing loops in Python.

    import sfblocks
    with sfblocks.open("sfb_pi_aw_f16", propGain=0.5, integGain=0.03, upperLimit=0.99,
                       lowerLimit=-0.99, initValue=0.0, real=True) as pi:
        u, limited = pi.step(error=0.04, stopIntegFlag=False)
        print(pi.state)                       # {'integState': ..., ...} in real units
        y = pi.run({"error": errors, "stopIntegFlag": flags})   # y["output"], y["limitFlag"]

Each block is its own module loaded through the same host core as `blockhost`: the same
lifecycle, the same parameter conversion, the same state layout, bit for bit. Values are
raw (the numbers the block stores) unless real=True: then fixed-point parameters, ports and
state leaves are real numbers in their formats (0.5 for raw 16384 in Q1.15, angles in
radians), converted deterministically, so a run in real units is bit-exact on the raw values.
Every value that changes on its way into the block (rounded, saturated, NaN, overflow to
infinity, underflow to zero, beyond the range of double) warns with ValueChangedWarning;
strict=True refuses it with ValueError before the block sees anything.
"""
import json as _json
import os as _os
import sys as _sys
import warnings as _warnings

import numpy as _np

from . import _core
from ._core import BlockError, ValueChangedWarning

__all__ = ["Batch", "Block", "BlockError", "ValueChangedWarning", "describe", "open", "open_batch", "parameter_names"]
from .sweep import grid, sweep  # noqa: E402 - scenarios in batches on Dask; Dask loads when a sweep starts
__all__ += ["grid", "sweep"]


def _default_folders():
    """The module folder and the bus definitions of the tree this package lives in.

    Build tree: <build>/python/sfblocks, with <build>/modules and <build>/buses.
    Installed tree: <prefix>/lib/sfb-blockset/python/sfblocks, with
    <prefix>/lib/sfb-blockset/modules and <prefix>/share/sfb-blockset/buses.
    BLOCKHOST_MODULES and BLOCKHOST_BUSES override both, as for blockhost.
    """
    here = _os.path.dirname(_os.path.abspath(__file__))
    root = _os.path.dirname(_os.path.dirname(here))
    for modules, buses in (
        (_os.path.join(root, "modules"), _os.path.join(root, "buses", "state_buses.json")),
        (_os.path.join(root, "modules"),
         _os.path.join(root, "..", "..", "share", "sfb-blockset", "buses", "state_buses.json")),
    ):
        if _os.path.isdir(modules) and _os.path.isfile(buses):
            return modules, _os.path.normpath(buses)
    return None, None


_modules, _buses = _default_folders()
if _buses is not None and not _os.environ.get("BLOCKHOST_BUSES"):
    _os.environ["BLOCKHOST_BUSES"] = _buses


# ValueChangedWarning (a UserWarning): a value changed on its way into a block; the message
# names the parameter or port, what was given and what the block got. The extension warns it
# itself on the path of a step.


def parameter_names(module):
    """The parameter names of a module of the block set, in order (ValueError when unknown)."""
    return list(_core.parameter_names(module))


def describe(module):
    """What a module's values mean: a dict with `parameters`, `inputs`, `outputs` and `state`,
    each a list of {name, format, units, meaning} (parameters also say when a change
    `applies`: "step" or "reinit"). The same record as `blockhost describe --json`."""
    return _json.loads(_core.describe(module))


def _tell(lines, stacklevel, quiet=False):
    """Each line as a ValueChangedWarning; `stacklevel` counts from this function."""
    for line in lines:
        if quiet:
            # An exception is on its way: a warnings filter of "error" must not replace it.
            try:
                _warnings.warn(line, ValueChangedWarning, stacklevel=stacklevel)
            except Warning:
                pass
        else:
            _warnings.warn(line, ValueChangedWarning, stacklevel=stacklevel)


class _Live:
    """What a Block and a Batch share: the extension's object behind `_opened` (opened by the
    subclass), its value changes told as warnings, what the module declared, and a run."""

    _run_inputs = "rows"  # what a run takes, as its refusals name it

    def _tell(self, up, quiet=False):
        """The value changes told since the last call, as warnings pointing `up` frames above
        the caller of this method (the user's line)."""
        _tell(self._opened.take_warnings(), up + 3, quiet)

    def _call(self, method, *args):
        """Calls the extension; then tells the value changes of the call as warnings."""
        try:
            result = method(*args)
        except BaseException:
            self._tell(2, quiet=True)
            raise
        self._tell(2)
        return result

    # What the block declared.
    name = property(lambda self: self._opened.name)
    inputs = property(lambda self: self._opened.inputs, doc="(name, dtype) per input port, raw")
    outputs = property(lambda self: self._opened.outputs, doc="(name, dtype) per output port, raw")
    state_leaves = property(lambda self: self._opened.state_leaves, doc="(path, dtype) per state leaf, raw")
    running = property(lambda self: self._opened.running)
    real = property(lambda self: self._opened.real, doc="values in real units (else raw)")
    strict = property(lambda self: self._opened.strict, doc="a value that would change is refused")

    def describe(self):
        """What the block's values mean; see sfblocks.describe."""
        return describe(self.name)

    def _run(self, inputs, steps, log_state):
        """The run behind the subclass's `run` (called by it, one frame below the user's line):
        the inputs through `_columns`, the outputs and state leaves through `_outputs` and
        `_states`."""
        live = self._opened
        if not isinstance(log_state, (bool, _np.bool_)):
            raise TypeError(f"{live.name}: log_state: expected True or False, got {type(log_state).__name__}")
        try:
            if inputs is None:
                if steps is None:
                    raise TypeError(f"{live.name}: give the input {self._run_inputs}, or steps=N for a block without inputs")
                outs, states = live.run_steps(steps, log_state)
            elif steps is not None:
                raise TypeError(f"{live.name}: give the input {self._run_inputs} or steps=N, not both")
            else:
                outs, states = live.run(self._columns(inputs), log_state)
        except BaseException as stopped:
            # The rows a run completed before it stopped, in the form a finished run returns.
            if isinstance(getattr(stopped, "outputs", None), list):
                stopped.outputs = self._outputs(stopped.outputs)
                if isinstance(getattr(stopped, "states", None), list):
                    stopped.states = self._states(stopped.states, stopped.outputs.shape)
            self._tell(2, quiet=True)
            raise
        self._tell(2)
        out = self._outputs(outs)
        if not log_state:
            return out
        return out, self._states(states, out.shape)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._call(self._opened.close)  # the totals point at the with statement
        return False


class Block(_Live):
    """One live block: opened with its parameters, stepped, read, re-initialised, closed.

    Parameters are given by position (P1, P2, ...) or by name, as Python or numpy numbers (an
    integer exactly, a real number as it is; a str such as "1e400" as written). `step` takes
    one number per input port, by position or by port name; `run` takes rows: a dict, numpy
    structured array or pandas DataFrame of columns by port name, a 2-D array or nested list
    of rows (one per step) in port order. Under raw units integer and boolean ports take
    integers in range and single ports float32 columns; under real=True every port but the
    booleans takes real numbers. A refused input raises TypeError or ValueError before the
    block sees any of it. An error status the block leaves raises BlockError with the block's
    message; the block then has terminated, as a host stops a model.

    A live block is one running model: it cannot be copied or pickled (TypeError); open
    another block of the module for a second one.
    """

    _block = None  # the extension's block, once opened

    def __init__(self, module, *params, real=False, strict=False, modules=None, **named):
        self._open(module, params, real, strict, modules, named)

    def _open(self, module, params, real, strict, modules, named):
        folder = modules if modules is not None else (_os.environ.get("BLOCKHOST_MODULES") or _modules or "")
        given = list(params) + [(key, value) for key, value in named.items()]
        self._block = _core.Block(module, given, folder, real, strict)
        # The extension's own step: a loop stepping the block goes straight to it, with the
        # same checks, values by name and warnings as below (unless a subclass steps its own way).
        if type(self).step is Block.step:
            self.step = self._block.step_values
        self._tell(2)  # Block() or open(), then the caller

    @property
    def _opened(self):
        if self._block is None:
            raise ValueError("the block was never opened: open it with sfblocks.open(module, ...)")
        return self._block

    @property
    def parameters(self):
        """The values in force, by name in parameter order, as the block holds them (after its
        conversion), in the block's units."""
        block = self._opened
        return dict(zip(block.parameter_names, block.parameters))

    @property
    def state(self):
        """Every leaf of the block's state, by element path, as it stands after the last call."""
        return self._opened.state

    def step(self, *values, **named):
        """One output step on one number per input port, by position or by port name; returns
        the outputs as a tuple."""
        return self._opened.step_values(*values, **named)

    def run(self, inputs=None, *, steps=None, log_state=False):
        """Steps the block once per row of `inputs` (or `steps` times for a block without inputs).

        Returns a structured array with one field per output port, named by the port, and with
        log_state=True also a structured array with one field per state leaf, named by its path.

        The interpreter goes on in other threads while the block steps. A run that stops early
        keeps the rows it completed on the exception, as `outputs` and `states` (structured
        arrays as above; `states` is None without log_state): a BlockError (whose `step` is the
        block's step that failed) or a KeyboardInterrupt from Ctrl-C. The block has then
        stepped those rows; after Ctrl-C it is still running.
        """
        return self._run(inputs, steps, log_state)

    def _columns(self, inputs):
        return _columns(self, inputs)

    def _outputs(self, arrays):
        return _structured([name or f"out{k + 1}" for k, (name, _) in enumerate(self._opened.outputs)], arrays)

    def _states(self, arrays, _shape=None):
        return _structured([path for path, _ in self._opened.state_leaves], arrays)

    def reinit(self):
        """Re-initialises the block's state (its initial conditions) before the next step."""
        self._opened.reinit()

    def set_params(self, *params, reinit=False, **named):
        """New parameter values, checked whole, then in force from the next step. By name, only
        the named ones change; by position, give all of them again. A value the block reads only
        when it is re-initialised warns so, unless reinit=True re-initialises the block at once.
        A refused change changes nothing."""
        given = list(params) + [(key, value) for key, value in named.items()]
        self._call(self._opened.set_parameters, given, reinit)

    def close(self):
        """Terminates the block, telling the totals of values changed more than once; later
        calls are refused. Safe to call twice."""
        self._call(self._opened.close)

    def _refuse_copy(self, *_):
        where = f"{self._block.name}: " if self._block is not None else ""
        raise TypeError(f"{where}a live block cannot be copied or pickled; open another block of the module instead")

    __copy__ = __deepcopy__ = __reduce__ = __reduce_ex__ = __getstate__ = _refuse_copy

    def __repr__(self):
        block = getattr(self, "_block", None)  # None when opening failed
        if block is None:
            return "<sfblocks.Block (not opened)>"
        units = "real units" if block.real else "raw"
        if block.strict:
            units += ", strict"
        ins = ", ".join(name or f"in{k + 1}" for k, (name, _) in enumerate(block.inputs))
        outs = ", ".join(name or f"out{k + 1}" for k, (name, _) in enumerate(block.outputs))
        return (f"<sfblocks.Block {block.name} ({units}) in: {ins or '-'}; out: {outs or '-'}; "
                f"{'running' if block.running else 'closed'}>")


def open(module, *params, real=False, strict=False, modules=None, **named):  # noqa: A001 - the natural verb here
    """Opens a block of MODULE with its parameters, by position or by name; real=True gives
    and takes values in real units, strict=True refuses any value that would change."""
    block = Block.__new__(Block)
    block._open(module, params, real, strict, modules, named)
    return block


def _port_names(block):
    return [name or f"in{k + 1}" for k, (name, _) in enumerate(block.inputs)]


def _by_name(block, values, named):
    """Values by port name (keywords), after any given by position, in port order."""
    names = _port_names(block)
    unknown = [key for key in named if key not in names]
    if unknown:
        raise ValueError(f"{block.name}: unknown input port(s) {', '.join(unknown)}; expected {', '.join(names)}")
    row = list(values) + [None] * (len(names) - len(values))
    for key, value in named.items():
        k = names.index(key)
        if k < len(values):
            raise TypeError(f"{block.name}: input {key} given twice")
        row[k] = value
    missing = [n for n, v in zip(names, row) if v is None]
    if missing:
        raise ValueError(f"{block.name}: missing input port(s) {', '.join(missing)}")
    return row


def _column_of(block, k, values):
    """A column from a sequence that is not an array: numbers in the port's type (real ports
    of raw blocks rounded once to it), real numbers for ports in real units."""
    if isinstance(values, _np.ndarray):
        return values
    _, dtype = block.inputs[k]
    try:
        if block.real and dtype != "bool":
            return _np.asarray(values, dtype=_np.float64)
        if dtype in ("float32", "float64"):
            return _np.asarray(values, dtype=dtype)
        column = _np.asarray(values)
        if column.size == 0:
            column = column.astype(dtype)  # an empty sequence is an empty column of the port's type
        return column
    except (TypeError, ValueError, OverflowError) as e:
        raise TypeError(f"{block.name}: in{k + 1}: expected a sequence of numbers ({e})") from None


def _named_columns(block, columns):
    """Columns by port name, in any order; unknown and missing names are refused."""
    names = _port_names(block)
    given = list(columns)
    unknown = [str(n) for n in given if n not in names]
    missing = [n for n in names if n not in given]
    if unknown or missing:
        parts = []
        if unknown:
            parts.append(f"unknown input port(s) {', '.join(unknown)}")
        if missing:
            parts.append(f"missing input port(s) {', '.join(missing)}")
        raise ValueError(f"{block.name}: {'; '.join(parts)}; expected columns {', '.join(names)}")
    return [columns[n] for n in names]


def _columns(block, inputs):
    core = block._opened
    count = len(core.inputs)
    if isinstance(inputs, _np.ma.MaskedArray):
        raise TypeError(f"{core.name}: expected plain arrays, got a masked array "
                        "(its masked samples have no value; fill them first)")
    pandas = _sys.modules.get("pandas")
    if pandas is not None and isinstance(inputs, pandas.DataFrame):
        inputs = {name: inputs[name].to_numpy() for name in inputs.columns}
    if isinstance(inputs, dict):
        columns = _named_columns(core, inputs)
    elif isinstance(inputs, _np.ndarray) and inputs.dtype.names is not None:
        if inputs.ndim != 1:
            raise ValueError(f"{core.name}: expected a one-dimensional structured array, got shape {inputs.shape}")
        columns = _named_columns(core, {name: inputs[name] for name in inputs.dtype.names})
    elif isinstance(inputs, _np.ndarray):
        if inputs.ndim == 1 and count == 1:
            columns = [inputs]
        elif inputs.ndim != 2 or inputs.shape[1] != count:
            raise ValueError(f"{core.name}: expected an array of shape (steps, {count}), got shape {inputs.shape}")
        else:
            columns = [inputs[:, k] for k in range(count)]
    elif isinstance(inputs, (list, tuple)):
        # Rows, one per step, in port order: as numpy reads a nested list.
        rows = list(inputs)
        for i, row in enumerate(rows):
            if count == 1 and not isinstance(row, (list, tuple, _np.ndarray)):
                continue
            if not isinstance(row, (list, tuple, _np.ndarray)) or len(row) != count:
                raise ValueError(f"{core.name}: row {i + 1}: expected {count} values (one per input port, "
                                 f"{', '.join(_port_names(core))}), got {row!r}")
        if count == 1:
            columns = [[r[0] if isinstance(r, (list, tuple, _np.ndarray)) else r for r in rows]]
        else:
            columns = [[row[k] for row in rows] for k in range(count)]
    else:
        raise TypeError(f"{core.name}: expected rows (a 2-D array or nested list) or columns by port name (a dict, "
                        f"structured array or DataFrame), got {type(inputs).__name__}")
    columns = [_column_of(core, k, c) for k, c in enumerate(columns)]
    for k, c in enumerate(columns):
        if isinstance(c, _np.ma.MaskedArray):
            raise TypeError(f"{core.name}: in{k + 1}: expected a plain array, got a masked array "
                            "(its masked samples have no value; fill them first)")
    return columns


def _structured(names, arrays):
    result = _np.empty(len(arrays[0]) if arrays else 0, dtype=[(n, a.dtype) for n, a in zip(names, arrays)])
    for n, a in zip(names, arrays):
        result[n] = a
    return result


# Batches build on the helpers above.
from .batch import Batch, open_batch  # noqa: E402
