// Bounds of ±Inf ("no bound") end to end, through quorvane.mexa64 and the plain C++ entry: a
// table of instances with one-sided and absent bounds in every bound array, against GLPK (Clp
// for the longest horizon), which take such rows natively; what the results hold in the rows
// without a bound, and a warm start from them; large finite bounds against the same rows
// without a bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/host/mexHost.h"
#include "tests/host/plainCall.h"
#include "tests/host/problemFromMpc.h"
#include "tests/support/mpcData.h"
#include "tests/support/referenceLp.h"
#include "tests/support/referenceSolvers.h"
#include "tests/support/vectors.h"

namespace {

using qvhost::Solution;
using qvtest::MpcData;
using qvtest::named;
using qvtest::RefStatus;
using qvtest::dot;

constexpr double kInf = std::numeric_limits<double>::infinity();

qvhost::MexHost& host() {
  static qvhost::MexHost h(QV_MEX_PATH);
  return h;
}

double infNormFinite(const std::vector<double>& v) {
  double m = 0.0;
  for (double e : v)
    if (std::isfinite(e)) m = std::max(m, std::fabs(e));
  return m;
}

// Which bounds of an instance are taken away.
using Edit = std::function<void(MpcData&)>;

// Every element of v for input (or output) row `row` of each stage; row < 0: all rows.
void absent(std::vector<double>& v, std::uint64_t rows, int row, double inf) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (row < 0 || i % rows == static_cast<std::size_t>(row)) v[i] = inf;
}
Edit noUpper(std::vector<double> MpcData::*field, bool output, int row = -1) {
  return [=](MpcData& m) { absent(m.*field, output ? m.ny : m.nu, row, kInf); };
}
Edit noLower(std::vector<double> MpcData::*field, bool output, int row = -1) {
  return [=](MpcData& m) { absent(m.*field, output ? m.ny : m.nu, row, -kInf); };
}
Edit both(std::vector<Edit> edits) {
  return [=](MpcData& m) {
    for (const Edit& e : edits) e(m);
  };
}
// Each bound element of every bound array absent with probability 0.3.
Edit scattered(std::uint32_t seed) {
  return [=](MpcData& m) {
    std::mt19937 gen(seed);
    for (auto* v : {&m.uMin, &m.duMin, &m.yMin})
      for (double& e : *v)
        if (gen() % 10 < 3) e = -kInf;
    for (auto* v : {&m.uMax, &m.duMax, &m.yMax})
      for (double& e : *v)
        if (gen() % 10 < 3) e = kInf;
  };
}

struct Case {
  qvtest::Shape shape;  // its name says what is absent
  Edit edit;
  RefStatus expected;  // what GLPK says, checked too
  double status;       // what quorvane must say
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.shape.name; }

MpcData instance(const Case& c) {
  MpcData m = qvtest::randomMpc(c.shape);
  c.edit(m);
  return m;
}

const Edit kAllAbsent = both({noLower(&MpcData::uMin, false), noUpper(&MpcData::uMax, false),
                              noLower(&MpcData::duMin, false), noUpper(&MpcData::duMax, false),
                              noLower(&MpcData::yMin, true), noUpper(&MpcData::yMax, true)});

