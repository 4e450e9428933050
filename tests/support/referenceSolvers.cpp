// referenceSolvers: SparseLp through GLPK and Clp, with a uniform status.
#include "referenceSolvers.h"

#include <glpk.h>

#include <ClpSimplex.hpp>
#include <CoinFinite.hpp>

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace qvtest {

const char* toString(RefStatus status) {
    switch (status) {
        case RefStatus::Optimal: return "optimal";
        case RefStatus::Infeasible: return "infeasible";
        case RefStatus::Unbounded: return "unbounded";
        case RefStatus::Other: return "other";
    }
    // Reached only for a value outside the enumerators, for example one made by a cast.
    return "?";
}

std::ostream& operator<<(std::ostream& os, RefStatus status) { return os << toString(status); }

namespace {

// Both libraries index with 32-bit ints.
int toInt(std::uint64_t n) {
    // The check has to precede the cast, which would otherwise turn a larger count into a wrong or
    // negative int.
    if (n > 0x7fffffffu) throw std::length_error("LP too large for the reference solvers");
    return static_cast<int>(n);
}

// F stacked over H: rows 0..nEq-1 are F, rows nEq.. are H.
std::uint64_t stackedRow(const SparseLp& lp, const Triplet& t, bool inH) {
    return inH ? lp.nEq + t.row : t.row;
}

// Multipliers of the stacked rows (solver convention g = A' lambda for free columns)
// split into y = -lambda_F and z = -lambda_H.
void splitDuals(const SparseLp& lp, const double* lambda, RefResult& r) {
    // The sign flip turns g = A' lambda into g + F'y + H'z = 0. For example, minimising -x under x
    // <= 1 has lambda = -1, so z = 1 and -1 + 1 = 0.
    r.y.resize(lp.nEq);
    r.z.resize(lp.nIneq);
    for (std::uint64_t i = 0; i < lp.nEq; ++i) r.y[i] = -lambda[i];
    for (std::uint64_t i = 0; i < lp.nIneq; ++i) r.z[i] = -lambda[lp.nEq + i];
}

}  // namespace

RefResult solveGlpk(const SparseLp& lp) {
    const int nRows = toInt(lp.nEq + lp.nIneq);
    const int nCols = toInt(lp.nVar);
    // The terminal flag is global to GLPK, so the old value is kept and put back before returning.
    const int previousOutput = glp_term_out(GLP_OFF);

    glp_prob* P = glp_create_prob();
    glp_set_obj_dir(P, GLP_MIN);
    // GLPK treats a request to add zero rows or columns as an error, so empty dimensions skip the
    // call.
    if (nRows > 0) glp_add_rows(P, nRows);
    if (nCols > 0) glp_add_cols(P, nCols);
    for (int j = 0; j < nCols; ++j) {
        // A new GLPK column is fixed at zero; without this call each variable would stay there.
        glp_set_col_bnds(P, j + 1, GLP_FR, 0.0, 0.0);
        glp_set_obj_coef(P, j + 1, lp.g[j]);
    }
    for (std::uint64_t i = 0; i < lp.nEq; ++i)
        glp_set_row_bnds(P, static_cast<int>(i) + 1, GLP_FX, lp.b[i], lp.b[i]);
    // A row with c = +Inf has no bound: GLPK takes it as a free row.
    for (std::uint64_t i = 0; i < lp.nIneq; ++i)
        glp_set_row_bnds(P, static_cast<int>(lp.nEq + i) + 1,
                         std::isinf(lp.c[i]) ? GLP_FR : GLP_UP, 0.0,
                         std::isinf(lp.c[i]) ? 0.0 : lp.c[i]);

    // GLPK's arrays are 1-based; element 0 is unused.
    const int nnz = toInt(lp.F.size() + lp.H.size());
    std::vector<int> ia(1 + static_cast<std::size_t>(nnz)), ja(ia.size());
    std::vector<double> ar(ia.size());
    int e = 1;
    // Part 0 lists F and part 1 lists H, both through stackedRow, so the matrix rows match the
    // bounds set above.
    for (int part = 0; part < 2; ++part) {
        for (const Triplet& t : part ? lp.H : lp.F) {
            ia[e] = static_cast<int>(stackedRow(lp, t, part == 1)) + 1;
            ja[e] = static_cast<int>(t.col) + 1;
            ar[e] = t.val;
            ++e;
        }
    }
    glp_load_matrix(P, nnz, ia.data(), ja.data(), ar.data());

    RefResult r;
    if (nRows > 0 && nCols > 0) glp_scale_prob(P, GLP_SF_AUTO);
    glp_smcp parm;
    glp_init_smcp(&parm);
    parm.msg_lev = GLP_MSG_OFF;
    parm.meth = GLP_PRIMAL;
    parm.presolve = GLP_OFF;
    // A nonzero return means the simplex did not finish normally; r.status then keeps its default,
    // Other.
    if (glp_simplex(P, &parm) == 0) {
        switch (glp_get_status(P)) {
            case GLP_OPT: r.status = RefStatus::Optimal; break;
            case GLP_NOFEAS: r.status = RefStatus::Infeasible; break;
            case GLP_UNBND: r.status = RefStatus::Unbounded; break;
            default: r.status = RefStatus::Other; break;
        }
    }
    // Vectors stay empty for other outcomes, so callers must look at the status before indexing
    // them.
    if (r.status == RefStatus::Optimal) {
        r.objective = glp_get_obj_val(P);
        r.x.resize(lp.nVar);
        for (int j = 0; j < nCols; ++j) r.x[j] = glp_get_col_prim(P, j + 1);
        std::vector<double> lambda(static_cast<std::size_t>(nRows));
        for (int i = 0; i < nRows; ++i) lambda[i] = glp_get_row_dual(P, i + 1);
        splitDuals(lp, lambda.data(), r);
    }
    glp_delete_prob(P);
    glp_term_out(previousOutput);
    return r;
}

// Builds the column-compressed matrix by counting, summing and filling, then maps Clp's answer to
// the same RefResult form as solveGlpk.
RefResult solveClp(const SparseLp& lp, bool barrier) {
    const int nRows = toInt(lp.nEq + lp.nIneq);
    const int nCols = toInt(lp.nVar);

    // Compressed columns of [F; H].
    std::vector<CoinBigIndex> start(static_cast<std::size_t>(nCols) + 1, 0);
    // Counts are stored one place ahead so that the running sum yields column starts: counts 2, 0,
    // 3 become 0, 2, 2, 5. An empty column has equal neighbours, and the last element is the
    // total.
    for (const Triplet& t : lp.F) ++start[t.col + 1];
    for (const Triplet& t : lp.H) ++start[t.col + 1];
    for (int j = 0; j < nCols; ++j) start[j + 1] += start[j];
    std::vector<int> index(static_cast<std::size_t>(start[nCols]));
    std::vector<double> value(index.size());
    // A separate cursor per column advances while entries are placed, leaving start intact for
    // loadProblem.
    std::vector<CoinBigIndex> fill(start.begin(), start.end() - 1);
    for (int part = 0; part < 2; ++part) {
        for (const Triplet& t : part ? lp.H : lp.F) {
            const CoinBigIndex p = fill[t.col]++;
            index[p] = static_cast<int>(stackedRow(lp, t, part == 1));
            value[p] = t.val;
        }
    }

    // Clp reads COIN_DBL_MAX as infinity, so these bounds leave every column free.
    std::vector<double> colLo(nCols, -COIN_DBL_MAX), colUp(nCols, COIN_DBL_MAX);
    std::vector<double> rowLo(nRows), rowUp(nRows);
    // Equal lower and upper bounds make the row an equality.
    for (std::uint64_t i = 0; i < lp.nEq; ++i) rowLo[i] = rowUp[i] = lp.b[i];
    for (std::uint64_t i = 0; i < lp.nIneq; ++i) {
        rowLo[lp.nEq + i] = -COIN_DBL_MAX;
        rowUp[lp.nEq + i] = std::isinf(lp.c[i]) ? COIN_DBL_MAX : lp.c[i];
    }

    ClpSimplex model;
    model.setLogLevel(0);
    model.loadProblem(nCols, nRows, start.data(), index.data(), value.data(),
                      colLo.data(), colUp.data(), lp.g.data(), rowLo.data(), rowUp.data());
    model.setOptimizationDirection(1.0);
    // The argument true asks for the crossover, so the barrier run also ends at a basic solution.
    if (barrier)
        model.barrier(true);
    else
        model.primal();

    RefResult r;
    // Codes above 2, such as a stop at a limit or on errors, and negative ones fall to Other.
    switch (model.status()) {
        case 0: r.status = RefStatus::Optimal; break;
        case 1: r.status = RefStatus::Infeasible; break;
        case 2: r.status = RefStatus::Unbounded; break;
        default: r.status = RefStatus::Other; break;
    }
    if (r.status == RefStatus::Optimal) {
        r.objective = model.objectiveValue();
        const double* x = model.primalColumnSolution();
        r.x.assign(x, x + nCols);
        // Clp's row duals follow the same sign convention as GLPK's, so the one splitting routine
        // serves both.
        splitDuals(lp, model.dualRowSolution(), r);
    }
    return r;
}

}  // namespace qvtest
