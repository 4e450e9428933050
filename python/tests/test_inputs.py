"""How inputs are taken: memory order and dtypes, the bad-input tables of the raw call and of
mpc(), a failed workspace, and mpc()'s shapes, defaults and warm start."""

import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import quorvane
from conftest import random_instance, raw_inputs


def test_memory_order_and_dtype_do_not_change_the_result():
    p = random_instance(21, 4, 2, 2, 3, 16)
    ref = quorvane.solve(*raw_inputs(p))
    assert ref.status == 1

    def variants(a):
        a = np.asarray(a)
        if a.ndim < 2:
            return [a]
        wide = np.zeros((a.shape[0], 2 * a.shape[1]))
        wide[:, ::2] = a
        return [np.ascontiguousarray(a), np.asfortranarray(a), wide[:, ::2],  # strided view
                np.asfortranarray(a.T).T, a.tolist()]

    args = raw_inputs(p)
    for i in range(len(args)):
        for v in variants(args[i]):
            r = quorvane.solve(*(args[:i] + [v] + args[i + 1:]))
            np.testing.assert_array_equal(r.x, ref.x)
    # Integers, booleans and float32 are converted to float64 exactly.
    q = dict(p, u_min=-np.ones((2, 16), dtype=np.int32), u_max=np.full((2, 16), 2, np.int64))
    a = quorvane.solve(*raw_inputs(q))
    b = quorvane.solve(*raw_inputs(dict(q, u_min=-np.ones((2, 16)), u_max=np.full((2, 16), 2.0))))
    np.testing.assert_array_equal(a.x, b.x)


def _raw_case(i, value):
    args = raw_inputs(random_instance(5, 3, 2, 1, 2, 6))
    args[i] = value(args[i]) if callable(value) else value
    return args


def _with(a, index, v):
    a = np.array(a, dtype=float)
    a.flat[index] = v
    return a


RAW_BAD = [
    (0, lambda a: a.astype(complex), "input 1 (A) must be a real, full double array"),
    (4, np.array([["a", "b"]]), "input 5 (D) must be a real, full double array"),
    (4, None, "input 5 (D) must be a real, full double array"),
    (1, np.zeros((3, 2, 1)), "input 2 (B) must have at most two dimensions; it has 3"),
    (15, -1, "input 16 (N) must be a finite, non-negative horizon; it is -1"),
    (15, np.nan, "input 16 (N) must be a finite, non-negative horizon"),
    (15, 2.0 ** 40, "problem too large"),
    (22, 2.0 ** 31, "input 23 (maxIter) must be a number in the signed 32-bit range"),
    (22, -1, "input 23 (maxIter) must not be negative; it is -1"),
    (23, [1e-8, 1e-8], "input 24 (tolEq) must be a scalar; it has 2 elements"),
    (20, np.zeros(0), "input 21 (tauInit) must be a scalar; it is empty"),
    (16, lambda a: a[:-1], "input 17 (xInit) must hold at least 54 doubles for nx=3 nu=2 nd=1 "
                           "ny=2 N=6; it holds 53"),
    (10, lambda a: a[:, :-1], "input 11 (duMax) must hold at least 12 doubles"),
    (7, lambda a: _with(a, 5, np.nan), "uMin(1, 6) is NaN"),
    (0, lambda a: _with(a, 0, np.inf), "A must hold only finite values"),
    (18, lambda a: _with(a, 3, 0.0), "zInit must be finite and strictly positive"),
    (20, 0.0, "tauInit must be finite and strictly positive"),
    (29, 1.5, "eta must lie in [0, 1]"),
]


@pytest.mark.parametrize("i, value, message", RAW_BAD, ids=[c[2][:40] for c in RAW_BAD])
def test_raw_call_bad_input(i, value, message):
    with pytest.raises(ValueError) as e:
        quorvane.solve(*_raw_case(i, value))
    assert isinstance(e.value, quorvane.BadInputError)
    assert e.value.identifier == "quorvane:badInput"
    assert message in str(e.value)


