"""Shared helpers: seeded instances, the raw call's 30 inputs, and the same LP written out
independently for scipy.optimize.linprog (HiGHS)."""

import numpy as np
import scipy.optimize
import scipy.sparse as sp


def random_instance(seed, nx, nu, nd, ny, N):
    """A seeded economic MPC instance with a stable model and bounds that leave room."""
    rng = np.random.default_rng(seed)
    A = rng.normal(size=(nx, nx))
    A *= 0.9 / max(1e-12, np.max(np.abs(np.linalg.eigvals(A))))
    return dict(
        model=dict(A=A, B=rng.normal(size=(nx, nu)), E=rng.normal(size=(nx, nd)),
                   C=rng.normal(size=(ny, nx))),
        D=rng.normal(size=(nd, N)), x0=rng.normal(size=nx), u_prev=rng.uniform(-0.5, 0.5, nu),
        u_min=-1 - rng.uniform(size=(nu, N)), u_max=1 + rng.uniform(size=(nu, N)),
        du_min=-0.5 - rng.uniform(size=(nu, N)), du_max=0.5 + rng.uniform(size=(nu, N)),
        y_min=-0.5 - rng.uniform(size=(ny, N)), y_max=0.5 + rng.uniform(size=(ny, N)),
        u_cost=rng.uniform(-1, 1, size=(nu, N)), w_cost=rng.uniform(1, 10, size=(ny, N)))


def without_bounds(p, seed):
    """P with a seeded choice of absent bounds in every bound array: whole inputs and outputs
    without one side, single entries, and no rate bounds at all on one input."""
    rng = np.random.default_rng(seed)
    q = dict(p)
    for name, sign in (("u_min", -1), ("u_max", 1), ("du_min", -1), ("du_max", 1),
                       ("y_min", -1), ("y_max", 1)):
        a = np.array(q[name], dtype=float)
        if a.size:
            a[rng.random(a.shape) < 0.3] = sign * np.inf
            a[rng.integers(a.shape[0]), :] = sign * np.inf if rng.random() < 0.5 else \
                a[rng.integers(a.shape[0]), :]
        q[name] = a
    if q["du_min"].size:
        q["du_min"][0, :] = -np.inf
        q["du_max"][0, :] = np.inf
    # Each input keeps a bound on the side its price pushes it to, so that an optimum exists.
    both = np.isinf(q["u_min"]) & np.isinf(q["u_max"])
    q["u_max"][both] = p["u_max"][both]
    cost = np.abs(np.asarray(q["u_cost"], dtype=float))
    q["u_cost"] = np.where(np.isinf(q["u_max"]), cost, np.where(np.isinf(q["u_min"]), -cost,
                                                                 q["u_cost"]))
    return q


def raw_inputs(p, **start):
    """The 30 inputs of the raw call for instance P, cold start unless START overrides."""
    m = p["model"]
    nx, nu = np.shape(m["B"])
    nd, N = np.shape(p["D"])
    ny = np.shape(m["C"])[0]
    na = nx + nu
    n_var, n_eq, n_ineq = N * (nu + na + ny), N * na, N * (4 * nu + 3 * ny)
    s = dict(x=np.zeros(n_var), y=np.zeros(n_eq), z=np.ones(n_ineq), s=np.ones(n_ineq),
             tau=1.0, kappa=1.0, max_iter=100)
    s.update(start)
    return [m["A"], m["B"], m["E"], m["C"], p["D"], p["x0"], p["u_prev"], p["u_min"],
            p["u_max"], p["du_min"], p["du_max"], p["y_min"], p["y_max"], p["u_cost"],
            p["w_cost"], N, s["x"], s["y"], s["z"], s["s"], s["tau"], s["kappa"],
            s["max_iter"], 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 0.99]


