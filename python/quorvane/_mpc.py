"""mpc(): one economic MPC problem laid out for the raw call, solved and unpacked."""

import math
import time as _time
import warnings
from dataclasses import dataclass, field

import numpy as np

from . import _core
from ._errors import BadInputError

# The row groups of z and s, in order; each holds one block per stage.
GROUPS = ("u_max", "u_min", "du_max", "du_min", "y_max", "y_min", "w")

_DEFAULTS = dict(max_iter=100, eta=0.99, tol=1e-8, warm_shift=1, warm_floor=1e-2)
_TOLERANCES = ("tol_eq", "tol_ineq", "tol_dual", "tol_hom", "tol_gap", "tol_tau")
_STAGE_ARRAYS = ("u_min", "u_max", "du_min", "du_max", "y_min", "y_max", "u_cost", "w_cost")
# Outcomes whose iterate is no point to warm-start from.
_NO_PLAN = ("infeasible", "unbounded", "numerical breakdown", "inconclusive")
_KNOWN = frozenset(_STAGE_ARRAYS + _TOLERANCES + (
    "N", "max_iter", "eta", "tol", "warm_start", "warm_shift", "warm_floor", "display"))


def _fail(identifier, message):
    raise BadInputError(message, identifier)


@dataclass
class Iterate:
    """The solver's homogeneous point: x, y, z, s (1-d arrays), tau and kappa."""

    x: np.ndarray
    y: np.ndarray
    z: np.ndarray
    s: np.ndarray
    tau: float
    kappa: float


@dataclass
class Dims:
    nx: int
    nu: int
    nd: int
    ny: int
    N: int


@dataclass
class ShadowPrices:
    """Multipliers of the LP in the caller's terms, each the change of the optimal objective per
    unit increase of the right-hand side it belongs to: ``dynamics`` (nx x N) per unit of heat
    (or whatever the state is) added to x_{k+1} by the disturbance, the bound groups (nu x N or
    ny x N) per unit increase of that bound. Upper bounds therefore carry prices <= 0, lower
    bounds prices >= 0, and a bound that does not bind carries 0."""

    dynamics: np.ndarray
    u_min: np.ndarray
    u_max: np.ndarray
    du_min: np.ndarray
    du_max: np.ndarray
    y_min: np.ndarray
    y_max: np.ndarray


@dataclass
class MpcResult:
    """What mpc() returns.

    u (nu x N) the planned inputs, apply u[:, 0]; x (nx x N) the predicted states x_1..x_N;
    y (ny x N) the predicted outputs C x; w (ny x N) the violations of the soft output band;
    objective the cost of the plan. These are NaN after 'infeasible', 'unbounded',
    'inconclusive' and 'numerical breakdown' (the certificate is in iterate). status, status_text, iter as the
    solver reports them; time the processor time of the solve, wall_time the elapsed time of the
    whole mpc() call, both in seconds; warm_started whether the solve began from the warm start
    given (False when none was given or it was unusable and the cold start served instead);
    shadow_prices the multipliers (NaN when there is no plan); message '' or a note naming the
    first offending entry of u_min > u_max or du_min > du_max (the solve then ends
    'infeasible', which stays the answer) or of a crossed band y_min > y_max (also a
    CrossedBandWarning); iterate and start the solver's final and
    starting points; dims the sizes.
    """

    u: np.ndarray
    x: np.ndarray
    y: np.ndarray
    w: np.ndarray
    objective: float
    status: int
    status_text: str
    iter: int
    time: float
    wall_time: float
    warm_started: bool
    shadow_prices: ShadowPrices
    message: str
    iterate: Iterate = field(repr=False)
    start: Iterate = field(repr=False)
    dims: Dims = field(repr=False)


def status_word(status, iter, max_iter, finite_iterate):
    """The outcome of a solve in words, as quorvaneStatusWord gives it in MATLAB."""
    if status == 1:
        return "optimal"
    if status == -1:
        return "infeasible"
    if status == -2:
        return "unbounded"
    if status == 0:
        # finite_iterate is False after a breakdown: NaN or Inf in the iterate, or (as mpc
        # judges it) a stop before the limit with tau above the infeasibility test's.
        if not finite_iterate:
            return "numerical breakdown"
        if iter >= max_iter:
            return "iteration limit"
        return "inconclusive"
    return "unknown"