const std::vector<Case> kCases = {
    {named("no uMax", 101).states(4).inputs(2).disturbances(1).outputs(2).horizon(30),
     noUpper(&MpcData::uMax, false), RefStatus::Optimal, 1},
    {named("no uMin", 102).states(4).inputs(2).disturbances(1).outputs(2).horizon(30),
     noLower(&MpcData::uMin, false), RefStatus::Optimal, 1},
    {named("no duMax", 103).states(4).inputs(2).disturbances(1).outputs(2).horizon(30),
     noUpper(&MpcData::duMax, false), RefStatus::Optimal, 1},
    {named("no duMin", 104).states(4).inputs(2).disturbances(1).outputs(2).horizon(30),
     noLower(&MpcData::duMin, false), RefStatus::Optimal, 1},
    {named("no yMax", 105).states(4).inputs(2).disturbances(1).outputs(2).horizon(30),
     noUpper(&MpcData::yMax, true), RefStatus::Optimal, 1},
    {named("no yMin", 106).states(4).inputs(2).disturbances(1).outputs(2).horizon(30),
     noLower(&MpcData::yMin, true), RefStatus::Optimal, 1},
    {named("scattered, every array", 107)
         .states(6).inputs(3).disturbances(2).outputs(3).horizon(60),
     scattered(7), RefStatus::Optimal, 1},
    {named("scattered, one stage", 108).states(3).inputs(2).disturbances(1).outputs(2).horizon(1),
     scattered(8), RefStatus::Optimal, 1},
    {named("input 0 without any bound", 109)
         .states(4).inputs(2).disturbances(1).outputs(2).horizon(40),
     both({noLower(&MpcData::uMin, false, 0), noUpper(&MpcData::uMax, false, 0),
           noLower(&MpcData::duMin, false, 0), noUpper(&MpcData::duMax, false, 0)}),
     RefStatus::Optimal, 1},
    {named("output 1 without a band", 110)
         .states(4).inputs(2).disturbances(1).outputs(3).horizon(40),
     both({noLower(&MpcData::yMin, true, 1), noUpper(&MpcData::yMax, true, 1)}),
     RefStatus::Optimal, 1},
    {named("all inputs one-sided, outputs without a band", 111)
         .states(5).inputs(2).disturbances(1).outputs(2).horizon(30),
     both({noUpper(&MpcData::uMax, false), noLower(&MpcData::duMin, false),
           noLower(&MpcData::yMin, true), noUpper(&MpcData::yMax, true)}),
     RefStatus::Optimal, 1},
    // Unbounded, but no certificate exists in the homogeneous model: at tau = 0 the gap row reads
    // kappa = g'x + b'y + c'z with kappa > 0, and with no row carrying a bound there is no (y, z)
    // to make up for g'x < 0. The solve stops undecided, at once, rather than report a status.
    {named("no bound but the dynamics, prices turn negative", 112)
         .states(4).inputs(2).disturbances(1).outputs(2).horizon(20),
     kAllAbsent, RefStatus::Unbounded, 0},
    // Nothing priced: every trajectory of the model is optimal.
    {named("no bound but the dynamics, no prices", 113)
         .states(4).inputs(2).disturbances(1).outputs(2).horizon(20),
     both({kAllAbsent,
           [](MpcData& m) {
             std::fill(m.uCost.begin(), m.uCost.end(), 0.0);
             std::fill(m.wCost.begin(), m.wCost.end(), 0.0);
           }}),
     RefStatus::Optimal, 1},
    // Penalties only, nothing that can be violated: the optimum is 0, and so is every term of
    // the dual objective, so the gap has no size of its own to be measured against.
    {named("no bound but the dynamics, penalties only", 118)
         .states(4).inputs(2).disturbances(1).outputs(2).horizon(20),
     both({kAllAbsent,
           [](MpcData& m) {
             std::fill(m.uCost.begin(), m.uCost.end(), 0.0);
             for (double& e : m.wCost) e = 1.0 + std::fabs(e);
           }}),
     RefStatus::Optimal, 1},
    {named("no upper bound on input 0 and a negative price", 114)
         .states(3).inputs(2).disturbances(1).outputs(0).horizon(20),
     both({noUpper(&MpcData::uMax, false, 0), noUpper(&MpcData::duMax, false, 0),
           [](MpcData& m) { m.uCost[2 * (m.N - 1)] = -1.0; }}),
     RefStatus::Unbounded, -2},
    {named("band without sides and a negative penalty", 115)
         .states(4).inputs(2).disturbances(1).outputs(2).horizon(20),
     both({noLower(&MpcData::yMin, true, 1), noUpper(&MpcData::yMax, true, 1),
           [](MpcData& m) { m.wCost[2 * 7 + 1] = -3.0; }}),
     RefStatus::Unbounded, -2},
    {named("no rate bounds, one output", 116)
         .states(2).inputs(1).disturbances(1).outputs(1).horizon(50),
     both({noLower(&MpcData::duMin, false), noUpper(&MpcData::duMax, false)}),
     RefStatus::Optimal, 1},
    {named("no states, no uMin", 117).states(0).inputs(2).disturbances(0).outputs(1).horizon(25),
     noLower(&MpcData::uMin, false), RefStatus::Optimal, 1},
};

class AbsentBounds : public ::testing::TestWithParam<Case> {};