class Lp:
    """The instance as  min g'v  s.t.  Aeq v = beq,  Aub v <= bub  over v = [u_k; x_{k+1}; w_k]
    for k = 0..N-1, written from the problem's definition (not from the solver's layout)."""

    def __init__(self, p):
        m = p["model"]
        A, B, E, C = (np.atleast_2d(np.asarray(m[k], float)) for k in "ABEC")
        nx, nu = B.shape
        ny = C.shape[0]
        D = np.asarray(p["D"], float)
        N = D.shape[1]
        full = lambda v, r: np.broadcast_to(np.asarray(v, float).reshape(r, N), (r, N))  # noqa
        self.nx, self.nu, self.ny, self.N = nx, nu, ny, N
        n = nu + nx + ny
        self.n = n
        iu = lambda k: k * n + np.arange(nu)  # noqa: E731
        ix = lambda k: k * n + nu + np.arange(nx)  # noqa: E731
        iw = lambda k: k * n + nu + nx + np.arange(ny)  # noqa: E731
        self.iu, self.ix, self.iw = iu, ix, iw
        eq, beq, ub, bub = [], [], [], []
        self.rows = {}

        def add(lst, rhs, block, b, name):
            start = sum(len(r) for r in rhs)
            lst.append(block)
            rhs.append(np.asarray(b, float).reshape(-1))
            self.rows.setdefault(name, []).append(start + np.arange(len(rhs[-1])))

        x0 = np.asarray(p["x0"], float).reshape(nx)
        up = np.asarray(p["u_prev"], float).reshape(nu)
        umin, umax, dumin, dumax = (full(p[k], nu) for k in ("u_min", "u_max", "du_min",
                                                              "du_max"))
        ymin, ymax, uc, wc = full(p["y_min"], ny), full(p["y_max"], ny), full(p["u_cost"], nu), \
            full(p["w_cost"], ny)
        g = np.zeros(N * n)
        for k in range(N):
            g[iu(k)] = uc[:, k]
            g[iw(k)] = wc[:, k]
            # x_{k+1} - A x_k - B u_k = E d_k  (+ A x0 at k = 0)
            M = sp.lil_matrix((nx, N * n))
            M[:, ix(k)] = np.eye(nx)
            M[:, iu(k)] = -B
            rhs = E @ D[:, k]
            if k == 0:
                rhs = rhs + A @ x0
            else:
                M[:, ix(k - 1)] = -A
            add(eq, beq, M, rhs, "dynamics")

            def row(block_cols, b, name):
                M = sp.lil_matrix((len(b), N * n))
                for cols, val in block_cols:
                    M[:, cols] = val
                add(ub, bub, M, b, name)

            I_u, I_y = np.eye(nu), np.eye(ny)
            row([(iu(k), I_u)], umax[:, k], "u_max")
            row([(iu(k), -I_u)], -umin[:, k], "u_min")
            prev = [(iu(k - 1), -I_u)] if k > 0 else []
            off = up if k == 0 else 0.0
            row([(iu(k), I_u)] + prev, dumax[:, k] + off, "du_max")
            row([(iu(k), -I_u)] + [(c, -v) for c, v in prev], -dumin[:, k] - off, "du_min")
            row([(ix(k), C), (iw(k), -I_y)], ymax[:, k], "y_max")
            row([(ix(k), -C), (iw(k), -I_y)], -ymin[:, k], "y_min")
            row([(iw(k), -I_y)], np.zeros(ny), "w")
        self.g = g
        self.Aeq = sp.vstack(eq).tocsr() if eq else sp.csr_matrix((0, N * n))
        self.beq = np.concatenate(beq) if beq else np.zeros(0)
        self.Aub = sp.vstack(ub).tocsr() if ub else sp.csr_matrix((0, N * n))
        self.bub = np.concatenate(bub) if bub else np.zeros(0)
        self.rows = {k: np.concatenate(v) for k, v in self.rows.items()}
        # A row whose bound is infinite is no constraint: HiGHS gets the others only.
        self.finite = np.isfinite(self.bub)

    def highs(self):
        f = self.finite
        return scipy.optimize.linprog(self.g, A_ub=self.Aub[f], b_ub=self.bub[f], A_eq=self.Aeq,
                                      b_eq=self.beq, bounds=(None, None), method="highs")

    def vector(self, u, x, w):
        """v from the plan's u, x, w (each rows x N)."""
        v = np.zeros(self.N * self.n)
        for k in range(self.N):
            v[self.iu(k)] = u[:, k]
            v[self.ix(k)] = x[:, k]
            v[self.iw(k)] = w[:, k]
        return v

    def violation(self, v):
        """Largest violation of the constraints by v, relative to 1 + |rhs|."""
        e = np.abs(self.Aeq @ v - self.beq) / (1 + np.abs(self.beq))
        f = self.finite
        i = np.maximum(self.Aub[f] @ v - self.bub[f], 0) / (1 + np.abs(self.bub[f]))
        return max(e.max(initial=0), i.max(initial=0))

    def stacked(self, values, name):
        """A rows x N array of one value per row of group NAME, in the order of its rows."""
        out = np.asarray(values, float).T.reshape(-1)
        assert out.size == len(self.rows[name])
        return out
