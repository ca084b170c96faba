"""Parameter sweeps: many scenarios of one simulation, in batches, on a Dask cluster.

    import numpy as np, sfblocks

    def simulate(p):                        # one batch: a dict of equal-length arrays
        n = len(p["kp"])
        with sfblocks.open_batch("sfb_pi_aw_f16", n, propGain=p["kp"], integGain=p["ki"], ...) as pi:
            ...
        return {"settling_time": t_settle, "overshoot": peak}    # one value per scenario

    table = sfblocks.sweep(simulate, sfblocks.grid(kp=[0.5, 1, 2], ki=[0.01, 0.02]))

The table has one row per scenario in the order given: the parameters, then the metrics, then
`error` (empty, or why the scenario failed). `client` chooses where the batches run: None starts a
local cluster (one worker process per core) for the sweep and closes it afterwards; a scheduler
address ("tcp://host:8786") or a distributed.Client runs on that cluster. The workers import the
simulation's module and sfblocks, so both must be importable where they run.

pandas and Dask are imported when a sweep starts, not with sfblocks.
"""
import os as _os
import sys as _sys
import uuid as _uuid

import numpy as _np

__all__ = ["grid", "sweep"]

ERROR = "error"  # the column that says why a scenario failed (empty when it ran)


def grid(**values):
    """Every combination of the value lists given by name, as a DataFrame of scenarios.

    grid(kp=[1, 2], ki=[0.1, 0.2, 0.3]) has six rows; the first name varies slowest, as in
    nested loops written in the same order. A single value (a number or a str) is a list of one.
    """
    import pandas as pd

    if not values:
        raise TypeError("grid: give at least one parameter, e.g. grid(kp=[1, 2], ki=[0.1, 0.2])")
    lists = {name: _value_list(name, v) for name, v in values.items()}
    # Row r takes value i_k of list k, with (i_1, ..., i_m) running through the combinations in
    # lexicographic order; each column keeps its list's type (float32 stays float32).
    picks = _np.indices([len(v) for v in lists.values()]).reshape(len(lists), -1)
    return pd.DataFrame({name: v[pick] for (name, v), pick in zip(lists.items(), picks)})


def _value_list(name, values):
    if isinstance(values, dict):
        raise TypeError(f"grid: {name}: expected a list of values, got a dict")
    array = _np.asarray([values] if isinstance(values, (str, bytes)) or _np.ndim(values) == 0 else values)
    if array.ndim != 1:
        raise ValueError(f"grid: {name}: expected a flat list of values, got shape {array.shape}")
    return array.astype(object) if array.dtype.kind in "USO" else array


def _scenario_table(scenarios):
    """The scenarios as a DataFrame, one row each, parameter columns in the order given."""
    import pandas as pd

    if isinstance(scenarios, pd.DataFrame):
        table = scenarios.copy()
    elif isinstance(scenarios, dict):
        if not scenarios:
            raise ValueError("sweep: the scenarios name no parameter")
        arrays = [isinstance(v, _np.ndarray) for v in scenarios.values()]
        if all(arrays):
            # One scenario per index: the arrays run side by side.
            lengths = {name: v.shape for name, v in scenarios.items()}
            if any(len(shape) != 1 for shape in lengths.values()):
                raise ValueError("sweep: a dict of arrays holds one-dimensional arrays, one value per scenario; got "
                                 + ", ".join(f"{n} {s}" for n, s in lengths.items()))
            if len({shape[0] for shape in lengths.values()}) != 1:
                raise ValueError("sweep: the arrays of a dict of arrays hold one value per scenario, so they have "
                                 "one length; got " + ", ".join(f"{n} {s[0]}" for n, s in lengths.items())
                                 + " (sfblocks.grid crosses value lists into every combination)")
            table = pd.DataFrame(dict(scenarios))
        elif not any(arrays):
            table = grid(**scenarios)
        else:
            raise TypeError("sweep: a dict of scenarios holds either numpy arrays (one value per scenario, side by "
                            "side) or lists (crossed into every combination), not both; got arrays for "
                            + ", ".join(n for n, a in zip(scenarios, arrays) if a) + " and lists for "
                            + ", ".join(n for n, a in zip(scenarios, arrays) if not a))
    else:
        raise TypeError("sweep: expected the scenarios as a pandas DataFrame (one row per scenario), "
                        "sfblocks.grid(...), a dict of equal-length numpy arrays or a dict of value lists; got "
                        f"{type(scenarios).__name__}")
    names = list(table.columns)
    bad = [repr(n) for n in names if not isinstance(n, str)]
    if bad:
        raise TypeError(f"sweep: parameter names are strings; got {', '.join(bad)}")
    if len(set(names)) != len(names):
        raise ValueError(f"sweep: a parameter is named twice among {', '.join(names)}")
    if ERROR in names:
        raise ValueError(f"sweep: '{ERROR}' names the column of failed scenarios, not a parameter")
    return table