TEST_P(AbsentBounds, AgreeWithGlpkThroughBothEntries) {
  const Case& c = GetParam();
  const MpcData m = instance(c);
  const qvtest::SparseLp lp = qvtest::buildLp(m);
  const qvtest::RefResult ref = qvtest::solveGlpk(lp);
  ASSERT_EQ(ref.status, c.expected);

  Solution s;
  const qvhost::CallResult r = host().solve(qvhost::problemFrom(m), s);
  ASSERT_TRUE(r.ok) << r.message;
  std::printf("%-50s status %2.0f after %2.0f iterations\n", c.shape.name, s.status, s.iter);
  ASSERT_EQ(s.status, c.status) << "iter " << s.iter;

  // Rows without a bound come back with z = 0 and s = +Inf, so H x + s = c holds there too.
  for (std::uint64_t i = 0; i < lp.nIneq; ++i) {
    if (std::isinf(lp.c[i])) {
      EXPECT_EQ(s.z[i], 0.0) << "row " << i;
      EXPECT_EQ(s.s[i], kInf) << "row " << i;
    } else {
      EXPECT_GT(s.z[i], 0.0) << "row " << i;
      EXPECT_GT(s.s[i], 0.0) << "row " << i;
      EXPECT_TRUE(std::isfinite(s.s[i])) << "row " << i;
    }
  }

  // The plain C++ entry gives the very same results.
  qvhost::PlainCall plain(m);
  ASSERT_EQ(plain.solve(), quorvane::Outcome::ok) << plain.message;
  EXPECT_EQ(plain.status, s.status);
  EXPECT_EQ(plain.iter, s.iter);
  EXPECT_EQ(plain.x, s.x);
  EXPECT_EQ(plain.z, s.z);
  EXPECT_EQ(plain.s, s.s);

  if (c.status == 0) return;
  std::vector<double> x(s.x);
  for (double& e : x) e /= s.tau;
  const std::vector<double> hx = qvtest::multiply(lp.H, lp.nIneq, lp.nVar, x);
  if (c.status == 1) {
    const double obj = dot(lp.g, x);
    EXPECT_NEAR(obj, ref.objective, 1e-6 * std::max(1.0, std::fabs(ref.objective)));
    std::vector<double> fx = qvtest::multiply(lp.F, lp.nEq, lp.nVar, x);
    for (std::size_t i = 0; i < fx.size(); ++i) fx[i] -= lp.b[i];
    EXPECT_LE(infNormFinite(fx), 1e-6 * (1.0 + infNormFinite(lp.b)));
    double worst = 0.0;
    for (std::size_t i = 0; i < hx.size(); ++i) worst = std::max(worst, hx[i] - lp.c[i]);
    EXPECT_LE(worst, 1e-6 * (1.0 + infNormFinite(lp.c)));
    // The caller's own check H x + s = c, row by row (+Inf = +Inf in the rows without a bound).
    for (std::size_t i = 0; i < hx.size(); ++i) {
      const double lhs = hx[i] + s.s[i] / s.tau;
      if (std::isinf(lp.c[i]))
        EXPECT_EQ(lhs, kInf) << "row " << i;
      else
        EXPECT_NEAR(lhs, lp.c[i], 1e-6 * (1.0 + std::fabs(lp.c[i]))) << "row " << i;
    }
  } else {
    // A ray: F x = 0 up to rounding, H x <= 0 in the rows of the LP and g'x < 0.
    EXPECT_LT(dot(lp.g, s.x), 0.0);
    const std::vector<double> fx = qvtest::multiply(lp.F, lp.nEq, lp.nVar, s.x);
    const double scale = std::max(1.0, infNormFinite(s.x));
    EXPECT_LE(infNormFinite(fx), 1e-6 * scale);
    const std::vector<double> hr = qvtest::multiply(lp.H, lp.nIneq, lp.nVar, s.x);
    for (std::size_t i = 0; i < hr.size(); ++i)
      if (!std::isinf(lp.c[i])) {
        EXPECT_LE(hr[i], 1e-6 * scale) << "row " << i;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AbsentBounds, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           std::string n;
                           for (const char* p = param.param.shape.name; *p != '\0'; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                           return n;
                         });

// A result with rows without a bound (z = 0, s = +Inf there) is a starting point as it stands,
// and, divided by tau and lifted to at least 1 as the README recommends, a warm start.
TEST(AbsentBoundsWarmStart, ResultsAreStartingPoints) {
  const MpcData m = instance(kCases[6]);  // scattered over every bound array
  const double ref = qvtest::solveGlpk(qvtest::buildLp(m)).objective;
  const qvtest::SparseLp lp = qvtest::buildLp(m);
  Solution cold;
  ASSERT_TRUE(host().solve(qvhost::problemFrom(m), cold).ok);
  ASSERT_EQ(cold.status, 1.0);

  qvhost::Problem asIs = qvhost::problemFrom(m);
  asIs.xInit = cold.x;
  asIs.yInit = cold.y;
  asIs.zInit = cold.z;
  asIs.sInit = cold.s;
  asIs.tauInit = cold.tau;
  asIs.kappaInit = cold.kappa;
  Solution again;
  const qvhost::CallResult r = host().solve(asIs, again);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(again.status, 1.0);
  std::vector<double> xa(again.x);
  for (double& e : xa) e /= again.tau;
  EXPECT_NEAR(dot(lp.g, xa), ref, 1e-6 * std::max(1.0, std::fabs(ref)));

  qvhost::Problem warm = qvhost::problemFrom(m);
  warm.xInit = cold.x;
  warm.yInit = cold.y;
  warm.zInit = cold.z;
  warm.sInit = cold.s;
  for (auto* v : {&warm.xInit, &warm.yInit, &warm.zInit, &warm.sInit})
    for (double& e : *v) e /= cold.tau;
  for (auto* v : {&warm.zInit, &warm.sInit})
    for (double& e : *v) e = std::max(e, 1.0);
  warm.kappaInit = std::max(cold.kappa / cold.tau, 1.0);
  Solution w;
  ASSERT_TRUE(host().solve(warm, w).ok);
  ASSERT_EQ(w.status, 1.0);
  std::vector<double> x(w.x);
  for (double& e : x) e /= w.tau;
  EXPECT_NEAR(dot(lp.g, x), ref, 1e-6 * std::max(1.0, std::fabs(ref)));
  std::printf("warm start with absent rows: %.0f iterations (cold %.0f)\n", w.iter, cold.iter);
}

// Only the rate bounds absent, N = 10000, against Clp's simplex (8 s here; GLPK's takes minutes).
TEST(AbsentBoundsLong, NoRateBoundsOverTenThousandStagesAgreesWithClp) {
  MpcData m = qvtest::randomMpc(120, 2, 1, 1, 1, 10000);
  std::fill(m.duMin.begin(), m.duMin.end(), -kInf);
  std::fill(m.duMax.begin(), m.duMax.end(), kInf);
  const qvtest::SparseLp lp = qvtest::buildLp(m);
  const qvtest::RefResult ref = qvtest::solveClp(lp, false);
  ASSERT_EQ(ref.status, RefStatus::Optimal);
  Solution s;
  ASSERT_TRUE(host().solve(qvhost::problemFrom(m), s).ok);
  ASSERT_EQ(s.status, 1.0);
  std::vector<double> x(s.x);
  for (double& e : x) e /= s.tau;
  EXPECT_NEAR(dot(lp.g, x), ref.objective, 1e-6 * std::max(1.0, std::fabs(ref.objective)));
  const std::vector<double> hx = qvtest::multiply(lp.H, lp.nIneq, lp.nVar, x);
  double worst = 0.0;
  for (std::size_t i = 0; i < hx.size(); ++i) worst = std::max(worst, hx[i] - lp.c[i]);
  EXPECT_LE(worst, 1e-6 * (1.0 + infNormFinite(lp.c)));
  std::printf("N = 10000 without rate bounds: %.0f iterations\n", s.iter);
}

// Large finite bounds in place of the absent ones never bind: GLPK's optimum with them is the
// optimum quorvane finds without them, and where quorvane says optimal with them, it is that
// optimum too (at worst it stays undecided, status 0).
TEST(AbsentBoundsLarge, LargeFiniteBoundsHaveTheOptimumOfNoBound) {
  for (const Case& c : kCases) {
    if (c.status != 1) continue;
    const MpcData inf = instance(c);
    Solution s;
    ASSERT_TRUE(host().solve(qvhost::problemFrom(inf), s).ok);
    ASSERT_EQ(s.status, 1.0) << c.shape.name;
    const qvtest::SparseLp lp = qvtest::buildLp(inf);
    std::vector<double> x(s.x);
    for (double& e : x) e /= s.tau;
    const double objInf = dot(lp.g, x);
    for (double big : {1e3, 1e6, 1e9, 1e12, 1e15}) {
      MpcData fin = inf;
      for (auto* v : {&fin.uMin, &fin.uMax, &fin.duMin, &fin.duMax, &fin.yMin, &fin.yMax})
        for (double& e : *v)
          if (std::isinf(e)) e = e > 0 ? big : -big;
      const qvtest::SparseLp lpFin = qvtest::buildLp(fin);
      const qvtest::RefResult ref = qvtest::solveGlpk(lpFin);
      ASSERT_EQ(ref.status, RefStatus::Optimal) << c.shape.name << " bound " << big;
      EXPECT_NEAR(ref.objective, objInf, 1e-6 * std::max(1.0, std::fabs(objInf)))
          << c.shape.name << " bound " << big;
      Solution f;
      ASSERT_TRUE(host().solve(qvhost::problemFrom(fin), f).ok);
      std::vector<double> xf(f.x);
      for (double& e : xf) e /= f.tau;
      const double objFin = dot(lpFin.g, xf);
      std::printf("%-46s bound %.0e: status %2.0f, %3.0f iterations (%2.0f without), objective "
                  "%+.1e off\n", c.shape.name, big, f.status, f.iter, s.iter, objFin - objInf);
      if (f.status == 1.0) {
        EXPECT_NEAR(objFin, objInf, 1e-6 * std::max(1.0, std::fabs(objInf)))
            << c.shape.name << " bound " << big;
      } else {
        EXPECT_EQ(f.status, 0.0) << c.shape.name << " bound " << big;
      }
    }
  }
}

}  // namespace
