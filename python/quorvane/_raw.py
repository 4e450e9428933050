"""The raw call: the plain entry's 30 inputs and nine results."""

from typing import NamedTuple

import numpy as np

from . import _core


class RawResult(NamedTuple):
    """The nine results of the raw call, in the MATLAB plug-in's order.

    x, y, z, s are the final homogeneous iterate (1-d arrays of nVar, nEq, nIneq and nIneq
    entries; divide by tau for the LP solution), tau and kappa floats, iter the iterations
    performed, status 1 optimal, -1 primal infeasible, -2 dual infeasible, 0 iteration limit or
    undetermined, and time the processor time of the calling thread during the call in seconds.
    """

    x: np.ndarray
    y: np.ndarray
    z: np.ndarray
    s: np.ndarray
    tau: float
    kappa: float
    iter: int
    status: int
    time: float


def solve(A, B, E, C, D, x0, u_prev, u_min, u_max, du_min, du_max, y_min, y_max, u_cost, w_cost,
          N, x_init, y_init, z_init, s_init, tau_init, kappa_init, max_iter,
          tol_eq, tol_ineq, tol_dual, tol_hom, tol_gap, tol_tau, eta):
    """Solves one LP through the plain entry: the same 30 inputs as the MATLAB plug-in.

    Each input is a NumPy array (or anything ``numpy.asarray`` takes) of a real dtype, in any
    memory order; it is read as the matrix it shows, i.e. element [i, j] is row i, column j, and
    a 1-d array of n entries is an n x 1 column. nx is the number of rows of A, nu the number of
    columns of B, nd of E and ny the number of rows of C. The scalars (N, tau_init, kappa_init,
    max_iter, the six tolerances and eta) must hold exactly one value. The solve runs without the
    GIL, so several threads may solve at once.

    Raises BadInputError (a ValueError, identifier 'quorvane:badInput') for malformed inputs and
    OutOfMemoryError (a MemoryError) when the workspace cannot be had; the messages are the MATLAB
    plug-in's.
    """
    return RawResult(*_core.solve(A, B, E, C, D, x0, u_prev, u_min, u_max, du_min, du_max, y_min,
                                  y_max, u_cost, w_cost, N, x_init, y_init, z_init, s_init,
                                  tau_init, kappa_init, max_iter, tol_eq, tol_ineq, tol_dual,
                                  tol_hom, tol_gap, tol_tau, eta))