def _describe_failure(error):
    text = str(error)
    return f"{type(error).__name__}: {text}" if text else type(error).__name__


def _metrics_of(result, count):
    """The simulation's answer for `count` scenarios, checked: a dict of 1-D arrays of that length."""
    if not isinstance(result, dict):
        raise TypeError(f"simulate returned {type(result).__name__}; expected a dict of metric arrays, "
                        "one value per scenario")
    metrics = {}
    for name, values in result.items():
        if not isinstance(name, str):
            raise TypeError(f"simulate returned a metric named {name!r}; metric names are strings")
        array = _np.asarray(values)
        if array.shape != (count,):
            raise ValueError(f"simulate returned metric {name!r} of shape {array.shape} for {count} scenario(s); "
                             f"expected one value per scenario, shape ({count},)")
        metrics[name] = array
    return metrics


def _run_batch(simulate, params, start):
    """Runs one batch on a worker. When the simulation raises for the batch, its scenarios run
    again in halves, down to single scenarios, so that only the failing ones carry the error.

    Returns pieces (first row in the sweep, rows, metrics or None, error text or None) covering
    the batch; `start` is the batch's first row in the sweep.
    """
    count = len(next(iter(params.values())))
    pieces = []
    pending = [(0, count)]
    while pending:
        lo, hi = pending.pop()
        part = params if (lo, hi) == (0, count) else {k: v[lo:hi] for k, v in params.items()}
        try:
            metrics = _metrics_of(simulate(part), hi - lo)
        except Exception as error:  # noqa: BLE001 - any failure of the user's simulation is the scenario's
            if hi - lo > 1:
                middle = (lo + hi) // 2
                pending += [(middle, hi), (lo, middle)]  # the first half next
                continue
            pieces.append((start + lo, hi - lo, None, _describe_failure(error)))
            continue
        pieces.append((start + lo, hi - lo, metrics, None))
    return pieces


def _progress_bar(progress, total):
    """A bar on stderr when it is a terminal (progress=None) or when asked (True); else None."""
    asked = bool(progress)
    if progress is None:
        progress = hasattr(_sys.stderr, "isatty") and _sys.stderr.isatty()
    if not progress:
        return None
    try:
        from tqdm import tqdm
    except ImportError:
        if asked:
            raise
        return None

    return tqdm(total=total, unit="scenario", desc="sweep", file=_sys.stderr, dynamic_ncols=True)


def _connect(client):
    """(client, things to close afterwards) for the `client` argument of sweep."""
    import distributed

    if client is None:
        cores = len(_os.sched_getaffinity(0)) if hasattr(_os, "sched_getaffinity") else (_os.cpu_count() or 1)
        cluster = distributed.LocalCluster(n_workers=cores, threads_per_worker=1, processes=True,
                                           dashboard_address=":0")
        try:
            own = distributed.Client(cluster)
        except BaseException:
            cluster.close()
            raise
        return own, [own, cluster]
    if isinstance(client, distributed.Client):
        return client, []
    if isinstance(client, str):
        own = distributed.Client(client)
        return own, [own]
    if hasattr(client, "scheduler_address"):  # a cluster object: LocalCluster, SSHCluster, ...
        own = distributed.Client(client)
        return own, [own]
    raise TypeError("sweep: client: expected None (a local cluster), a scheduler address such as "
                    f"'tcp://host:8786', a distributed.Client or a cluster; got {type(client).__name__}")


