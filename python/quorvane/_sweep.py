"""Many independent solves: closed_loop() runs one scenario's loop, sweep() spreads problems over
a local pool of processes or the workers of a Dask cluster."""

import math
import os
import sys
import time as _time
from dataclasses import dataclass, field

import numpy as np

from ._errors import BadInputError
from ._mpc import _STAGE_ARRAYS, mpc


@dataclass
class ClosedLoopResult:
    """One scenario's closed loop.

    u (nu x steps) the inputs applied; x (nx x steps+1) the plant's states from x0 on;
    y (ny x steps+1) its outputs C x; violation (ny x steps) how far each y left its band at the
    end of each step; input_cost, violation_cost and cost (their sum) the realised costs priced
    with the first stage of each step's prices; status and iter (steps entries) of each solve;
    failures the number of steps whose solve gave no plan (the previous input was held then);
    solve_time the processor time of all solves in seconds.
    """

    u: np.ndarray
    x: np.ndarray
    y: np.ndarray
    violation: np.ndarray
    input_cost: float
    violation_cost: float
    cost: float
    status: np.ndarray
    iter: np.ndarray
    failures: int
    solve_time: float
    info: dict = field(default_factory=dict)


def closed_loop(model, D, x0, u_prev, steps, horizon, actual=None, plant=None, warm=True,
                info=None, **options):
    """Runs STEPS steps of receding-horizon control on one worker, since each step depends on
    the one before: solve over HORIZON stages, apply the first input, step the plant, shift the
    plan and warm-start the next solve from it.

    D          nd x (steps + horizon - 1) forecast over the whole run; step t plans with the
               columns t .. t+horizon-1. None when nd = 0.
    actual     nd x steps disturbances the plant really sees (default: the forecast)
    plant      optional callable plant(x, u, t) -> next state; default the model itself,
               A x + B u + E actual[:, t]
    options    mpc's keywords. A bound or price given with steps + horizon - 1 columns is a time
               series over the run and is windowed like D; anything else applies to every step.
    warm       warm-start each solve from the previous one (default True); warm_start, if
               given, is the start of the first solve
    info       any picklable value, returned in the result's info (e.g. the scenario's seed)

    The applied input is the plan's first column, kept inside the input bounds of that step;
    when a solve gives no plan (NaN) the previous input is held. Returns a ClosedLoopResult.
    """
    steps = int(steps)
    horizon = int(horizon)
    if steps < 0 or horizon < 1:
        raise BadInputError("closed_loop needs steps >= 0 and horizon >= 1",
                            "quorvaneMpc:badValue")
    span = steps + horizon - 1
    A = np.atleast_2d(np.asarray(_get(model, "A"), dtype=float))
    B = np.asarray(_get(model, "B"), dtype=float).reshape(A.shape[0], -1)
    C = np.asarray(_get(model, "C"), dtype=float).reshape(-1, A.shape[0])
    E = _get(model, "E")
    E = np.zeros((A.shape[0], 0)) if E is None or np.size(E) == 0 else \
        np.asarray(E, dtype=float).reshape(A.shape[0], -1)
    nx, nu, nd, ny = A.shape[0], B.shape[1], E.shape[1], C.shape[0]
    if D is None or np.size(D) == 0:
        D = np.zeros((0, span))
    D = np.asarray(D, dtype=float).reshape(nd, -1)
    if D.shape[1] < span:
        raise BadInputError(f"D must have steps + horizon - 1 = {span} columns; it has "
                            f"{D.shape[1]}", "quorvaneMpc:size")
    actual = D[:, :steps] if actual is None else np.asarray(actual, dtype=float).reshape(nd, -1)
    if actual.shape[1] < steps:
        raise BadInputError(f"actual must have steps = {steps} columns; it has "
                            f"{actual.shape[1]}", "quorvaneMpc:size")

    def window(name, rows, t):
        v = options.get(name)
        if v is None:
            return None
        a = np.asarray(v, dtype=float)
        if a.ndim >= 1 and a.shape[-1] >= span and a.size == rows * a.shape[-1] and span > 1:
            return a.reshape(rows, -1)[:, t:t + horizon]
        return v

    rows = {"u_min": nu, "u_max": nu, "du_min": nu, "du_max": nu, "u_cost": nu,
            "y_min": ny, "y_max": ny, "w_cost": ny}
    fixed = {k: v for k, v in options.items() if k not in _STAGE_ARRAYS and k != "warm_start"}
    x = np.asarray(x0, dtype=float).reshape(nx)
    u = np.asarray(u_prev, dtype=float).reshape(nu)
    xs = np.empty((nx, steps + 1))
    us = np.empty((nu, steps))
    viol = np.empty((ny, steps))
    status = np.empty(steps, dtype=int)
    iters = np.empty(steps, dtype=int)
    xs[:, 0] = x
    input_cost = violation_cost = solve_time = 0.0
    failures = 0
    sol = options.get("warm_start")  # a start for the first step, if given
    for t in range(steps):
        stage = {k: window(k, rows[k], t) for k in _STAGE_ARRAYS if k in options}
        sol = mpc(model, D[:, t:t + horizon], x, u, **stage, **fixed,
                  warm_start=sol if warm else None)
        status[t] = sol.status
        iters[t] = sol.iter
        solve_time += sol.time
        if np.isfinite(sol.u[:, 0]).all():
            lo = _first_column(stage.get("u_min"), nu, -np.inf)
            hi = _first_column(stage.get("u_max"), nu, np.inf)
            u = np.minimum(np.maximum(sol.u[:, 0], lo), hi)
        else:
            failures += 1
        x = plant(x, u, t) if plant is not None else A @ x + B @ u + E @ actual[:, t]
        x = np.asarray(x, dtype=float).reshape(nx)
        xs[:, t + 1] = x
        us[:, t] = u
        yk = C @ x
        ylo = _first_column(stage.get("y_min"), ny, -np.inf)
        yhi = _first_column(stage.get("y_max"), ny, np.inf)
        viol[:, t] = np.maximum(0.0, np.maximum(yk - yhi, ylo - yk))
        input_cost += float(_first_column(stage.get("u_cost"), nu, 0.0) @ u)
        violation_cost += float(_first_column(stage.get("w_cost"), ny, 0.0) @ viol[:, t])
    return ClosedLoopResult(u=us, x=xs, y=C @ xs, violation=viol, input_cost=input_cost,
                            violation_cost=violation_cost, cost=input_cost + violation_cost,
                            status=status, iter=iters, failures=failures, solve_time=solve_time,
                            info={} if info is None else info)