def _real_array(name, v):
    try:
        a = np.asarray(v)
    except Exception:  # e.g. ragged lists
        _fail("quorvaneMpc:badValue", f"{name} must be a real numeric array")
    if a.dtype.kind not in "fiub":
        _fail("quorvaneMpc:badValue", f"{name} must be a real numeric array")
    if a.ndim > 2:
        _fail("quorvaneMpc:size", f"{name} must have at most two dimensions; it has {a.ndim}")
    return a.astype(np.float64, copy=False)


def _matrix(name, v):
    """A 2-d float array: a scalar is 1 x 1 and a 1-d array of n entries an n x 1 column."""
    a = _real_array(name, v)
    if a.ndim == 0:
        return a.reshape(1, 1)
    if a.ndim == 1:
        return a.reshape(-1, 1)
    return a


def _size_text(a):
    a = np.asarray(a)
    if a.ndim == 0:
        return "a scalar"
    return " x ".join(str(n) for n in a.shape)


def _not_finite(name, a, what):
    """Raises the error for the first NaN or Inf of A, naming the element."""
    flat = np.flatnonzero(~np.isfinite(a))[0]
    if a.ndim <= 1:
        where = f"{name}[{flat}]"
    else:
        r, c = np.unravel_index(flat, a.shape)
        where = f"{name}[{r}, {c}]"
    if what == "price":
        hint = "prices must be finite"
    else:
        hint = f"{what} must hold only finite values"
    _fail("quorvaneMpc:badValue", f"{where} is {a.reshape(-1)[flat]:g}: {hint}")


def _check_bound(name, a, lower):
    """A lower bound holds numbers or -inf (no bound), an upper bound numbers or +inf; the first
    entry that is neither (NaN, or the other infinity) is named."""
    ok = a < np.inf if lower else a > -np.inf
    if ok.all():
        return
    flat = np.flatnonzero(~ok)[0]
    where = f"{name}[{flat}]" if a.ndim <= 1 else "%s[%d, %d]" % ((name,) + tuple(
        int(i) for i in np.unravel_index(flat, a.shape)))
    hint = ("a lower bound is a number, or -inf for none" if lower
            else "an upper bound is a number, or inf for none")
    _fail("quorvaneMpc:badValue", f"{where} is {a.reshape(-1)[flat]:g}: {hint}")


def _check_finite(name, a, what):
    # A finite sum proves every element finite (one reduction); finite values may also sum to an
    # overflow, so a non-finite sum is looked at closer.
    if a.size and not math.isfinite(a.sum()) and not np.isfinite(a).all():
        _not_finite(name, a, what)


def _vector(name, v, n, what, meaning):
    a = _real_array(name, v)
    if a.size != n or (n > 0 and a.ndim == 2 and min(a.shape) != 1):
        _fail("quorvaneMpc:size",
              f"{name} must be a vector of {what} = {n} entries; it is {_size_text(a)}")
    a = a.reshape(-1)
    _check_finite(name, a, meaning)
    return a


def _stage_array(name, v, rows, N, what, horizon, kind):
    """A rows x N array from the full array, a scalar, a vector of one value per row (a column,
    or a row or 1-d array where rows != N), or, for rows = 1, a 1-d array of one value per
    stage. HORIZON says where N came from, for the messages."""
    if isinstance(v, (int, float)) and not isinstance(v, bool):
        # A plain number, the usual case: checked without NumPy.
        f = float(v)
        if (f < math.inf if kind == "lower" else f > -math.inf if kind == "upper"
                else math.isfinite(f)):
            return np.full((rows, N), f)
    a = _real_array(name, v)
    if kind in ("lower", "upper"):
        _check_bound(name, a, kind == "lower")
    else:
        _check_finite(name, a, kind)
    m, n = (1, 1) if a.ndim == 0 else (1, a.shape[0]) if a.ndim == 1 else a.shape
    if (m, n) == (rows, N):
        return a.reshape(rows, N)
    if (m, n) == (1, 1):
        return np.full((rows, N), a.reshape(-1)[0])
    if (m, n) == (rows, 1) or ((m, n) == (1, rows) and rows != N):
        return np.repeat(a.reshape(rows, 1), N, axis=1)
    if rows * N == 0 and a.size == 0:
        return np.zeros((rows, N))
    if (m, n) == (1, rows):
        unit = "input" if what == "nu" else "output"
        _fail("quorvaneMpc:size",
              f"{name} is 1 x {n} with {what} = N = {N}, so a row is ambiguous: give one value "
              f"per {unit} as a {rows} x 1 column, or the full {rows} x {N} array")
    text = (f"{name} must be {what} x N = {rows} x {N}, a vector of {what} = {rows} entries or "
            f"a scalar; it is {_size_text(a)}")
    if m == rows and n > N and horizon[1]:
        text += (f". {horizon[0]}: if the horizon has {n} stages, D is {n - N} column(s) short "
                 "(the forecast must cover every stage)")
    else:
        text += f" ({horizon[0]})"
    _fail("quorvaneMpc:size", text)


