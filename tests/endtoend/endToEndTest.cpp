// End to end through quorvane.mexa64: seeded random MPC problems solved from the cold start and
// compared with GLPK on the explicit LP; infeasible and unbounded problems; the iteration limit,
// eta = 0 and a warm start from the shifted previous solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "operators/layout.h"
#include "tests/host/mexHost.h"
#include "tests/host/problemFromMpc.h"
#include "tests/support/mpcData.h"
#include "tests/support/referenceLp.h"
#include "tests/support/referenceSolvers.h"
#include "tests/support/lpChecks.h"
#include "tests/support/vectors.h"
#include "tests/support/warmShift.h"

namespace {

using qvtest::divided;
using qvtest::dot;
using qvtest::infNorm;

using qvhost::Problem;
using qvhost::Solution;

qvhost::MexHost& host() {
  static qvhost::MexHost h(QV_MEX_PATH);
  return h;
}

using qvtest::named;
using qvtest::Shape;

const std::vector<Shape> kShapes = {
    named("ordinary", 1).states(4).inputs(2).disturbances(1).outputs(2).horizon(30),
    named("tenStates", 2).states(10).inputs(3).disturbances(2).outputs(4).horizon(50),
    named("oneStage", 3).states(3).inputs(1).disturbances(1).outputs(1).horizon(1),
    named("oneStageTwoStates", 4).states(2).inputs(1).disturbances(1).outputs(1).horizon(1),
    named("noStatesNoDisturbances", 5).states(0).inputs(2).disturbances(0).outputs(1).horizon(25),
    named("noStatesNoOutputs", 6).states(0).inputs(3).disturbances(1).outputs(0).horizon(10),
    named("noInputs", 7).states(5).inputs(0).disturbances(1).outputs(2).horizon(20),
    named("noOutputs", 8).states(4).inputs(2).disturbances(1).outputs(0).horizon(20),
    named("longHorizon", 9).states(6).inputs(2).disturbances(2).outputs(3).horizon(300),
    named("eightStates", 10).states(8).inputs(4).disturbances(3).outputs(5).horizon(120),
    named("scalar", 11).states(1).inputs(1).disturbances(1).outputs(1).horizon(60),
    named("noDisturbances", 12).states(12).inputs(2).disturbances(0).outputs(6).horizon(40),
};

class RandomTable : public ::testing::TestWithParam<Shape> {};

TEST_P(RandomTable, OptimalAndAgreesWithGlpk) {
  const Shape sh = GetParam();
  const qvtest::MpcData m = qvtest::randomMpc(sh);
  const qvtest::SparseLp lp = qvtest::buildLp(m);
  const qvtest::RefResult ref = qvtest::solveGlpk(lp);
  ASSERT_EQ(ref.status, qvtest::RefStatus::Optimal);

  Solution s;
  const qvhost::CallResult r = host().solve(qvhost::problemFrom(m), s);
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_EQ(s.status, 1.0) << "iter " << s.iter;
  EXPECT_LE(s.iter, 40.0);
  const std::vector<double> x = divided(s.x, s.tau);
  const double obj = dot(lp.g, x);
  EXPECT_NEAR(obj, ref.objective, 1e-6 * std::max(1.0, std::fabs(ref.objective)));

  // The LP solution itself: F x = b and H x <= c.
  qvtest::expectFeasible(lp, x);
  // z and s stay strictly positive.
  EXPECT_GT(*std::min_element(s.z.begin(), s.z.end()), 0.0);
  EXPECT_GT(*std::min_element(s.s.begin(), s.s.end()), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RandomTable, ::testing::ValuesIn(kShapes), qvtest::ShapeName());

TEST(Certificates, InputBoundsCrossedInOneStageIsPrimalInfeasible) {
  qvtest::MpcData m = qvtest::randomMpc(21, 4, 2, 1, 2, 15);
  m.uMin[2 * 6 + 1] = 1.0;  // stage 6, input 1: lower bound above the upper
  m.uMax[2 * 6 + 1] = -1.0;
  ASSERT_EQ(qvtest::solveGlpk(qvtest::buildLp(m)).status, qvtest::RefStatus::Infeasible);
  Solution s;
  ASSERT_TRUE(host().solve(qvhost::problemFrom(m), s).ok);
  EXPECT_EQ(s.status, -1.0) << "iter " << s.iter;
  EXPECT_LT(s.iter, 100.0);
}

TEST(Certificates, ViolationThatPaysIsDualInfeasible) {
  qvtest::MpcData m = qvtest::randomMpc(22, 4, 2, 1, 2, 15);
  m.wCost[2 * 3] = -5.0;
  ASSERT_EQ(qvtest::solveGlpk(qvtest::buildLp(m)).status, qvtest::RefStatus::Unbounded);
  Solution s;
  ASSERT_TRUE(host().solve(qvhost::problemFrom(m), s).ok);
  EXPECT_EQ(s.status, -2.0) << "iter " << s.iter;
  EXPECT_LT(s.iter, 100.0);
}

TEST(Limits, IterationLimitTooSmallEndsUndetermined) {
  Problem p = qvhost::problemFrom(qvtest::randomMpc(23, 4, 2, 1, 2, 30));
  p.maxIter = 3;
  Solution s;
  ASSERT_TRUE(host().solve(p, s).ok);
  EXPECT_EQ(s.status, 0.0);
  EXPECT_EQ(s.iter, 3.0);
}

TEST(Limits, ZeroEtaNeverMovesTheIterate) {
  Problem p = qvhost::problemFrom(qvtest::randomMpc(24, 3, 2, 1, 2, 10));
  p.eta = 0.0;
  p.maxIter = 4;
  for (std::size_t i = 0; i < p.xInit.size(); ++i) p.xInit[i] = 0.01 * double(i % 7);
  Solution s;
  ASSERT_TRUE(host().solve(p, s).ok);
  EXPECT_EQ(s.status, 0.0);
  EXPECT_EQ(s.iter, 4.0);
  EXPECT_EQ(s.x, p.xInit);
  EXPECT_EQ(s.y, p.yInit);
  EXPECT_EQ(s.z, p.zInit);
  EXPECT_EQ(s.s, p.sInit);
  EXPECT_EQ(s.tau, p.tauInit);
  EXPECT_EQ(s.kappa, p.kappaInit);
}

// One closed-loop step: the plant moves by the first input under the forecast disturbance, the
// horizon slides by one stage, and the previous solution, shifted, is the new starting point.
struct Shifted {
  qvtest::MpcData m;
  Problem warm;
};

Shifted shift(const qvtest::MpcData& m, const Solution& s) {
  Shifted out{qvtest::shiftedProblem(m, divided(s.x, s.tau)), {}};
  out.warm = qvhost::problemFrom(out.m);
  Problem& w = out.warm;
  // The homogeneous iterate is handed over normalised to tau = 1: a small tau carried over as it
  // is would count toward the infeasibility test of the next solve.
  w.xInit = divided(s.x, s.tau);
  w.yInit = divided(s.y, s.tau);
  w.zInit = divided(s.z, s.tau);
  w.sInit = divided(s.s, s.tau);
  qvtest::slideIterate(m, w.xInit, w.yInit, w.zInit, w.sInit);
  // At an optimum many z_i or s_i are nearly zero; lifted to at least 1 they leave the interior
  // iteration room to move (x and y carry the information of the previous solve).
  for (auto* v : {&w.zInit, &w.sInit})
    for (double& e : *v) e = std::max(e, 1.0);
  w.tauInit = 1.0;
  w.kappaInit = std::max(s.kappa / s.tau, 1.0);
  return out;
}

TEST(WarmStart, ShiftedPreviousSolutionIsAnOrdinaryStartingPoint) {
  qvtest::MpcData m = qvtest::randomMpc(31, 4, 2, 1, 2, 48);
  Solution s;
  ASSERT_TRUE(host().solve(qvhost::problemFrom(m), s).ok);
  ASSERT_EQ(s.status, 1.0);
  double coldSum = 0.0, warmSum = 0.0;
  for (int step = 0; step < 8; ++step) {
    const Shifted sh = shift(m, s);
    const qvtest::RefResult ref = qvtest::solveGlpk(qvtest::buildLp(sh.m));
    ASSERT_EQ(ref.status, qvtest::RefStatus::Optimal);
    Solution cold, warm;
    ASSERT_TRUE(host().solve(qvhost::problemFrom(sh.m), cold).ok);
    ASSERT_TRUE(host().solve(sh.warm, warm).ok);
    ASSERT_EQ(cold.status, 1.0);
    ASSERT_EQ(warm.status, 1.0) << "step " << step << " iter " << warm.iter;
    const qvtest::SparseLp lp = qvtest::buildLp(sh.m);
    EXPECT_NEAR(dot(lp.g, divided(warm.x, warm.tau)), ref.objective,
                1e-6 * std::max(1.0, std::fabs(ref.objective)));
    coldSum += cold.iter;
    warmSum += warm.iter;
    m = sh.m;
    s = warm;
  }
  std::printf("closed loop, 8 steps: cold start %.1f iterations on average, warm start %.1f\n",
              coldSum / 8, warmSum / 8);
}

TEST(IterationCounts, StaySmallOverTheTableAndBarelyGrowWithN) {
  std::vector<double> iters;
  for (const Shape& sh : kShapes) {
    Solution s;
    ASSERT_TRUE(host().solve(qvhost::problemFrom(qvtest::randomMpc(sh)), s).ok);
    iters.push_back(s.iter);
  }
  std::sort(iters.begin(), iters.end());
  std::printf("random table: median %.1f, largest %.0f iterations\n",
              0.5 * (iters[(iters.size() - 1) / 2] + iters[iters.size() / 2]), iters.back());
  for (std::uint64_t N : {10, 30, 100, 300, 1000, 3000, 10000}) {
    Solution s;
    ASSERT_TRUE(host().solve(qvhost::problemFrom(qvtest::randomMpc(40, 4, 2, 1, 2, N)), s).ok);
    EXPECT_EQ(s.status, 1.0) << "N " << N;
    EXPECT_LE(s.iter, 40.0) << "N " << N;
    std::printf("N = %5llu: %2.0f iterations\n", static_cast<unsigned long long>(N), s.iter);
  }
}

}  // namespace
