// test_residuals: evalResiduals and measure against the definitions over the reference LP, a
// starting point built to satisfy the equations, and the driver's set-up (mu, scales, tau0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/lpFixture.h"
#include "vectors.h"
#include "operators/operators.h"

namespace {

using qvtest::named;
using qvtest::Shape;

using qvtest::dot;
using qvtest::PackedLp;
using qvtest::Point;
using qvtest::ResidualBuffers;

const Shape kShapes[] = {
    named("ordinary", 21).states(3).inputs(2).disturbances(2).outputs(2).horizon(6),
    named("oneStage", 22).states(3).inputs(2).disturbances(1).outputs(2).horizon(1),
    named("noInputs", 23).states(3).inputs(0).disturbances(1).outputs(2).horizon(5),
    named("noOutputs", 24).states(3).inputs(2).disturbances(1).outputs(0).horizon(5),
    named("noStates", 25).states(0).inputs(2).disturbances(1).outputs(1).horizon(5),
    named("noStages", 26).states(2).inputs(1).disturbances(1).outputs(1).horizon(0),
    // na = 15 and ny = 5 take every row group of the register-blocked stage products (8, 4, 2
    // and 1 rows); na = 51 is beyond them (the plain loops).
    named("blockRows", 27).states(12).inputs(3).disturbances(2).outputs(5).horizon(7),
    named("beyondBlocks", 28).states(48).inputs(3).disturbances(1).outputs(4).horizon(3),
};

class Residuals : public testing::TestWithParam<Shape> {
 protected:
  qvtest::MpcData model() const {
    const Shape& s = GetParam();
    return qvtest::randomMpc(s);
  }
};

std::vector<double> times(const std::vector<qvtest::Triplet>& M, std::uint64_t rows,
                          std::uint64_t cols, const std::vector<double>& v, bool transpose) {
  return qvtest::multiply(M, rows, cols, v, transpose);
}

void expectNear(const double* got, const std::vector<double>& want, double tol, const char* what) {
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tol) << what << " entry " << i;
}

// rx = -(F'y + H'z) - tau g, ry = F x - tau b, rz = H x + s - tau c,
// rg = kappa - (g'x + b'y + c'z), rsz = -z.*s, rtk = -tau kappa, with F, H, g, b, c of the
// independently written LP; then the five measures from their definitions.
TEST_P(Residuals, RandomPointMatchesTheDefinitions) {
  PackedLp P(model());
  const qvtest::SparseLp ref = qvtest::buildLp(P.m);
  const std::uint64_t nVar = ref.nVar, nEq = ref.nEq, nIneq = ref.nIneq;
  Point p = qvtest::randomPoint(GetParam().seed, P.lp);
  ResidualBuffers B(P.lp);
  quorvane::evalResiduals(B.r, p.iterate(), P.lp, B.htvWork.data());

  const std::vector<double> Fty = times(ref.F, nEq, nVar, p.y, true),
                            Htz = times(ref.H, nIneq, nVar, p.z, true),
                            Fx = times(ref.F, nEq, nVar, p.x, false),
                            Hx = times(ref.H, nIneq, nVar, p.x, false);
  std::vector<double> rx(nVar), ry(nEq), rz(nIneq);
  for (std::uint64_t j = 0; j < nVar; ++j) rx[j] = -(Fty[j] + Htz[j]) - p.tau * ref.g[j];
  for (std::uint64_t i = 0; i < nEq; ++i) ry[i] = Fx[i] - p.tau * ref.b[i];
  for (std::uint64_t i = 0; i < nIneq; ++i) rz[i] = Hx[i] + p.s[i] - p.tau * ref.c[i];
  const double gx = dot(ref.g, p.x), by = dot(ref.b, p.y), cz = dot(ref.c, p.z);
  const double rg = p.kappa - (gx + by + cz);

  const double tol = 1e-12 * std::max({1.0, qvtest::infNorm(ref.g), qvtest::infNorm(ref.b), qvtest::infNorm(ref.c)});
  expectNear(B.r.rx, rx, tol, "rx");
  expectNear(B.r.ry, ry, tol, "ry");
  expectNear(B.r.rz, rz, tol, "rz");
  EXPECT_NEAR(B.r.rg, rg, tol * (1.0 + nVar + nEq + nIneq));
  for (std::uint64_t i = 0; i < nIneq; ++i) EXPECT_EQ(B.r.rsz[i], -(p.z[i] * p.s[i])) << i;
  EXPECT_EQ(B.r.rtk, -p.tau * p.kappa);
  EXPECT_TRUE(std::isnan(B.rx[nVar]) && std::isnan(B.ry[nEq]) && std::isnan(B.rz[nIneq]) &&
              std::isnan(B.rsz[nIneq]))
      << "wrote past a residual";

  B.r.scaleEq = 2.5;
  B.r.scaleIneq = 3.0;
  B.r.scaleDual = 1.5;
  B.r.scaleHom = 4.0;
  B.r.tau0 = 0.75;
  const quorvane::Measures m = quorvane::measure(B.r, p.iterate(), P.lp);
  EXPECT_NEAR(m.resEq, qvtest::infNorm(ry) / 2.5, tol);
  EXPECT_NEAR(m.resIneq, qvtest::infNorm(rz) / 3.0, tol);
  EXPECT_NEAR(m.resDual, qvtest::infNorm(rx) / 1.5, tol);
  EXPECT_NEAR(m.resHom, std::fabs(rg) / 4.0, tol * (1.0 + nVar + nEq + nIneq));
  EXPECT_NEAR(m.relGap, std::fabs(gx + by + cz) / (std::fabs(-by - cz) + 0.75),
              tol * (1.0 + nVar + nEq + nIneq));
  // the norms the evaluation formed are those of the vectors, bit for bit
  ASSERT_TRUE(B.r.normed);
  quorvane::Residuals unnormed = B.r;
  unnormed.normed = false;
  const quorvane::Measures u = quorvane::measure(unnormed, p.iterate(), P.lp);
  EXPECT_EQ(m.resEq, u.resEq);
  EXPECT_EQ(m.resIneq, u.resIneq);
  EXPECT_EQ(m.resDual, u.resDual);
}

