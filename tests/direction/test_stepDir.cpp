// test_stepDir: the homogeneous search direction, put back into the six rows of the Newton system
//   1  F'dy + H'dz + g dtau            = rx
//   2  F dx - b dtau                   = -ry
//   3  H dx + ds - c dtau              = -rz
//   4  g'dx + b'dy + c'dz - dkappa     = rg
//   5  s.dz + z.ds                     = rsz
//   6  kappa dtau + tau dkappa         = rtk
// with the products F, F', H, H' of the operators, and the flag protocol that decides when the
// weights, the stage blocks and the factors are rebuilt.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "direction/direction.h"
#include "driver/driver.h"
#include "tests/support/newtonFixture.h"

namespace qvtest {
namespace {

const Shape kShapes[] = {
    named("ordinary", 31).states(3).inputs(2).disturbances(2).outputs(2).horizon(6),
    named("noInputs", 32).states(2).inputs(0).disturbances(1).outputs(2).horizon(4),
    named("noOutputs", 33).states(3).inputs(2).disturbances(1).outputs(0).horizon(5),
    named("oneStage", 34).states(4).inputs(2).disturbances(2).outputs(3).horizon(1),
    named("noStates", 35).states(0).inputs(2).disturbances(1).outputs(1).horizon(3),
    named("longHorizon", 36).states(2).inputs(3).disturbances(1).outputs(2).horizon(40),
};

// The buffers stepDir keeps for the whole solve, laid out by the solver's own routine, every
// double NaN to begin with.
struct DirWork {
  std::vector<double> block;
  quorvane::DirectionWork dw{};

  explicit DirWork(const Packed& p) : nIneq(p.nIneq) {
    quorvane::Carver count(nullptr);
    quorvane::directionCarve(dw, count, p.N, p.na, p.nu, p.ny);
    block.assign(count.used() + 1, kNaN);
    quorvane::Carver cv(block.data());
    quorvane::directionCarve(dw, cv, p.N, p.na, p.nu, p.ny);
  }
  DirWork(const DirWork&) = delete;
  DirWork& operator=(const DirWork&) = delete;

  // The weights z./s of the last rebuilding call.
  std::vector<double> weights() const { return {dw.zOverS, dw.zOverS + nIneq}; }