def _crossed(lo_name, hi_name, lo, hi, consequence):
    """'' or a sentence on the first stage (then the first row) where lo > hi."""
    crossed = lo > hi
    if not crossed.any():
        return ""
    k, r = np.argwhere(crossed.T)[0]
    return (f"{lo_name}[{r}, {k}] = {lo[r, k]:g} exceeds {hi_name}[{r}, {k}] = {hi[r, k]:g}: "
            f"at stage {k}, " + consequence % r)


class MemoryWarning(ResourceWarning):
    """A call that needs more than half of the memory available now."""

    identifier = "quorvaneMpc:memory"


def memory(nx, nu, nd, ny, N):
    """(need, workspace, available) in bytes for one call of these sizes: the solver's workspace,
    need adding the starting point handed in and the results handed back, and the memory
    available on this machine now (MemAvailable of /proc/meminfo; NaN where it does not say)."""
    workspace = _core.workspace_bytes(nx, nu, nd, ny, N)
    na = nx + nu
    need = workspace + 2 * 8 * N * ((nu + na + ny) + na + 2 * (4 * nu + 3 * ny))
    available = math.nan
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    available = 1024.0 * int(line.split()[1])
                    break
    except OSError:
        pass
    return need, workspace, available


class CrossedBandWarning(UserWarning):
    """y_min > y_max somewhere: the band is paid for as violation whatever the plan."""

    identifier = "quorvaneMpc:crossedBand"


def _tol_option(opts, name, default):
    if name not in opts:
        return default
    a = np.asarray(opts[name])
    if a.dtype.kind not in "fiub" or a.size != 1:
        _fail("quorvaneMpc:badValue", f"{name} must be a real scalar")
    v = float(a.reshape(-1)[0])
    if not (v > 0 and v < math.inf):
        _fail("quorvaneMpc:badValue", f"{name} must be positive and finite; it is {v:g}")
    return v


def _scalar(opts, name, default):
    if name not in opts:
        return default
    v = opts[name]
    a = np.asarray(v)
    if a.dtype.kind not in "fiub" or a.size != 1 or np.isnan(a.reshape(-1)[0]):
        _fail("quorvaneMpc:badValue", f"{name} must be a real scalar")
    return float(a.reshape(-1)[0])


def _field(model, name):
    if isinstance(model, dict) or hasattr(model, "keys"):
        return model.get(name) if hasattr(model, "get") else model[name]
    return getattr(model, name, None)


def _shift_stages(v, rows, N, shift):
    if N == 0 or rows == 0 or shift == 0:
        return v
    m = v.reshape(N, rows)  # stage-major: stage k is rows entries in a row of m
    keep = min(shift, N)
    return np.concatenate([m[keep:], np.repeat(m[-1:], keep, axis=0)]).reshape(-1)


def _shift_groups(v, groups, N, shift):
    out = np.empty_like(v)
    at = 0
    for g in groups:
        n = g * N
        out[at:at + n] = _shift_stages(v[at:at + n], g, N, shift)
        at += n
    return out


def _finite_or_one(s):
    """s with the +inf of rows without a bound replaced by the cold start's 1, so that the start
    also suits a problem where such a row has a bound again."""
    return np.where(np.isfinite(s), s, 1.0)


def _typical(v):
    """The median of the finite nonzero magnitudes in v, 0 when there are none."""
    v = np.abs(np.asarray(v, dtype=float).reshape(-1))
    v = v[np.isfinite(v) & (v != 0)]
    return float(np.median(v)) if v.size else 0.0


def _power_of_two(t):
    """t rounded to a power of two; 1 for t = 0 and within 2^-10..2^10."""
    if not t > 0:
        return 1.0
    x = math.log2(t)
    e = int(math.copysign(math.floor(abs(x) + 0.5), x))  # rounds half away from zero
    return 2.0 ** e if abs(e) > 10 else 1.0