def test_failed_workspace_is_a_memory_error():
    # Under an address-space limit the inputs fit but the workspace of a long horizon does not.
    here = os.path.dirname(os.path.abspath(__file__))
    code = textwrap.dedent("""
        import resource, sys
        import numpy as np
        import quorvane
        from conftest import random_instance, raw_inputs
        p = random_instance(1, 3, 2, 1, 2, 200000)
        args = raw_inputs(p)
        need = quorvane._core.workspace_bytes(3, 2, 1, 2, 200000)
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        used = int(open('/proc/self/statm').read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + need // 2, hard))
        try:
            quorvane.solve(*args)
        except MemoryError as e:
            assert isinstance(e, quorvane.OutOfMemoryError), type(e)
            assert e.identifier == 'quorvane:outOfMemory'
            assert 'out of memory: the solve needs %d bytes of workspace' % need in str(e), e
            print('ok')
    """)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([here] + sys.path))
    out = subprocess.run([sys.executable, "-c", code], cwd=here, env=env, capture_output=True,
                         text=True, timeout=120)
    assert out.stdout.strip() == "ok", out.stderr


def _mpc_case(**change):
    p = random_instance(3, 3, 2, 1, 2, 8)
    p.update(change)
    return p


MPC_BAD = [
    (dict(umin=0), "quorvaneMpc:badOption", "unknown option 'umin'"),
    (dict(model=dict(A=np.eye(3), B=np.ones((3, 2)))), "quorvaneMpc:model",
     "model has no field C"),
    (dict(model=dict(A=np.ones((3, 2)), B=np.ones((3, 2)), C=np.ones((2, 3)))),
     "quorvaneMpc:size", "model.A must be square; it is 3 x 2"),
    (dict(D=np.zeros((2, 8))), "quorvaneMpc:size", "D must have nd = 1 rows"),
    (dict(x0=np.zeros(2)), "quorvaneMpc:size", "x0 must be a vector of nx = 3 entries; it is 2"),
    (dict(u_min=None), "quorvaneMpc:missing", "give u_min (nu x N = 2 x 8"),
    (dict(u_max=np.ones(5)), "quorvaneMpc:size",
     "u_max must be nu x N = 2 x 8, a vector of nu = 2 entries or a scalar; it is 5 (N = 8 is"),
    (dict(u_cost=np.ones((2, 9))), "quorvaneMpc:size",
     "N = 8 is the number of columns of D: if the horizon has 9 stages, D is 1 column(s) short"),
    (dict(D=np.zeros((1, 2)), u_min=-1, u_max=1, du_min=-1, du_max=1, y_min=-1, y_max=1,
          u_cost=1, w_cost=np.ones(2)), "quorvaneMpc:size",
     "w_cost is 1 x 2 with ny = N = 2, so a row is ambiguous"),
    (dict(tol=0), "quorvaneMpc:badValue", "tol must be positive and finite; it is 0"),
    (dict(tol_gap=-1), "quorvaneMpc:badValue", "tol_gap must be positive and finite; it is -1"),
    (dict(eta=2), "quorvaneMpc:badValue", "eta must lie in [0, 1]; it is 2"),
    (dict(max_iter=1.5), "quorvaneMpc:badValue", "max_iter must be an integer in [0, 2^31)"),
    (dict(D=_with(np.zeros((1, 8)), 3, np.nan)), "quorvaneMpc:badValue",
     "D[0, 3] is nan: the forecast D must hold only finite values"),
    (dict(x0=[0, np.inf, 0]), "quorvaneMpc:badValue",
     "x0[1] is inf: the state x0 must hold only finite values"),
    (dict(u_cost=_with(np.ones((2, 8)), 9, -np.inf)), "quorvaneMpc:badValue",
     "u_cost[1, 1] is -inf: prices must be finite"),
    (dict(u_max=_with(np.ones((2, 8)), 3, -np.inf)), "quorvaneMpc:badValue",
     "u_max[0, 3] is -inf: an upper bound is a number, or inf for none"),
    (dict(du_min=np.inf), "quorvaneMpc:badValue",
     "du_min[0] is inf: a lower bound is a number, or -inf for none"),
    (dict(y_min=_with(np.zeros((2, 8)), 4, np.nan)), "quorvaneMpc:badValue",
     "y_min[0, 4] is nan: a lower bound is a number, or -inf for none"),
    (dict(display="iter"), "quorvaneMpc:badValue", "display must be 'off' or 'final'"),
    (dict(warm_start=dict(x=np.zeros(3), y=0, z=1, s=1, tau=1, kappa=1)), "quorvaneMpc:warmStart",
     "warm_start.x has 3 entries but this problem needs"),
]


