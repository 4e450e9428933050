// test_cDir: the reduced Newton system in the LP's layout,
//   F xr = -ty   and   F' yr + H' (W (H xr + tz)) = tx,
// checked with the structured products on packed random horizon problems.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "riccati/packedP.h"
#include "riccati/riccati.h"
#include "riccati/stagePasses.h"
#include "tests/support/newtonFixture.h"

namespace qvtest {
namespace {

// The stages up to 48 here store P_k packed although their horizons are short (the horizons
// that make the packing pay are too long for the dense references), so that those stores are
// what the tests check; SolvesBothDefiningEquations takes the full stores as well.
const bool kPackedAtAnyHorizon = (quorvane::packedPAtAnyHorizon(true), true);

const Shape kShapes[] = {
    named("ordinary", 11).states(3).inputs(2).disturbances(2).outputs(2).horizon(6),
    named("scalarTwoStages", 12).states(1).inputs(1).disturbances(1).outputs(1).horizon(2),
    named("noInputs", 13).states(2).inputs(0).disturbances(1).outputs(2).horizon(5),
    named("noOutputs", 14).states(3).inputs(2).disturbances(1).outputs(0).horizon(5),
    named("noStates", 15).states(0).inputs(2).disturbances(1).outputs(1).horizon(4),
    named("oneStage", 16).states(4).inputs(2).disturbances(1).outputs(2).horizon(1),
    named("moreInputsThanStates", 17).states(2).inputs(3).disturbances(1).outputs(3).horizon(7),
    named("longHorizon", 18).states(4).inputs(2).disturbances(2).outputs(3).horizon(200),
    named("blockedStage", 19).states(13).inputs(5).disturbances(1).outputs(9).horizon(3),
    named("largeStage", 20).states(44).inputs(9).disturbances(2).outputs(6).horizon(2),
    named("largestSizedStage", 21).states(10).inputs(3).disturbances(2).outputs(4).horizon(5),
    // a stage of 37: the P_k stores are packed lower triangles, with a row block of one left over
    named("packedStage", 22).states(31).inputs(6).disturbances(1).outputs(5).horizon(4),
    // a stage beyond the own loops whose Cbar' is larger than one stage's copy of it in cDir
    named("wideStageManyOutputs", 23).states(45).inputs(4).disturbances(1).outputs(48).horizon(2),
    // a stage of 24 with 14 outputs: the lane groups of Cbar' cOut and of M_k' x, full and partial
    named("manyOutputsOwnStage", 24).states(20).inputs(4).disturbances(1).outputs(14).horizon(3),
    // a sized stage with six outputs: M_k' x in the generic loops takes a group of four and the
    // pair left over in one sweep, checked bit for bit against the sized loops' column sums
    named("sizedStageSixOutputs", 25).states(4).inputs(2).disturbances(1).outputs(6).horizon(3),
};

double absSum(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += std::fabs(x);
  return s;
}

// One reduced problem: packed data, weights and their blocks, the Riccati stores.
struct Reduced {
  Packed p;
  Blocks bl;
  RicStores st;
  double opBound;  // bounds the infinity norms of F, F', H and H'

  Reduced(const Shape& s, Rng& rnd)
      : p(randomMpc(s)),
        bl(p, rnd.vec(p.nIneq, 0.1, 10.0)),
        st(p.N, p.na, p.nu, p.ny),
        opBound(2.0 + absSum(p.Abar) + absSum(p.Bbar) + absSum(p.Cbar) + absSum(p.Ubar)) {}

  // One system, or with second a further right-hand side in the same call.
  bool solve(std::vector<double>& xr, std::vector<double>& yr, const std::vector<double>& tx,
             const std::vector<double>& ty, const std::vector<double>& tz, std::int32_t flag,
             const quorvane::ReducedRhs* second = nullptr) {
    xr.assign(p.nVar, kNaN);
    yr.assign(p.nEq, kNaN);
    if (flag == 0) st.setBlocks(bl.R, bl.Q, bl.S, p.na);
    return quorvane::cDir(xr.data(), yr.data(), tx.data(), ty.data(), tz.data(), p.Abar.data(),
                          p.Bbar.data(), p.Cbar.data(), p.Ubar.data(), p.N, p.na, p.nu, p.ny,
                          bl.W, bl.M.data(), bl.Ddiag.data(), st.rw, &flag, second);
  }

