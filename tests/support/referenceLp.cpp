// referenceLp: explicit sparse F, H and vectors g, b, c of the horizon problem.
#include "referenceLp.h"

#include <algorithm>

namespace qvtest {
namespace {

// Drops zero coefficients, so F and H hold no stored zeros and their patterns depend on the data:
// a zero in A, B or C leaves no triplet. A NaN differs from zero and is kept.
void push(std::vector<Triplet>& M, std::uint64_t row, std::uint64_t col, double val) {
    if (val != 0.0) M.push_back({row, col, val});
}

}  // namespace

// The braces fill nu, na, ny in that order; the middle value is the augmented size nx + nu, not
// nx.
LpLayout layoutOf(const MpcData& data) {
    return {data.nu, data.nx + data.nu, data.ny};
}

SparseLp buildLp(const MpcData& m) {
    const std::uint64_t nx = m.nx, nu = m.nu, nd = m.nd, ny = m.ny, N = m.N;
    const std::uint64_t na = nx + nu;
    const LpLayout at = layoutOf(m);

    SparseLp lp;
    lp.nVar = N * (nu + na + ny);
    lp.nEq = N * na;
    lp.nIneq = N * (4 * nu + 3 * ny);
    // The zeros matter: the loops below write only the u and w entries of g, so the xbar entries
    // keep a zero cost.
    lp.g.assign(lp.nVar, 0.0);
    lp.b.assign(lp.nEq, 0.0);
    lp.c.assign(lp.nIneq, 0.0);

    // Cost: uCost_k on u_k, wCost_k on w_k, nothing on the states.
    for (std::uint64_t k = 0; k < N; ++k) {
        for (std::uint64_t i = 0; i < nu; ++i) lp.g[at.u(k) + i] = m.uCost[i + k * nu];
        for (std::uint64_t i = 0; i < ny; ++i) lp.g[at.w(k) + i] = m.wCost[i + k * ny];
    }

    // Dynamics of stage k, rows k*na ...: first the nx model rows, then the nu rows
    // that copy u_k into the last part of xbar_{k+1}.
    for (std::uint64_t k = 0; k < N; ++k) {
        const std::uint64_t r0 = k * na;
        for (std::uint64_t i = 0; i < nx; ++i) {
            const std::uint64_t row = r0 + i;
            for (std::uint64_t j = 0; j < nu; ++j) push(lp.F, row, at.u(k) + j, m.B[i + j * nx]);
            // For the last stage k = N-1 this column lies in xbar_N, which is still a variable, so
            // no stage needs special treatment at the end of the horizon.
            push(lp.F, row, at.xbar(k + 1) + i, -1.0);
            double rhs = 0.0;  // -E d_k, and -A x0 in stage 0
            for (std::uint64_t j = 0; j < nd; ++j) rhs -= m.E[i + j * nx] * m.D[j + k * nd];
            // xbar_0 is data, not a variable, and at.xbar(0) would wrap around in unsigned
            // arithmetic. The product with x0 therefore moves to the right-hand side: A = 0.5, x0
            // = 2 and E d_0 = 0.3 give b = -0.3 - 1 = -1.3.
            if (k == 0) {
                for (std::uint64_t j = 0; j < nx; ++j) rhs -= m.A[i + j * nx] * m.x0[j];
            } else {
                for (std::uint64_t j = 0; j < nx; ++j) push(lp.F, row, at.xbar(k) + j, m.A[i + j * nx]);
            }
            lp.b[row] = rhs;
        }
        // These rows make u_k available as part of xbar_{k+1}, where the rate rows of stage k+1
        // read it as the previous input.
        for (std::uint64_t i = 0; i < nu; ++i) {
            const std::uint64_t row = r0 + nx + i;
            push(lp.F, row, at.u(k) + i, 1.0);
            push(lp.F, row, at.xbar(k + 1) + nx + i, -1.0);
            lp.b[row] = 0.0;
        }
    }

    // Inequality groups; first row of each.
    const std::uint64_t g1 = 0, g2 = N * nu, g3 = 2 * N * nu, g4 = 3 * N * nu;
    // With N = 2 and nu = ny = 1 the groups start at 0, 2, 4, 6, 8, 10 and 12, and G7 ends at
    // nIneq = 14.
    const std::uint64_t g5 = 4 * N * nu, g6 = g5 + N * ny, g7 = g6 + N * ny;
    for (std::uint64_t k = 0; k < N; ++k) {
        for (std::uint64_t i = 0; i < nu; ++i) {
            // The same s also addresses column k of the nu x N bound arrays, because those are
            // column-major.
            const std::uint64_t s = k * nu + i;  // stage-major index inside a group
            const std::uint64_t ui = at.u(k) + i;
            push(lp.H, g1 + s, ui, 1.0);
            lp.c[g1 + s] = m.uMax[s];
            push(lp.H, g2 + s, ui, -1.0);
            lp.c[g2 + s] = -m.uMin[s];
            // u_k - u_{k-1}, with u_{k-1} read from xbar_k or, for k = 0, the data uPrev.
            push(lp.H, g3 + s, ui, 1.0);
            push(lp.H, g4 + s, ui, -1.0);
            // The known uPrev goes into the bounds instead of a matrix entry. With uPrev = 0.4 and
            // rate bounds of -0.1 and 0.1, c is 0.5 in G3 and -0.3 in G4, which keeps u_0 within
            // [0.3, 0.5].
            if (k == 0) {
                lp.c[g3 + s] = m.duMax[s] + m.uPrev[i];
                lp.c[g4 + s] = -m.duMin[s] - m.uPrev[i];
            } else {
                const std::uint64_t prev = at.xbar(k) + nx + i;
                push(lp.H, g3 + s, prev, -1.0);
                push(lp.H, g4 + s, prev, 1.0);
                lp.c[g3 + s] = m.duMax[s];
                lp.c[g4 + s] = -m.duMin[s];
            }
        }
        for (std::uint64_t i = 0; i < ny; ++i) {
            const std::uint64_t s = k * ny + i;
            const std::uint64_t wi = at.w(k) + i;
            for (std::uint64_t j = 0; j < nx; ++j) {
                // The band of stage k applies to the output after u_k has acted, hence the state
                // block of xbar_{k+1}. The nu trailing columns of Cbar are zero and get no
                // entries.
                push(lp.H, g5 + s, at.xbar(k + 1) + j, m.C[i + j * ny]);
                push(lp.H, g6 + s, at.xbar(k + 1) + j, -m.C[i + j * ny]);
            }
            // One w serves both sides of the band. At y = 1.5 with yMax = 1, G5 demands w >= 0.5,
            // while G7 keeps w from going negative when y is inside the band.
            push(lp.H, g5 + s, wi, -1.0);
            push(lp.H, g6 + s, wi, -1.0);
            push(lp.H, g7 + s, wi, -1.0);
            lp.c[g5 + s] = m.yMax[s];
            lp.c[g6 + s] = -m.yMin[s];
            lp.c[g7 + s] = 0.0;
        }
    }
    return lp;
}

namespace {

// Adds rather than assigns, so repeated positions would sum just as they do in multiply. Storage
// grows with nRows * nCols, whatever the number of triplets.
std::vector<double> dense(const std::vector<Triplet>& M, std::uint64_t nRows, std::uint64_t nCols) {
    std::vector<double> out(nRows * nCols, 0.0);
    for (const Triplet& t : M) out[t.row + t.col * nRows] += t.val;
    return out;
}

}  // namespace

std::vector<double> denseF(const SparseLp& lp) { return dense(lp.F, lp.nEq, lp.nVar); }
std::vector<double> denseH(const SparseLp& lp) { return dense(lp.H, lp.nIneq, lp.nVar); }

// One pass over the triplets, without forming a matrix. v must have nCols entries, or nRows when
// transposed; its length is not checked. Rows or columns without triplets give zero.
std::vector<double> multiply(const std::vector<Triplet>& M, std::uint64_t nRows, std::uint64_t nCols,
                             const std::vector<double>& v, bool transpose) {
    std::vector<double> out(transpose ? nCols : nRows, 0.0);
    for (const Triplet& t : M) {
        if (transpose)
            out[t.col] += t.val * v[t.row];
        else
            out[t.row] += t.val * v[t.col];
    }
    return out;
}

// Runs the model forward directly from A, B, E and C without using buildLp's triplets, so F x = b
// can be checked against a separately computed point. Bounds on u are not enforced here.
std::vector<double> simulate(const MpcData& m, const std::vector<double>& u) {
    const std::uint64_t nx = m.nx, nu = m.nu, nd = m.nd, ny = m.ny, N = m.N;
    const LpLayout at = layoutOf(m);
    std::vector<double> x(N * at.stride(), 0.0);
    std::vector<double> state(m.x0), next(nx);
    for (std::uint64_t k = 0; k < N; ++k) {
        for (std::uint64_t i = 0; i < nx; ++i) {
            double v = 0.0;
            for (std::uint64_t j = 0; j < nx; ++j) v += m.A[i + j * nx] * state[j];
            for (std::uint64_t j = 0; j < nu; ++j) v += m.B[i + j * nx] * u[j + k * nu];
            for (std::uint64_t j = 0; j < nd; ++j) v += m.E[i + j * nx] * m.D[j + k * nd];
            // The new state is collected in next because every row of the product still needs the
            // old state; the swap comes only after all rows are done.
            next[i] = v;
        }
        state.swap(next);
        for (std::uint64_t i = 0; i < nu; ++i) {
            x[at.u(k) + i] = u[i + k * nu];
            x[at.xbar(k + 1) + nx + i] = u[i + k * nu];
        }
        for (std::uint64_t i = 0; i < nx; ++i) x[at.xbar(k + 1) + i] = state[i];
        for (std::uint64_t i = 0; i < ny; ++i) {
            double y = 0.0;
            for (std::uint64_t j = 0; j < nx; ++j) y += m.C[i + j * ny] * state[j];
            const std::uint64_t s = i + k * ny;
            // This is the smallest w that G5 to G7 allow: with a band of [-1, 1], y = 1.5 gives
            // 0.5, y = -1.2 gives 0.2 and y = 0 gives 0.
            x[at.w(k) + i] = std::max({0.0, y - m.yMax[s], m.yMin[s] - y});
        }
    }
    return x;
}

}  // namespace qvtest
