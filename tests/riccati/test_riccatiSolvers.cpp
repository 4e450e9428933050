// test_riccatiSolvers: affSolver and corSolver on random stage problems, checked against the stage
// equations (riccati.h) and against a dense LU solve of the same KKT system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/blas.h"
#include "riccati/packedP.h"
#include "riccati/riccati.h"
#include "riccati/stagePasses.h"
#include "tests/support/mpcData.h"
#include "tests/support/newtonFixture.h"

extern "C" void dgesv_(const quorvane::blasint* n, const quorvane::blasint* nrhs, double* a,
                       const quorvane::blasint* lda, quorvane::blasint* ipiv, double* b,
                       const quorvane::blasint* ldb, quorvane::blasint* info);

namespace qvtest {
namespace {

// The stages up to 48 here store P_k packed although their horizons are short (the horizons
// that make the packing pay are too long for the dense references), so that those stores are
// what the tests check; the dense-reference test and PackedStoresGiveTheBitsOfFullOnes take the
// full stores as well.
const bool kPackedAtAnyHorizon = (quorvane::packedPAtAnyHorizon(true), true);

std::string describe(const Shape& s) { return ::testing::PrintToString(s); }

// N = 0 and N = 1, nx = 0 (the state is the previous input alone), nu = 0, nu > nx, a longer
// horizon; a stage of 18 (the full and partial row groups of the stage-block loops), one of 53,
// beyond small::kOwnBlocks (the BLAS products), and one of 34, whose two right-hand sides share
// the stage passes (from 32 on) with the own block loops. States, inputs and horizon only: disturbances
// and outputs are not part of a stage problem.
const Shape kShapes[] = {
    named("ordinary", 1).states(3).inputs(2).horizon(5),
    named("noStages", 2).states(2).inputs(1).horizon(0),
    named("oneStage", 3).states(4).inputs(3).horizon(1),
    named("noStates", 4).states(0).inputs(2).horizon(4),
    named("noInputs", 5).states(3).inputs(0).horizon(4),
    named("moreInputsThanStates", 6).states(1).inputs(3).horizon(6),
    named("longerHorizon", 7).states(5).inputs(2).horizon(30),
    named("twelveStages", 8).states(6).inputs(1).horizon(12),
    named("stageOf18", 9).states(13).inputs(5).horizon(3),
    named("stageOf53", 10).states(44).inputs(9).horizon(2),
    named("stageOf34", 11).states(28).inputs(6).horizon(4),
};

// The right-hand side of the stage problem.
struct Rhs {
  std::vector<double> xStart, e, r, q;  // na, N*na, N*nu, (N+1)*na
};

// Matrices and model of one stage problem.
struct Problem {
  std::uint64_t nx, nu, na;
  std::int32_t N;
  std::vector<double> Abar, Bbar;              // the true [A 0; 0 0] and [B; I]
  std::vector<double> AbarNaN, BbarNaN;        // A and B with NaN in every block never read
  std::vector<double> Q, S, R;                 // (N+1)*na*na, N*nu*na, N*nu*nu
};

Problem makeProblem(const Shape& s, Rng& rnd) {
  Problem p{s.nx, s.nu, s.nx + s.nu, static_cast<std::int32_t>(s.N), {}, {}, {}, {}, {}, {}, {}};
  const std::uint64_t na = p.na, nx = p.nx, nu = p.nu, N = s.N;
  p.Abar.assign(na * na, 0.0);
  p.AbarNaN.assign(na * na, kNaN);
  const double a = nx > 0 ? 1.2 / std::sqrt(static_cast<double>(nx)) : 0.0;
  for (std::uint64_t j = 0; j < nx; ++j)
    for (std::uint64_t i = 0; i < nx; ++i) p.Abar[i + j * na] = p.AbarNaN[i + j * na] = rnd(-a, a);
  p.Bbar.assign(na * nu, 0.0);
  p.BbarNaN.assign(na * nu, kNaN);
  for (std::uint64_t j = 0; j < nu; ++j) {
    for (std::uint64_t i = 0; i < nx; ++i) p.Bbar[i + j * na] = p.BbarNaN[i + j * na] = rnd(-1, 1);
    p.Bbar[nx + j + j * na] = 1.0;
  }
  // Q_k = I + G G'/na (symmetric positive definite), R_k diagonal in [0.5, 2], S_k small, so
  // that [Q_k S_k'; S_k R_k] is positive definite and every Riccati pivot block is too.
  p.Q.assign((N + 1) * na * na, 0.0);
  for (std::uint64_t k = 0; k <= N; ++k) {
    const std::vector<double> G = rnd.vec(na * na, -1, 1);
    double* Qk = p.Q.data() + k * na * na;
    for (std::uint64_t j = 0; j < na; ++j)
      for (std::uint64_t i = 0; i < na; ++i) {
        double sum = i == j ? 1.0 : 0.0;
        for (std::uint64_t l = 0; l < na; ++l) sum += G[i + l * na] * G[j + l * na] / na;
        Qk[i + j * na] = sum;
      }
  }
  p.S = rnd.vec(N * nu * na, -0.1, 0.1);
  p.R.assign(N * nu * nu, 0.0);
  for (std::uint64_t k = 0; k < N; ++k)
    for (std::uint64_t i = 0; i < nu; ++i) p.R[k * nu * nu + i + i * nu] = rnd(0.5, 2.0);
  return p;
}

Rhs makeRhs(const Problem& p, Rng& rnd) {
  const std::uint64_t N = static_cast<std::uint64_t>(p.N);
  return {rnd.vec(p.na, -1, 1), rnd.vec(N * p.na, -1, 1), rnd.vec(N * p.nu, -1, 1),
          rnd.vec((N + 1) * p.na, -1, 1)};
}

// Every store the solvers write, each NaN-filled, with its table of stage pointers.
struct Solution {
  std::vector<double> P, p, x, u, G, h, L, lam, PA, PB, v;
  std::vector<double*> PT, pT, xT, uT, GT, hT, LT, lamT;