 private:
  std::uint64_t nIneq;
};

struct Iterate {
  std::vector<double> z, s;
  double tau, kappa;
};

Iterate randomIterate(const Packed& p, Rng& rnd) {
  return {rnd.vec(p.nIneq, 0.2, 3.0), rnd.vec(p.nIneq, 0.2, 3.0), rnd(0.5, 2.0), rnd(0.5, 2.0)};
}

struct Rhs {
  std::vector<double> rx, ry, rz, rsz;
  double rg, rtk;
};

Rhs randomRhs(const Packed& p, Rng& rnd) {
  return {rnd.vec(p.nVar, -1, 1), rnd.vec(p.nEq, -1, 1), rnd.vec(p.nIneq, -1, 1),
          rnd.vec(p.nIneq, -1, 1), rnd(-1, 1),           rnd(-1, 1)};
}

struct Direction {
  std::vector<double> dx, dy, dz, ds;
  double dtau = kNaN, dkappa = kNaN;
};

// withDs false: stepDir gets a null ds (and d.ds stays NaN); formed, dzOnly: passed on.
Direction step(const Packed& p, DirWork& w, std::int32_t& flag, const Iterate& it,
               const Rhs& r, bool withDs = true, bool formed = false, bool dzOnly = false) {
  Direction d{std::vector<double>(p.nVar, kNaN), std::vector<double>(p.nEq, kNaN),
              std::vector<double>(p.nIneq, kNaN), std::vector<double>(p.nIneq, kNaN)};
  quorvane::directionStart(w.dw, p.g.data(), p.b.data(), p.c.data(), p.N, p.na, p.nu,
                           p.ny);
  quorvane::stepDir(d.dx.data(), d.dy.data(), d.dz.data(), withDs ? d.ds.data() : nullptr,
                    &d.dtau, &d.dkappa,
                    &flag, it.z.data(), it.s.data(), &it.tau, &it.kappa, p.g.data(), p.b.data(),
                    p.c.data(), r.rx.data(), r.ry.data(), r.rz.data(), &r.rg, r.rsz.data(),
                    &r.rtk, p.Abar.data(), p.Bbar.data(), p.Ebar.data(), p.Cbar.data(),
                    p.Ubar.data(), p.m.D.data(), p.xbar0.data(), p.nVar, p.nEq, p.nIneq, p.N,
                    p.na, p.nu, p.nd, p.ny, p.UbarT.data(), p.CbarT.data(), w.dw, formed,
                    dzOnly);
  return d;
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

double absDot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += std::fabs(a[i] * b[i]);
  return s;
}

// Accumulates one row's residual and the sizes of its terms.
struct Row {
  std::vector<double> res, mag;
  explicit Row(const std::vector<double>& rhs) : res(rhs.size()), mag(rhs.size()) {
    for (std::size_t i = 0; i < rhs.size(); ++i) {
      res[i] = -rhs[i];
      mag[i] = std::fabs(rhs[i]);
    }
  }
  void add(const std::vector<double>& t, double f = 1.0) {
    for (std::size_t i = 0; i < t.size(); ++i) {
      res[i] += f * t[i];
      mag[i] += std::fabs(f * t[i]);
    }
  }
  // Worst residual relative to the largest term of the row.
  double relative() const { return maxAbs(res) / std::fmax(maxAbs(mag), 1e-300); }
};

std::vector<double> neg(std::vector<double> v) {
  for (double& x : v) x = -x;
  return v;
}

std::vector<double> times(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> v(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) v[i] = a[i] * b[i];
  return v;
}

// Relative residuals of the six rows. Row 3 is replaced by its scaled form
// dz = W.(H dx + rz + rsz./z - c dtau) when a weight vector W is given.
std::array<double, 6> rows(const Packed& p, const Direction& d, const Iterate& it, const Rhs& r,
                           const std::vector<double>* W = nullptr) {
  std::array<double, 6> out{};
  Row r1(r.rx);
  r1.add(p.Ft(d.dy));
  r1.add(p.Ht(d.dz));
  r1.add(p.g, d.dtau);
  out[0] = r1.relative();
  Row r2(neg(r.ry));
  r2.add(p.F(d.dx));
  r2.add(p.b, -d.dtau);
  out[1] = r2.relative();
  if (W == nullptr) {
    Row r3(neg(r.rz));
    r3.add(p.H(d.dx));
    r3.add(d.ds);
    r3.add(p.c, -d.dtau);
    out[2] = r3.relative();
  } else {
    std::vector<double> inner = p.H(d.dx);
    for (std::uint64_t i = 0; i < p.nIneq; ++i)
      inner[i] += r.rz[i] + r.rsz[i] / it.z[i] - p.c[i] * d.dtau;
    Row r3(times(*W, inner));
    r3.add(d.dz);
    out[2] = r3.relative();
  }
  // Rows 4 and 6 rest on the dot products g'dx, b'dy, c'dz, whose rounding follows the sums of
  // the absolute products, not their (possibly cancelling) values.
  const double gap = absDot(p.g, d.dx) + absDot(p.b, d.dy) + absDot(p.c, d.dz);
  const double r4 = dot(p.g, d.dx) + dot(p.b, d.dy) + dot(p.c, d.dz) - d.dkappa - r.rg;
  out[3] = std::fabs(r4) / std::fmax(gap + std::fabs(d.dkappa) + std::fabs(r.rg), 1e-300);
  Row r5(r.rsz);
  r5.add(times(it.s, d.dz));
  r5.add(times(it.z, d.ds));
  out[4] = r5.relative();
  const double r6 = it.kappa * d.dtau + it.tau * d.dkappa - r.rtk;
  out[5] = std::fabs(r6) / std::fmax(std::fabs(it.kappa * d.dtau) + it.tau * (gap + std::fabs(r.rg)) +
                                         std::fabs(r.rtk),
                                     1e-300);
  return out;
}

// Measured residuals stay below 5e-15 of the size of their terms; a wrong sign or a stale weight
// gives residuals of order one.
constexpr double kRowTol = 1e-13;

void expectRows(const std::array<double, 6>& res) {
  for (int i = 0; i < 6; ++i) EXPECT_LE(res[i], kRowTol) << "row " << i + 1;
}

// Two iterations of the driver's pattern: a predictor with fresh z, s (flag 0, rebuilds) and a
// corrector with the same z, s and new right-hand sides (flag 1, reuses). The flag alternates
// 0, 1, 0, 1 and every direction solves its Newton system.
TEST(StepDir, PredictorAndCorrectorSolveTheNewtonSystem) {
  for (const Shape& s : kShapes) {
    Rng rnd(s.seed);
    const Packed p(randomMpc(s));
    SCOPED_TRACE(testing::PrintToString(s));
    DirWork w(p);
    std::int32_t flag = 0;
    for (int iteration = 0; iteration < 2; ++iteration) {
      SCOPED_TRACE(iteration);
      const Iterate it = randomIterate(p, rnd);
      const Rhs pred = randomRhs(p, rnd), corr = randomRhs(p, rnd);
      ASSERT_EQ(flag, 0);
      const Direction d1 = step(p, w, flag, it, pred);
      EXPECT_EQ(flag, 1);
      expectRows(rows(p, d1, it, pred));
      const Direction d2 = step(p, w, flag, it, corr);
      EXPECT_EQ(flag, 0);
      expectRows(rows(p, d2, it, corr));
    }
  }
}

// The driver's calls give the bits of the plain calls: its predictor (a rebuilding call with the
// weights z/s, their spread test and t1 = (1/z) rsz + rz formed by the caller, formed, with
// dzOnly and a null ds) in dz, dtau, dkappa and the ratios; its corrector (a reusing call with t1
// formed by the caller and a null ds) in dx, dy, dz, dtau and dkappa, after either predictor;
// with the weights close together and widely spread (refined). Without formed a call forms t1
// itself whatever dw.t1 held.
TEST(StepDir, TheDriversCallsGiveTheBitsOfThePlainCalls) {
  for (const Shape& s : kShapes)
    for (const bool spread : {false, true}) {
      Rng rnd(s.seed + 2000);
      const Packed p(randomMpc(s));
      SCOPED_TRACE(testing::PrintToString(s));
      SCOPED_TRACE(spread ? "widely spread" : "close together");
      Iterate it = randomIterate(p, rnd);
      if (spread)
        for (std::uint64_t i = 0; i < p.nIneq; ++i) {
          it.z[i] = std::pow(10.0, rnd(-7, 7));
          it.s[i] = std::pow(10.0, rnd(-7, 7));
        }
      const Rhs pred = randomRhs(p, rnd), corr = randomRhs(p, rnd);
      DirWork plain(p), given(p);
      std::int32_t f1 = 0, f2 = 0;
      const Direction a1 = step(p, plain, f1, it, pred);
      quorvane::WeightSpread ws;
      for (std::uint64_t i = 0; i < p.nIneq; ++i) {
        given.dw.zOverS[i] = it.z[i] / it.s[i];
        ws.add(given.dw.zOverS[i]);
        given.dw.t1[i] = (1.0 / it.z[i]) * pred.rsz[i] + pred.rz[i];
      }
      given.dw.kept[1] = ws.wide();
      EXPECT_EQ(given.dw.kept[1], spread ? 1.0 : 0.0);
      const Direction a2 = step(p, given, f2, it, pred, false, true, true);
      EXPECT_EQ(f2, f1);
      EXPECT_TRUE(sameBits(a1.dz, a2.dz));
      EXPECT_TRUE(sameBits({a1.dtau, a1.dkappa}, {a2.dtau, a2.dkappa}));
      EXPECT_TRUE(sameBits({plain.dw.ratio, plain.dw.ratio + 4},
                           {given.dw.ratio, given.dw.ratio + 4}));
      const Direction d1 = step(p, plain, f1, it, corr);
      double* t1 = given.dw.t1;
      for (std::uint64_t i = 0; i < p.nIneq; ++i)
        t1[i] = (1.0 / it.z[i]) * corr.rsz[i] + corr.rz[i];
      const Direction d2 = step(p, given, f2, it, corr, false, true);
      EXPECT_EQ(f2, f1);
      EXPECT_TRUE(sameBits(d1.dx, d2.dx) && sameBits(d1.dy, d2.dy) && sameBits(d1.dz, d2.dz));
      EXPECT_TRUE(sameBits({d1.dtau, d1.dkappa}, {d2.dtau, d2.dkappa}));
      EXPECT_TRUE(std::isnan(maxAbs(d2.ds)));  // not written
      // a stale t1 is not used by a call that forms its own
      step(p, given, f2, it, pred);
      std::fill(t1, t1 + p.nIneq, kNaN);
      const Direction d3 = step(p, given, f2, it, corr);
      EXPECT_TRUE(sameBits(d1.dx, d3.dx) && sameBits(d1.ds, d3.ds));
    }
}

// A reusing call keeps the weights of the last rebuilding call, also when z and s have changed:
// its dz follows the old weights, every other row holds with the new z and s. A stray flag value
// counts as reuse and comes back as 1.
TEST(StepDir, ReuseKeepsTheWeightsOfTheLastRebuild) {
  for (const Shape& s : kShapes) {
    Rng rnd(s.seed + 1000);
    const Packed p(randomMpc(s));
    SCOPED_TRACE(testing::PrintToString(s));
    DirWork w(p);
    std::int32_t flag = 0;
    const Iterate it = randomIterate(p, rnd);
    step(p, w, flag, it, randomRhs(p, rnd));
    const std::vector<double> oldW(w.weights());
    for (std::uint64_t i = 0; i < p.nIneq; ++i) EXPECT_EQ(oldW[i], it.z[i] / it.s[i]);

    for (const std::int32_t entry : {1, 2, -3}) {
      SCOPED_TRACE(entry);
      const Iterate moved = randomIterate(p, rnd);
      const Rhs r = randomRhs(p, rnd);
      flag = entry;
      const Direction d = step(p, w, flag, moved, r);
      EXPECT_EQ(flag, entry == 1 ? 0 : 1);
      EXPECT_TRUE(sameBits(w.weights(), oldW));
      expectRows(rows(p, d, moved, r, &oldW));
      EXPECT_GT(rows(p, d, moved, r)[2], 1e-6) << "row 3 holds with the new weights";
    }
  }
}

// The ratio test stepDir makes while it forms dz and ds is the step-length rule's (cStep) over
// the rows, with tau and kappa left out (dtau = dkappa = 0 bound nothing), bit for bit, in the
// rebuilding and in the reusing call.
TEST(StepDir, RatiosAreThoseOfTheStepLengthRule) {
  for (const Shape& s : kShapes) {
    Rng rnd(s.seed + 2000);
    const Packed p(randomMpc(s));
    SCOPED_TRACE(testing::PrintToString(s));
    DirWork w(p);
    std::int32_t flag = 0;
    const Iterate it = randomIterate(p, rnd);
    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE(call);
      const Direction d = step(p, w, flag, it, randomRhs(p, rnd));
      const double zero = 0.0;
      double aP = kNaN, aD = kNaN;
      quorvane::cStep(&aP, &aD, it.z.data(), it.s.data(), &it.tau, &it.kappa, d.dz.data(),
                      d.ds.data(), &zero, &zero, p.nIneq);
      EXPECT_EQ(w.dw.ratio[0], aP);
      EXPECT_EQ(w.dw.ratio[1], aD);
      EXPECT_TRUE(aP < 1.0 || aD < 1.0) << "some row bounds the step";
    }
  }
}

// A random iterate whose z and s are each 10^e' with e' uniform in [-e, e]: weights z./s spread
// over up to 4e orders.
Iterate spreadIterate(const Packed& p, Rng& rnd, double e) {
  Iterate it = randomIterate(p, rnd);
  for (std::uint64_t i = 0; i < p.nIneq; ++i) {
    it.z[i] = std::pow(10.0, rnd(-e, e));
    it.s[i] = std::pow(10.0, rnd(-e, e));
  }
  return it;
}

// Weights z/s spread over 28 orders make the reduced system ill-conditioned, and the solves whose
// residual passes the gate are refined (corrections with the stored factors and a zero tz).
// Every Newton row still holds, in the rebuilding and in the reusing call: measured at most
// 2.3e-8 of the size of its terms in row 1 (4.9e-8 unrefined) and 2.2e-12 in the others. A
// correction that goes wrong (a tz that is not zero, not-a-number work) makes them not a number.
TEST(StepDir, WidelySpreadWeightsAreRefined) {
  for (const Shape& s : kShapes) {
    Rng rnd(s.seed + 3000);
    const Packed p(randomMpc(s));
    SCOPED_TRACE(testing::PrintToString(s));
    DirWork w(p);
    std::int32_t flag = 0;
    const Iterate it = spreadIterate(p, rnd, 7);
    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE(call);
      const Rhs r = randomRhs(p, rnd);
      const Direction d = step(p, w, flag, it, r);
      const auto res = rows(p, d, it, r);
      EXPECT_LE(res[0], 1e-7);
      for (int i = 1; i < 6; ++i) EXPECT_LE(res[i], 1e-10) << "row " << i + 1;
    }
  }
}

