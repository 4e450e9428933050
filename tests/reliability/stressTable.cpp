// stressTable: numerically hard but valid horizon problems through the plain entry, each checked
// against an independent LP solver (GLPK's simplex, Clp's barrier where GLPK gives up).
//
// A case passes when the solver ends with the reference's status (1 optimal with g'x/tau within
// 1e-6 of the reference optimum relative to max(1, |optimum|), and x/tau feasible; -1 or -2 for
// an infeasible or unbounded LP), or with status 0 at or below the iteration limit. A status 1
// whose objective is off is the one outcome that never passes: it tells the caller a wrong
// answer is right. A status 1 iterate must also pass the stopping test's gap and residual
// measures, recomputed here from the explicit LP. A case may be marked to be held, instead of
// 1e-6, to the objective error that those measures imply (objectiveBound); none is now. Each
// case prints one line (status, iterations, objective error) to stdout.
//
// Hardness, one kind per row of the table: penalties and prices from 1e-6 to 1e6, spectral
// radius from 1e-3 to 1, fixed inputs (uMin = uMax, duMin = duMax = 0), an input box 1e-9 wide,
// output bands that no trajectory can reach, a horizon of 20000 stages, and starting points
// handed over from a previous solve with z and s entries close to zero or with a small tau.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gateway/quorvane.h"
#include "operators/layout.h"
#include "tests/support/mpcData.h"
#include "tests/support/referenceLp.h"
#include "tests/support/referenceSolvers.h"
#include "tests/support/lpChecks.h"
#include "tests/support/vectors.h"
#include "tests/support/warmShift.h"
#include "tests/host/plainCall.h"

