"""The raw call and mpc() against SciPy's HiGHS on the same LPs, written out independently."""

import numpy as np
import pytest

import quorvane
from conftest import Lp, random_instance, raw_inputs, without_bounds

# (nx, nu, nd, ny, N, seed, some bounds absent)
TABLE = [
    (1, 1, 1, 1, 1, 1),
    (2, 1, 1, 1, 12, 2),
    (4, 2, 1, 2, 24, 3),
    (3, 3, 2, 1, 30, 4),
    (5, 2, 0, 3, 20, 5),
    (10, 3, 2, 4, 40, 6),
    (2, 0, 1, 2, 10, 7),   # no inputs: only violations to pay
    (3, 2, 1, 0, 15, 8),   # no outputs
]
TABLE = [t + (False,) for t in TABLE] + [
    (4, 2, 1, 2, 24, 31, True),
    (3, 3, 2, 1, 30, 32, True),
    (10, 3, 2, 4, 40, 33, True),
    (2, 1, 1, 1, 12, 34, True),
]


def unpack(r, nx, nu, ny, N):
    stage = (r.x / r.tau).reshape(N, 2 * nu + nx + ny).T
    return stage[:nu], stage[nu:nu + nx], stage[2 * nu + nx:]


@pytest.mark.parametrize("shape", TABLE,
                         ids=lambda s: "nx%d_nu%d_nd%d_ny%d_N%d" % s[:5] + ("_inf" if s[6] else ""))
def test_raw_call_and_mpc_agree_with_highs(shape):
    nx, nu, nd, ny, N, seed, absent = shape
    p = random_instance(seed, nx, nu, nd, ny, N)
    if absent:
        p = without_bounds(p, seed)
    lp = Lp(p)
    ref = lp.highs()
    assert ref.status == 0

    r = quorvane.solve(*raw_inputs(p))
    assert r.status == 1
    u, x, w = unpack(r, nx, nu, ny, N)
    v = lp.vector(u, x, w)
    assert abs(lp.g @ v - ref.fun) <= 1e-6 * (1 + abs(ref.fun))
    assert lp.violation(v) <= 1e-6

    sol = quorvane.mpc(**p)
    assert (sol.status, sol.status_text) == (1, "optimal")
    assert abs(sol.objective - ref.fun) <= 1e-6 * (1 + abs(ref.fun))
    np.testing.assert_array_equal(sol.u, u)
    np.testing.assert_array_equal(sol.iterate.x, r.x)
    np.testing.assert_allclose(sol.y, np.asarray(p["model"]["C"]).reshape(ny, nx) @ x)

    # The shadow prices are optimal multipliers of the independent LP: stationarity and
    # strong duality hold with them (the HiGHS sign convention: d objective / d rhs).
    sp_ = sol.shadow_prices
    lam = lp.stacked(sp_.dynamics, "dynamics")
    mu = np.zeros(len(lp.bub))
    for name, values in (("u_max", sp_.u_max), ("u_min", -sp_.u_min),
                         ("du_max", sp_.du_max), ("du_min", -sp_.du_min),
                         ("y_max", sp_.y_max), ("y_min", -sp_.y_min)):
        mu[lp.rows[name]] = lp.stacked(values, name)
    z_w = (sol.iterate.z / sol.iterate.tau)[N * 4 * nu + N * 2 * ny:]
    mu[lp.rows["w"]] = -z_w
    assert (mu <= 1e-9).all()
    assert (mu[~lp.finite] == 0).all()  # a row without a bound carries no price
    f = lp.finite
    scale = 1 + np.abs(lp.g).max()
    assert np.abs(lp.g - lp.Aeq.T @ lam - lp.Aub[f].T @ mu[f]).max() <= 1e-6 * scale
    assert abs(lp.beq @ lam + lp.bub[f] @ mu[f] - ref.fun) <= 1e-6 * (1 + abs(ref.fun))
    # Where HiGHS's duals are unique they are ours (checked on the dynamics' marginals of a
    # nondegenerate stage: both are derivatives of the same optimal value).
    if shape[:5] == (4, 2, 1, 2, 24) and not absent:
        np.testing.assert_allclose(lam, ref.eqlin.marginals, atol=1e-5)


def test_no_optimum_agrees_with_highs():
    # Crossed input bounds at stage 3: infeasible; a negative price on violations: unbounded.
    p = random_instance(11, 3, 2, 1, 2, 10)
    p["u_min"] = p["u_min"].copy()
    p["u_min"][1, 3] = p["u_max"][1, 3] + 0.5
    assert Lp(p).highs().status == 2
    r = quorvane.solve(*raw_inputs(p))
    assert r.status == -1
    sol = quorvane.mpc(**p)
    assert sol.status_text == "infeasible"
    assert "at stage 3, input 1 has no admissible value" in sol.message
    for a in (sol.u, sol.x, sol.y, sol.w, sol.shadow_prices.dynamics, sol.shadow_prices.u_min):
        assert np.isnan(a).all()
    assert np.isnan(sol.objective)
    np.testing.assert_array_equal(sol.iterate.x, r.x)  # the certificate stays

    q = random_instance(12, 3, 2, 1, 2, 10)
    q["w_cost"] = -np.ones((2, 10))
    assert Lp(q).highs().status == 3
    assert quorvane.solve(*raw_inputs(q)).status == -2
    sol = quorvane.mpc(**q)
    assert sol.status_text == "unbounded" and np.isnan(sol.objective)

    # An input without an upper bound (nor one on its rise) and with a negative price: unbounded.
    r = random_instance(13, 3, 2, 1, 2, 10)
    r["u_max"], r["du_max"] = r["u_max"].copy(), r["du_max"].copy()
    r["u_max"][1, :] = np.inf
    r["du_max"][1, :] = np.inf
    r["y_min"], r["y_max"] = np.full((2, 10), -np.inf), np.full((2, 10), np.inf)  # no band
    r["u_cost"] = r["u_cost"].copy()
    r["u_cost"][1, :] = -1.0
    assert Lp(r).highs().status == 3
    assert quorvane.solve(*raw_inputs(r)).status == -2
    assert quorvane.mpc(**r).status_text == "unbounded"