// Weights spread over 36 orders: some reduced solves then miss the first Newton row by more than
// 1e-6 without refinement (the fixture asserts that it shows this). The refinement must bring
// each of those down by at least a factor of four, and hold the other rows; an unrefined twin
// (no refinement work) gives the misses to compare with.
TEST(StepDir, RefinementRepairsInexactReducedSolves) {
  int missed = 0;
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(testing::PrintToString(s));
    const Packed p(randomMpc(s));
    DirWork refined(p), plain(p);
    plain.dw.refineWork = nullptr;
    std::int32_t flagR = 0, flagP = 0;
    Rng rnd(s.seed + 3000);
    const Iterate it = spreadIterate(p, rnd, 9);
    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE(call);
      const Rhs r = randomRhs(p, rnd);
      const auto resR = rows(p, step(p, refined, flagR, it, r), it, r);
      const auto resP = rows(p, step(p, plain, flagP, it, r), it, r);
      for (int i = 1; i < 6; ++i) EXPECT_LE(resR[i], 1e-10) << "row " << i + 1;
      if (resP[0] > 1e-6) {
        ++missed;
        EXPECT_LE(resR[0], 0.25 * resP[0]) << "unrefined " << resP[0];
      }
    }
  }
  EXPECT_GE(missed, 2);
}