namespace {

using qvtest::divided;
using qvtest::dot;
using qvtest::infNorm;
using qvtest::shiftedProblem;

using qvtest::MpcData;

// A starting point of the plain entry.
struct Start {
  std::vector<double> x, y, z, s;
  double tau = 1.0, kappa = 1.0;
};

struct Result {
  std::vector<double> x, y, z, s;
  double tau = 0, kappa = 0, iter = -1, status = -9;
};

constexpr std::int32_t kMaxIter = 200;

Start coldStart(const MpcData& m) {
  const std::uint64_t na = m.nx + m.nu, N = m.N;
  Start st;
  st.x.assign(quorvane::primalLength(N, na, m.nu, m.ny), 0.0);
  st.y.assign(quorvane::equalityLength(N, na), 0.0);
  st.z.assign(quorvane::inequalityLength(N, m.nu, m.ny), 1.0);
  st.s = st.z;
  return st;
}

Result solvePlain(const MpcData& m, const Start& st) {
  qvhost::PlainCall call(m);
  if (!call.dimsOk) {
    ADD_FAILURE() << call.message;
    return {};
  }
  call.xInit = st.x;
  call.yInit = st.y;
  call.zInit = st.z;
  call.sInit = st.s;
  call.in.tauInit = st.tau;
  call.in.kappaInit = st.kappa;
  call.in.maxIter = kMaxIter;
  if (call.solve() != quorvane::Outcome::ok) ADD_FAILURE() << call.message;
  return Result{call.x, call.y, call.z, call.s, call.tau, call.kappa, call.iter, call.status};
}

// --- Hard data ---------------------------------------------------------------------------

void scale(std::vector<double>& v, double f) {
  for (double& e : v) e *= f;
}

// randomMpc's A has spectral radius exactly 0.9; scaling moves it to `radius`.
void setRadius(MpcData& m, double radius) { scale(m.A, radius / 0.9); }

// Every input held at uPrev: uMin_k = uMax_k = uPrev (duMin/duMax still allow 0).
void fixInputs(MpcData& m) {
  for (std::uint64_t k = 0; k < m.N; ++k)
    for (std::uint64_t j = 0; j < m.nu; ++j) {
      m.uMin[k * m.nu + j] = m.uPrev[j];
      m.uMax[k * m.nu + j] = m.uPrev[j];
    }
}

// A box [uPrev - w/2, uPrev + w/2] for every input and stage.
void narrowBox(MpcData& m, double w) {
  for (std::uint64_t k = 0; k < m.N; ++k)
    for (std::uint64_t j = 0; j < m.nu; ++j) {
      m.uMin[k * m.nu + j] = m.uPrev[j] - 0.5 * w;
      m.uMax[k * m.nu + j] = m.uPrev[j] + 0.5 * w;
    }
}

// yMin above yMax: every output violates its band by at least `gap` in every stage.
void crossBands(MpcData& m, double gap) {
  for (std::size_t i = 0; i < m.yMin.size(); ++i) {
    const double mid = 0.5 * (m.yMin[i] + m.yMax[i]);
    m.yMin[i] = mid + 0.5 * gap;
    m.yMax[i] = mid - 0.5 * gap;
  }
}

// The band moved `offset` away, beyond what the bounded inputs can reach.
void moveBands(MpcData& m, double offset) {
  for (double& e : m.yMin) e += offset;
  for (double& e : m.yMax) e += offset;
}

// --- Warm starts -------------------------------------------------------------------------

// The previous iterate, shifted by one stage in the layout of x, y and each group of z and s,
// and scaled by 1/divisor (1 keeps it homogeneous).
Start shiftedIterate(const MpcData& m, const Result& r, double divisor) {
  Start st;
  st.x = divided(r.x, divisor);
  st.y = divided(r.y, divisor);
  st.z = divided(r.z, divisor);
  st.s = divided(r.s, divisor);
  qvtest::slideIterate(m, st.x, st.y, st.z, st.s);
  st.tau = r.tau / divisor;
  st.kappa = r.kappa / divisor;
  return st;
}

enum class Warm {
  none,
  lifted,    // shift, divide by tau, lift z, s and kappa to at least 1 (the recommended one)
  nearZero,  // shift, divide by tau; z_i, s_i and kappa below 1e-8 set to 1e-12
  tinyTau,   // the shifted homogeneous iterate as it came back, tau and all
};

struct Case {
  const char* name;
  std::function<MpcData()> make;
  Warm warm = Warm::none;
  // Set when the case shows a known wrong outcome that is not decided yet; the case then runs,
  // prints its figures and is skipped with this explanation instead of failing.
  const char* knownIssue = nullptr;
  // Clp's barrier as the reference: GLPK's simplex takes minutes on the longest horizons.
  bool barrier = false;
  // Set when the stopping test, taken in homogeneous units, lets the objective of x/tau stray
  // beyond 1e-6 (tau far below the starting tau): the case must end with status 1 and its
  // objective is held to the bound that the tolerances imply (objectiveBound) instead.
  const char* impliedBoundOnly = nullptr;
};

// What gtest prints for a case (GetParam() in the test's name and in failure messages).
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

MpcData base(std::uint32_t seed, std::uint64_t N = 40) {
  return qvtest::randomMpc(seed, 4, 2, 1, 2, N);
}

MpcData with(MpcData m, const std::function<void(MpcData&)>& edit) {
  edit(m);
  return m;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"penalties 1e6", [] { return with(base(101), [](MpcData& m) {
         std::fill(m.wCost.begin(), m.wCost.end(), 1e6); }); }},
      {"penalties 1e-6", [] { return with(base(102), [](MpcData& m) {
         std::fill(m.wCost.begin(), m.wCost.end(), 1e-6); }); }},
      {"prices x1e6", [] { return with(base(103), [](MpcData& m) { scale(m.uCost, 1e6); }); }},
      {"prices x1e-6", [] { return with(base(104), [](MpcData& m) { scale(m.uCost, 1e-6); }); }},
      {"prices x1e-6, penalties 1e6", [] { return with(base(105), [](MpcData& m) {
         scale(m.uCost, 1e-6);
         std::fill(m.wCost.begin(), m.wCost.end(), 1e6); }); }},
      {"prices x1e6, penalties 1e-6", [] { return with(base(106), [](MpcData& m) {
         scale(m.uCost, 1e6);
         std::fill(m.wCost.begin(), m.wCost.end(), 1e-6); }); }},
      {"penalties 1e-6..1e6 by stage", [] { return with(base(107), [](MpcData& m) {
         for (std::size_t i = 0; i < m.wCost.size(); ++i)
           m.wCost[i] = std::pow(10.0, -6.0 + 12.0 * double(i % 13) / 12.0); }); }},
      {"radius 0.999", [] { return with(base(111), [](MpcData& m) { setRadius(m, 0.999); }); }},
      {"radius 0.9999, N 400", [] { return with(base(112, 400), [](MpcData& m) {
         setRadius(m, 0.9999); }); }},
      {"radius 1.0", [] { return with(base(113), [](MpcData& m) { setRadius(m, 1.0); }); }},
      {"radius 1.0, N 400", [] { return with(base(114, 400), [](MpcData& m) {
         setRadius(m, 1.0); }); }},
      {"radius 1e-3", [] { return with(base(115), [](MpcData& m) { setRadius(m, 1e-3); }); }},
      {"A = 0", [] { return with(base(116), [](MpcData& m) { setRadius(m, 0.0); }); }},
      {"uMin = uMax", [] { return with(base(121), fixInputs); }},
      {"duMin = duMax = 0", [] { return with(base(122), [](MpcData& m) {
         std::fill(m.duMin.begin(), m.duMin.end(), 0.0);
         std::fill(m.duMax.begin(), m.duMax.end(), 0.0); }); }},
      {"uMin = uMax and duMin = duMax = 0", [] { return with(base(123), [](MpcData& m) {
         fixInputs(m);
         std::fill(m.duMin.begin(), m.duMin.end(), 0.0);
         std::fill(m.duMax.begin(), m.duMax.end(), 0.0); }); }},
      {"input box 1e-9 wide", [] { return with(base(124), [](MpcData& m) {
         narrowBox(m, 1e-9); }); }},
      {"rate bounds 1e-9 wide", [] { return with(base(125), [](MpcData& m) {
         std::fill(m.duMin.begin(), m.duMin.end(), -0.5e-9);
         std::fill(m.duMax.begin(), m.duMax.end(), 0.5e-9); }); }},
      {"bands crossed by 1", [] { return with(base(131), [](MpcData& m) {
         crossBands(m, 1.0); }); }},
      {"bands 1e4 out of reach", [] { return with(base(132), [](MpcData& m) {
         moveBands(m, 1e4); }); }},
      {"bands out of reach, penalties 1e6", [] { return with(base(133), [](MpcData& m) {
         moveBands(m, 1e3);
         std::fill(m.wCost.begin(), m.wCost.end(), 1e6); }); }},
      {"N 20000", [] { return qvtest::randomMpc(141, 2, 1, 1, 1, 20000); }, Warm::none, nullptr,
       true},
      {"N 20000, radius 0.999", [] { return with(qvtest::randomMpc(142, 3, 1, 1, 1, 20000),
                                                 [](MpcData& m) { setRadius(m, 0.999); }); },
       Warm::none, nullptr, true},
      {"warm start, lifted", [] { return base(151); }, Warm::lifted},
      {"warm start, radius 1.0, lifted", [] { return with(base(152), [](MpcData& m) {
         setRadius(m, 1.0); }); }, Warm::lifted},
      {"warm start, z s near 1e-12", [] { return base(153); }, Warm::nearZero},
      {"warm start, homogeneous with small tau", [] { return base(154); }, Warm::tinyTau},
  };
  return table;
}

