// test_auxMatrices: the stage blocks of H'WH against a dense H'WH built from the explicit
// reference LP (tests/support), which writes H entry by entry from the model.
//
// Per stage k, with stage k holding u_k, xbar_{k+1}, w_k:
//   (u_k, u_k) = R_k            (u_k, xbar_k) = S_k  (k >= 1)
//   (xbar_{k+1}, xbar_{k+1}) = Q_k + M_k diag(Ddiag_k)^-1 M_k'
//   (xbar_{k+1}, w_k) = M_k     (w_k, w_k) = diag(Ddiag_k)
// and every other block of H'WH is zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "direction/direction.h"
#include "riccati/packedP.h"
#include "referenceLp.h"
#include "tests/support/newtonFixture.h"

namespace qvtest {
namespace {

const Shape kShapes[] = {
    named("ordinary", 21).states(3).inputs(2).disturbances(1).outputs(2).horizon(4),
    named("oneStage", 22).states(2).inputs(1).disturbances(1).outputs(1).horizon(1),
    named("noInputs", 23).states(2).inputs(0).disturbances(1).outputs(2).horizon(3),
    named("noOutputs", 24).states(3).inputs(2).disturbances(1).outputs(0).horizon(3),
    named("noStates", 25).states(0).inputs(2).disturbances(1).outputs(1).horizon(3),
    named("larger", 26).states(4).inputs(3).disturbances(2).outputs(3).horizon(6),
    named("blockedStage", 27).states(13).inputs(5).disturbances(1).outputs(9).horizon(3),
    named("largeStage", 28).states(44).inputs(9).disturbances(2).outputs(6).horizon(2),
};

// The dense matrix the blocks stand for, assembled from R, S, Q, M and Ddiag; and the entrywise
// size of what rounding could touch (|R|, |S|, |Q| + |M| D^-1 |M|', |M|, Ddiag).
void assemble(const Packed& p, const Blocks& bl, std::vector<double>& K, std::vector<double>& mag) {
  const LpLayout lay = layoutOf(p.m);
  const std::uint64_t n = p.nVar, nu = p.nu, na = p.na, ny = p.ny;
  K.assign(n * n, 0.0);
  mag.assign(n * n, 0.0);
  const auto put = [&](std::uint64_t i, std::uint64_t j, double v, double m) {
    K[i + j * n] = v;
    mag[i + j * n] = m;
  };
  for (std::uint64_t k = 0; k < p.N; ++k) {
    const double* R = bl.R.data() + k * nu * nu;
    const double* S = bl.S.data() + k * nu * na;
    const double* Q = bl.Q.data() + k * na * na;
    const double* M = bl.M.data() + k * na * ny;
    const double* D = bl.Ddiag.data() + k * ny;
    const std::uint64_t u = lay.u(k), x = lay.xbar(k + 1), w = lay.w(k);
    for (std::uint64_t j = 0; j < nu; ++j)
      for (std::uint64_t i = 0; i < nu; ++i) put(u + i, u + j, R[i + j * nu], std::fabs(R[i + j * nu]));
    if (k >= 1)
      for (std::uint64_t j = 0; j < na; ++j)
        for (std::uint64_t i = 0; i < nu; ++i) {
          const double v = S[i + j * nu];
          put(u + i, lay.xbar(k) + j, v, std::fabs(v));
          put(lay.xbar(k) + j, u + i, v, std::fabs(v));
        }
    for (std::uint64_t j = 0; j < na; ++j)
      for (std::uint64_t i = 0; i < na; ++i) {
        // Q_k is symmetric and may be written on and below its diagonal only.
        double v = Q[std::max(i, j) + std::min(i, j) * na], m = std::fabs(v);
        for (std::uint64_t l = 0; l < ny; ++l) {
          v += M[i + l * na] * M[j + l * na] / D[l];
          m += std::fabs(M[i + l * na] * M[j + l * na] / D[l]);
        }
        put(x + i, x + j, v, m);
      }
    for (std::uint64_t l = 0; l < ny; ++l) {
      for (std::uint64_t i = 0; i < na; ++i) {
        put(x + i, w + l, M[i + l * na], std::fabs(M[i + l * na]));
        put(w + l, x + i, M[i + l * na], std::fabs(M[i + l * na]));
      }
      put(w + l, w + l, D[l], D[l]);
    }
  }
}

TEST(AuxMatrices, BlocksReassembleTheDenseHtWH) {
  for (const Shape& s : kShapes) {
    Rng rnd(s.seed);
    const Packed p(randomMpc(s));
    SCOPED_TRACE(testing::PrintToString(s));
    const Blocks bl(p, rnd.vec(p.nIneq, 0.1, 10.0));

    const SparseLp lp = buildLp(p.m);
    const std::vector<double> H = denseH(lp);
    const std::uint64_t n = p.nVar, m = p.nIneq;
    std::vector<double> ref(n * n, 0.0), refMag(n * n, 0.0);
    for (std::uint64_t j = 0; j < n; ++j)
      for (std::uint64_t i = 0; i < n; ++i)
        for (std::uint64_t r = 0; r < m; ++r) {
          const double t = H[r + i * m] * bl.zOverS[r] * H[r + j * m];
          ref[i + j * n] += t;
          refMag[i + j * n] += std::fabs(t);
        }

    std::vector<double> K, mag;
    assemble(p, bl, K, mag);
    // Each entry is a short sum (at most nu + ny + 2 terms on either side): a few ulps of the
    // magnitudes involved.
    const double tol = 4.0 * static_cast<double>(p.nu + p.ny + 2) * kEps;
    for (std::uint64_t j = 0; j < n; ++j)
      for (std::uint64_t i = 0; i < n; ++i) {
        const double scale = mag[i + j * n] + refMag[i + j * n];
        EXPECT_LE(std::fabs(K[i + j * n] - ref[i + j * n]), tol * scale)
            << "entry (" << i << ", " << j << ") blocks " << K[i + j * n] << " dense "
            << ref[i + j * n];
      }

    // Stage 0 has no variable xbar_0; its S block follows the rule -diag(W3 + W4) Ubar all the
    // same.
    for (std::uint64_t j = 0; j < p.na && p.N > 0; ++j)
      for (std::uint64_t i = 0; i < p.nu; ++i)
        EXPECT_EQ(bl.S[i + j * p.nu], (-bl.W[3][i] - bl.W[2][i]) * p.Ubar[i + j * p.nu]);
  }
}

TEST(AuxMatrices, UnitWeights) {
  for (const Shape& s : kShapes) {
    const Packed p(randomMpc(s));
    SCOPED_TRACE(testing::PrintToString(s));
    const Blocks bl(p, std::vector<double>(p.nIneq, 1.0));
    const std::uint64_t nx = p.nx, nu = p.nu, na = p.na, ny = p.ny;
    for (std::uint64_t k = 0; k < p.N; ++k) {
      for (std::uint64_t j = 0; j < nu; ++j)
        for (std::uint64_t i = 0; i < nu; ++i)
          EXPECT_EQ(bl.R[k * nu * nu + i + j * nu], i == j ? 4.0 : 0.0);
      for (std::uint64_t j = 0; j < na; ++j)
        for (std::uint64_t i = 0; i < nu; ++i)
          EXPECT_EQ(bl.S[k * nu * na + i + j * nu], j == nx + i ? -2.0 : 0.0);
      for (std::uint64_t l = 0; l < ny; ++l) EXPECT_EQ(bl.Ddiag[k * ny + l], 3.0);
      for (std::uint64_t i = 0; i < na * ny; ++i) EXPECT_EQ(bl.M[k * na * ny + i], 0.0);
      // Q_k = 2 Cbar'Cbar + 2 Ubar'Ubar, without the Ubar term in the last stage.
      for (std::uint64_t j = 0; j < na; ++j)
        for (std::uint64_t i = 0; i < na; ++i) {
          double v = 0.0, mag = 0.0;
          for (std::uint64_t l = 0; l < ny; ++l) {
            v += 2.0 * p.Cbar[l + i * ny] * p.Cbar[l + j * ny];
            mag += std::fabs(2.0 * p.Cbar[l + i * ny] * p.Cbar[l + j * ny]);
          }
          if (k + 1 < p.N)
            for (std::uint64_t l = 0; l < nu; ++l) v += 2.0 * p.Ubar[l + i * nu] * p.Ubar[l + j * nu];
          EXPECT_NEAR(bl.Q[k * na * na + std::max(i, j) + std::min(i, j) * na], v,
                      4.0 * (ny + 1) * kEps * mag)
              << "stage " << k << " entry (" << i << ", " << j << ")";
        }
    }
  }
}

// Over a Q store of NaN, every entry of Q_k on and below the diagonal is written (those are what
// the factorisation reads), with the bits of a call over zeros; the last stage's Q_k whole.
TEST(AuxMatrices, WritesQOnAndBelowTheDiagonal) {
  for (const Shape& s : kShapes) {
    Rng rnd(s.seed + 11);
    const Packed p(randomMpc(s));
    SCOPED_TRACE(testing::PrintToString(s));
    Blocks bl(p, rnd.vec(p.nIneq, 0.1, 10.0));
    const std::vector<double> Q(bl.Q);
    std::fill(bl.Q.begin(), bl.Q.end(), kNaN);
    quorvane::auxMatrices(bl.R.data(), bl.Q.data(), bl.S.data(), bl.M.data(), bl.Ddiag.data(),
                          bl.W[0], bl.W[1], bl.W[2], bl.W[3], bl.W[4], bl.W[5], bl.W[6],
                          p.UbarT.data(), p.CbarT.data(), bl.CW.data(), bl.UW.data(), p.N, p.na,
                          p.nu, p.ny);
    const std::uint64_t na = p.na;
    for (std::uint64_t k = 0; k < p.N; ++k)
      for (std::uint64_t j = 0; j < na; ++j)
        for (std::uint64_t i = k + 1 < p.N ? j : 0; i < na; ++i) {
          const std::uint64_t at = k * na * na + i + j * na;
          ASSERT_TRUE(sameBits({Q[at]}, {bl.Q[at]}))
              << "stage " << k << " (" << i << ", " << j << ")";
        }
  }
}

// R and S are written on their nonzeros only, with the bits of a call over zeros: the diagonal
// of R_k and of S_k's trailing block; every other entry keeps what the store held (zeros in the
// solver, written once per solve). Where cDir forms M_k itself the M store is not touched (null).
TEST(AuxMatrices, WritesTheNonzerosOfRAndSOnly) {
  for (const Shape& s : kShapes) {
    Rng rnd(s.seed + 13);
    const Packed p(randomMpc(s));
    SCOPED_TRACE(testing::PrintToString(s));
    Blocks bl(p, rnd.vec(p.nIneq, 0.1, 10.0));
    const std::uint64_t N = p.N, na = p.na, nu = p.nu, nx = na - nu;
    const std::vector<double> R(bl.R), S(bl.S), Q(bl.Q), D(bl.Ddiag);
    constexpr double kKept = 7.0;
    std::fill(bl.R.begin(), bl.R.end(), kKept);
    std::fill(bl.S.begin(), bl.S.end(), kKept);
    quorvane::packedPAtAnyHorizon(true);  // every horizon forms M_k in cDir
    quorvane::auxMatrices(bl.R.data(), bl.Q.data(), bl.S.data(), nullptr, bl.Ddiag.data(),
                          bl.W[0], bl.W[1], bl.W[2], bl.W[3], bl.W[4], bl.W[5], bl.W[6],
                          p.UbarT.data(), p.CbarT.data(), bl.CW.data(), bl.UW.data(), N, na, nu,
                          p.ny);
    quorvane::packedPAtAnyHorizon(false);
    for (std::uint64_t k = 0; k < N; ++k)
      for (std::uint64_t i = 0; i < nu; ++i) {
        for (std::uint64_t j = 0; j < nu; ++j) {
          const std::uint64_t at = k * nu * nu + i + j * nu;
          ASSERT_TRUE(sameBits({i == j ? R[at] : kKept}, {bl.R[at]})) << "R_" << k;
        }
        for (std::uint64_t j = 0; j < na; ++j) {
          const std::uint64_t at = k * nu * na + i + j * nu;
          ASSERT_TRUE(sameBits({j == nx + i ? S[at] : kKept}, {bl.S[at]})) << "S_" << k;
        }
      }
    EXPECT_TRUE(sameBits(Q, bl.Q));
    EXPECT_TRUE(sameBits(D, bl.Ddiag));
  }
}

// A second call on the same work arrays, now holding the first call's values, gives the same
// bits: the work arrays are cleared on entry.
TEST(AuxMatrices, RepeatsBitForBit) {
  for (const Shape& s : kShapes) {
    Rng rnd(s.seed + 7);
    const Packed p(randomMpc(s));
    SCOPED_TRACE(testing::PrintToString(s));
    Blocks bl(p, rnd.vec(p.nIneq, 0.1, 10.0));
    const std::vector<double> R(bl.R), Q(bl.Q), S(bl.S), M(bl.M), D(bl.Ddiag);
    for (auto* v : {&bl.R, &bl.Q, &bl.S, &bl.M, &bl.Ddiag}) std::fill(v->begin(), v->end(), 0.0);
    quorvane::auxMatrices(bl.R.data(), bl.Q.data(), bl.S.data(), bl.M.data(), bl.Ddiag.data(),
                          bl.W[0], bl.W[1], bl.W[2], bl.W[3], bl.W[4], bl.W[5], bl.W[6],
                          p.UbarT.data(), p.CbarT.data(), bl.CW.data(), bl.UW.data(),
                          p.N, p.na,
                          p.nu, p.ny);
    EXPECT_FALSE(std::isnan(maxAbs(Q)) || std::isnan(maxAbs(M)));
    EXPECT_TRUE(sameBits(R, bl.R));
    EXPECT_TRUE(sameBits(Q, bl.Q));
    EXPECT_TRUE(sameBits(S, bl.S));
    EXPECT_TRUE(sameBits(M, bl.M));
    EXPECT_TRUE(sameBits(D, bl.Ddiag));
  }
}

// With lastQOnly only the last stage's Q_k is written, into one block of its own, and auxFormQ
// gives every other stage's (stage k of the Riccati store is auxMatrices' stage k - 1) with the
// bits of the full call, over stores of NaN: the same entries written, the same left alone.
TEST(AuxMatrices, StageByStageQGivesTheBitsOfTheFullCall) {
  for (const Shape& s : kShapes) {
    Rng rnd(s.seed + 17);
    const Packed p(randomMpc(s));
    SCOPED_TRACE(testing::PrintToString(s));
    Blocks bl(p, rnd.vec(p.nIneq, 0.1, 10.0));
    const std::uint64_t N = p.N, na = p.na;
    const auto call = [&](bool lastQOnly) {
      // one block past the end, which neither call may touch
      std::vector<double> Q(lastQOnly ? 2 * na * na : bl.Q.size() + na * na, kNaN);
      quorvane::auxMatrices(bl.R.data(), Q.data(), bl.S.data(), bl.M.data(), bl.Ddiag.data(),
                            bl.W[0], bl.W[1], bl.W[2], bl.W[3], bl.W[4], bl.W[5], bl.W[6],
                            p.UbarT.data(), p.CbarT.data(), bl.CW.data(), bl.UW.data(), N, na,
                            p.nu, p.ny, lastQOnly);
      EXPECT_TRUE(std::all_of(Q.end() - na * na, Q.end(), [](double v) { return std::isnan(v); }))
          << "written past the " << (lastQOnly ? "block" : "store");
      Q.resize(Q.size() - na * na);
      return Q;
    };
    const std::vector<double> full = call(false), last = call(true);
    const quorvane::AuxQ ctx =
        quorvane::auxQ(bl.W[2], bl.W[3], bl.W[4], bl.W[5], bl.W[6], bl.Ddiag.data(),
                       p.UbarT.data(), p.CbarT.data(), bl.CW.data(), bl.UW.data(), N, na, p.nu,
                       p.ny);
    for (std::uint64_t k = 0; k < N; ++k) {
      SCOPED_TRACE(k);
      const auto block = [na, k](const std::vector<double>& q) {
        return std::vector<double>(q.begin() + k * na * na, q.begin() + (k + 1) * na * na);
      };
      if (k + 1 == N) {
        EXPECT_TRUE(sameBits(last, block(full)));
        continue;
      }
      std::vector<double> Qk(na * na, kNaN);
      quorvane::auxFormQ(&ctx, k + 1, Qk.data());
      EXPECT_TRUE(sameBits(Qk, block(full)));
    }
  }
}

}  // namespace
}  // namespace qvtest