  // Relative residuals of the two defining equations. Scales: |ty| + |F||xr| and
  // |tx| + |F'||yr| + |H'||W|(|H||xr| + |tz|), with opBound for every operator norm.
  void expectSolved(const std::vector<double>& xr, const std::vector<double>& yr,
                    const std::vector<double>& tx, const std::vector<double>& ty,
                    const std::vector<double>& tz) const {
    std::vector<double> r1 = p.F(xr);
    for (std::uint64_t i = 0; i < p.nEq; ++i) r1[i] += ty[i];
    std::vector<double> wz = p.H(xr);
    for (std::uint64_t i = 0; i < p.nIneq; ++i) wz[i] = bl.zOverS[i] * (wz[i] + tz[i]);
    std::vector<double> r2 = p.Ft(yr);
    const std::vector<double> htwz = p.Ht(wz);
    for (std::uint64_t i = 0; i < p.nVar; ++i) r2[i] += htwz[i] - tx[i];
    const double s1 = maxAbs(ty) + opBound * maxAbs(xr);
    const double s2 = maxAbs(tx) + opBound * maxAbs(yr) +
                      opBound * maxAbs(bl.zOverS) * (opBound * maxAbs(xr) + maxAbs(tz));
    // The scales are upper bounds built from crude operator norms; measured residuals stay
    // below 2e-17 of them.
    EXPECT_LE(maxAbs(r1), 1e-14 * s1);
    EXPECT_LE(maxAbs(r2), 1e-14 * s2);
  }
};

TEST(CDir, SolvesBothDefiningEquations) {
  for (const bool packedStores : {false, true}) {
    quorvane::packedPAtAnyHorizon(packedStores);  // before the workspaces are carved
    for (const Shape& s : kShapes) {
      Rng rnd(s.seed);
      Reduced red(s, rnd);
      SCOPED_TRACE(testing::PrintToString(s) +
                   (packedStores ? ", packed stores" : ", full stores"));
      const std::vector<double> tx = rnd.vec(red.p.nVar, -1, 1), ty = rnd.vec(red.p.nEq, -1, 1),
                                tz = rnd.vec(red.p.nIneq, -1, 1);
      std::vector<double> xr, yr;
      red.solve(xr, yr, tx, ty, tz, 0);
      red.expectSolved(xr, yr, tx, ty, tz);

      // The stored factors solve further right-hand sides of the same system.
      const std::vector<double> tx2 = rnd.vec(red.p.nVar, -1, 1),
                                ty2 = rnd.vec(red.p.nEq, -1, 1), tz2 = rnd.vec(red.p.nIneq, -1, 1);
      red.solve(xr, yr, tx2, ty2, tz2, 1);
      red.expectSolved(xr, yr, tx2, ty2, tz2);
      red.solve(xr, yr, tx2, ty2, tz2, 7);  // any nonzero flag reuses
      red.expectSolved(xr, yr, tx2, ty2, tz2);
    }
  }
  quorvane::packedPAtAnyHorizon(true);
}

// A reusing call with the factorising call's right-hand side returns the same bits. Before it,
// every store except the factors P, G, L and the zero xStart is overwritten with NaN (R, Q and S
// included): the reuse path needs nothing else from the factorising call.
TEST(CDir, ReuseReproducesTheFactorisingCall) {
  for (const Shape& s : kShapes) {
    Rng rnd(s.seed + 50);
    Reduced red(s, rnd);
    SCOPED_TRACE(testing::PrintToString(s));
    const std::vector<double> tx = rnd.vec(red.p.nVar, -1, 1), ty = rnd.vec(red.p.nEq, -1, 1),
                              tz = rnd.vec(red.p.nIneq, -1, 1);
    std::vector<double> xr0, yr0, xr1, yr1;
    red.solve(xr0, yr0, tx, ty, tz, 0);

    const quorvane::RiccatiWork& rw = red.st.rw;
    const std::uint64_t N = red.p.N, na = red.p.na, nu = red.p.nu;
    struct Kept {
      double* at;
      std::vector<double> copy;
    };
    std::vector<Kept> kept;
    for (auto [at, n] : {std::pair{rw.factorStore, quorvane::factorEntries(N, na, nu)},
                         {rw.xStart, na}})
      kept.push_back({at, std::vector<double>(at, at + n)});
    red.st.fillStores(kNaN);
    for (const Kept& k : kept) std::copy(k.copy.begin(), k.copy.end(), k.at);

    red.solve(xr1, yr1, tx, ty, tz, 1);
    EXPECT_FALSE(std::isnan(maxAbs(xr0)) || std::isnan(maxAbs(yr0)));
    EXPECT_TRUE(sameBits(xr0, xr1));
    EXPECT_TRUE(sameBits(yr0, yr1));
  }
}

// Two right-hand sides in one call, factorising and then reusing: both solve the defining
// equations, each with the bits of a call of its own (the second's reusing the factors). A
// factorisation that fails writes neither.
TEST(CDir, SolvesTwoRightHandSidesInOneCall) {
  for (const Shape& s : kShapes) {
    Rng rnd(s.seed + 70);
    Reduced red(s, rnd);
    SCOPED_TRACE(testing::PrintToString(s));
    const auto rhs = [&rnd, &red] {
      return std::array<std::vector<double>, 3>{rnd.vec(red.p.nVar, -1, 1),
                                                rnd.vec(red.p.nEq, -1, 1),
                                                rnd.vec(red.p.nIneq, -1, 1)};
    };
    for (const std::int32_t flag : {0, 1}) {
      SCOPED_TRACE(flag);
      const auto a = rhs(), b = rhs();
      std::vector<double> xa, ya, xa1, ya1, xb1, yb1;
      std::vector<double> xb(red.p.nVar, kNaN), yb(red.p.nEq, kNaN);
      const quorvane::ReducedRhs second{xb.data(), yb.data(), b[0].data(), b[1].data(),
                                        b[2].data()};
      EXPECT_TRUE(red.solve(xa, ya, a[0], a[1], a[2], flag, &second));
      red.expectSolved(xa, ya, a[0], a[1], a[2]);
      red.expectSolved(xb, yb, b[0], b[1], b[2]);
      red.solve(xa1, ya1, a[0], a[1], a[2], flag);
      red.solve(xb1, yb1, b[0], b[1], b[2], 1);
      EXPECT_TRUE(sameBits(xa, xa1) && sameBits(ya, ya1));
      EXPECT_TRUE(sameBits(xb, xb1) && sameBits(yb, yb1));
    }
    if (red.p.nu > 0 && red.p.N > 0) {
      red.bl.R[0] = -1e200;  // the first stage's input block is no longer positive definite
      const auto a = rhs(), b = rhs();
      std::vector<double> xa, ya, xb(red.p.nVar, kNaN), yb(red.p.nEq, kNaN);
      const quorvane::ReducedRhs second{xb.data(), yb.data(), b[0].data(), b[1].data(),
                                        b[2].data()};
      EXPECT_FALSE(red.solve(xa, ya, a[0], a[1], a[2], 0, &second));
      for (const auto* v : {&xa, &ya, &xb, &yb})
        EXPECT_TRUE(std::all_of(v->begin(), v->end(), [](double x) { return std::isnan(x); }));
    }
  }
}

// The stage loops built for the stage's shape (riccati/stagePasses.h) and the generic ones give
// the same bits, factorising and reusing, with one right-hand side and with two.
TEST(CDir, SizedStageLoopsGiveTheBitsOfTheGenericOnes) {
  for (const Shape& s : kShapes) {
    Rng rnd(s.seed + 90);
    Reduced red(s, rnd);
    SCOPED_TRACE(testing::PrintToString(s));
    const auto a = std::array<std::vector<double>, 3>{
        rnd.vec(red.p.nVar, -1, 1), rnd.vec(red.p.nEq, -1, 1), rnd.vec(red.p.nIneq, -1, 1)};
    const auto b = std::array<std::vector<double>, 3>{
        rnd.vec(red.p.nVar, -1, 1), rnd.vec(red.p.nEq, -1, 1), rnd.vec(red.p.nIneq, -1, 1)};
    for (const std::int32_t flag : {0, 1}) {
      SCOPED_TRACE(flag);
      std::vector<double> xa[2], ya[2], xb[2], yb[2], x1[2], y1[2];
      for (const bool generic : {false, true}) {
        quorvane::genericBuildsOnly(generic);
        xb[generic].assign(red.p.nVar, kNaN);
        yb[generic].assign(red.p.nEq, kNaN);
        const quorvane::ReducedRhs second{xb[generic].data(), yb[generic].data(), b[0].data(),
                                          b[1].data(), b[2].data()};
        EXPECT_TRUE(red.solve(xa[generic], ya[generic], a[0], a[1], a[2], flag, &second));
        EXPECT_TRUE(red.solve(x1[generic], y1[generic], b[0], b[1], b[2], flag));
      }
      quorvane::genericBuildsOnly(false);
      red.expectSolved(x1[0], y1[0], b[0], b[1], b[2]);
      EXPECT_TRUE(sameBits(xa[0], xa[1]) && sameBits(ya[0], ya[1]));
      EXPECT_TRUE(sameBits(xb[0], xb[1]) && sameBits(yb[0], yb[1]));
      EXPECT_TRUE(sameBits(x1[0], x1[1]) && sameBits(y1[0], y1[1]));
    }
  }
}

}  // namespace
}  // namespace qvtest