TEST(StepDir, ZeroRightHandSidesGiveZeroDirection) {
  for (const Shape& s : kShapes) {
    Rng rnd(s.seed + 2000);
    const Packed p(randomMpc(s));
    SCOPED_TRACE(testing::PrintToString(s));
    DirWork w(p);
    std::int32_t flag = 0;
    const Iterate it = randomIterate(p, rnd);
    const Rhs zero{std::vector<double>(p.nVar, 0.0), std::vector<double>(p.nEq, 0.0),
                   std::vector<double>(p.nIneq, 0.0), std::vector<double>(p.nIneq, 0.0), 0.0,
                   0.0};
    const Direction d = step(p, w, flag, it, zero);
    EXPECT_EQ(d.dtau, 0.0);
    EXPECT_EQ(d.dkappa, 0.0);
    for (const auto* v : {&d.dx, &d.dy, &d.dz, &d.ds}) EXPECT_EQ(maxAbs(*v), 0.0);
  }
}

// The direction pass against the loop it stands for, taken row by row: every output, bit for
// bit, for lengths that leave every remainder of the lane groups, with rows that shrink and rows
// that grow, absent rows, a not-a-number entry, no ds, and dzOnly.
struct PassCase {
  std::uint64_t nVar, nEq, nIneq;
  bool absent, nan, noDs, dzOnly;
};