// The reference: GLPK's simplex, and Clp's barrier where GLPK does not reach a decision or the
// case asks for it.
qvtest::RefResult reference(const qvtest::SparseLp& lp, bool barrier, const char** which) {
  qvtest::RefResult ref;
  if (!barrier) {
    ref = qvtest::solveGlpk(lp);
    *which = "GLPK";
  }
  if (barrier || ref.status == qvtest::RefStatus::Other) {
    ref = qvtest::solveClp(lp, true);
    *which = "Clp barrier";
  }
  return ref;
}

// The four scale norms of the residual measures, from the explicit LP: the largest absolute row
// sum of [F b] and of [H I c], the largest absolute column sum of [H' F' g] (over the primal
// variables), and the largest absolute entry of g, b and c; each raised to at least 1.
struct Scales {
  double eq = 1, ineq = 1, dual = 1, hom = 1;
};

Scales scalesOf(const qvtest::SparseLp& lp) {
  std::vector<double> rowF(lp.nEq, 0.0), rowH(lp.nIneq, 0.0), col(lp.nVar, 0.0);
  for (const qvtest::Triplet& t : lp.F) {
    rowF[t.row] += std::fabs(t.val);
    col[t.col] += std::fabs(t.val);
  }
  for (const qvtest::Triplet& t : lp.H) {
    rowH[t.row] += std::fabs(t.val);
    col[t.col] += std::fabs(t.val);
  }
  Scales sc;
  for (std::size_t i = 0; i < rowF.size(); ++i)
    sc.eq = std::max(sc.eq, rowF[i] + std::fabs(lp.b[i]));
  for (std::size_t i = 0; i < rowH.size(); ++i)
    sc.ineq = std::max(sc.ineq, rowH[i] + 1.0 + std::fabs(lp.c[i]));
  for (std::size_t j = 0; j < col.size(); ++j)
    sc.dual = std::max(sc.dual, col[j] + std::fabs(lp.g[j]));
  sc.hom = std::max({sc.hom, infNorm(lp.g), infNorm(lp.b), infNorm(lp.c)});
  return sc;
}

// The five measures of the stopping test, recomputed from the explicit LP at the returned
// homogeneous iterate, with the residuals in the reference's sign convention:
//   rx = F'y + H'z + tau g,   ry = F x - tau b,   rz = H x + s - tau c.
struct LpMeasures {
  std::vector<double> rx, ry, rz;
  double resEq, resIneq, resDual, resHom, relGap;
};