def sweep(simulate, scenarios, *, client=None, batch=256, progress=None):
    """Runs `simulate` over every scenario, `batch` scenarios per call, on a Dask cluster.

    simulate(params) gets a dict of arrays, one value per scenario of its batch, and returns a
    dict of metric arrays of the same length. `scenarios` is a pandas DataFrame (one row per
    scenario), sfblocks.grid(...), a dict of equal-length numpy arrays (one scenario per index)
    or a dict of lists (crossed into every combination, as grid does).

    Returns a DataFrame with one row per scenario in the order given (a DataFrame's index is
    kept): the parameters, then the metrics, then `error`. A scenario whose simulation raises
    keeps its row with NaN metrics and the error (its type and message) in `error`; the column
    is empty for the scenarios that ran. A worker lost during the sweep costs no scenario: Dask
    runs its batches again elsewhere, and each batch's answer is taken once.

    client: None starts a local cluster of one single-threaded worker process per core for this
    sweep and closes it at the end; a scheduler address ("tcp://host:8786") connects to a
    cluster (started with dask-scheduler and dask-worker); a distributed.Client (or a cluster
    object) is used as it is and left open. progress: a bar on stderr, shown by default when
    stderr is a terminal; True or False to choose.
    """
    if not callable(simulate):
        raise TypeError(f"sweep: simulate: expected a function of a dict of parameter arrays, got "
                        f"{type(simulate).__name__}")
    if isinstance(batch, bool) or not isinstance(batch, (int, _np.integer)) or batch < 1:
        raise ValueError(f"sweep: batch: expected a whole number of scenarios per batch, at least 1; got {batch!r}")
    table = _scenario_table(scenarios)
    total = len(table)
    names = list(table.columns)
    columns = {name: table[name].to_numpy() for name in names}
    starts = list(range(0, total, int(batch)))

    pieces = []
    if starts:
        bar = _progress_bar(progress, total)
        dask_client, to_close = _connect(client)
        try:
            pieces = _gather(dask_client, simulate, columns, starts, int(batch), total, bar)
        finally:
            if bar is not None:
                bar.close()
            for thing in to_close:
                thing.close()
    return _assemble(table, names, pieces, total)


def _gather(client, simulate, columns, starts, batch, total, bar):
    """Submits one task per batch and takes each batch's pieces once, as the batches finish."""
    import distributed

    sweep_id = _uuid.uuid4().hex[:12]
    futures = {}
    for number, start in enumerate(starts):
        stop = min(start + batch, total)
        params = {name: values[start:stop] for name, values in columns.items()}
        future = client.submit(_run_batch, simulate, params, start, key=f"sfblocks-sweep-{sweep_id}-{number}",
                               pure=False)
        futures[future.key] = (number, future)
    done = [None] * len(starts)
    try:
        for future in distributed.as_completed([f for _, f in futures.values()]):
            number, _ = futures.pop(future.key)
            done[number] = future.result()
            future.release()  # the worker may forget the batch's answer now
            if bar is not None:
                bar.update(sum(count for _, count, _, _ in done[number]))
    finally:
        if futures:  # stopped early (an error, Ctrl-C): the cluster drops the batches still to run
            client.cancel([f for _, f in futures.values()])
    return [piece for pieces in done for piece in pieces]


def _assemble(table, names, pieces, total):
    metric_names = []
    for _, _, metrics, _ in pieces:
        for name in metrics or ():
            if name not in metric_names:
                metric_names.append(name)
    clash = [n for n in metric_names if n in names or n == ERROR]
    if clash:
        raise ValueError(f"sweep: simulate returned metric(s) named like a parameter or '{ERROR}': "
                         + ", ".join(clash))
    errors = _np.full(total, "", dtype=object)
    result = table.copy()
    for name in metric_names:
        kinds = [m[name] for _, _, m, _ in pieces if m is not None and name in m]
        full = all(m is not None and name in m for _, _, m, _ in pieces)
        dtype = _np.result_type(*kinds)
        if not full:
            # The failed rows are NaN: numbers widen to floating point, anything else is an object.
            dtype = _np.result_type(dtype, _np.float64) if dtype.kind in "biufc" else _np.dtype(object)
        column = _np.empty(total, dtype=dtype)
        if not full:
            column[...] = _np.nan
        for start, count, metrics, _ in pieces:
            if metrics is not None and name in metrics:
                column[start:start + count] = metrics[name]
        result[name] = column
    for start, count, _, error in pieces:
        if error is not None:
            errors[start:start + count] = error
    result[ERROR] = errors
    return result