struct PassOut {
  std::vector<double> x1, y1, z1, ds;
  double gdx, bdy, cdz, ratioS, ratioZ, maxP, maxD;
};

PassOut plainPass(const quorvane::DirectionPass& d, std::vector<double> x1,
                  std::vector<double> y1, std::vector<double> z1, bool withDs) {
  PassOut o;
  o.ds.assign(d.nIneq, 7.0);
  double gdx = 0.0, bdy = 0.0, cdz = 0.0, ratioS = 1.0, ratioZ = 1.0;
  quorvane::stage::MaxAbs maxP, maxD;
  for (std::uint64_t i = 0; i < d.nVar; ++i) {
    const double v = d.dt * d.x2[i] + x1[i];
    if (!d.dzOnly) x1[i] = v;
    gdx = gdx + d.g[i] * v;
    maxP.add(v);
  }
  for (std::uint64_t i = 0; i < d.nEq; ++i) {
    const double v = d.dt * d.y2[i] + y1[i];
    if (!d.dzOnly) y1[i] = v;
    bdy = bdy + d.b[i] * v;
    maxD.add(v);
  }
  for (std::uint64_t i = 0; i < d.nIneq; ++i) {
    double vz = d.dt * d.z2[i] + z1[i];
    double vs = (1.0 / d.z[i]) * (d.rsz[i] - d.s[i] * vz);
    if (d.absent != nullptr && d.absent[i] != 0) vz = vs = 0.0;
    z1[i] = vz;
    if (withDs) o.ds[i] = vs;
    cdz = cdz + d.c[i] * vz;
    maxP.add(vs);
    maxD.add(vz);
    if (vs < 0.0) {
      const double r = (-d.s[i]) / vs;
      ratioS = r < ratioS ? r : ratioS;
    }
    if (vz < 0.0) {
      const double r = (-d.z[i]) / vz;
      ratioZ = r < ratioZ ? r : ratioZ;
    }
  }
  o.x1 = x1;
  o.y1 = y1;
  o.z1 = z1;
  o.gdx = gdx;
  o.bdy = bdy;
  o.cdz = cdz;
  o.ratioS = ratioS;
  o.ratioZ = ratioZ;
  o.maxP = maxP.value();
  o.maxD = maxD.value();
  return o;
}