def _get(model, name):
    if hasattr(model, "keys"):
        return model.get(name) if hasattr(model, "get") else model[name]
    return getattr(model, name, None)


def _first_column(v, rows, default):
    """The values of a bound or price array (as mpc takes it) that hold at the first stage."""
    if v is None:
        return np.full(rows, default)
    a = np.asarray(v, dtype=float)
    if a.size == 1:
        return np.full(rows, float(a.reshape(-1)[0]))
    if a.ndim == 2 and a.shape[0] == rows:
        return a[:, 0]
    if rows == 1:
        return a.reshape(-1)[:1]
    return a.reshape(-1)[:rows]


def _run_chunk(function, chunk, transform):
    """Runs FUNCTION(**problem) for each problem of CHUNK in this process."""
    out = []
    for p in chunk:
        r = function(**p)
        out.append(r if transform is None else transform(r))
    return out


class _Progress:
    """A one-line progress bar on stderr, shown only on a terminal."""

    def __init__(self, total, show):
        self.total = total
        self.done = 0
        self.show = show
        self.start = _time.perf_counter()
        self.last = 0.0

    def add(self, n):
        self.done += n
        if not self.show:
            return
        now = _time.perf_counter()
        if now - self.last < 0.1 and self.done < self.total:
            return
        self.last = now
        width = 30
        filled = int(width * self.done / max(self.total, 1))
        rate = self.done / max(now - self.start, 1e-9)
        sys.stderr.write(f"\rquorvane.sweep [{'#' * filled}{'.' * (width - filled)}] "
                         f"{self.done}/{self.total} {rate:.0f}/s")
        if self.done >= self.total:
            sys.stderr.write("\n")
        sys.stderr.flush()


def sweep(problems, client=None, function=None, chunk_size=None, workers=None, progress=None,
          transform=None):
    """Solves many independent problems and returns their results in the order given.

    problems   an iterable of mappings, each FUNCTION's keyword arguments by name; for mpc
               (the default) model, D, x0, u_prev and the bounds and options, for closed_loop
               also steps and horizon
    client     a dask.distributed.Client: the problems go to its workers in chunks. Without
               one they run on this machine in a pool of WORKERS processes (default: the CPUs
               this process may use; 1 runs them here, in this process).
    function   mpc (default), closed_loop, or any picklable function taking such keywords
    chunk_size problems per task (default: about four tasks per worker)
    progress   show a progress bar on stderr (default: when stderr is a terminal and there are
               more than 100 problems)
    transform  optional picklable function applied to each result where it was computed, to
               send back less (e.g. lambda r: r.cost)

    An exception raised by any problem is raised here.
    """
    function = mpc if function is None else function
    problems = list(problems)
    n = len(problems)
    if progress is None:
        progress = n > 100 and sys.stderr.isatty()
    bar = _Progress(n, progress)
    if n == 0:
        return []
    if client is not None:
        parallel = max(len(client.scheduler_info().get("workers", {})), 1)
    elif workers is not None:
        parallel = max(int(workers), 1)
    else:
        parallel = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else \
            (os.cpu_count() or 1)
    if chunk_size is None:
        chunk_size = max(1, math.ceil(n / (4 * parallel)))
    chunks = [problems[i:i + chunk_size] for i in range(0, n, chunk_size)]
    results = [None] * len(chunks)

    if client is not None:
        from distributed import as_completed

        # The chunks travel inside the tasks: measured faster than scattering them first, whose
        # hashing of the data alone took longer than the solves.
        futures = client.map(_run_chunk, [function] * len(chunks), chunks,
                             [transform] * len(chunks), pure=False)
        index = {f.key: i for i, f in enumerate(futures)}
        for f in as_completed(futures):
            i = index[f.key]
            results[i] = f.result()
            bar.add(len(chunks[i]))
    elif parallel == 1:
        for i, c in enumerate(chunks):
            results[i] = _run_chunk(function, c, transform)
            bar.add(len(c))
    else:
        from concurrent.futures import ProcessPoolExecutor, as_completed as done

        with ProcessPoolExecutor(max_workers=min(parallel, len(chunks))) as pool:
            futures = {pool.submit(_run_chunk, function, c, transform): i
                       for i, c in enumerate(chunks)}
            for f in done(futures):
                i = futures[f]
                results[i] = f.result()
                bar.add(len(chunks[i]))
    return [r for chunk in results for r in chunk]