@pytest.mark.parametrize("change, identifier, message", MPC_BAD, ids=[c[2][:40] for c in MPC_BAD])
def test_mpc_bad_input(change, identifier, message):
    with pytest.raises(ValueError) as e:
        quorvane.mpc(**_mpc_case(**change))
    assert e.value.identifier == identifier
    assert message in str(e.value)


def test_mpc_shapes_defaults_and_warm_start():
    model = dict(A=0.95, B=0.5, E=1, C=1)
    base = dict(u_min=0, u_max=4, y_min=19, y_max=23, u_cost=1, w_cost=100)
    sol = quorvane.mpc(model, np.zeros((1, 24)), 20, 0, **base)
    assert sol.status_text == "optimal" and not sol.warm_started
    assert sol.u.shape == sol.x.shape == sol.y.shape == sol.w.shape == (1, 24)
    assert sol.wall_time >= sol.time * 0.5 and sol.time > 0
    # The same problem with every bound written out in full, as a 1-d per-stage array and in
    # MATLAB's column form gives the same bits.
    full = {k: np.full((1, 24), float(v)) for k, v in base.items()}
    for variant in (full, {k: v.reshape(-1) for k, v in full.items()}):
        np.testing.assert_array_equal(quorvane.mpc(model, np.zeros((1, 24)), 20, 0,
                                                   **variant).u, sol.u)
    # An object with attributes serves as the model too.
    m = type("M", (), model)()
    np.testing.assert_array_equal(quorvane.mpc(m, np.zeros((1, 24)), 20, 0, **base).u, sol.u)

    nxt = quorvane.mpc(model, np.zeros((1, 24)), 20.5, sol.u[0, 0], warm_start=sol, **base)
    assert nxt.warm_started and nxt.status_text == "optimal"
    # Shifted by one stage, tau 1, z, s and kappa lifted to the floor.
    np.testing.assert_array_equal(nxt.start.x[:-4], (sol.iterate.x / sol.iterate.tau)[4:])
    assert nxt.start.tau == 1 and nxt.start.z.min() >= 1e-2 and nxt.start.kappa >= 1e-2
    # In place (shift 0) from the optimum takes fewer iterations than the cold start.
    again = quorvane.mpc(model, np.zeros((1, 24)), 20, 0, warm_start=sol, warm_shift=0, **base)
    assert again.iter < sol.iter and abs(again.objective - sol.objective) < 1e-6

    # A failed solve gives no start: the cold start serves and warm_started says so.
    bad = quorvane.mpc(model, np.zeros((1, 24)), 20, 0, **dict(base, u_min=5))
    assert bad.status_text == "infeasible"
    assert bad.message == ("u_min[0, 0] = 5 exceeds u_max[0, 0] = 4: at stage 0, input 0 has no "
                           "admissible value")
    cold = quorvane.mpc(model, np.zeros((1, 24)), 20, 0, warm_start=bad, **base)
    assert not cold.warm_started
    np.testing.assert_array_equal(cold.u, sol.u)

    # Iteration limit and the words for status 0.
    lim = quorvane.mpc(model, np.zeros((1, 24)), 20, 0, max_iter=2, **base)
    assert (lim.status, lim.status_text, lim.iter) == (0, "iteration limit", 2)
    assert np.isfinite(lim.u).all()
    assert quorvane.status_word(0, 5, 100, False) == "numerical breakdown"
    assert quorvane.status_word(0, 5, 100, True) == "inconclusive"

    # No disturbances: D of shape (0, N), or None with N.
    m0 = dict(A=0.95, B=0.5, C=1)
    a = quorvane.mpc(m0, np.zeros((0, 24)), 20, 0, **base)
    b = quorvane.mpc(m0, None, 20, 0, N=24, **base)
    np.testing.assert_array_equal(a.u, b.u)

    y_min = np.full(24, 19.0)
    y_min[2] = 24
    with pytest.warns(quorvane.CrossedBandWarning, match=r"y_min\[0, 2\] = 24 exceeds y_max"):
        crossed = quorvane.mpc(model, np.zeros((1, 24)), 20, 0, **dict(base, y_min=y_min))
    assert crossed.status_text == "optimal" and "at stage 2, output 0 pays" in crossed.message


