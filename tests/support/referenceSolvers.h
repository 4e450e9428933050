// referenceSolvers: general-purpose LP solvers (GLPK, Clp) applied to a SparseLp.
//
// Both solve  minimise g'x  s.t.  F x = b,  H x <= c  with every x_j free, silently. A row
// with c_i = +Inf (an absent bound) is handed to them as a row without a bound.
// On an optimal outcome the result holds a primal solution and multipliers in the
// solver's own sign convention:
//
//     g + F'y + H'z = 0,   z >= 0,   z'(c - H x) = 0,   g'x = -(b'y + c'z).
#pragma once

#include <ostream>
#include <vector>

#include "referenceLp.h"

namespace qvtest {

enum class RefStatus {
    Optimal,
    Infeasible,  // primal infeasible
    Unbounded,   // primal unbounded (dual infeasible)
    Other,       // iteration limit, numerical trouble, undecided
};

const char* toString(RefStatus status);
std::ostream& operator<<(std::ostream& os, RefStatus status);

struct RefResult {
    RefStatus status = RefStatus::Other;
    double objective = 0.0;  // the solver's own value of g'x; meaningful when Optimal
    std::vector<double> x;   // nVar; filled when Optimal
    std::vector<double> y;   // nEq;  filled when Optimal
    std::vector<double> z;   // nIneq; filled when Optimal
};

// GLPK's primal simplex with automatic scaling and without presolve (so that an
// infeasible or unbounded LP is reported as such rather than as a presolve failure).
RefResult solveGlpk(const SparseLp& lp);

// Clp's primal simplex, or, with `barrier`, Clp's primal-dual barrier followed by a
// crossover to an optimal basis. No presolve. (Clp's dual simplex is not offered: it
// calls the equality-only LP of an instance with nu = ny = 0 infeasible.)
RefResult solveClp(const SparseLp& lp, bool barrier);

}  // namespace qvtest
