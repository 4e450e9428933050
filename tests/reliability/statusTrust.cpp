// statusTrust: a status is a promise. Through the plain entry, against GLPK:
//   - large finite bounds (1e3 .. 1e15 times a moderate bound that does not bind) on inputs,
//     rates and output bands give the moderate bound's status and objective, or status 0;
//     never a status 1 with another objective, never a certificate;
//   - units: prices scaled by 10^k (k = -12..12) and states, inputs, outputs and disturbances
//     in units 10^k smaller (k = -9..9), with the starting point in the same units, give the
//     same status, the objective scaled to 1e-6 and the same iterations within 2; from the fixed
//     cold start z = s = 1 the same data give status 1 with the right objective, or status 0;
//   - a numerical breakdown hands back a finite iterate with status 0 before the limit;
//   - the warm-started closed-loop step that once ran into NaN (tests/reliability/cases) ends
//     optimal, within 1e-9 of GLPK.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gateway/quorvane.h"
#include "tests/host/plainCall.h"
#include "tests/support/mpcData.h"
#include "tests/support/referenceLp.h"
#include "tests/support/referenceSolvers.h"

namespace {

using qvtest::MpcData;

struct Outcome {
  double status = -9, iter = -1, objective = 0, tau = 0;
  bool finite = false;
};

// One solve from the cold start, or from z = zf, s = sf, kappa = zf sf (x = y = 0, tau = 1).
Outcome solve(const MpcData& m, double zf = 1.0, double sf = 1.0, std::int32_t maxIter = 100) {
  qvhost::PlainCall call(m);
  for (double& e : call.zInit) e = zf;
  for (double& e : call.sInit) e = sf;
  call.in.kappaInit = zf * sf;
  call.in.maxIter = maxIter;
  EXPECT_EQ(call.solve(), quorvane::Outcome::ok) << call.message;
  const qvtest::SparseLp lp = qvtest::buildLp(m);
  Outcome o;
  o.status = call.status;
  o.iter = call.iter;
  o.tau = call.tau;
  double gx = 0.0;
  for (std::size_t j = 0; j < lp.g.size(); ++j) gx += lp.g[j] * call.x[j];
  o.objective = gx / call.tau;
  o.finite = std::isfinite(call.tau) && std::isfinite(call.kappa);
  for (const std::vector<double>* v : {&call.x, &call.y, &call.z, &call.s})
    for (double e : *v) o.finite = o.finite && std::isfinite(e);
  return o;
}

double relErr(double a, double ref) { return std::fabs(a - ref) / std::max(1.0, std::fabs(ref)); }

// --- Large bounds -----------------------------------------------------------------------------

enum class Kind { inputUpper, inputLower, rates, bandUpper, bandLower };

const char* name(Kind k) {
  switch (k) {
    case Kind::inputUpper: return "uMax";
    case Kind::inputLower: return "uMin";
    case Kind::rates: return "duMin/duMax";
    case Kind::bandUpper: return "yMax";
    default: return "yMin";
  }
}

// The bound of this kind set to +-B in every stage (rates: both sides).
MpcData withBound(MpcData m, Kind k, double B) {
  switch (k) {
    case Kind::inputUpper: std::fill(m.uMax.begin(), m.uMax.end(), B); break;
    case Kind::inputLower: std::fill(m.uMin.begin(), m.uMin.end(), -B); break;
    case Kind::rates:
      std::fill(m.duMax.begin(), m.duMax.end(), B);
      std::fill(m.duMin.begin(), m.duMin.end(), -B);
      break;
    case Kind::bandUpper: std::fill(m.yMax.begin(), m.yMax.end(), B); break;
    case Kind::bandLower: std::fill(m.yMin.begin(), m.yMin.end(), -B); break;
  }
  return m;
}

// The largest |quantity| the bound of this kind limits, at the LP solution x.
double reach(const MpcData& m, const std::vector<double>& x, Kind k) {
  const qvtest::LpLayout L = qvtest::layoutOf(m);
  double r = 0.0;
  for (std::uint64_t s = 0; s < m.N; ++s)
    for (std::uint64_t j = 0; j < m.nu; ++j) {
      const double u = x[L.u(s) + j];
      const double prev = s == 0 ? m.uPrev[j] : x[L.u(s - 1) + j];
      if (k == Kind::inputUpper || k == Kind::inputLower) r = std::max(r, std::fabs(u));
      if (k == Kind::rates) r = std::max(r, std::fabs(u - prev));
    }
  if (k == Kind::bandUpper || k == Kind::bandLower)
    for (std::uint64_t s = 1; s <= m.N; ++s)
      for (std::uint64_t i = 0; i < m.ny; ++i) {
        double y = 0.0;
        for (std::uint64_t l = 0; l < m.nx; ++l) y += m.C[l * m.ny + i] * x[L.xbar(s) + l];
        r = std::max(r, std::fabs(y));
      }
  return r;
}

struct BoundCase {
  qvtest::Shape shape;
  Kind kind;
};

void PrintTo(const BoundCase& c, std::ostream* os) {
  *os << name(c.kind) << ", seed " << c.shape.seed << ", N " << c.shape.N;
}

class LargeBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(LargeBounds, BehaveLikeAModerateBoundThatDoesNotBind) {
  const BoundCase bc = GetParam();
  const MpcData base = qvtest::randomMpc(bc.shape);
  // A moderate bound that does not bind: twice the reach of the solution under it, widened
  // until GLPK's solution stays strictly inside.
  double B0 = 1.0;
  qvtest::RefResult ref;
  {
    const qvtest::RefResult r0 = qvtest::solveGlpk(qvtest::buildLp(base));
    ASSERT_EQ(r0.status, qvtest::RefStatus::Optimal);
    B0 = 2.0 * reach(base, r0.x, bc.kind) + 1.0;
  }
  MpcData moderate;
  for (int tries = 0;; ++tries) {
    ASSERT_LT(tries, 20) << "no moderate bound that stays inactive";
    moderate = withBound(base, bc.kind, B0);
    ref = qvtest::solveGlpk(qvtest::buildLp(moderate));
    ASSERT_EQ(ref.status, qvtest::RefStatus::Optimal);
    if (reach(moderate, ref.x, bc.kind) < 0.5 * B0) break;
    B0 *= 2.0;
  }
  const Outcome mod = solve(moderate);
  ASSERT_EQ(mod.status, 1.0) << "the moderate bound " << B0;
  EXPECT_LE(relErr(mod.objective, ref.objective), 1e-6);
  for (double f : {1e3, 1e6, 1e9, 1e12, 1e15}) {
    const Outcome o = solve(withBound(base, bc.kind, f * B0));
    std::printf("large bound | %-11s seed %u N %3llu | %.0e x %.3g | status %2.0f iter %3.0f | "
                "objective error %.1e (moderate bound: %.0f iterations)\n",
                name(bc.kind), bc.shape.seed, static_cast<unsigned long long>(bc.shape.N), f, B0,
                o.status, o.iter, relErr(o.objective, ref.objective), mod.iter);
    EXPECT_TRUE(o.status == 1.0 || o.status == 0.0) << f << " x: status " << o.status;
    if (o.status == 1.0) {
      EXPECT_LE(relErr(o.objective, ref.objective), 1e-6) << f << " x: a wrong optimum";
    }
    EXPECT_TRUE(o.finite) << f << " x";
  }
}

std::vector<BoundCase> boundCases() {
  using qvtest::named;
  const qvtest::Shape shapes[] = {
      named("ordinary", 61).states(4).inputs(2).disturbances(1).outputs(2).horizon(30),
      named("moreInputsThanStates", 62).states(2).inputs(3).disturbances(1).outputs(2).horizon(48),
      named("sixStates", 63).states(6).inputs(1).disturbances(2).outputs(3).horizon(20),
  };
  std::vector<BoundCase> v;
  for (Kind k : {Kind::inputUpper, Kind::inputLower, Kind::rates, Kind::bandUpper, Kind::bandLower})
    for (const qvtest::Shape& s : shapes) v.push_back({s, k});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Kinds, LargeBounds, ::testing::ValuesIn(boundCases()));

// --- Units ------------------------------------------------------------------------------------

MpcData pricesTimes(MpcData m, double f) {
  for (auto* v : {&m.uCost, &m.wCost})
    for (double& e : *v) e *= f;
  return m;
}

// Every state, input, output and disturbance expressed in a unit f times smaller: all bounds
// and data times f, prices per unit divided by f (the model matrices stay as they are).
MpcData unitsSmaller(MpcData m, double f) {
  for (auto* v : {&m.D, &m.x0, &m.uPrev, &m.uMin, &m.uMax, &m.duMin, &m.duMax, &m.yMin, &m.yMax})
    for (double& e : *v) e *= f;
  for (auto* v : {&m.uCost, &m.wCost})
    for (double& e : *v) e /= f;
  return m;
}

// The states alone in a unit f times smaller: B, E and x0 times f, C divided by f.
MpcData stateUnitsSmaller(MpcData m, double f) {
  for (auto* v : {&m.B, &m.E, &m.x0})
    for (double& e : *v) e *= f;
  for (double& e : m.C) e /= f;
  return m;
}

class Units : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(Units, NeitherPricesNorUnitsChangeTheOutcome) {
  const MpcData base = qvtest::randomMpc(GetParam(), 4, 2, 1, 2, 30);
  const Outcome o0 = solve(base);
  ASSERT_EQ(o0.status, 1.0);
  struct Variant {
    const char* what;
    int kLo, kHi;
    // the data, the objective's factor, and the start's z and s factors in these units
    MpcData (*make)(const MpcData&, double);
    double (*objFactor)(double);
    double (*zf)(double);
    double (*sf)(double);
  };
  const Variant variants[] = {
      {"prices x 10^k", -12, 12, [](const MpcData& m, double f) { return pricesTimes(m, f); },
       [](double f) { return f; }, [](double f) { return f; }, [](double) { return 1.0; }},
      {"units 10^k smaller", -9, 9, [](const MpcData& m, double f) { return unitsSmaller(m, f); },
       [](double) { return 1.0; }, [](double f) { return 1.0 / f; }, [](double f) { return f; }},
      {"state units 10^k smaller", -9, 9,
       [](const MpcData& m, double f) { return stateUnitsSmaller(m, f); },
       [](double) { return 1.0; }, [](double) { return 1.0; }, [](double) { return 1.0; }},
  };
  for (const Variant& v : variants)
    for (int k = v.kLo; k <= v.kHi; ++k) {
      const double f = std::pow(10.0, k);
      const MpcData m = v.make(base, f);
      const double expected = v.objFactor(f) * o0.objective;
      const Outcome inUnits = solve(m, v.zf(f), v.sf(f));
      const Outcome cold = solve(m);
      std::printf("units | seed %u | %-24s k %+3d | start in these units: status %2.0f iter %3.0f "
                  "error %.1e | cold start: status %2.0f iter %3.0f error %.1e\n",
                  GetParam(), v.what, k, inUnits.status, inUnits.iter,
                  relErr(inUnits.objective / v.objFactor(f), o0.objective), cold.status, cold.iter,
                  relErr(cold.objective / v.objFactor(f), o0.objective));
      EXPECT_EQ(inUnits.status, 1.0) << v.what << " k " << k;
      EXPECT_LE(std::fabs(inUnits.objective - expected), 1e-6 * std::fabs(expected))
          << v.what << " k " << k;
      EXPECT_LE(std::fabs(inUnits.iter - o0.iter), 2.0) << v.what << " k " << k;
      // The fixed cold start is a start in these units only for data of order 1: elsewhere it
      // may cost iterations or end undecided, but never in a wrong status.
      EXPECT_TRUE(cold.status == 1.0 || cold.status == 0.0) << v.what << " k " << k;
      if (cold.status == 1.0) {
        EXPECT_LE(std::fabs(cold.objective - expected), 1e-6 * std::fabs(expected))
            << v.what << " k " << k << " (cold start)";
      }
      EXPECT_TRUE(cold.finite && inUnits.finite) << v.what << " k " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Units, ::testing::Values(71u, 72u, 73u));

// --- Breakdown ----------------------------------------------------------------------------------

TEST(Breakdown, FiniteDataWhoseProductsOverflowEndUndecidedWithAFiniteIterate) {
  MpcData m = qvtest::randomMpc(81, 3, 2, 1, 2, 8);
  for (double& e : m.A) e *= 1e100;
  const Outcome o = solve(m);
  EXPECT_EQ(o.status, 0.0);
  EXPECT_LT(o.iter, 100.0) << "a breakdown stops at once";
  EXPECT_TRUE(o.finite) << "NaN handed back for finite data";
}

// --- The warm-started step of a closed loop that once broke down -------------------------------

// The 30 arguments of the call, as written by Octave: for each, rows and columns as doubles, then
// the column-major data.
struct Call {
  std::vector<std::vector<double>> a;
  bool ok = false;
};

Call readCall(const std::string& path) {
  Call c;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return c;
  for (int i = 0; i < 30; ++i) {
    double rc[2];
    if (std::fread(rc, sizeof(double), 2, f) != 2) break;
    std::vector<double> v(static_cast<std::size_t>(rc[0] * rc[1]));
    if (!v.empty() && std::fread(v.data(), sizeof(double), v.size(), f) != v.size()) break;
    c.a.push_back(v);
  }
  std::fclose(f);
  c.ok = c.a.size() == 30;
  return c;
}

TEST(WarmBreakdown, ClosedLoopStepEndsOptimal) {
  const Call c = readCall(QV_CASES_DIR "/warm-breakdown.args");
  ASSERT_TRUE(c.ok) << "cannot read the case";
  const auto& a = c.a;
  MpcData m;
  m.nx = a[5].size();
  m.nu = a[6].size();
  m.N = static_cast<std::uint64_t>(a[15][0]);
  m.nd = m.N == 0 ? 0 : a[4].size() / m.N;
  m.ny = m.nx == 0 ? 0 : a[3].size() / m.nx;
  m.A = a[0]; m.B = a[1]; m.E = a[2]; m.C = a[3]; m.D = a[4]; m.x0 = a[5]; m.uPrev = a[6];
  m.uMin = a[7]; m.uMax = a[8]; m.duMin = a[9]; m.duMax = a[10]; m.yMin = a[11]; m.yMax = a[12];
  m.uCost = a[13]; m.wCost = a[14];
  qvhost::PlainCall call(m);
  ASSERT_TRUE(call.dimsOk) << call.message;
  call.xInit = a[16];
  call.yInit = a[17];
  call.zInit = a[18];
  call.sInit = a[19];
  call.in.tauInit = a[20][0];
  call.in.kappaInit = a[21][0];
  call.in.maxIter = static_cast<std::int32_t>(a[22][0]);
  ASSERT_EQ(call.solve(), quorvane::Outcome::ok) << call.message;
  const qvtest::SparseLp lp = qvtest::buildLp(m);
  const qvtest::RefResult ref = qvtest::solveGlpk(lp);
  ASSERT_EQ(ref.status, qvtest::RefStatus::Optimal);
  double gx = 0.0;
  for (std::size_t j = 0; j < lp.g.size(); ++j) gx += lp.g[j] * call.x[j];
  std::printf("warm-breakdown | status %.0f iter %.0f | objective error %.1e\n", call.status,
              call.iter, relErr(gx / call.tau, ref.objective));
  EXPECT_EQ(call.status, 1.0);
  EXPECT_LE(relErr(gx / call.tau, ref.objective), 1e-9);
}

}  // namespace
