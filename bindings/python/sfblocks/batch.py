"""Batches of live blocks: n instances of one module, each a block of its own with its own
parameters, inputs and state, opened, stepped and changed together.

    import numpy as np
    import sfblocks
    gains = np.linspace(0.1, 0.9, 100)
    with sfblocks.open_batch("sfb_pi_aw_f16", 100, initValue=0.0, propGain=gains, integGain=0.03,
                             upperLimit=0.99, lowerLimit=-0.99, real=True) as pis:
        u, limited = pis.step(error=errors, stopIntegFlag=False)   # 100 outputs each
        y = pis.run({"error": error_rows, "stopIntegFlag": np.zeros(len(error_rows), bool)})
        y["output"]                              # shape (steps, 100); error_rows (steps, 100)

Instance j of a batch is the same block, bit for bit, as `sfblocks.open` with instance j's
parameters, stepped with instance j's inputs.
"""
import os as _os

import numpy as _np

from . import _by_name, _column_of, _core, _Live, _modules


def _values(value):
    """A parameter's value as the extension takes it: a scalar (or str) for every instance, or
    a list, tuple or array of one value per instance (other array-likes read as arrays)."""
    if isinstance(value, (str, bytes, list, tuple, _np.ndarray, _np.generic)) or not hasattr(value, "__array__"):
        return value
    return _np.asarray(value)


def _given(params, named):
    return [_values(v) for v in params] + [(key, _values(value)) for key, value in named.items()]


def _port_value(core, k, value):
    """One port's values for a step or a run: numbers in a list, tuple or array-like become an
    array of the port's kind; a scalar stays one (the same value for every instance)."""
    if isinstance(value, _np.ndarray) or isinstance(value, (bool, int, float, str, _np.generic)):
        return value
    if isinstance(value, (list, tuple)) or hasattr(value, "__array__"):
        return _column_of(core, k, value if isinstance(value, (list, tuple)) else _np.asarray(value))
    return value


