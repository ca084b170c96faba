"""Live blocks of the motor-control block set, for closing loops in Python.

    import sfblocks
    with sfblocks.open("sfb_pi_aw_f16", 0, 16384, 1024, 32767, -32768) as pi:
        u, limited = pi.step(1200, False)
        print(pi.state)                       # {'integState': ..., ...}
        y, states = pi.run(errors_and_flags, log_state=True)

Each block is its own module loaded through the same host core as `blockhost`: the same
lifecycle, the same parameter conversion, the same state layout, bit for bit.
"""
import os as _os

import numpy as _np

from . import _core
from ._core import BlockError

__all__ = ["Block", "BlockError", "open", "parameter_names"]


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


def parameter_names(module):
    """The parameter names of a module in the block metadata, in order (empty when unknown)."""
    return list(_core.parameter_names(module))


class Block:
    """One live block: opened with its parameters, stepped, read, re-initialised, closed.

    Inputs of `step` are Python numbers, one per input port: integers for integer and
    boolean ports (in the port's range), real numbers for single ports (rounded once to
    single). `run` takes a 2-D array (one row per step, one column per input port) or a
    sequence of 1-D arrays (one per input port); integer columns must be in range, single
    columns must be float32. A refused input raises TypeError or ValueError before the
    block sees any of it. An error status the block leaves raises BlockError with the
    block's message; the block then has terminated, as a host stops a model.
    """

    def __init__(self, module, *params, modules=None, **named):
        values = _parameter_values(module, params, named)
        folder = modules or _os.environ.get("BLOCKHOST_MODULES") or _modules or ""
        self._block = _core.Block(module, values, folder)

    # What the block declared.
    name = property(lambda self: self._block.name)
    inputs = property(lambda self: self._block.inputs, doc="(name, dtype) per input port")
    outputs = property(lambda self: self._block.outputs, doc="(name, dtype) per output port")
    state_leaves = property(lambda self: self._block.state_leaves, doc="(path, dtype) per state leaf")
    parameters = property(lambda self: tuple(self._block.parameters), doc="the dialog values in force")
    running = property(lambda self: self._block.running)

    @property
    def state(self):
        """Every leaf of the block's state, by element path, as it stands after the last call."""
        return self._block.state

    def step(self, *row):
        """One output step on one row of inputs; returns the outputs as a tuple."""
        if len(row) == 1 and isinstance(row[0], (list, tuple, _np.ndarray)):
            row = tuple(row[0])
        return self._block.step(row)

    def run(self, inputs=None, *, steps=None, log_state=False):
        """Steps the block once per row of `inputs` (or `steps` times for a block without inputs).

        Returns a structured array with one field per output port (out1, out2, ...), and with
        log_state=True also a structured array with one field per state leaf, row by row.
        """
        if inputs is None:
            if steps is None:
                raise TypeError(f"{self.name}: give the input rows, or steps=N for a block without inputs")
            outs, states = self._block.run_steps(int(steps), log_state)
        else:
            outs, states = self._block.run(_columns(self, inputs), log_state)
        out = _structured([f"out{k + 1}" for k in range(len(outs))], outs)
        if not log_state:
            return out
        return out, _structured([path for path, _ in self._block.state_leaves], states)

    def reinit(self):
        """Re-initialises the block's state (its initial conditions) before the next step."""
        self._block.reinit()

    def set_params(self, *params, **named):
        """New dialog values: checked, then in force from the next step on. Values not named keep
        their current value; a refused change changes nothing."""
        current = list(self._block.parameters)
        if params and named:
            raise TypeError(f"{self.name}: give the parameters by position or by name, not both")
        if params:
            values = _parameter_values(self.name, params, {})
        else:
            values = _named_into(self.name, current, named)
        self._block.set_parameters(values)

    def close(self):
        """Terminates the block; later calls are refused. Safe to call twice."""
        self._block.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        block = getattr(self, "_block", None)  # None when opening failed
        if block is None:
            return "<sfblocks.Block (not opened)>"
        return f"<sfblocks.Block {block.name} {'running' if block.running else 'closed'}>"


def open(module, *params, modules=None, **named):  # noqa: A001 - the natural verb here
    """Opens a block of MODULE with its dialog parameters, positional or by name."""
    return Block(module, *params, modules=modules, **named)


def _parameter_values(module, params, named):
    if named:
        if params:
            raise TypeError(f"{module}: give the parameters by position or by name, not both")
        names = parameter_names(module)
        return _named_into(module, [None] * len(names), named, require_all=True)
    return [_real(module, f"P{k + 1}", v) for k, v in enumerate(params)]


def _named_into(module, values, named, require_all=False):
    names = parameter_names(module)
    if not names:
        raise TypeError(f"{module}: has no parameter names; give the parameters by position")
    values = list(values)
    for key, value in named.items():
        if key not in names:
            raise TypeError(f"{module}: no parameter named {key!r}; expected one of {', '.join(names)}")
        values[names.index(key)] = _real(module, key, value)
    if require_all:
        missing = [n for n, v in zip(names, values) if v is None]
        if missing:
            raise TypeError(f"{module}: missing parameter(s) {', '.join(missing)}")
    return values


def _real(module, where, value):
    if isinstance(value, (bool, _np.bool_)) or not isinstance(value, (int, float, _np.integer, _np.floating)):
        raise TypeError(f"{module}: parameter {where}: expected a real number, got {type(value).__name__}")
    return float(value)


def _columns(block, inputs):
    count = len(block.inputs)
    if isinstance(inputs, _np.ndarray) and inputs.dtype.names is None:
        if inputs.ndim == 1 and count == 1:
            return [inputs]
        if inputs.ndim != 2 or inputs.shape[1] != count:
            raise ValueError(f"{block.name}: expected an array of shape (steps, {count}), got shape {inputs.shape}")
        return [inputs[:, k] for k in range(count)]
    if isinstance(inputs, _np.ndarray):
        inputs = [inputs[name] for name in inputs.dtype.names]
    columns = [_np.asarray(c) for c in inputs]
    if len(columns) != count:
        raise ValueError(f"{block.name}: expected {count} input columns, got {len(columns)}")
    lengths = {c.shape for c in columns}
    if any(c.ndim != 1 for c in columns) or len(lengths) != 1:
        raise ValueError(f"{block.name}: expected {count} one-dimensional columns of one length, "
                         f"got shapes {[c.shape for c in columns]}")
    return columns


def _structured(names, arrays):
    result = _np.empty(len(arrays[0]) if arrays else 0, dtype=[(n, a.dtype) for n, a in zip(names, arrays)])
    for n, a in zip(names, arrays):
        result[n] = a
    return result