LpMeasures measuresOf(const qvtest::SparseLp& lp, const Scales& sc, const Result& r, double tau0) {
  LpMeasures m;
  m.rx = qvtest::multiply(lp.F, lp.nEq, lp.nVar, r.y, true);
  const std::vector<double> htz = qvtest::multiply(lp.H, lp.nIneq, lp.nVar, r.z, true);
  for (std::size_t j = 0; j < m.rx.size(); ++j) m.rx[j] += htz[j] + r.tau * lp.g[j];
  m.ry = qvtest::multiply(lp.F, lp.nEq, lp.nVar, r.x);
  for (std::size_t i = 0; i < m.ry.size(); ++i) m.ry[i] -= r.tau * lp.b[i];
  m.rz = qvtest::multiply(lp.H, lp.nIneq, lp.nVar, r.x);
  for (std::size_t i = 0; i < m.rz.size(); ++i) m.rz[i] += r.s[i] - r.tau * lp.c[i];
  const double gx = dot(lp.g, r.x), by = dot(lp.b, r.y), cz = dot(lp.c, r.z);
  m.resEq = infNorm(m.ry) / sc.eq;
  m.resIneq = infNorm(m.rz) / sc.ineq;
  m.resDual = infNorm(m.rx) / sc.dual;
  m.resHom = std::fabs(r.kappa - (gx + by + cz)) / sc.hom;
  m.relGap = std::fabs(gx + by + cz) / (std::fabs(-by - cz) + tau0);
  return m;
}

// How far g'x/tau may be from the optimum p* when the stopping test passed, in absolute terms.
// With (x*, y*, z*) a reference solution (g + F'y* + H'z* = 0, z* >= 0, s* = c - H x* >= 0,
// p* = g'x* = -b'y* - c'z*) and the homogeneous iterate (x, y, z, s, tau) with s, z > 0:
//   below:  g'x = -y*'F x - z*'H x = tau p* - y*'ry - z*'rz + z*'s >= tau p* - y*'ry - z*'rz;
//   above:  tau p* = rx'x* - y'F x* - z'H x* = rx'x* - b'y - c'z + z's* >= rx'x* - b'y - c'z,
//           so g'x - tau p* <= (g'x + b'y + c'z) - rx'x*.
// Hence, with relGap <= tolGap,
//   |g'x/tau - p*| <= (tolGap (|b'y + c'z| + tau0) + |rx'x*| + |y*'ry| + |z*'rz|) / tau.
// The gap is measured against tau0, not tau, so its term grows as 1/tau when tau falls below the
// starting tau; the residual terms shrink with the residuals. They are taken from the iterate's
// own residuals (whose measures are checked against the tolerances): replacing them by
// tol * scale * ||.||_1 (Hoelder) gives a bound some 1e3 times the optimum on the table's cases,
// which would check nothing. The reference solves to its own tolerances (z* and s* may be
// slightly negative, its duality gap slightly open) and the sums carry rounding: the test
// allows twice the bound plus 1e-9 max(1, |p*|).
double objectiveBound(const qvtest::SparseLp& lp, const Result& r, double tau0,
                      const qvtest::RefResult& ref, const LpMeasures& ms, double tolGap) {
  const double byz = std::fabs(dot(lp.b, r.y) + dot(lp.c, r.z));
  return (tolGap * (byz + tau0) + std::fabs(dot(ms.rx, ref.x)) + std::fabs(dot(ms.ry, ref.y)) +
          std::fabs(dot(ms.rz, ref.z))) /
         r.tau;
}

class StressTable : public ::testing::TestWithParam<Case> {};

