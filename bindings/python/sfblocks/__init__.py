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

    A live block is one running model: it cannot be copied or pickled (TypeError); open
    another block of the module for a second one.
    """

    _block = None  # the extension's block, once opened

    def __init__(self, module, *params, modules=None, **named):
        values = _parameter_values(module, params, named)
        folder = modules if modules is not None else (_os.environ.get("BLOCKHOST_MODULES") or _modules or "")
        self._block = _core.Block(module, values, folder)

    @property
    def _opened(self):
        if self._block is None:
            raise ValueError("the block was never opened: open it with sfblocks.open(module, ...)")
        return self._block

    # What the block declared.
    name = property(lambda self: self._opened.name)
    inputs = property(lambda self: self._opened.inputs, doc="(name, dtype) per input port")
    outputs = property(lambda self: self._opened.outputs, doc="(name, dtype) per output port")
    state_leaves = property(lambda self: self._opened.state_leaves, doc="(path, dtype) per state leaf")
    parameters = property(lambda self: tuple(self._opened.parameters), doc="the dialog values in force")
    running = property(lambda self: self._opened.running)

    @property
    def state(self):
        """Every leaf of the block's state, by element path, as it stands after the last call."""
        return self._opened.state

    def step(self, *row):
        """One output step on one row of inputs; returns the outputs as a tuple.

        The row is given as one value per input port, or as one list, tuple or one-dimensional
        array of them.
        """
        if len(row) == 1 and (isinstance(row[0], (list, tuple)) or
                              (isinstance(row[0], _np.ndarray) and row[0].ndim == 1)):
            row = tuple(row[0])
        return self._opened.step(row)

    def run(self, inputs=None, *, steps=None, log_state=False):
        """Steps the block once per row of `inputs` (or `steps` times for a block without inputs).

        Returns a structured array with one field per output port (out1, out2, ...), and with
        log_state=True also a structured array with one field per state leaf, row by row.

        The interpreter goes on in other threads while the block steps. A run that stops early
        keeps the rows it completed on the exception, as `outputs` and `states` (structured
        arrays as above; `states` is None without log_state): a BlockError (whose `step` is the
        block's step that failed) or a KeyboardInterrupt from Ctrl-C. The block has then
        stepped those rows; after Ctrl-C it is still running.
        """
        block = self._opened
        if not isinstance(log_state, (bool, _np.bool_)):
            raise TypeError(f"{block.name}: log_state: expected True or False, got {type(log_state).__name__}")
        try:
            if inputs is None:
                if steps is None:
                    raise TypeError(f"{block.name}: give the input rows, or steps=N for a block without inputs")
                outs, states = block.run_steps(steps, log_state)
            elif steps is not None:
                raise TypeError(f"{block.name}: give the input rows or steps=N, not both")
            else:
                outs, states = block.run(_columns(self, inputs), log_state)
        except BaseException as stopped:
            # The rows a run completed before it stopped, in the form a finished run returns.
            if isinstance(getattr(stopped, "outputs", None), list):
                stopped.outputs = self._outputs(stopped.outputs)
                if isinstance(getattr(stopped, "states", None), list):
                    stopped.states = self._states(stopped.states)
            raise
        out = self._outputs(outs)
        if not log_state:
            return out
        return out, self._states(states)

    def _outputs(self, arrays):
        return _structured([f"out{k + 1}" for k in range(len(arrays))], arrays)

    def _states(self, arrays):
        return _structured([path for path, _ in self._opened.state_leaves], arrays)

    def reinit(self):
        """Re-initialises the block's state (its initial conditions) before the next step."""
        self._opened.reinit()

    def set_params(self, *params, **named):
        """New dialog values: checked, then in force from the next step on. Values not named keep
        their current value; a refused change changes nothing."""
        current = list(self._opened.parameters)
        if params and named:
            raise TypeError(f"{self.name}: give the parameters by position or by name, not both")
        if params:
            values = _parameter_values(self.name, params, {})
        else:
            values = _named_into(self.name, current, named)
        self._opened.set_parameters(values)

    def close(self):
        """Terminates the block; later calls are refused. Safe to call twice."""
        self._opened.close()

    def _refuse_copy(self, *_):
        where = f"{self._block.name}: " if self._block is not None else ""
        raise TypeError(f"{where}a live block cannot be copied or pickled; open another block of the module instead")

    __copy__ = __deepcopy__ = __reduce__ = __reduce_ex__ = __getstate__ = _refuse_copy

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
    try:
        return float(value)
    except OverflowError:
        raise OverflowError(f"{module}: parameter {where}: expected a real number, "
                            f"got an integer beyond the range of a double") from None


def _columns(block, inputs):
    count = len(block.inputs)
    if isinstance(inputs, _np.ma.MaskedArray):
        raise TypeError(f"{block.name}: expected plain arrays, got a masked array "
                        "(its masked samples have no value; fill them first)")
    if isinstance(inputs, _np.ndarray) and inputs.dtype.names is None:
        if inputs.ndim == 1 and count == 1:
            return [inputs]
        if inputs.ndim != 2 or inputs.shape[1] != count:
            raise ValueError(f"{block.name}: expected an array of shape (steps, {count}), got shape {inputs.shape}")
        return [inputs[:, k] for k in range(count)]
    if isinstance(inputs, _np.ndarray):
        if inputs.ndim != 1:
            raise ValueError(f"{block.name}: expected a one-dimensional structured array, got shape {inputs.shape}")
        inputs = [inputs[name] for name in inputs.dtype.names]
    if not isinstance(inputs, (list, tuple)):
        raise TypeError(f"{block.name}: expected an array of shape (steps, {count}) or a list of {count} "
                        f"columns, got {type(inputs).__name__}")
    columns = []
    for k, c in enumerate(inputs):
        if isinstance(c, _np.ma.MaskedArray):
            raise TypeError(f"{block.name}: column {k + 1}: expected a plain array, got a masked array "
                            "(its masked samples have no value; fill them first)")
        if not isinstance(c, _np.ndarray):
            try:
                c = _np.asarray(c)
            except (TypeError, ValueError, OverflowError) as e:
                raise TypeError(f"{block.name}: column {k + 1}: expected a sequence of numbers ({e})") from None
            if c.size == 0 and k < count:  # an empty sequence is an empty column of the port's type
                c = c.astype(block.inputs[k][1])
        columns.append(c)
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
