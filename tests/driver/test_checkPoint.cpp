// test_checkPoint: the stopping decision for a table of measures and iterates, measure's
// handling of a NaN residual entry, and the step-length rule cStep.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "driver/driver.h"

namespace {

// Checks three driver functions against results worked out by hand. A table hands checkPoint
// finished measures together with one iterate, one set of options and an iteration index, so the
// stopping rule is tested apart from the residuals. A second test goes through measure first, to
// show that a NaN in a residual vector survives into the decision. The cStep tests compare a table
// of exact step lengths, then check on random points the properties that any correct length must
// have.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A one-variable LP with b = c = g = 1, so that the dual objective -b'y - c'z is -(y + z) and the
// primal objective g'x is x.
struct Tiny {
  // The pointers in lp and those returned by iterate() refer to this object's own members. A
  // copied Tiny would therefore still read the original's numbers; the tests build one in place
  // and assign its fields before the call.
  double b = 1.0, c = 1.0, g = 1.0;
  double x = 0.0, y = 0.0, z = 0.0, s = 1.0, tau = 1.0, kappa = 1.0;
  quorvane::LpData lp{};
  Tiny() {
    lp.g = &g;
    lp.b = &b;
    lp.c = &c;
    lp.N = 1;
    lp.nVar = lp.nEq = lp.nIneq = 1;
  }
  quorvane::Iterate iterate() { return {&x, &y, &z, &s, &tau, &kappa}; }
};

quorvane::Options defaults() { return {50, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 1e-6, 0.95}; }

struct Case {
  const char* name;
  quorvane::Measures m;  // resEq, resIneq, resDual, resHom, relGap
  double tau, kappa;
  double x, y, z;  // g'x = x, dual objective = -(y + z)
  quorvane::Options opt;
  std::int32_t i;
  bool stops;
  double status;  // when it stops
};

constexpr quorvane::Measures kZero{0, 0, 0, 0, 0};
// The gap of 1 is far above the default 1e-8, so the optimality test fails while the other four
// measures pass.
constexpr quorvane::Measures kGapOpen{0, 0, 0, 0, 1};  // infeasibility possible, optimality not

// The options arrive by value and the field as a member pointer, so a table row can change one
// tolerance inside its initializer without touching other rows.
quorvane::Options with(quorvane::Options o, double quorvane::Options::*field, double v) {
  o.*field = v;
  return o;
}
quorvane::Options limit(std::int32_t maxIter) {
  quorvane::Options o = defaults();
  o.maxIter = maxIter;
  return o;
}

using O = quorvane::Options;

// The signs of the objectives pick the status: y = -2, z = 0.5 give a dual objective of 1.5 > 0,
// hence -1; x = -0.5 gives -2; neither sign gives 0. The tau test behaves as tau <= tolTau *
// max(1, kappa): 0.5 passes against 0.1 * 10, and against 0.6 * 1 when kappa is 0.5 or NaN. With
// tolTau = 0 only tau = 0 passes; dividing 1e-300 by kappa = 1e300 would underflow to zero and
// pass wrongly. A NaN or a negative tolerance fails its comparison, even for a zero measure.
const Case kCases[] = {
    {"optimal", kZero, 1.0, 1e-9, 0, 0, 0, defaults(), 3, true, 1.0},
    {"primalInfeasible", kGapOpen, 1e-9, 1.0, 0, -2.0, 0.5, defaults(), 3, true, -1.0},
    {"dualInfeasible", kGapOpen, 1e-9, 1.0, -0.5, 1.0, 0.0, defaults(), 3, true, -2.0},
    {"undetermined", kGapOpen, 1e-9, 1.0, 0.5, 1.0, 0.0, defaults(), 3, true, 0.0},
    {"undeterminedAtZeroObjectives", kGapOpen, 1e-9, 1.0, 0, 0, 0, defaults(), 3, true, 0.0},
    {"bothTestsPassOptimalWins", kZero, 1e-9, 1.0, 0, -2.0, 0.5, defaults(), 3, true, 1.0},
    {"optimalAtTheLimit", kZero, 1.0, 1.0, 0, 0, 0, limit(3), 3, true, 1.0},
    {"infeasibleNeedsResHom", {0, 0, 0, 1, 1}, 1e-9, 1.0, 0, -2.0, 0, defaults(), 3, false, 0},
    {"infeasibleNeedsSmallTau", kGapOpen, 1e-3, 1.0, 0, -2.0, 0, defaults(), 3, false, 0},
    {"kappaAboveOneWidensTheTauTest", kGapOpen, 0.5, 10.0, 0, -2.0, 0,
     with(defaults(), &O::tolTau, 0.1), 3, true, -1.0},
    {"kappaBelowOneCountsAsOne", kGapOpen, 0.5, 0.5, 0, -2.0, 0, with(defaults(), &O::tolTau, 0.6),
     3, true, -1.0},
    {"kappaNaNCountsAsOne", kGapOpen, 0.5, kNaN, 0, -2.0, 0, with(defaults(), &O::tolTau, 0.6), 3,
     true, -1.0},
    {"kappaNaNTauAboveTolTau", kGapOpen, 0.5, kNaN, 0, -2.0, 0, with(defaults(), &O::tolTau, 0.1),
     3, false, 0},
    {"tolTauZeroPassesTauZero", kGapOpen, 0.0, 1.0, 0, -2.0, 0, with(defaults(), &O::tolTau, 0.0),
     3, true, -1.0},
    {"tolTauZeroTinyTau", kGapOpen, 1e-300, 1e300, 0, -2.0, 0, with(defaults(), &O::tolTau, 0.0), 3,
     false, 0},
    {"notYet", {1, 0, 0, 0, 0}, 1.0, 1.0, 0, 0, 0, defaults(), 3, false, 0},
    {"limitReached", {1, 0, 0, 0, 0}, 1.0, 1.0, 0, 0, 0, limit(3), 3, true, 0.0},
    {"belowTheLimit", {1, 0, 0, 0, 0}, 1.0, 1.0, 0, 0, 0, limit(3), 2, false, 0},
    {"maxIterZeroStopsTheStart", {1, 1, 1, 1, 1}, 1.0, 1.0, 0, 0, 0, limit(0), 0, true, 0.0},
    {"nanResEq", {kNaN, 0, 0, 0, 0}, 1e-9, 1.0, 0, -2.0, 0, defaults(), 3, false, 0},
    {"nanResIneq", {0, kNaN, 0, 0, 0}, 1e-9, 1.0, 0, -2.0, 0, defaults(), 3, false, 0},
    {"nanResDual", {0, 0, kNaN, 0, 0}, 1e-9, 1.0, 0, -2.0, 0, defaults(), 3, false, 0},
    {"nanRelGap", {0, 0, 0, 0, kNaN}, 1.0, 1.0, 0, 0, 0, defaults(), 3, false, 0},
    {"nanResHom", {0, 0, 0, kNaN, 1}, 1e-9, 1.0, 0, -2.0, 0, defaults(), 3, false, 0},
    {"nanTau", kGapOpen, kNaN, 1.0, 0, -2.0, 0, defaults(), 3, false, 0},
    {"negativeTolEq", kZero, 1e-9, 1.0, 0, -2.0, 0, with(defaults(), &O::tolEq, -1e-8), 3, false,
     0},
    {"negativeTolIneq", kZero, 1e-9, 1.0, 0, -2.0, 0, with(defaults(), &O::tolIneq, -1e-8), 3,
     false, 0},
    {"negativeTolDual", kZero, 1e-9, 1.0, 0, -2.0, 0, with(defaults(), &O::tolDual, -1e-8), 3,
     false, 0},
    {"negativeTolGap", kZero, 1.0, 1.0, 0, 0, 0, with(defaults(), &O::tolGap, -1e-8), 3, false, 0},
    {"negativeTolHom", kGapOpen, 1e-9, 1.0, 0, -2.0, 0, with(defaults(), &O::tolHom, -1e-8), 3,
     false, 0},
    {"negativeTolTau", kGapOpen, 0.0, 1.0, 0, -2.0, 0, with(defaults(), &O::tolTau, -1e-8), 3,
     false, 0},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name on failure
// instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CheckPoint : public testing::TestWithParam<Case> {};

TEST_P(CheckPoint, Decides) {
  const Case& c = GetParam();
  Tiny t;
  t.tau = c.tau;
  t.kappa = c.kappa;
  t.x = c.x;
  t.y = c.y;
  t.z = c.z;
  // Each case gets the same value-initialised residuals, so differing decisions can come only from
  // the measures, iterate, options and index of the case.
  quorvane::Residuals r{};
  // No case expects 99, so a stop that leaves the status unwritten fails. When the solve goes on,
  // the status is not examined.
  double status = 99.0;
  const bool stops = quorvane::checkPoint(&status, c.m, r, t.iterate(), t.lp, c.opt, c.i);
  EXPECT_EQ(stops, c.stops);
  if (c.stops) {
    EXPECT_EQ(status, c.status);
  }
}

// The case names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CheckPoint, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// One NaN among the residual entries, wherever it stands, makes its measure NaN, and the check
// point then never stops however loose the tolerances.
TEST(CheckPoint, NaNResidualEntryNeverStops) {
  const double huge = 1e300;
  const quorvane::Options loose{50, huge, huge, huge, huge, huge, huge, 0.95};
  for (int which = 0; which < 3; ++which)
    for (int pos = 0; pos < 3; ++pos) {
      std::vector<double> rx(3, 0.0), ry(3, 0.0), rz(3, 0.0), rsz(3, 0.0);
      // The residual struct holds pointers to the same storage, so a NaN written through v later
      // is what measure reads. The vector rsz takes no part in the choice.
      std::vector<double>* v = which == 0 ? &rx : which == 1 ? &ry : &rz;
      quorvane::Residuals r{};
      r.rx = rx.data();
      r.ry = ry.data();
      r.rz = rz.data();
      r.rsz = rsz.data();
      r.rg = 0.0;
      // The measures are divided by these scales. Left at zero, they would turn zero residuals
      // into 0/0 = NaN and the control case could not stop.
      r.scaleEq = r.scaleIneq = r.scaleDual = r.scaleHom = 1.0;
      // With x = y = 0 and c'z = 3 the relative gap is 3 / (3 + 1) = 0.75, well within the loose
      // tolerance.
      r.tau0 = 1.0;
      std::vector<double> x(3, 0.0), y(3, 0.0), z(3, 1.0), s(3, 1.0), g(3, 1.0), b(3, 1.0),
          c(3, 1.0);
      double tau = 1.0, kappa = 1.0;
      quorvane::LpData lp{};
      lp.g = g.data();
      lp.b = b.data();
      lp.c = c.data();
      lp.nVar = lp.nEq = lp.nIneq = 3;
      const quorvane::Iterate it{x.data(), y.data(), z.data(), s.data(), &tau, &kappa};
      double status = 99.0;
      // The same data must stop before the NaN is planted, otherwise the expectation below would
      // prove nothing. Index 1 is under the limit of 50, so the iteration limit cannot cause the
      // stop.
      ASSERT_TRUE(quorvane::checkPoint(&status, quorvane::measure(r, it, lp), r, it, lp, loose, 1))
          << "control case";
      (*v)[pos] = kNaN;
      EXPECT_FALSE(quorvane::checkPoint(&status, quorvane::measure(r, it, lp), r, it, lp, loose, 1))
          << "NaN in residual " << which << " at " << pos;
    }
}

struct StepCase {
  const char* name;
  std::vector<double> z, s, dz, ds;
  double tau, kappa, dtau, dkappa;
  // alphaP is limited by s, tau and kappa together, alphaD by z alone.
  double alphaP, alphaD;
};

// A length is the smallest of 1 and -v/d over the entries with d < 0. In sAndZLimit, s gives 1/4
// and 2/1, so alphaP = 0.25, and z gives 3/6, so alphaD = 0.5. In smallNegativeCapsAtOne the
// smallest ratio is 1/0.9, which is cut to 1. An entry already at zero with a negative direction
// gives length 0. The expected values are exact in binary, which allows comparison with EXPECT_EQ.
const StepCase kSteps[] = {
    {"noNegativeEntry", {1, 2}, {3, 4}, {0, 5}, {1, 0}, 1, 1, 0, 2, 1.0, 1.0},
    {"tauLimits", {1, 2}, {3, 4}, {1, 1}, {1, 1}, 1, 1, -4, 0, 0.25, 1.0},
    {"kappaLimits", {1}, {1}, {0}, {0}, 1, 2, 1, -8, 0.25, 1.0},
    {"sAndZLimit", {3, 1}, {1, 2}, {-6, 1}, {-4, -1}, 1, 1, 0, 0, 0.25, 0.5},
    {"smallNegativeCapsAtOne", {1}, {1}, {-0.5}, {-0.1}, 1, 1, -0.2, -0.9, 1.0, 1.0},
    {"zeroEntryBlocks", {0}, {0}, {-1}, {-1}, 1, 1, 0, 0, 0.0, 0.0},
    {"noRows", {}, {}, {}, {}, 2, 1, -1, 0, 1.0, 1.0},
    {"tauBeatsS", {1}, {1}, {0}, {-2}, 1, 1, -4, -1, 0.25, 1.0},
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class Step : public testing::TestWithParam<StepCase> {};

TEST_P(Step, Lengths) {
  const StepCase& c = GetParam();
  // The start value -1 lies outside [0, 1], so an output that is never written shows up.
  double aP = -1.0, aD = -1.0;
  quorvane::cStep(&aP, &aD, c.z.data(), c.s.data(), &c.tau, &c.kappa, c.dz.data(), c.ds.data(),
                  &c.dtau, &c.dkappa, c.z.size());
  EXPECT_EQ(aP, c.alphaP);
  EXPECT_EQ(aD, c.alphaD);
}

INSTANTIATE_TEST_SUITE_P(Cases, Step, testing::ValuesIn(kSteps),
                         [](const testing::TestParamInfo<StepCase>& i) { return i.param.name; });

// Random positive points and directions: both lengths lie in [0, 1], keep every entry
// non-negative, and below 1 the limiting entry lands on zero up to rounding.
TEST(Step, LimitingEntryReachesZero) {
  std::mt19937 gen(41);
  // Entries stay at or above 0.01, which keeps the later division by them well defined. Directions
  // lean negative so that most trials have a limiting entry.
  std::uniform_real_distribution<double> pos(0.01, 3.0), dir(-5.0, 3.0);
  for (int trial = 0; trial < 200; ++trial) {
    const std::size_t n = 1 + trial % 9;
    std::vector<double> z(n), s(n), dz(n), ds(n);
    for (std::size_t i = 0; i < n; ++i) {
      z[i] = pos(gen);
      s[i] = pos(gen);
      dz[i] = dir(gen);
      ds[i] = dir(gen);
    }
    const double tau = pos(gen), kappa = pos(gen), dtau = dir(gen), dkappa = dir(gen);
    double aP = -1.0, aD = -1.0;
    quorvane::cStep(&aP, &aD, z.data(), s.data(), &tau, &kappa, dz.data(), ds.data(), &dtau,
                    &dkappa, n);
    ASSERT_GE(aP, 0.0);
    ASSERT_LE(aP, 1.0);
    ASSERT_GE(aD, 0.0);
    ASSERT_LE(aD, 1.0);
    // tau and kappa join s here because they share its step length; the check must cover them as
    // possible limiting entries.
    std::vector<double> primal = s, dPrimal = ds;
    primal.push_back(tau);
    primal.push_back(kappa);
    dPrimal.push_back(dtau);
    dPrimal.push_back(dkappa);
    // The references are bound to vectors that outlive the loop over the two sides, so nothing is
    // copied.
    struct Side {
      const std::vector<double>& v;
      const std::vector<double>& d;
      double alpha;
    };
    for (const Side& side : {Side{primal, dPrimal, aP}, Side{z, dz, aD}}) {
      double smallest = HUGE_VAL;
      for (std::size_t i = 0; i < side.v.size(); ++i) {
        const double next = side.v[i] + side.alpha * side.d[i];
        // The limiting entry computes v - (v/|d|)|d|, which rounding can leave slightly below
        // zero, hence a tolerance relative to v.
        EXPECT_GE(next, -1e-15 * side.v[i]) << "trial " << trial;
        smallest = std::min(smallest, std::fabs(next) / side.v[i]);
      }
      // A length of exactly 1 may come from the cap, with no entry near zero, so only shorter
      // steps must have one that reaches it.
      if (side.alpha < 1.0) {
        EXPECT_LE(smallest, 1e-15) << "trial " << trial;
      }
    }
  }
}

}  // namespace
