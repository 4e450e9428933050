// referenceLp: the horizon problem written out as an explicit sparse LP, for tests.
//
//     minimise g'x   subject to   F x = b,   H x <= c.
//
// Built entry by entry from the model, independently of the solver's packed stage
// operators, so that its products, norms and solutions can be checked against it.
//
// Variables x, stage-major, na = nx + nu, stage k at offset k*(nu + na + ny):
//
//     | u_0 | xbar_1 | w_0 | u_1 | xbar_2 | w_1 | ... | u_{N-1} | xbar_N | w_{N-1} |
//       nu    na      ny
//
// xbar_{k+1} = [x_{k+1}; u_k] is the augmented state, w_k >= 0 the output-band
// violation of stage k.
//
// Equality rows (y), stage-major, na rows per stage:
//     Bbar u_k - xbar_{k+1} + Abar xbar_k = -Ebar d_k        (Abar xbar_0 moves into b_0)
// with Abar = [A 0; 0 0], Bbar = [B; I], Ebar = [E; 0].
//
// Inequality rows (z, s, c), group-major, stage-major inside each group; Ubar = [0 I]
// picks u_{k-1} out of xbar_k:
//     G1   u_k                  <=  uMax_k
//     G2  -u_k                  <= -uMin_k
//     G3   u_k - Ubar xbar_k    <=  duMax_k            (k = 0:  u_0 <=  duMax_0 + uPrev)
//     G4  -u_k + Ubar xbar_k    <= -duMin_k            (k = 0: -u_0 <= -duMin_0 - uPrev)
//     G5   Cbar xbar_{k+1} - w_k <=  yMax_k            Cbar = [C 0]
//     G6  -Cbar xbar_{k+1} - w_k <= -yMin_k
//     G7  -w_k                  <=  0
// with N*nu rows in each of G1..G4 and N*ny rows in each of G5..G7.
#pragma once

#include <cstdint>
#include <vector>

#include "mpcData.h"

namespace qvtest {

struct Triplet {
    std::uint64_t row;
    std::uint64_t col;
    double val;
};

struct SparseLp {
    std::uint64_t nVar = 0, nEq = 0, nIneq = 0;
    std::vector<double> g;  // nVar
    std::vector<double> b;  // nEq
    std::vector<double> c;  // nIneq
    std::vector<Triplet> F;  // nEq x nVar; structural zeros and zero data omitted, no duplicates
    std::vector<Triplet> H;  // nIneq x nVar; likewise
};

// Position of each variable block of stage k in x (na = nx + nu).
struct LpLayout {
    std::uint64_t nu, na, ny;
    std::uint64_t stride() const { return nu + na + ny; }
    std::uint64_t u(std::uint64_t k) const { return k * stride(); }            // u_k
    std::uint64_t xbar(std::uint64_t k) const { return (k - 1) * stride() + nu; }  // xbar_k, k >= 1
    std::uint64_t w(std::uint64_t k) const { return k * stride() + nu + na; }  // w_k
};
LpLayout layoutOf(const MpcData& data);

SparseLp buildLp(const MpcData& data);

// Dense column-major copies (nEq x nVar and nIneq x nVar); for small cases.
std::vector<double> denseF(const SparseLp& lp);
std::vector<double> denseH(const SparseLp& lp);

// out = M*v (nRows entries), or M'*v (nCols entries) when `transpose`.
std::vector<double> multiply(const std::vector<Triplet>& M, std::uint64_t nRows, std::uint64_t nCols,
                             const std::vector<double>& v, bool transpose = false);

// The LP point of the trajectory driven by the inputs u (nu x N, column k = u_k):
// x_{k+1} = A x_k + B u_k + E d_k from x0, xbar_{k+1} = [x_{k+1}; u_k], and
// w_k = max(0, C x_{k+1} - yMax_k, yMin_k - C x_{k+1}) element-wise. F x = b always
// holds; H x <= c holds when u respects the input box and the rate bounds.
std::vector<double> simulate(const MpcData& data, const std::vector<double>& u);

}  // namespace qvtest