void expectSameBits(const std::vector<double>& a, const std::vector<double>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(double)), 0) << i << ": " << a[i] << " " << b[i];
}

TEST(StepDir, DirectionPassGivesTheBitsOfTheRowByRowLoop) {
  const PassCase cases[] = {
      {0, 0, 0, false, false, false, false},  {1, 2, 3, false, false, false, false},
      {5, 6, 7, false, false, false, false},  {8, 9, 13, false, false, false, false},
      {17, 3, 70, false, false, false, false}, {9, 4, 41, true, false, false, false},
      {6, 5, 30, false, true, false, false},  {6, 5, 31, false, false, true, true},
      {4, 7, 22, true, false, true, false},   {3, 3, 10, false, false, false, true},
  };
  for (const PassCase& pc : cases) {
    SCOPED_TRACE(testing::Message() << pc.nVar << " " << pc.nEq << " " << pc.nIneq << " absent "
                                    << pc.absent << " nan " << pc.nan << " noDs " << pc.noDs
                                    << " dzOnly " << pc.dzOnly);
    Rng rnd(static_cast<std::uint32_t>(700 + pc.nIneq));
    std::vector<double> z2 = rnd.vec(pc.nIneq, -2, 2);
    const std::vector<double> x2 = rnd.vec(pc.nVar, -2, 2), y2 = rnd.vec(pc.nEq, -2, 2),
                              g = rnd.vec(pc.nVar, -1, 1),
                              b = rnd.vec(pc.nEq, -1, 1), c = rnd.vec(pc.nIneq, -1, 1),
                              rsz = rnd.vec(pc.nIneq, -1, 1);
    std::vector<double> x1 = rnd.vec(pc.nVar, -1, 1), y1 = rnd.vec(pc.nEq, -1, 1),
                        z1 = rnd.vec(pc.nIneq, -1, 1), z = rnd.vec(pc.nIneq, 0.01, 3),
                        s = rnd.vec(pc.nIneq, 0.01, 3);
    std::vector<std::uint8_t> absent(pc.nIneq, 0);
    if (pc.absent)
      for (std::uint64_t i = 0; i < pc.nIneq; i += 3) {
        absent[i] = 1;
        z[i] = 0.0;
      }
    if (pc.nan) {
      z2[pc.nIneq / 2] = kNaN;
      x1[1] = kNaN;
    }
    std::vector<double> ds(pc.nIneq, 7.0);
    quorvane::DirectionPass d{pc.nVar, pc.nEq, pc.nIneq, rnd(-1.5, 1.5), x2.data(), y2.data(),
                              z2.data(), g.data(), b.data(), c.data(), z.data(), s.data(),
                              rsz.data(), nullptr, nullptr, nullptr,
                              pc.noDs ? nullptr : ds.data(),
                              pc.absent ? absent.data() : nullptr, pc.dzOnly, kNaN, kNaN, kNaN,
                              1.0, 1.0, {}, {}};
    const PassOut want = plainPass(d, x1, y1, z1, !pc.noDs);
    d.x1 = x1.data();
    d.y1 = y1.data();
    d.z1 = z1.data();
    quorvane::directionPass(d);
    expectSameBits(x1, want.x1);
    expectSameBits(y1, want.y1);
    expectSameBits(z1, want.z1);
    expectSameBits(ds, want.ds);
    expectSameBits({d.gdx, d.bdy, d.cdz, d.ratioS, d.ratioZ, d.maxP.value(), d.maxD.value()},
                   {want.gdx, want.bdy, want.cdz, want.ratioS, want.ratioZ, want.maxP,
                    want.maxD});
    if (pc.nIneq >= 10 && !pc.nan) {
      EXPECT_LT(d.ratioS, 1.0) << "some row shrinks";
    }
  }
}

}  // namespace
}  // namespace qvtest