  explicit Solution(const Problem& pr) {
    const std::uint64_t na = pr.na, nu = pr.nu, N = static_cast<std::uint64_t>(pr.N);
    P.assign((N + 1) * na * na, kNaN);
    p.assign((N + 1) * na, kNaN);
    x.assign((N + 1) * na, kNaN);
    u.assign(N * nu, kNaN);
    G.assign(N * nu * na, kNaN);
    h.assign(N * nu, kNaN);
    L.assign(N * nu * nu, kNaN);
    lam.assign((N + 1) * na, kNaN);
    PA.assign(3 * na * na, kNaN);
    PB.assign(na * nu, kNaN);
    v.assign(na, kNaN);
    retable(pr);
  }
  Solution(const Solution& o)
      : P(o.P), p(o.p), x(o.x), u(o.u), G(o.G), h(o.h), L(o.L), lam(o.lam), PA(o.PA), PB(o.PB),
        v(o.v) {}
  // Tables point into this object's own vectors.
  void retable(const Problem& pr) {
    const std::uint64_t na = pr.na, nu = pr.nu, N = static_cast<std::uint64_t>(pr.N);
    const auto table = [](std::vector<double>& store, std::uint64_t stages, std::uint64_t size) {
      std::vector<double*> t(stages + 1, nullptr);
      for (std::uint64_t k = 0; k < stages; ++k) t[k] = store.data() + k * size;
      return t;
    };
    PT = table(P, N + 1, na * na);
    pT = table(p, N + 1, na);
    xT = table(x, N + 1, na);
    uT = table(u, N, nu);
    GT = table(G, N, nu * na);
    hT = table(h, N, nu);
    LT = table(L, N, nu * nu);
    lamT = table(lam, N + 1, na);
  }
};

std::vector<const double*> constTable(const std::vector<double>& store, std::uint64_t stages,
                                      std::uint64_t size) {
  std::vector<const double*> t(stages + 1, nullptr);
  for (std::uint64_t k = 0; k < stages; ++k) t[k] = store.data() + k * size;
  return t;
}

struct InTables {
  std::vector<const double*> e, Q, S, R, r, q;
  InTables(const Problem& p, const Rhs& rhs) {
    const std::uint64_t na = p.na, nu = p.nu, N = static_cast<std::uint64_t>(p.N);
    e = constTable(rhs.e, N, na);
    Q = constTable(p.Q, N + 1, na * na);
    S = constTable(p.S, N, nu * na);
    R = constTable(p.R, N, nu * nu);
    r = constTable(rhs.r, N, nu);
    q = constTable(rhs.q, N + 1, na);
  }
};

// A second right-hand side solved in the same passes: its tables and the stores of its own
// Solution (whose factor stores stay unused).
struct Second {
  InTables t;
  quorvane::RiccatiRhs rhs;
  Second(const Problem& p, const Rhs& r, Solution& s)
      : t(p, r),
        rhs{r.xStart.data(), t.e.data(), t.r.data(), t.q.data(), s.pT.data(),
            s.v.data(),      s.xT.data(), s.uT.data(), s.hT.data(), s.lamT.data()} {}
};

void runAff(const Problem& p, const Rhs& rhs, const std::vector<double>& Abar,
            const std::vector<double>& Bbar, Solution& s, const Second* second = nullptr) {
  const InTables t(p, rhs);
  quorvane::affSolver(p.na, p.nu, p.N, rhs.xStart.data(), Abar.data(), Bbar.data(), t.e.data(),
                      t.Q.data(), t.S.data(), t.R.data(), t.r.data(), t.q.data(), s.PA.data(),
                      s.PB.data(), s.PT.data(), s.pT.data(), s.v.data(), s.xT.data(),
                      s.uT.data(), s.GT.data(), s.hT.data(), s.LT.data(), s.lamT.data(),
                      second != nullptr ? &second->rhs : nullptr);
}

void runCor(const Problem& p, const Rhs& rhs, const std::vector<double>& Abar,
            const std::vector<double>& Bbar, Solution& s, const Second* second = nullptr) {
  const InTables t(p, rhs);
  quorvane::corSolver(p.na, p.nu, p.N, rhs.xStart.data(), Abar.data(), Bbar.data(), t.e.data(),
                      t.r.data(), t.q.data(), s.PT.data(), s.pT.data(), s.v.data(), s.xT.data(),
                      s.uT.data(), s.GT.data(), s.hT.data(), s.LT.data(), s.lamT.data(),
                      second != nullptr ? &second->rhs : nullptr);
}

// The KKT system of the stage problem as one dense square matrix, written from the equations
// above. Unknowns: x_0..x_N, then u_0..u_{N-1}, then lam_0..lam_N.
struct Kkt {
  std::uint64_t n = 0;
  std::vector<double> K, rhs;  // n x n column-major, n
};

Kkt buildKkt(const Problem& p, const Rhs& r) {
  const std::uint64_t na = p.na, nu = p.nu, N = static_cast<std::uint64_t>(p.N);
  const std::uint64_t ox = 0, ou = (N + 1) * na, ol = ou + N * nu;
  Kkt s;
  s.n = ol + (N + 1) * na;
  s.K.assign(s.n * s.n, 0.0);
  s.rhs.assign(s.n, 0.0);
  const auto at = [&s](std::uint64_t i, std::uint64_t j) -> double& { return s.K[i + j * s.n]; };
  std::uint64_t row = 0;
  for (std::uint64_t i = 0; i < na; ++i, ++row) {  // x_0 = xStart
    at(row, ox + i) = 1.0;
    s.rhs[row] = r.xStart[i];
  }
  for (std::uint64_t k = 0; k < N; ++k)  // x_{k+1} - Abar x_k - Bbar u_k = e_k
    for (std::uint64_t i = 0; i < na; ++i, ++row) {
      at(row, ox + (k + 1) * na + i) = 1.0;
      for (std::uint64_t j = 0; j < na; ++j) at(row, ox + k * na + j) -= p.Abar[i + j * na];
      for (std::uint64_t j = 0; j < nu; ++j) at(row, ou + k * nu + j) -= p.Bbar[i + j * na];
      s.rhs[row] = r.e[k * na + i];
    }
  for (std::uint64_t k = 0; k < N; ++k)  // R_k u_k + S_k x_k + Bbar' lam_{k+1} = -r_k
    for (std::uint64_t i = 0; i < nu; ++i, ++row) {
      for (std::uint64_t j = 0; j < nu; ++j) at(row, ou + k * nu + j) = p.R[k * nu * nu + i + j * nu];
      for (std::uint64_t j = 0; j < na; ++j) at(row, ox + k * na + j) = p.S[k * nu * na + i + j * nu];
      for (std::uint64_t j = 0; j < na; ++j) at(row, ol + (k + 1) * na + j) = p.Bbar[j + i * na];
      s.rhs[row] = -r.r[k * nu + i];
    }
  for (std::uint64_t k = 0; k <= N; ++k)  // Q_k x_k + S_k' u_k + Abar' lam_{k+1} - lam_k = -q_k
    for (std::uint64_t i = 0; i < na; ++i, ++row) {
      for (std::uint64_t j = 0; j < na; ++j)
        at(row, ox + k * na + j) = p.Q[k * na * na + i + j * na];
      if (k < N) {
        for (std::uint64_t j = 0; j < nu; ++j)
          at(row, ou + k * nu + j) = p.S[k * nu * na + j + i * nu];
        for (std::uint64_t j = 0; j < na; ++j) at(row, ol + (k + 1) * na + j) = p.Abar[j + i * na];
      }
      at(row, ol + k * na + i) -= 1.0;
      s.rhs[row] = -r.q[k * na + i];
    }
  return s;
}

std::vector<double> stack(const Solution& s) {
  std::vector<double> v(s.x);
  v.insert(v.end(), s.u.begin(), s.u.end());
  v.insert(v.end(), s.lam.begin(), s.lam.end());
  return v;
}

std::vector<double> denseSolve(Kkt k) {
  const quorvane::blasint n = static_cast<quorvane::blasint>(k.n), one = 1;
  std::vector<quorvane::blasint> ipiv(k.n + 1);
  quorvane::blasint info = 0;
  dgesv_(&n, &one, k.K.data(), &n, ipiv.data(), k.rhs.data(), &n, &info);
  EXPECT_EQ(info, 0);
  return k.rhs;
}

// Normwise backward error of sol in K sol = rhs: |K sol - rhs| / (|K| |sol| + |rhs|), row by
// row, the worst row. Every row is one of the stage equations.
double backwardError(const Kkt& k, const std::vector<double>& sol) {
  double worst = 0.0;
  for (std::uint64_t i = 0; i < k.n; ++i) {
    double res = -k.rhs[i], scale = std::fabs(k.rhs[i]);
    for (std::uint64_t j = 0; j < k.n; ++j) {
      res += k.K[i + j * k.n] * sol[j];
      scale += std::fabs(k.K[i + j * k.n] * sol[j]);
    }
    worst = std::fmax(worst, scale > 0.0 ? std::fabs(res) / scale : std::fabs(res));
    if (std::isnan(res)) return res;
  }
  return worst;
}

double relDiff(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::fmax(d, std::fabs(a[i] - b[i]));
  if (std::isnan(maxAbs(a)) || std::isnan(maxAbs(b))) return kNaN;
  return d / std::fmax(1.0, maxAbs(b));
}

// Measured on these shapes: backward errors up to 5e-16, agreement with LU up to 2e-15. The bounds
// leave a factor of 20 and 500 for other BLAS builds; a wrong term in any stage equation gives
// errors of order one.
constexpr double kBackward = 1e-14;
constexpr double kAgree = 1e-12;

TEST(AffSolver, SolvesTheStageEquationsAndMatchesDenseLu) {
  // the stores of the horizon (full ones at these horizons), then packed ones
  for (const bool packedStores : {false, true}) {
    quorvane::packedPAtAnyHorizon(packedStores);
    for (const Shape& sh : kShapes) {
      SCOPED_TRACE(describe(sh) + (packedStores ? ", packed stores" : ", full stores"));
      Rng rnd(sh.seed);
      const Problem p = makeProblem(sh, rnd);
      const Rhs rhs = makeRhs(p, rnd);
      Solution s(p);
      runAff(p, rhs, p.AbarNaN, p.BbarNaN, s);
      const Kkt kkt = buildKkt(p, rhs);
      const std::vector<double> sol = stack(s);
      EXPECT_LE(backwardError(kkt, sol), kBackward);
      EXPECT_LE(relDiff(sol, denseSolve(kkt)), kAgree);
      // The recursion's own identities: P_N = Q_N, p_N = q_N and lam_k = p_k + P_k' x_k.
      const std::uint64_t na = p.na, N = static_cast<std::uint64_t>(p.N);
      // The stages of packedP(na, N) keep the lower triangle by columns.
      const auto storedP = [&s, na, N](std::uint64_t k, std::uint64_t i, std::uint64_t j) {
        if (!quorvane::packedP(na, N)) return s.P[k * na * na + i + j * na];
        if (i < j) std::swap(i, j);
        return s.P[k * na * na + quorvane::packedColumn(na, j) + (i - j)];
      };
      for (std::uint64_t j = 0; j < na; ++j)
        for (std::uint64_t i = 0; i < na; ++i)
          EXPECT_EQ(storedP(N, i, j), p.Q[N * na * na + std::max(i, j) + std::min(i, j) * na]);
      EXPECT_TRUE(std::equal(s.p.end() - na, s.p.end(), rhs.q.end() - na));
      for (std::uint64_t k = 0; k <= N; ++k)
        for (std::uint64_t i = 0; i < na; ++i) {
          double l = s.p[k * na + i];
          for (std::uint64_t j = 0; j < na; ++j) l += storedP(k, i, j) * s.x[k * na + j];
          EXPECT_NEAR(s.lam[k * na + i], l, 1e-12 * std::fmax(1.0, std::fabs(l)));
        }
      if (N == 0) {  // no factorisation: the scratch stays as it was
        EXPECT_TRUE(std::all_of(s.PA.begin(), s.PA.end(), [](double v) { return std::isnan(v); }));
        EXPECT_TRUE(std::all_of(s.PB.begin(), s.PB.end(), [](double v) { return std::isnan(v); }));
        EXPECT_TRUE(std::all_of(s.v.begin(), s.v.end(), [](double v) { return std::isnan(v); }));
      }
    }
  }
  quorvane::packedPAtAnyHorizon(true);
}

// Stages of order up to small::kOwnBlocks use Q_k, k < N, on and below the diagonal only: NaN
// above it gives the same bits (Q_N starts the recursion whole).
TEST(AffSolver, UsesTheLowerTriangleOfQBeforeTheLastStage) {
  for (const Shape& sh : kShapes) {
    if (sh.nx + sh.nu > quorvane::small::kOwnBlocks || sh.N == 0) continue;
    SCOPED_TRACE(describe(sh));
    Rng rnd(sh.seed + 300);
    const Problem p = makeProblem(sh, rnd);
    const Rhs rhs = makeRhs(p, rnd);
    Problem upper = p;
    for (std::uint64_t k = 0; k < sh.N; ++k)
      for (std::uint64_t j = 1; j < p.na; ++j)
        for (std::uint64_t i = 0; i < j; ++i) upper.Q[k * p.na * p.na + i + j * p.na] = kNaN;
    Solution poisoned(p), clean(p);
    runAff(upper, rhs, p.Abar, p.Bbar, poisoned);
    runAff(p, rhs, p.Abar, p.Bbar, clean);
    EXPECT_FALSE(std::isnan(maxAbs(stack(poisoned))));
    for (const auto& [a, b] : {std::pair{&poisoned.x, &clean.x}, {&poisoned.u, &clean.u},
                               {&poisoned.lam, &clean.lam}, {&poisoned.P, &clean.P},
                               {&poisoned.G, &clean.G}, {&poisoned.L, &clean.L}})
      EXPECT_TRUE(sameBits(*a, *b));
  }
}

// The blocks of Abar and Bbar beyond A and B are never read: NaN there gives the same bits as the
// true zero and identity blocks.
TEST(AffSolver, NeverReadsTheZeroAndIdentityBlocks) {
  for (const Shape& sh : kShapes) {
    SCOPED_TRACE(describe(sh));
    Rng rnd(sh.seed + 100);
    const Problem p = makeProblem(sh, rnd);
    const Rhs rhs = makeRhs(p, rnd);
    Solution poisoned(p), clean(p);
    runAff(p, rhs, p.AbarNaN, p.BbarNaN, poisoned);
    runAff(p, rhs, p.Abar, p.Bbar, clean);
    EXPECT_FALSE(std::isnan(maxAbs(stack(poisoned))));
    for (const auto& [a, b] : {std::pair{&poisoned.x, &clean.x}, {&poisoned.u, &clean.u},
                               {&poisoned.lam, &clean.lam}, {&poisoned.P, &clean.P},
                               {&poisoned.p, &clean.p}, {&poisoned.G, &clean.G},
                               {&poisoned.h, &clean.h}, {&poisoned.L, &clean.L}})
      EXPECT_TRUE(sameBits(*a, *b));
  }
}

TEST(AffSolver, ZeroRightHandSideGivesZeroSolution) {
  for (const Shape& sh : kShapes) {
    SCOPED_TRACE(describe(sh));
    Rng rnd(sh.seed + 200);
    const Problem p = makeProblem(sh, rnd);
    Rhs rhs = makeRhs(p, rnd);
    for (auto* v : {&rhs.xStart, &rhs.e, &rhs.r, &rhs.q}) std::fill(v->begin(), v->end(), 0.0);
    Solution s(p);
    runAff(p, rhs, p.AbarNaN, p.BbarNaN, s);
    for (double v : stack(s)) EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(std::isnan(maxAbs(s.L)));
  }
}

// corSolver with the factorising call's own right-hand side reproduces it bit for bit, and leaves
// the factors P, G, L as they were.
TEST(CorSolver, ReproducesTheFactorisingSolveAndKeepsTheFactors) {
  for (const Shape& sh : kShapes) {
    SCOPED_TRACE(describe(sh));
    Rng rnd(sh.seed + 300);
    const Problem p = makeProblem(sh, rnd);
    const Rhs rhs = makeRhs(p, rnd);
    Solution aff(p);
    runAff(p, rhs, p.AbarNaN, p.BbarNaN, aff);
    Solution cor(aff);
    for (auto* v : {&cor.p, &cor.x, &cor.u, &cor.h, &cor.lam, &cor.v, &cor.PA, &cor.PB})
      std::fill(v->begin(), v->end(), kNaN);
    cor.retable(p);
    runCor(p, rhs, p.AbarNaN, p.BbarNaN, cor);
    EXPECT_TRUE(sameBits(cor.x, aff.x));
    EXPECT_TRUE(sameBits(cor.u, aff.u));
    EXPECT_TRUE(sameBits(cor.lam, aff.lam));
    EXPECT_TRUE(sameBits(cor.p, aff.p));
    EXPECT_TRUE(sameBits(cor.h, aff.h));
    EXPECT_TRUE(sameBits(cor.P, aff.P));
    EXPECT_TRUE(sameBits(cor.G, aff.G));
    EXPECT_TRUE(sameBits(cor.L, aff.L));
  }
}

// The packed P store gives the bits of the full one, in the factorising solve and in a solve of
// a new right-hand side with the stored factors: the other factors and the solutions are the
// same, and the packed P_k is the lower triangle of the full one.
TEST(AffSolver, PackedStoresGiveTheBitsOfFullOnes) {
  for (const Shape& sh : kShapes) {
    SCOPED_TRACE(describe(sh));
    Rng rnd(sh.seed + 500);
    const Problem p = makeProblem(sh, rnd);
    const Rhs rhs = makeRhs(p, rnd), again = makeRhs(p, rnd);
    const std::uint64_t na = p.na, N = static_cast<std::uint64_t>(p.N);
    // [0] full stores, [1] packed ones: the factorising solve, then a new right-hand side
    std::vector<Solution> fact, stored;
    fact.reserve(2);
    stored.reserve(2);
    for (const bool packedStores : {false, true}) {
      quorvane::packedPAtAnyHorizon(packedStores);
      fact.emplace_back(p);
      runAff(p, rhs, p.Abar, p.Bbar, fact.back());
      stored.emplace_back(fact.back());
      stored.back().retable(p);
      runCor(p, again, p.Abar, p.Bbar, stored.back());
    }
    EXPECT_EQ(quorvane::packedP(na, N),
              na >= quorvane::kPackedP && na <= quorvane::small::kOwnBlocks);
    for (const std::vector<Solution>* v : {&fact, &stored}) {
      const Solution &full = (*v)[0], &packed = (*v)[1];
      for (const auto& [a, b] :
           {std::pair{&packed.x, &full.x}, {&packed.u, &full.u}, {&packed.lam, &full.lam},
            {&packed.p, &full.p}, {&packed.h, &full.h}, {&packed.G, &full.G},
            {&packed.L, &full.L}})
        EXPECT_TRUE(sameBits(*a, *b));
    }
    if (quorvane::packedP(na, N)) {
      std::vector<double> lower(na * na, kNaN), got(na * na, kNaN);
      for (std::uint64_t k = 0; k <= N; ++k) {
        quorvane::packLower(na, fact[0].P.data() + k * na * na, na, lower.data());
        std::copy_n(fact[1].P.begin() + k * na * na, na * (na + 1) / 2, got.begin());
        EXPECT_TRUE(sameBits(got, lower)) << "stage " << k;
      }
    }
  }
  quorvane::packedPAtAnyHorizon(true);
}

// A new right-hand side through the stored factors solves the same stage equations, and the map
// from right-hand side to solution is linear.
TEST(CorSolver, SolvesNewRightHandSidesLinearly) {
  for (const Shape& sh : kShapes) {
    SCOPED_TRACE(describe(sh));
    Rng rnd(sh.seed + 400);
    const Problem p = makeProblem(sh, rnd);
    Solution s(p);
    runAff(p, makeRhs(p, rnd), p.AbarNaN, p.BbarNaN, s);
    const Rhs a = makeRhs(p, rnd), b = makeRhs(p, rnd);
    Rhs sum = a;
    for (auto [dst, src] : {std::pair{&sum.xStart, &b.xStart}, {&sum.e, &b.e}, {&sum.r, &b.r},
                            {&sum.q, &b.q}})
      for (std::size_t i = 0; i < dst->size(); ++i) (*dst)[i] += (*src)[i];

    std::vector<double> sols[3];
    const Rhs* rhss[3] = {&a, &b, &sum};
    for (int t = 0; t < 3; ++t) {
      runCor(p, *rhss[t], p.AbarNaN, p.BbarNaN, s);
      sols[t] = stack(s);
      EXPECT_LE(backwardError(buildKkt(p, *rhss[t]), sols[t]), kBackward);
    }
    std::vector<double> added(sols[0]);
    for (std::size_t i = 0; i < added.size(); ++i) added[i] += sols[1][i];
    EXPECT_LE(relDiff(added, sols[2]), 1e-12);
  }
}

// Two right-hand sides through one call, factorising and reusing (in shared passes or in passes
// of their own, by the stage order). The second solution is checked
// against a dense LU solve of its own system; both must have the bits of one call each (the
// second's own call reusing the factors), and the factors those of the single call.
TEST(AffSolver, SolvesASecondRightHandSideInTheSameCall) {
  for (const Shape& sh : kShapes) {
    SCOPED_TRACE(describe(sh));
    Rng rnd(sh.seed + 500);
    const Problem p = makeProblem(sh, rnd);
    const Rhs a = makeRhs(p, rnd), b = makeRhs(p, rnd), c = makeRhs(p, rnd);
    Solution alone(p), pair(p), pairB(p);
    runAff(p, a, p.AbarNaN, p.BbarNaN, alone);
    const Second secB(p, b, pairB);
    runAff(p, a, p.AbarNaN, p.BbarNaN, pair, &secB);

    const Kkt kkt = buildKkt(p, b);
    const std::vector<double> solB = stack(pairB);
    EXPECT_LE(backwardError(kkt, solB), kBackward);
    EXPECT_LE(relDiff(solB, denseSolve(kkt)), kAgree);
    for (const auto& [x, y] : {std::pair{&pair.x, &alone.x}, {&pair.u, &alone.u},
                               {&pair.lam, &alone.lam}, {&pair.p, &alone.p},
                               {&pair.h, &alone.h}, {&pair.P, &alone.P}, {&pair.G, &alone.G},
                               {&pair.L, &alone.L}})
      EXPECT_TRUE(sameBits(*x, *y));
    Solution corB(alone);
    corB.retable(p);
    runCor(p, b, p.AbarNaN, p.BbarNaN, corB);
    for (const auto& [x, y] : {std::pair{&pairB.x, &corB.x}, {&pairB.u, &corB.u},
                               {&pairB.lam, &corB.lam}, {&pairB.p, &corB.p},
                               {&pairB.h, &corB.h}})
      EXPECT_TRUE(sameBits(*x, *y));

    // Reusing: b and c together, each against its own call and c against its dense solve.
    Solution two(alone), twoC(p), oneC(alone);
    two.retable(p);
    oneC.retable(p);
    const Second secC(p, c, twoC);
    runCor(p, b, p.AbarNaN, p.BbarNaN, two, &secC);
    runCor(p, c, p.AbarNaN, p.BbarNaN, oneC);
    EXPECT_TRUE(sameBits(stack(two), stack(corB)));
    EXPECT_TRUE(sameBits(stack(twoC), stack(oneC)));
    EXPECT_LE(relDiff(stack(twoC), denseSolve(buildKkt(p, c))), kAgree);
    EXPECT_TRUE(sameBits(two.P, alone.P));
  }
}
}  // namespace
}  // namespace qvtest