class Batch(_Live):
    """N live blocks of one module, stepped together.

    Parameters are given as for `sfblocks.open`, by position or by name; each one a single
    value for every instance or a sequence (list, tuple, array) of N values, one per instance.
    `step` takes, per input port (by position or by port name), one number for every instance
    or N numbers, one per instance, and returns one array of N samples per output port (the
    array itself for a block with one output). `run` takes, per input port, an array of shape
    (steps, N) (column j for instance j) or of shape (steps,) (the same samples for every
    instance), as a dict by port name or a list in port order, and returns a structured array
    of shape (steps, N) with one field per output port. Raw values come in the ports' dtypes;
    under real=True every port but the booleans gives float64 real numbers.

    A value that changes on its way in warns once for the whole batch (ValueChangedWarning,
    naming the instances), or is refused under strict=True before any instance sees it. A
    block error in one instance raises BlockError naming the instance; every instance has then
    terminated, and a run keeps the rows it completed on the exception (`outputs`, `states`).
    The interpreter goes on in other threads while the batch steps.

    A batch is N running models: it cannot be copied or pickled (TypeError).
    """

    _batch = None  # the extension's batch, once opened
    _run_inputs = "arrays"

    def __init__(self, module, n, *params, real=False, strict=False, modules=None, **named):
        self._open(module, n, params, real, strict, modules, named)

    def _open(self, module, n, params, real, strict, modules, named):
        folder = modules if modules is not None else (_os.environ.get("BLOCKHOST_MODULES") or _modules or "")
        self._batch = _core.Batch(module, n, _given(params, named), folder, real, strict)
        self._tell(2)

    @property
    def _opened(self):
        if self._batch is None:
            raise ValueError("the batch was never opened: open it with sfblocks.open_batch(module, n, ...)")
        return self._batch

    n = property(lambda self: self._opened.size, doc="the number of instances")

    def __len__(self):
        return self._opened.size

    @property
    def parameters(self):
        """The values in force, as the blocks hold them, in the batch's units: a structured
        array of N rows (one per instance) with one float64 field per parameter."""
        batch = self._opened
        rows = batch.parameters
        result = _np.empty(batch.size, dtype=[(name, _np.float64) for name in batch.parameter_names])
        for j, row in enumerate(rows):
            result[j] = tuple(row)
        return result

    @property
    def parameter_names(self):
        return list(self._opened.parameter_names)

    @property
    def state(self):
        """Every state leaf by element path: an array of N samples, one per instance."""
        return self._opened.state

    def step(self, *values, **named):
        """One step of every instance; returns the outputs (a tuple of arrays of N samples, or
        the one array of a block with one output)."""
        batch = self._opened
        if named:
            values = _by_name(batch, values, named)
        row = tuple(_port_value(batch, k, v) for k, v in enumerate(values))
        outs = self._call(batch.step, row)
        return outs[0] if len(outs) == 1 else outs

    def run(self, inputs=None, *, steps=None, log_state=False):
        """Steps every instance once per row of `inputs` (or `steps` times for a block without
        inputs): per input port an array of shape (steps, N), or (steps,) for the same samples
        in every instance, as a dict by port name or a list or tuple in port order (a bare array
        for a block with one input). Returns a structured array of shape (steps, N), one field
        per output port, and with log_state=True also one of the state leaves by path."""
        return self._run(inputs, steps, log_state)

    def _columns(self, inputs):
        batch = self._opened
        names = [name or f"in{k + 1}" for k, (name, _) in enumerate(batch.inputs)]
        if isinstance(inputs, dict):
            unknown = [str(key) for key in inputs if key not in names]
            missing = [name for name in names if name not in inputs]
            if unknown or missing:
                parts = ([f"unknown input port(s) {', '.join(unknown)}"] if unknown else []) + \
                        ([f"missing input port(s) {', '.join(missing)}"] if missing else [])
                raise ValueError(f"{batch.name}: {'; '.join(parts)}; expected {', '.join(names)}")
            columns = [inputs[name] for name in names]
        elif isinstance(inputs, _np.ndarray) and len(names) == 1:
            columns = [inputs]
        elif isinstance(inputs, (list, tuple)):
            columns = list(inputs)
        else:
            raise TypeError(f"{batch.name}: expected the inputs as a dict by port name or a list of arrays in port "
                            f"order ({', '.join(names)}), got {type(inputs).__name__}")
        return [v if isinstance(v, _np.ndarray) else _column_of(batch, k, v) for k, v in enumerate(columns)]

    def _outputs(self, arrays):
        # Every block has an output port.
        return _table([name or f"out{k + 1}" for k, (name, _) in enumerate(self._opened.outputs)], arrays, arrays[0].shape)

    def _states(self, arrays, shape):
        return _table([path for path, _ in self._opened.state_leaves], arrays, shape)

    def reinit(self):
        """Re-initialises every instance's state (its initial conditions) before the next step."""
        self._opened.reinit()

    def set_params(self, *params, reinit=False, **named):
        """New parameter values for every instance, each one value for all or N values, checked
        whole, then in force from the next step. By name, only the named ones change; by
        position, give all of them again. A refused change changes no instance."""
        self._call(self._opened.set_parameters, _given(params, named), reinit)

    def close(self):
        """Terminates every instance, telling the totals of values changed more than once; later
        calls are refused. Safe to call twice."""
        self._call(self._opened.close)

    def _refuse_copy(self, *_):
        where = f"{self._batch.name}: " if self._batch is not None else ""
        raise TypeError(f"{where}a batch of live blocks cannot be copied or pickled; open another batch instead")

    __copy__ = __deepcopy__ = __reduce__ = __reduce_ex__ = __getstate__ = _refuse_copy

    def __repr__(self):
        batch = getattr(self, "_batch", None)
        if batch is None:
            return "<sfblocks.Batch (not opened)>"
        units = "real units" if batch.real else "raw"
        if batch.strict:
            units += ", strict"
        return (f"<sfblocks.Batch {batch.name} x {batch.size} ({units}); "
                f"{'running' if batch.running else 'closed'}>")


def _table(names, arrays, shape):
    """Arrays of shape (steps, N) as one structured array of that shape, a field per name."""
    result = _np.empty(shape, dtype=[(n, a.dtype) for n, a in zip(names, arrays)])
    for n, a in zip(names, arrays):
        result[n] = a
    return result


def open_batch(module, n, *params, real=False, strict=False, modules=None, **named):
    """Opens a batch of N blocks of MODULE; each parameter one value for every instance or N
    values, one per instance. See Batch."""
    batch = Batch.__new__(Batch)
    batch._open(module, n, params, real, strict, modules, named)
    return batch