def test_absent_bounds_defaults_and_warm_start():
    p = random_instance(41, 4, 2, 1, 2, 16)
    no_rates = {k: v for k, v in p.items() if k not in ("du_min", "du_max")}
    a = quorvane.mpc(**no_rates)
    b = quorvane.mpc(**dict(p, du_min=-np.inf, du_max=np.inf))
    assert a.status_text == "optimal"
    np.testing.assert_array_equal(a.iterate.x, b.iterate.x)  # the default is "no bound"
    # Rows without a bound: z = 0, s = +inf, price 0; the next solve warm-starts from it.
    assert (a.iterate.s[:2 * 2 * 16] < np.inf).all() and (a.iterate.s[2 * 2 * 16:4 * 2 * 16]
                                                          == np.inf).all()
    assert (a.shadow_prices.du_max == 0).all()
    nxt = quorvane.mpc(**dict(no_rates, x0=a.x[:, 0], u_prev=a.u[:, 0]), warm_start=a)
    assert nxt.warm_started and nxt.status_text == "optimal"
    assert np.isfinite(nxt.start.s).all()
    # A bound given again where the previous solve had none still accepts that start.
    again = quorvane.mpc(**dict(p, x0=a.x[:, 0], u_prev=a.u[:, 0]), warm_start=a)
    assert again.warm_started and again.status_text == "optimal"


def test_memory_of_a_call_and_the_warning(monkeypatch):
    need, ws, available = quorvane.memory(2, 1, 2, 1, 1000)
    assert ws == quorvane._core.workspace_bytes(2, 1, 2, 1, 1000)
    assert need == ws + 16 * 1000 * (5 + 3 + 2 * 7) and available > 0
    # A large call on a machine said to have little memory free warns before it solves.
    import quorvane._mpc as m
    monkeypatch.setattr(m, "memory", lambda *a: (2.0 ** 30, 2.0 ** 29, 2.0 ** 30))
    with pytest.warns(quorvane.MemoryWarning, match="more than half of the 1.07 GB"):
        quorvane.mpc(dict(A=0.95, B=0.5, C=1), None, 20, 0, N=2 ** 16, u_min=0, u_max=4,
                     y_min=19, y_max=23, u_cost=1, w_cost=100, max_iter=0)


def test_display_final_prints_one_line(capsys):
    quorvane.mpc(dict(A=0.95, B=0.5, C=1), None, 20, 0, N=8, u_min=0, u_max=4, y_min=19,
                 y_max=23, u_cost=1, w_cost=100, display="final")
    out = capsys.readouterr().out.splitlines()
    assert len(out) == 1 and out[0].startswith("quorvane.mpc: optimal after")
    assert "largest residuals: primal" in out[0]