namespace qvtest {
namespace {

// Every stage shape with builds of its own (stagePasses.h), and the next order and input count
// beyond them: the factorising and the reusing solve against a dense LU solve, and the sized
// builds against the generic ones, factors and solutions bit for bit.
TEST(StagePasses, SizedBuildsGiveTheBitsOfTheGenericOnes) {
  using quorvane::kSizedInputs;
  using quorvane::kSizedOrder;
  for (std::uint64_t na = 2; na <= kSizedOrder + 1; ++na)
    for (std::uint64_t nu = 1; nu <= std::min(kSizedInputs + 1, na - 1); ++nu) {
      const Shape sh = named("sized", 20 + na * 8 + nu).states(na - nu).inputs(nu).horizon(5);
      SCOPED_TRACE(describe(sh));
      Rng rnd(sh.seed);
      const Problem p = makeProblem(sh, rnd);
      const Rhs first = makeRhs(p, rnd), next = makeRhs(p, rnd);
      std::vector<Solution> runs;
      for (const bool generic : {false, true}) {
        quorvane::genericBuildsOnly(generic);
        Solution s(p);
        runAff(p, first, p.AbarNaN, p.BbarNaN, s);
        runs.push_back(s);
        runCor(p, next, p.AbarNaN, p.BbarNaN, s);
        runs.push_back(s);
      }
      quorvane::genericBuildsOnly(false);
      for (int c = 0; c < 2; ++c) {
        const Solution &sized = runs[c], &generic = runs[2 + c];
        const Kkt kkt = buildKkt(p, c == 0 ? first : next);
        EXPECT_LE(backwardError(kkt, stack(sized)), kBackward);
        EXPECT_LE(relDiff(stack(sized), denseSolve(kkt)), kAgree);
        for (const auto& [a, b] :
             {std::pair{&sized.x, &generic.x}, {&sized.u, &generic.u}, {&sized.lam, &generic.lam},
              {&sized.P, &generic.P}, {&sized.p, &generic.p}, {&sized.G, &generic.G},
              {&sized.h, &generic.h}, {&sized.L, &generic.L}})
          EXPECT_TRUE(sameBits(*a, *b));
      }
    }
}

// The vector step's products with A', B' and G_k' as block products on the transposes (given G_k'
// or formed from G_k, the stored P_{k+1} or a full copy of it) against the column dot products of
// A, B and G_k: the same bits for h_k, p_k and v. Orders below, at and beyond the sized builds,
// with full and packed P stores, and with the generic builds only.
TEST(StagePasses, TransposedProductsGiveTheBitsOfTheColumnDots) {
  for (const auto& [nx, nu] : {std::pair<std::uint64_t, std::uint64_t>{4, 2}, {10, 3}, {13, 5},
                               {28, 6}, {30, 7}, {40, 8}})
    for (const bool packed : {false, true})
      for (const bool generic : {false, true}) {
        const std::uint64_t na = nx + nu;
        if (packed && na < quorvane::kPackedP) continue;
        SCOPED_TRACE(::testing::Message() << "na " << na << ", nu " << nu << ", packed " << packed
                                          << ", generic " << generic);
        Rng rnd(static_cast<std::uint32_t>(na * 31 + nu));
        const std::vector<double> Abar = rnd.vec(na * na, -1, 1), Bbar = rnd.vec(na * nu, -1, 1),
                                  e = rnd.vec(na, -1, 1), r = rnd.vec(nu, -1, 1),
                                  q = rnd.vec(na, -1, 1), pn = rnd.vec(na, -1, 1),
                                  G = rnd.vec(nu * na, -1, 1);
        std::vector<double> full(na * na), L(nu * nu, 0.0), Gt(na * nu);
        for (std::uint64_t j = 0; j < na; ++j)
          for (std::uint64_t i = j; i < na; ++i)
            full[i + j * na] = full[j + i * na] = rnd(-1, 1);
        for (std::uint64_t j = 0; j < nu; ++j) {
          L[j + j * nu] = rnd(1, 2);
          for (std::uint64_t i = j + 1; i < nu; ++i) L[i + j * nu] = rnd(-0.5, 0.5);
          for (std::uint64_t i = 0; i < na; ++i) Gt[i + j * na] = G[j + i * nu];
        }
        std::vector<double> stored(full);
        if (packed) quorvane::packLower(na, full.data(), na, stored.data());
        std::vector<double> abt(quorvane::kModelTransposed);
        quorvane::modelTransposed(na, nu, Abar.data(), Bbar.data(), abt.data());
        const double *eT[] = {e.data()}, *rT[] = {r.data()}, *qT[] = {q.data()},
                     *PT[] = {nullptr, stored.data()}, *GT[] = {G.data()}, *LT[] = {L.data()};
        quorvane::genericBuildsOnly(generic);
        std::vector<std::vector<double>> out;
        for (int run = 0; run < 4; ++run) {
          std::vector<double> p0(na, kNaN), p1(pn), v(na, kNaN), h(nu, kNaN);
          double *pT[] = {p0.data(), p1.data()}, *hT[] = {h.data()};
          quorvane::riccatiVectorStep(na, nu, 0, Abar.data(), Bbar.data(), eT, rT, qT, PT, pT,
                                      v.data(), GT, hT, LT, packed,
                                      run == 0 ? nullptr : abt.data(),
                                      run >= 2 ? Gt.data() : nullptr,
                                      run == 3 ? full.data() : nullptr);
          p0.insert(p0.end(), h.begin(), h.end());
          p0.insert(p0.end(), v.begin(), v.end());
          out.push_back(p0);
        }
        quorvane::genericBuildsOnly(false);
        EXPECT_FALSE(std::isnan(maxAbs(out[0])));
        for (int run = 1; run < 4; ++run) EXPECT_TRUE(sameBits(out[0], out[run])) << "run " << run;
      }
}

// The matrix-vector loops of the stage passes hold their rows in groups of lanes, as many as ten
// groups side by side for one vector and four for two: every height from 1 to 48 rows (each
// split into the groups and the rows left over) against the plain loops, bit for bit (each entry
// takes its terms in the order of the columns), in the AVX2 build where it runs and in the
// baseline one.
template <int W>
QV_BLOCK_INLINE void blockedProducts(std::uint64_t m, std::uint64_t n, const double* A,
                                     std::uint64_t ld, const double* x1, const double* x2,
                                     double* y, double* s, double* y1, double* y2,
                                     const double* y0, double* d, double* t) {
  quorvane::small::addAxBlocked<W>(m, n, A, ld, x1, y);
  quorvane::small::setAB<W>(m, 1, n, A, ld, x1, 1, 0, s, m);
  quorvane::small::addAxPairBlocked<W>(m, n, A, ld, x1, x2, y1, y2);
  // d = y0 - A x1 (from a source, subtracting), t = (A x1)' stored with stride 2
  quorvane::small::subABFrom<W>(m, 1, n, A, ld, x1, 1, 0, y0, m, d, m);
  quorvane::small::setABt<W>(m, 1, n, A, ld, x1, 1, 0, t, 2);
}
QV_WIDE_TARGET void blockedProductsWide(std::uint64_t m, std::uint64_t n, const double* A,
                                        std::uint64_t ld, const double* x1, const double* x2,
                                        double* y, double* s, double* y1, double* y2,
                                        const double* y0, double* d, double* t) {
  blockedProducts<4>(m, n, A, ld, x1, x2, y, s, y1, y2, y0, d, t);
}

TEST(StageBlocks, RowGroupsOfEveryHeightGiveTheBitsOfThePlainLoops) {
  for (const std::uint64_t n : {1, 3, 10, 30})
    for (std::uint64_t m = 1; m <= quorvane::small::kOwnBlocks; ++m)
      for (const bool wide : {false, true}) {
        if (wide && !quorvane::small::wideLanes()) continue;
        SCOPED_TRACE(::testing::Message() << "m " << m << ", n " << n << ", wide " << wide);
        Rng rnd(static_cast<std::uint32_t>(m * 53 + n));
        const std::uint64_t ld = m + 3;
        const std::vector<double> A = rnd.vec(ld * n, -1, 1), x1 = rnd.vec(n, -1, 1),
                                  x2 = rnd.vec(n, -1, 1), y0 = rnd.vec(m, -1, 1),
                                  z0 = rnd.vec(m, -1, 1);
        // the plain loops: column after column, from y0 and z0, and from zero
        std::vector<double> ry(y0), rs(m, 0.0), rz(z0), rd(y0), rt(2 * m, kNaN);
        for (std::uint64_t j = 0; j < n; ++j)
          for (std::uint64_t i = 0; i < m; ++i) {
            ry[i] += A[i + j * ld] * x1[j];
            rs[i] += A[i + j * ld] * x1[j];
            rz[i] += A[i + j * ld] * x2[j];
            rd[i] -= A[i + j * ld] * x1[j];
          }
        for (std::uint64_t i = 0; i < m; ++i) rt[2 * i] = rs[i];
        std::vector<double> y(y0), s(m, kNaN), y1(y0), y2(z0), d(m, kNaN), t(2 * m, kNaN);
        if (wide)
          blockedProductsWide(m, n, A.data(), ld, x1.data(), x2.data(), y.data(), s.data(),
                              y1.data(), y2.data(), y0.data(), d.data(), t.data());
        else
          blockedProducts<2>(m, n, A.data(), ld, x1.data(), x2.data(), y.data(), s.data(),
                             y1.data(), y2.data(), y0.data(), d.data(), t.data());
        EXPECT_TRUE(sameBits(d, rd));
        EXPECT_TRUE(sameBits(t, rt));
        EXPECT_TRUE(sameBits(y, ry));
        EXPECT_TRUE(sameBits(s, rs));
        EXPECT_TRUE(sameBits(y1, ry));
        EXPECT_TRUE(sameBits(y2, rz));
      }
}

// The solve X L^{-T} of the factorisation's own stages, its rows in lane groups as the products
// above: every height from 1 to 48 rows and a few widths, against the plain column loops bit for
// bit, the row after the last (the gap before the next column) left as it was.
QV_WIDE_TARGET void solveLtRightWide(std::uint64_t n, std::uint64_t m, const double* L,
                                     std::uint64_t ldl, double* X, std::uint64_t ldx) {
  quorvane::small::solveLtRightBlocked<4>(n, m, L, ldl, X, ldx);
}

TEST(StageBlocks, TriangularSolveInRowGroupsGivesTheBitsOfThePlainLoops) {
  for (const std::uint64_t m : {1, 2, 3, 5, 10, 17})
    for (std::uint64_t n = 1; n <= quorvane::small::kOwnBlocks; ++n) {
      SCOPED_TRACE(::testing::Message() << "n " << n << ", m " << m);
      Rng rnd(static_cast<std::uint32_t>(n * 31 + m));
      std::vector<double> L = rnd.vec(m * m, -1, 1);
      for (std::uint64_t j = 0; j < m; ++j) L[j + j * m] = 1.0 + std::fabs(L[j + j * m]);
      const std::uint64_t ldx = n + 1;
      std::vector<double> X0 = rnd.vec(ldx * m, -1, 1);
      for (std::uint64_t j = 0; j < m; ++j) X0[n + j * ldx] = kNaN;
      std::vector<double> ref(X0), narrow(X0), wide(X0);
      quorvane::small::solveLtRight(n, m, L.data(), m, ref.data(), ldx);
      quorvane::small::solveLtRightBlocked<2>(n, m, L.data(), m, narrow.data(), ldx);
      EXPECT_TRUE(sameBits(narrow, ref));
      if (quorvane::small::wideLanes()) {
        solveLtRightWide(n, m, L.data(), m, wide.data(), ldx);
        EXPECT_TRUE(sameBits(wide, ref));
      }
    }
}

}  // namespace
}  // namespace qvtest