// x = tau * (a simulated trajectory within the bounds), s = tau c - H x >= 0, z > 0 and y
// random, and a price vector g := -(F'y + H'z)/tau: the point satisfies F x = tau b,
// H x + s = tau c and F'y + H'z + tau g = 0, so rx, ry, rz vanish and g'x + b'y + c'z = z's/tau.
TEST_P(Residuals, ConsistentPointHasZeroResiduals) {
  PackedLp P(model());
  const qvtest::SparseLp ref = qvtest::buildLp(P.m);
  const std::uint64_t nVar = ref.nVar, nEq = ref.nEq, nIneq = ref.nIneq;
  Point p = qvtest::randomPoint(GetParam().seed + 1, P.lp);
  p.tau = 0.625;
  p.x = qvtest::simulate(P.m, qvtest::feasibleInputs(P.m, GetParam().seed));
  for (double& e : p.x) e *= p.tau;
  const std::vector<double> Hx = times(ref.H, nIneq, nVar, p.x, false);
  for (std::uint64_t i = 0; i < nIneq; ++i) p.s[i] = p.tau * ref.c[i] - Hx[i];
  const double scale = std::max({1.0, qvtest::infNorm(p.x), qvtest::infNorm(ref.b), qvtest::infNorm(ref.c)});
  for (std::uint64_t i = 0; i < nIneq; ++i) ASSERT_GE(p.s[i], -1e-12 * scale) << "s entry " << i;

  const std::vector<double> Fty = times(ref.F, nEq, nVar, p.y, true),
                            Htz = times(ref.H, nIneq, nVar, p.z, true);
  std::vector<double> g(nVar);
  for (std::uint64_t j = 0; j < nVar; ++j) g[j] = -(Fty[j] + Htz[j]) / p.tau;
  quorvane::LpData lp = P.lp;
  lp.g = g.data();

  ResidualBuffers B(lp);
  quorvane::evalResiduals(B.r, p.iterate(), lp, B.htvWork.data());
  const double tol = 1e-12 * scale * std::max(1.0, qvtest::infNorm(g));
  expectNear(B.r.rx, std::vector<double>(nVar, 0.0), tol, "rx");
  expectNear(B.r.ry, std::vector<double>(nEq, 0.0), tol, "ry");
  expectNear(B.r.rz, std::vector<double>(nIneq, 0.0), tol, "rz");
  EXPECT_NEAR(B.r.rg, p.kappa - dot(p.z, p.s) / p.tau, tol * (1.0 + nVar + nIneq));
}

// Norms of [F b], [H I c], [H' F' g] and max |(g, b, c)| over the reference LP's triplets.
struct DenseNorms {
  double Fb = -1e16, HIc = -1e16, HtFtg = -1e16, gbc = -1e16;
};

DenseNorms denseNorms(const qvtest::SparseLp& ref) {
  std::vector<double> rowF(ref.nEq, 0.0), rowH(ref.nIneq, 0.0), col(ref.nVar, 0.0);
  for (const auto& t : ref.F) {
    rowF[t.row] += std::fabs(t.val);
    col[t.col] += std::fabs(t.val);
  }
  for (const auto& t : ref.H) {
    rowH[t.row] += std::fabs(t.val);
    col[t.col] += std::fabs(t.val);
  }
  DenseNorms d;
  for (std::uint64_t i = 0; i < ref.nEq; ++i) d.Fb = std::max(d.Fb, rowF[i] + std::fabs(ref.b[i]));
  for (std::uint64_t i = 0; i < ref.nIneq; ++i)
    d.HIc = std::max(d.HIc, rowH[i] + 1.0 + std::fabs(ref.c[i]));
  for (std::uint64_t j = 0; j < ref.nVar; ++j)
    d.HtFtg = std::max(d.HtFtg, col[j] + std::fabs(ref.g[j]));
  for (const auto* v : {&ref.g, &ref.b, &ref.c})
    for (double e : *v) d.gbc = std::max(d.gbc, std::fabs(e));
  return d;
}

