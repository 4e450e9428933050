// stageFixture: stage data for the operator tests, and dense copies of F, H, b, c and g built
// entry by entry from the block patterns of the LP.
//
// Variables, stage-major (stage k at k*(nu + na + ny)):   | u_k | xbar_{k+1} | w_k |
// Block row k of F:   Bbar in u_k,  -I in xbar_{k+1},  Abar in xbar_k (k >= 1).
// Row groups of H, each stage-major:
//   G1  I u_k                 G5  Cbar xbar_{k+1} - I w_k
//   G2 -I u_k                 G6 -Cbar xbar_{k+1} - I w_k
//   G3  I u_k - Ubar xbar_k   G7 -I w_k
//   G4 -I u_k + Ubar xbar_k   (the Ubar terms for k >= 1 only)
// b_0 = -(Abar xbar0 + Ebar d_0), b_k = -Ebar d_k; c = (uMax, -uMin, duMax (+Ubar xbar0 on
// stage 0), -duMin (-Ubar xbar0 on stage 0), yMax, -yMin, 0); g = (uCost_k, 0, wCost_k) per stage.
#pragma once

#include <cstdint>
#include <vector>

#include "mpcData.h"
#include "operators/layout.h"

namespace qvtest {

// Everything the operators read: the stage matrices, D, xbar0, and the raw bounds and prices.
struct StageSet {
  std::uint64_t N = 0, na = 0, nu = 0, nd = 0, ny = 0;
  std::vector<double> Abar, Bbar, Ebar, Cbar, Ubar, D, xbar0;
  std::vector<double> uMin, uMax, duMin, duMax, yMin, yMax, uCost, wCost;

  std::uint64_t nVar() const { return quorvane::primalLength(N, na, nu, ny); }
  std::uint64_t nEq() const { return quorvane::equalityLength(N, na); }
  std::uint64_t nIneq() const { return quorvane::inequalityLength(N, nu, ny); }
};

bool operator==(const StageSet& a, const StageSet& b);

// Stage matrices with every entry random in [-2, 2] (none of the packed model's structure), so
// that a product that relies on a zero or an identity the model happens to have shows up.
StageSet randomStages(std::uint32_t seed, std::uint64_t na, std::uint64_t nu, std::uint64_t nd,
                      std::uint64_t ny, std::uint64_t N);

// The stage data the gateway packs from a model.
StageSet packedStages(const qvtest::MpcData& data);

// The same stage matrices over another horizon (per-stage arrays resized, new stages zero).
StageSet withHorizon(const StageSet& s, std::uint64_t N);

// Column-major dense F (nEq x nVar) and H (nIneq x nVar), and b, c, g.
struct DenseLp {
  std::uint64_t nVar = 0, nEq = 0, nIneq = 0;
  std::vector<double> F, H, b, c, g;
};

DenseLp denseFromBlocks(const StageSet& s);

// y0 + M*v (transpose: y0 + M'*v) for a column-major rows x cols matrix.
std::vector<double> denseProduct(const std::vector<double>& M, std::uint64_t rows,
                                 std::uint64_t cols, const std::vector<double>& v,
                                 const std::vector<double>& y0, bool transpose);

std::vector<double> randomVector(std::uint32_t seed, std::uint64_t n, double lo, double hi);

}  // namespace qvtest