TEST_P(StressTable, RightStatusOrIterationLimitNeverAWrongOptimum) {
  const Case& cs = GetParam();
  MpcData m = cs.make();
  Start start = coldStart(m);
  double previousTau = 1.0;
  if (cs.warm != Warm::none) {
    // The previous solve, from the cold start; its solution becomes the next starting point.
    const Result prev = solvePlain(m, start);
    ASSERT_EQ(prev.status, 1.0) << "the previous solve";
    previousTau = prev.tau;
    m = shiftedProblem(m, divided(prev.x, prev.tau));
    start = shiftedIterate(m, prev, cs.warm == Warm::tinyTau ? 1.0 : prev.tau);
    if (cs.warm == Warm::lifted) {
      for (auto* v : {&start.z, &start.s})
        for (double& e : *v) e = std::max(e, 1.0);
      start.tau = 1.0;
      start.kappa = std::max(start.kappa, 1.0);
    } else if (cs.warm == Warm::nearZero) {
      for (auto* v : {&start.z, &start.s})
        for (double& e : *v)
          if (e < 1e-8) e = 1e-12;
      start.tau = 1.0;
      if (start.kappa < 1e-8) start.kappa = 1e-12;
    }
  }
  const qvtest::SparseLp lp = qvtest::buildLp(m);
  const char* refName = "";
  const qvtest::RefResult ref = reference(lp, cs.barrier, &refName);
  ASSERT_NE(ref.status, qvtest::RefStatus::Other) << "neither reference decides " << cs.name;
  const double expected = ref.status == qvtest::RefStatus::Optimal      ? 1.0
                          : ref.status == qvtest::RefStatus::Infeasible ? -1.0
                                                                        : -2.0;

  const Result r = solvePlain(m, start);
  const std::vector<double> x = divided(r.x, r.tau);
  const double obj = dot(lp.g, x);
  const double objErr = ref.status == qvtest::RefStatus::Optimal
                            ? std::fabs(obj - ref.objective) / std::max(1.0, std::fabs(ref.objective))
                            : 0.0;
  // The measures of the returned iterate, in homogeneous units as the stopping test takes them,
  // and the objective error that passing it allows (relative, as objErr).
  const Scales sc = scalesOf(lp);
  const LpMeasures ms = measuresOf(lp, sc, r, start.tau);
  const double bound = ref.status == qvtest::RefStatus::Optimal
                           ? objectiveBound(lp, r, start.tau, ref, ms, 1e-8) /
                                 std::max(1.0, std::fabs(ref.objective))
                           : 0.0;
  std::printf("stress | %-38s | status %2.0f (ref %2.0f, %s) | iter %3.0f | objective error %.1e "
              "(implied bound %.1e) | optimum %.6g | relGap %.1e | res eq %.1e ineq %.1e dual "
              "%.1e | tau %.1e kappa %.1e",
              cs.name, r.status, expected, refName, r.iter, objErr, bound, ref.objective,
              ms.relGap, ms.resEq, ms.resIneq, ms.resDual, r.tau, r.kappa);
  if (cs.warm != Warm::none) std::printf(" | start tau %.1e (previous %.1e)", start.tau, previousTau);
  std::printf("\n");
  std::fflush(stdout);

  ASSERT_LE(r.iter, kMaxIter);
  // Within the bound that passing the stopping test implies, with the safety factor explained at
  // objectiveBound, and (unless the case is known to need more) within 1e-6 of the optimum.
  const double impliedTol = 2.0 * bound + 1e-9;
  const double objTol = cs.impliedBoundOnly != nullptr ? impliedTol : std::min(1e-6, impliedTol);
  const bool wrongOptimum = r.status == 1.0 && (expected != 1.0 || !(objErr <= objTol));
  const bool wrongStatus = r.status != 0.0 && r.status != expected;
  if (cs.knownIssue != nullptr && (wrongOptimum || wrongStatus))
    GTEST_SKIP() << "known: " << cs.knownIssue;
  if (cs.impliedBoundOnly != nullptr) {
    EXPECT_EQ(r.status, 1.0) << "the case's known outcome is status 1";
    if (!(objErr <= 1e-6))
      std::printf("stress | %-38s | objective error %.1e > 1e-6, within the implied bound: %s\n",
                  cs.name, objErr, cs.impliedBoundOnly);
  }
  EXPECT_FALSE(wrongOptimum) << "status 1 with objective " << obj << ", reference "
                             << ref.objective << " (" << toString(ref.status)
                             << "), allowed relative error " << objTol;
  EXPECT_FALSE(wrongStatus) << "status " << r.status << ", reference " << toString(ref.status);
  // A status 1 iterate passes the tests it was stopped by (up to the rounding of the sums).
  if (r.status == 1.0) {
    const double slack = 1.0 + 1e-6;
    EXPECT_LE(ms.relGap, 1e-8 * slack);
    EXPECT_LE(ms.resEq, 1e-8 * slack);
    EXPECT_LE(ms.resIneq, 1e-8 * slack);
    EXPECT_LE(ms.resDual, 1e-8 * slack);
  }
  if (r.status == 1.0 && expected == 1.0) {
    // x/tau is a solution of the LP: F x = b and H x <= c to the solver's tolerance.
    qvtest::expectFeasible(lp, x);
  }
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string n;
  for (const char* p = info.param.name; *p != '\0'; ++p)
    n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return std::to_string(info.index) + "_" + n;
}

INSTANTIATE_TEST_SUITE_P(Cases, StressTable, ::testing::ValuesIn(cases()), caseName);

}  // namespace