// Set-up with maxIter = 0 (no direction is computed): the starting point is copied, tau0 is its
// tau, mu = 1 and rsz = -1 for z = s = 1 with tau*kappa = 1, and the scales are the dense norms
// clamped at 1. Negative tolerances make every test fail, so the limit stops the solve.
TEST_P(Residuals, SetUpOfTheStartingPoint) {
  PackedLp P(model());
  const qvtest::SparseLp ref = qvtest::buildLp(P.m);
  const quorvane::LpData& lp = P.lp;
  struct Start {
    double tau, kappa;
  };
  for (const Start& st : {Start{1.0, 1.0}, Start{4.0, 0.25}}) {
    SCOPED_TRACE(testing::Message() << "tau=" << st.tau);
    Point init = qvtest::randomPoint(GetParam().seed, lp);
    std::fill(init.z.begin(), init.z.end(), 1.0);
    std::fill(init.s.begin(), init.s.end(), 1.0);
    Point it = qvtest::randomPoint(GetParam().seed + 7, lp);  // overwritten by the copy
    ResidualBuffers B(lp);
    quorvane::DriverWork w{};
    w.htvWork = B.htvWork.data();
    w.normWork = B.normWork.data();
    const quorvane::Options opt{0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, 0.9};
    double iter = -5.0, status = -5.0;
    quorvane::runDriver(it.iterate(), &iter, &status, init.x.data(), init.y.data(), init.z.data(),
                        init.s.data(), st.tau, st.kappa, lp, opt, B.r, w);
    EXPECT_EQ(iter, 0.0);
    EXPECT_EQ(status, 0.0);
    EXPECT_EQ(it.x, init.x);
    EXPECT_EQ(it.y, init.y);
    EXPECT_EQ(it.z, init.z);
    EXPECT_EQ(it.s, init.s);
    EXPECT_EQ(it.tau, st.tau);
    EXPECT_EQ(it.kappa, st.kappa);
    EXPECT_EQ(B.r.tau0, st.tau);
    EXPECT_EQ(B.r.mu, 1.0);
    for (std::uint64_t i = 0; i < lp.nIneq; ++i) EXPECT_EQ(B.r.rsz[i], -1.0) << i;
    EXPECT_EQ(B.r.rtk, -1.0);

    const DenseNorms d = denseNorms(ref);
    const double tol = 1e-12 * std::max(1.0, d.HtFtg);
    EXPECT_NEAR(B.r.scaleEq, std::max(1.0, d.Fb), tol);
    EXPECT_NEAR(B.r.scaleIneq, std::max(1.0, d.HIc), tol);
    if (lp.N >= 2)
      EXPECT_NEAR(B.r.scaleDual, std::max(1.0, d.HtFtg), tol);
    else  // one value per state component stands for an interior stage
      EXPECT_GE(B.r.scaleDual, std::max(1.0, d.HtFtg) - tol);
    EXPECT_NEAR(B.r.scaleHom, std::max(1.0, d.gbc), tol);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Residuals, testing::ValuesIn(kShapes),
                         qvtest::ShapeName());

// Data so small that max |(g, b, c)| is below 1: the homogeneous measure is then unscaled.
TEST(SetUp, SmallDataClampsTheScaleAtOne) {
  qvtest::MpcData m = qvtest::randomMpc(31, 2, 1, 1, 1, 4);
  for (auto* v : {&m.D, &m.x0, &m.uPrev, &m.uMin, &m.uMax, &m.duMin, &m.duMax, &m.yMin, &m.yMax,
                  &m.uCost, &m.wCost})
    for (double& e : *v) e *= 1e-4;
  PackedLp P(m);
  ASSERT_LT(denseNorms(qvtest::buildLp(P.m)).gbc, 1.0);
  Point init = qvtest::randomPoint(32, P.lp);
  Point it = init;
  ResidualBuffers B(P.lp);
  quorvane::DriverWork w{};
  w.htvWork = B.htvWork.data();
  w.normWork = B.normWork.data();
  const quorvane::Options opt{0, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 0.9};
  double iter = -1.0, status = -1.0;
  quorvane::runDriver(it.iterate(), &iter, &status, init.x.data(), init.y.data(), init.z.data(),
                      init.s.data(), init.tau, init.kappa, P.lp, opt, B.r, w);
  EXPECT_EQ(B.r.scaleHom, 1.0);
  EXPECT_EQ(iter, 0.0);
}

}  // namespace