def _typical_rows(m):
    """_typical of each row of the 2-d array m, at once."""
    a = np.abs(m)
    a = np.where(np.isfinite(a) & (a != 0), a, np.nan)
    a.sort(axis=1)  # NaN last
    c = np.count_nonzero(~np.isnan(a), axis=1)
    lo = np.take_along_axis(a, np.maximum((c - 1) // 2, 0)[:, None], axis=1)[:, 0]
    hi = np.take_along_axis(a, np.maximum(c // 2, 0)[:, None], axis=1)[:, 0]
    with np.errstate(invalid="ignore"):
        t = np.where(c % 2 == 1, lo, (lo + hi) / 2)  # as np.median takes the middle
    return np.where(c > 0, t, 0.0)


def _powers_of_two(t):
    """_power_of_two of each entry of the array t."""
    out = np.ones_like(t)
    ok = t > 0
    x = np.log2(t[ok])
    e = np.copysign(np.floor(np.abs(x) + 0.5), x)  # rounds half away from zero
    out[ok] = np.where(np.abs(e) > 10, 2.0 ** e, 1.0)
    return out


def _cold_point(u_min, u_max, du_min, du_max, y_min, y_max, u_cost, w_cost, n_var, n_eq):
    """The cold start in the data's units, as quorvaneMpc builds it: x = 0, y = 0, tau = 1; z a
    typical price (the median nonzero |u_cost|, |w_cost|), s of the rows of one bound of one
    input or output a typical magnitude of that bound (its median finite nonzero magnitude,
    else that of the input's or output's other bounds), kappa a typical z s. Each is a power of
    two, and 1 for magnitudes within 2^-10..2^10."""
    nu, N = u_min.shape
    ny = y_min.shape[0]
    price = _power_of_two(_typical(np.concatenate([u_cost.reshape(-1), w_cost.reshape(-1)])))
    if N == 0 or nu + ny == 0:
        s = np.ones(N * (4 * nu + 3 * ny))
    else:
        # The typical magnitude of every row of every bound at once, and per input (output) of
        # all its bounds together (the outputs' two bounds padded with NaN, which is skipped).
        groups = np.concatenate([u_max, u_min, du_max, du_min, y_max, y_min])
        own = _typical_rows(groups)
        pooled = _typical_rows(np.concatenate([
            np.concatenate([u_max, u_min, du_max, du_min], axis=1),
            np.concatenate([y_max, y_min, np.full((ny, 2 * N), np.nan)], axis=1)]))
        fallback = np.concatenate([np.tile(pooled[:nu], 4), np.tile(pooled[nu:], 2),
                                   pooled[nu:]])  # the rows w >= 0 take the output's
        typical = np.concatenate([own, np.zeros(ny)])
        scale = _powers_of_two(np.where(typical != 0, typical, fallback))
        s = np.repeat(scale.reshape(-1, 1), N, axis=1)  # row group and component x stage
        # Row groups are stacked; inside each, stage-major with the input (output) inner.
        s = np.concatenate([s[:4 * nu].reshape(4, nu, N).transpose(0, 2, 1).reshape(-1),
                            s[4 * nu:].reshape(3, ny, N).transpose(0, 2, 1).reshape(-1)])
    z = np.full(s.size, price)
    kappa = _power_of_two(2.0 ** float(np.mean(np.log2(z * s)))) if s.size else 1.0
    return Iterate(np.zeros(n_var), np.zeros(n_eq), z, s, 1.0, kappa)


def _warm_point(prev, nu, na, ny, N, shift, floor_value):
    """The previous iterate divided by its tau, every stage moved SHIFT stages earlier (the last
    stage repeated), z, s and kappa lifted to at least FLOOR_VALUE; None when the previous
    solve gives no usable point."""
    outcome = prev
    if hasattr(prev, "iterate"):
        prev = prev.iterate
    elif isinstance(prev, dict) and "iterate" in prev:
        prev = prev["iterate"]
    get = (lambda k: prev[k]) if isinstance(prev, dict) else (lambda k: getattr(prev, k))
    parts = {}
    for k in ("x", "y", "z", "s", "tau", "kappa"):
        try:
            parts[k] = get(k)
        except (KeyError, AttributeError):
            _fail("quorvaneMpc:warmStart",
                  f"warm_start has no field {k} (pass a previous solution)")
    n_ineq = N * (4 * nu + 3 * ny)
    for k, n in zip("xyzs", (N * (nu + na + ny), N * na, n_ineq, n_ineq)):
        parts[k] = np.asarray(parts[k], dtype=np.float64).reshape(-1)
        if parts[k].size != n:
            _fail("quorvaneMpc:warmStart",
                  f"warm_start.{k} has {parts[k].size} entries but this problem needs {n} "
                  "(a previous solution of the same sizes)")
    text = getattr(outcome, "status_text", None)
    if text is None and isinstance(outcome, dict):
        text = outcome.get("status_text")
    if text in _NO_PLAN:
        return None
    tau = float(np.asarray(parts["tau"]).reshape(-1)[0])
    kappa = float(np.asarray(parts["kappa"]).reshape(-1)[0])
    # s is +inf in rows without a bound (z is 0 there); anything else not finite is no start.
    if not (math.isfinite(tau) and tau > 0) or not math.isfinite(kappa) or not all(
            np.isfinite(parts[k]).all() for k in "xyz") or np.isnan(parts["s"]).any() or \
            (parts["s"] == -np.inf).any():
        return None
    groups = (nu, nu, nu, nu, ny, ny, ny)
    return Iterate(
        x=_shift_stages(parts["x"] / tau, nu + na + ny, N, shift),
        y=_shift_stages(parts["y"] / tau, na, N, shift),
        z=np.maximum(_shift_groups(parts["z"] / tau, groups, N, shift), floor_value),
        s=_finite_or_one(np.maximum(_shift_groups(parts["s"] / tau, groups, N, shift),
                                    floor_value)),
        tau=1.0,
        kappa=max(kappa / tau, floor_value))


def mpc(model, D, x0, u_prev, **options):
    """Plans the inputs u_0..u_{N-1} of the model

        x_{k+1} = A x_k + B u_k + E d_k,    outputs y_k = C x_{k+1},

    from x_0 = x0 with u_prev applied before the horizon, minimising
    sum_k u_cost[:, k] . u_k + w_cost[:, k] . w_k, where w_k >= 0 is the amount by which y_k
    leaves its soft band [y_min[:, k], y_max[:, k]], subject to u_min <= u_k <= u_max and
    du_min <= u_k - u_{k-1} <= du_max.

    model      a mapping or an object with A (nx x nx), B (nx x nu), C (ny x nx) and optionally
               E (nx x nd; default none, nd = 0)
    D          nd x N forecast, column k for stage k; its columns give the horizon N. With
               nd = 0 pass an array of shape (0, N), or None and give N.
    x0, u_prev the current state (nx entries) and the previous input (nu entries)

    Bounds and prices (keywords), each a full nu x N (ny x N) array, a vector of one value per
    input (output) for every stage, or a scalar. A bound of -inf (lower) or +inf (upper) means
    that side has no bound; prices must be finite.
      u_min, u_max, u_cost      required when nu > 0
      y_min, y_max, w_cost      required when ny > 0
      du_min, du_max            default -inf and +inf: no bound on the changes
      N                         the horizon, needed only when D has no rows
    Solver settings: max_iter [100], eta [0.99], tol_eq, tol_ineq, tol_dual, tol_hom, tol_gap,
    tol_tau [1e-8 each] (tol sets all six), display ['off' or 'final': one line on stdout].
    warm_start: a previous MpcResult (or its iterate) of a problem of the same sizes; its stages
    are shifted by warm_shift [1] stages, z, s and kappa lifted to warm_floor [1e-2]. A previous
    'infeasible', 'unbounded', 'inconclusive' or 'numerical breakdown', or whose iterate is not
    finite with tau > 0, gives no start: the cold start serves (warm_started is then False).

    Returns an MpcResult. Raises BadInputError (a ValueError with .identifier) for bad input.
    """
    wall_start = _time.perf_counter()
    for k in options:
        if k not in _KNOWN:
            _fail("quorvaneMpc:badOption", f"unknown option '{k}'")
    opts = {k: v for k, v in options.items() if v is not None}

    # ---- the model ----
    if model is None:
        _fail("quorvaneMpc:model", "model must be a mapping or an object with A, B, C and "
                                   "optionally E")
    parts = {}
    for f in ("A", "B", "C"):
        v = _field(model, f)
        if v is None:
            _fail("quorvaneMpc:model", f"model has no field {f}")
        parts[f] = _matrix(f"model.{f}", v)
    A, B, C = parts["A"], parts["B"], parts["C"]
    nx = A.shape[0]
    E = _field(model, "E")
    E = np.zeros((nx, 0)) if E is None or np.size(E) == 0 else _matrix("model.E", E)
    if A.shape[1] != nx:
        _fail("quorvaneMpc:size", f"model.A must be square; it is {_size_text(A)}")
    nu = B.shape[1]
    if B.shape[0] != nx:
        _fail("quorvaneMpc:size",
              f"model.B must have nx = {nx} rows (as model.A); it is {_size_text(B)}")
    nd = E.shape[1]
    if E.shape[0] != nx:
        _fail("quorvaneMpc:size",
              f"model.E must have nx = {nx} rows (as model.A); it is {_size_text(E)}")
    ny = C.shape[0]
    if C.shape[1] != nx:
        _fail("quorvaneMpc:size",
              f"model.C must have nx = {nx} columns (as model.A); it is {_size_text(C)}")
    for name, m in (("model.A", A), ("model.B", B), ("model.E", E), ("model.C", C)):
        _check_finite(name, m, "the model")

    # ---- horizon, forecast, current state ----
    if D is None or (np.ndim(D) < 2 and np.size(D) == 0):
        if nd > 0:
            _fail("quorvaneMpc:size", f"D must have nd = {nd} rows (columns of model.E); it "
                                      "is empty")
        if "N" not in opts:
            _fail("quorvaneMpc:missing", "D is empty (no disturbances): give the horizon as N")
        Nv = np.asarray(opts["N"])
        if Nv.dtype.kind not in "iuf" or Nv.size != 1 or not np.isfinite(Nv) or Nv < 0 or \
                Nv != np.round(Nv):
            _fail("quorvaneMpc:badValue", "N must be a non-negative integer")
        N = int(Nv)
        D = np.zeros((0, N))
        horizon = (f"N = {N} as given by the option N", False)
    else:
        D = _real_array("D", D)
        if D.ndim < 2:
            D = D.reshape(1, -1)  # a 1-d forecast is one row, one value per stage
        N = D.shape[1]
        if D.shape[0] != nd:
            _fail("quorvaneMpc:size", f"D must have nd = {nd} rows (columns of model.E); it "
                                      f"is {_size_text(D)}")
        if "N" in opts and float(opts["N"]) != N:
            _fail("quorvaneMpc:size", f"N is {float(opts['N']):g} but D has {N} columns")
        _check_finite("D", D, "the forecast D")
        horizon = (f"N = {N} is the number of columns of D", True)
    x0 = _vector("x0", x0, nx, "nx", "the state x0")
    u_prev = _vector("u_prev", u_prev, nu, "nu", "the previous input u_prev")

    # ---- bounds and prices ----
    def stage(name, rows, what, kind, default=None):
        if name in opts:
            return _stage_array(name, opts[name], rows, N, what, horizon, kind)
        if rows == 0 or N == 0:
            return np.zeros((rows, N))
        if default is not None:
            return np.full((rows, N), default)
        _fail("quorvaneMpc:missing",
              f"give {name} ({what} x N = {rows} x {N}, a vector of {rows} entries or a scalar)")

    u_min = stage("u_min", nu, "nu", "lower")
    u_max = stage("u_max", nu, "nu", "upper")
    u_cost = stage("u_cost", nu, "nu", "price")
    du_min = stage("du_min", nu, "nu", "lower", -np.inf)
    du_max = stage("du_max", nu, "nu", "upper", np.inf)
    y_min = stage("y_min", ny, "ny", "lower")
    y_max = stage("y_max", ny, "ny", "upper")
    w_cost = stage("w_cost", ny, "ny", "price")

    # Crossed bounds: the first offending entry, in stage order.
    message = _crossed("u_min", "u_max", u_min, u_max, "input %d has no admissible value")
    if not message:
        message = _crossed("du_min", "du_max", du_min, du_max,
                           "the change of input %d has no admissible value")
    band = _crossed("y_min", "y_max", y_min, y_max,
                    "output %d pays for a violation of its band whatever the plan")
    if band:
        warnings.warn(band, CrossedBandWarning, stacklevel=2)
        message = f"{message}; {band}" if message else band

    # ---- solver settings ----
    tol = _tol_option(opts, "tol", _DEFAULTS["tol"])
    tols = [_tol_option(opts, name, tol) for name in _TOLERANCES]
    max_iter = _scalar(opts, "max_iter", _DEFAULTS["max_iter"])
    if max_iter < 0 or max_iter != round(max_iter) or max_iter >= 2 ** 31:
        _fail("quorvaneMpc:badValue",
              f"max_iter must be an integer in [0, 2^31); it is {max_iter:g}")
    max_iter = int(max_iter)
    eta = _scalar(opts, "eta", _DEFAULTS["eta"])
    if not (0 <= eta <= 1):
        _fail("quorvaneMpc:badValue", f"eta must lie in [0, 1]; it is {eta:g}")
    display = opts.get("display", "off")
    if display not in ("off", "final"):
        _fail("quorvaneMpc:badValue", "display must be 'off' or 'final'")

    # ---- starting point ----
    na = nx + nu
    n_var = N * (nu + na + ny)
    n_eq = N * na
    start = None
    if opts.get("warm_start") is not None:
        shift = _scalar(opts, "warm_shift", _DEFAULTS["warm_shift"])
        if shift < 0 or shift != round(shift):
            _fail("quorvaneMpc:badValue",
                  f"warm_shift must be a non-negative integer; it is {shift:g}")
        floor_value = _scalar(opts, "warm_floor", _DEFAULTS["warm_floor"])
        if not floor_value > 0:
            _fail("quorvaneMpc:badValue", f"warm_floor must be positive; it is {floor_value:g}")
        start = _warm_point(opts["warm_start"], nu, na, ny, N, int(shift), floor_value)
    warm_started = start is not None
    if start is None:
        start = _cold_point(u_min, u_max, du_min, du_max, y_min, y_max, u_cost, w_cost,
                            n_var, n_eq)

    # ---- memory: a call that would take most of the free memory says so ----
    # (the machine is asked only when the call is large: N (na + ny + 4)^2 100 bytes bounds
    # what memory() counts)
    if N * (na + ny + 4) ** 2 > 2 ** 21:
        need, ws, available = memory(nx, nu, nd, ny, N)
        if need > 2 ** 28 and need > available / 2:
            warnings.warn(
                f"this call needs about {need / 1e9:.3g} GB (a workspace of {ws / 1e9:.3g} GB "
                f"for N = {N} stages, the starting point and the results), more than half of "
                f"the {available / 1e9:.3g} GB of memory available now; once started it cannot "
                "be interrupted", MemoryWarning, stacklevel=2)

    # ---- solve ----
    xh, yh, zh, sh, tau, kappa, iters, status, cpu = _core.solve(
        A, B, E, C, D, x0, u_prev, u_min, u_max, du_min, du_max, y_min, y_max, u_cost, w_cost,
        N, start.x, start.y, start.z, start.s, start.tau, start.kappa, max_iter, *tols, eta)

    # ---- unpack: stage k of x is [u_k; x_{k+1}; u_k; w_k] ----
    if status == 1:
        text = "optimal"
    else:
        # (s is +inf on the rows without a bound)
        finite = all(math.isfinite(v.sum()) or np.isfinite(v).all() for v in (xh, yh, zh)) \
            and not np.isnan(sh).any() and math.isfinite(tau) and math.isfinite(kappa)
        # The solver stops at once on a numerical breakdown and hands back the last finite
        # iterate with status 0 before the limit; an infeasibility test passed without a sign
        # (also status 0 before the limit) has the small tau of that test.
        broke_down = status == 0 and iters < max_iter and not tau <= tols[5] * max(1.0, kappa)
        text = status_word(status, iters, max_iter, finite and not broke_down)
    stages = (xh / tau).reshape(N, nu + na + ny).T
    u = stages[:nu]
    x = stages[nu:nu + nx]
    w = stages[nu + na:]
    y = C @ x
    objective = float(np.sum(u_cost * u) + np.sum(w_cost * w))
    prices = _shadow_prices(yh / tau, zh / tau, nx, nu, ny, N)
    if status < 0 or (status == 0 and text != "iteration limit"):
        # No plan: a certificate or a broken iterate, not to be applied.
        u, x, y, w = (np.full_like(a, np.nan) for a in (u, x, y, w))
        objective = math.nan
        prices = ShadowPrices(*(np.full_like(a, np.nan) for a in vars(prices).values()))
    result = MpcResult(
        u=u, x=x, y=y, w=w, objective=objective, status=status, status_text=text, iter=iters,
        time=cpu, wall_time=0.0, warm_started=warm_started, shadow_prices=prices,
        message=message, iterate=Iterate(xh, yh, zh, sh, tau, kappa), start=start,
        dims=Dims(nx, nu, nd, ny, N))
    if display == "final":
        r = _lp_residuals(A, B, E, C, D, x0, u_prev, u_min, u_max, du_min, du_max, y_min, y_max,
                          u_cost, w_cost, xh / tau, yh / tau, zh / tau, sh / tau, nx, nu, ny, N)
        result.wall_time = _time.perf_counter() - wall_start
        print(f"quorvane.mpc: {text} after {iters} iterations, objective {objective:.10g}; "
              f"largest residuals: primal {r[0]:.3g}, dual {r[1]:.3g}, gap {r[2]:.3g}; "
              f"time {1e3 * cpu:.3g} ms (wall {1e3 * result.wall_time:.3g} ms)")
    else:
        result.wall_time = _time.perf_counter() - wall_start
    return result


def _lp_residuals(A, B, E, C, D, x0, u_prev, u_min, u_max, du_min, du_max, y_min, y_max,
                  u_cost, w_cost, x, y, z, s, nx, nu, ny, N):
    """Largest residuals of the LP at (x, y, z, s), in the data's units: primal (dynamics rows
    and bound rows, H x + s - c), dual (g + F'y + H'z) and the gap g'x + b'y + c'z."""
    if N == 0:
        return (0.0, 0.0, 0.0)
    na = nx + nu
    st = x.reshape(N, nu + na + ny).T
    U, X, V, W = st[:nu], st[nu:nu + nx], st[nu + nx:nu + na], st[nu + na:]
    Xp = np.hstack([x0.reshape(nx, 1), X[:, :-1]])
    Vp = np.hstack([u_prev.reshape(nu, 1), V[:, :-1]])
    Yk = y.reshape(N, na).T
    Yx, Yv = Yk[:nx], Yk[nx:]
    Zu, Su = (v[:4 * nu * N].reshape(4, N, nu).transpose(0, 2, 1) for v in (z, s))
    Zy, Sy = (v[4 * nu * N:].reshape(3, N, ny).transpose(0, 2, 1) for v in (z, s))
    CX = C @ X
    # Rows without a bound (an infinite one) are not rows of the LP: no residual, no c'z term.
    only = lambda bound, r: np.where(np.isinf(bound), 0.0, r)  # noqa: E731
    with np.errstate(invalid="ignore"):
        primal = [A @ Xp + B @ U + E @ D - X, U - V,
                  only(u_max, U + Su[0] - u_max), only(u_min, -U + Su[1] + u_min),
                  only(du_max, U - Vp + Su[2] - du_max), only(du_min, -U + Vp + Su[3] + du_min),
                  only(y_max, CX - W + Sy[0] - y_max), only(y_min, -CX - W + Sy[1] + y_min),
                  -W + Sy[2]]
    u_max, u_min, du_max, du_min, y_max, y_min = (
        np.where(np.isinf(b), 0.0, b) for b in (u_max, u_min, du_max, du_min, y_max, y_min))
    Yn = np.hstack([Yx[:, 1:], np.zeros((nx, 1))])
    Zn = np.hstack([Zu[3][:, 1:] - Zu[2][:, 1:], np.zeros((nu, 1))])
    dual = [u_cost + B.T @ Yx + Yv + Zu[0] - Zu[1] + Zu[2] - Zu[3],
            -Yx + A.T @ Yn + C.T @ (Zy[0] - Zy[1]), -Yv + Zn, w_cost - Zy[0] - Zy[1] - Zy[2]]
    gx = np.sum(u_cost * U) + np.sum(w_cost * W)
    by = -np.sum((E @ D) * Yx) - (A @ x0) @ Yx[:, 0]
    cz = (np.sum(u_max * Zu[0]) - np.sum(u_min * Zu[1]) + np.sum(du_max * Zu[2])
          - np.sum(du_min * Zu[3]) + u_prev @ (Zu[2][:, 0] - Zu[3][:, 0])
          + np.sum(y_max * Zy[0]) - np.sum(y_min * Zy[1]))
    largest = lambda parts: max((float(np.abs(p).max()) for p in parts if p.size), default=0.0)  # noqa
    return (largest(primal), largest(dual), abs(float(gx + by + cz)))


def _shadow_prices(y, z, nx, nu, ny, N):
    """Multipliers from y/tau and z/tau (see ShadowPrices for the convention)."""
    na = nx + nu
    dyn = y.reshape(N, na).T[:nx]
    at = 0
    groups = {}
    for name, rows in zip(GROUPS, (nu, nu, nu, nu, ny, ny, ny)):
        groups[name] = z[at:at + rows * N].reshape(N, rows).T
        at += rows * N
    return ShadowPrices(
        dynamics=dyn.copy(),
        u_min=groups["u_min"].copy(), u_max=-groups["u_max"],
        du_min=groups["du_min"].copy(), du_max=-groups["du_max"],
        y_min=groups["y_min"].copy(), y_max=-groups["y_max"])
