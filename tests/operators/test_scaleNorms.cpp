// test_scaleNorms: the four scale norms against row and column norms of the dense [F b], [H I c],
// [H' F' g] and max |(g, b, c)|, the worked examples, and vMax.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "operators/operators.h"
#include "tests/support/stageFixture.h"

namespace {

using qvtest::named;
using qvtest::Shape;

using qvtest::DenseLp;
using qvtest::StageSet;

constexpr double kEmpty = -1e16;  // vMax of no candidates
const double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Norm { Fb, HIc, HtFtg, gtbtct };

const char* normName(Norm n) {
  switch (n) {
    case Norm::Fb:
      return "Inorm_Fb";
    case Norm::HIc:
      return "Inorm_HIc";
    case Norm::HtFtg:
      return "Inorm_HtFtg";
    default:
      return "Inorm_gtbtct";
  }
}

// The routine under test, with its scratch filled with NaN so that a read before a write shows.
double evalNorm(Norm n, const StageSet& s) {
  std::vector<double> work(quorvane::normWorkSize(s.N, s.na, s.nu, s.ny) + 1, kNaN);
  double out = kNaN;
  auto fn = n == Norm::Fb      ? quorvane::Inorm_Fb
            : n == Norm::HIc   ? quorvane::Inorm_HIc
            : n == Norm::HtFtg ? quorvane::Inorm_HtFtg
                               : quorvane::Inorm_gtbtct;
  fn(&out, s.Abar.data(), s.Bbar.data(), s.Ebar.data(), s.Cbar.data(), s.Ubar.data(), s.D.data(),
     s.xbar0.data(), s.uMin.data(), s.uMax.data(), s.duMin.data(), s.duMax.data(), s.yMin.data(),
     s.yMax.data(), s.uCost.data(), s.wCost.data(), s.N, s.na, s.nu, s.nd, s.ny, work.data());
  return out;
}

// Largest of the values that are not NaN; -1e16 when there are none.
double maxSkippingNaN(const std::vector<double>& v) {
  double m = kEmpty;
  for (double e : v)
    if (!std::isnan(e)) m = std::max(m, e);
  return m;
}

std::vector<double> rowSums(const std::vector<double>& M, std::uint64_t rows, std::uint64_t cols) {
  std::vector<double> r(rows, 0.0);
  for (std::uint64_t j = 0; j < cols; ++j)
    for (std::uint64_t i = 0; i < rows; ++i) r[i] += std::fabs(M[i + j * rows]);
  return r;
}

std::vector<double> colSums(const std::vector<double>& M, std::uint64_t rows, std::uint64_t cols) {
  std::vector<double> c(cols, 0.0);
  for (std::uint64_t j = 0; j < cols; ++j)
    for (std::uint64_t i = 0; i < rows; ++i) c[j] += std::fabs(M[i + j * rows]);
  return c;
}

// Column norms of [H' F' g]: one per primal variable.
std::vector<double> columnNorms(const DenseLp& d) {
  std::vector<double> f = colSums(d.F, d.nEq, d.nVar), h = colSums(d.H, d.nIneq, d.nVar);
  for (std::uint64_t j = 0; j < d.nVar; ++j) f[j] += h[j] + std::fabs(d.g[j]);
  return f;
}

// The norms from the dense matrices. For Inorm_HtFtg one value per state component stands for
// every stage: that of an interior stage, taken here from stage 0 of the same data over two
// stages. For N >= 2 it is the plain column norm, since the last stage's state column is never
// larger than an interior one.
double denseNorm(Norm n, const StageSet& s) {
  const DenseLp d = qvtest::denseFromBlocks(s);
  std::vector<double> cand;
  switch (n) {
    case Norm::Fb:
      cand = rowSums(d.F, d.nEq, d.nVar);
      for (std::uint64_t i = 0; i < d.nEq; ++i) cand[i] += std::fabs(d.b[i]);
      break;
    case Norm::HIc:
      cand = rowSums(d.H, d.nIneq, d.nVar);
      for (std::uint64_t i = 0; i < d.nIneq; ++i) cand[i] += 1.0 + std::fabs(d.c[i]);
      break;
    case Norm::HtFtg: {
      cand = columnNorms(d);
      if (s.N < 2) {
        const std::uint64_t st = s.nu + s.na + s.ny;
        std::vector<double> keep;
        for (std::uint64_t j = 0; j < d.nVar; ++j)
          if (j % st < s.nu || j % st >= s.nu + s.na) keep.push_back(cand[j]);
        const std::vector<double> two =
            columnNorms(qvtest::denseFromBlocks(qvtest::withHorizon(s, 2)));
        for (std::uint64_t j = 0; j < s.na; ++j) keep.push_back(two[s.nu + j]);
        cand = keep;
      }
      break;
    }
    case Norm::gtbtct:
      for (const auto* v : {&d.g, &d.b, &d.c})
        for (double e : *v) cand.push_back(std::fabs(e));
      break;
  }
  return maxSkippingNaN(cand);
}

// Random stage data straight from randomStages: `states` is the stage's na here.
const Shape kShapes[] = {
    named("ordinary", 1).states(5).inputs(2).disturbances(2).outputs(2).horizon(5),
    named("oneStage", 2).states(5).inputs(2).disturbances(1).outputs(2).horizon(1),
    named("noStages", 3).states(3).inputs(1).disturbances(1).outputs(1).horizon(0),
    named("noInputs", 4).states(3).inputs(0).disturbances(1).outputs(2).horizon(4),
    named("noOutputs", 5).states(5).inputs(2).disturbances(1).outputs(0).horizon(4),
    named("inputsOnly", 6).states(2).inputs(2).disturbances(1).outputs(2).horizon(4),
    named("twoStages", 7).states(4).inputs(2).disturbances(0).outputs(3).horizon(2),
    named("wideOutputs", 8).states(2).inputs(1).disturbances(1).outputs(6).horizon(3),
    named("nothing", 9).states(0).inputs(0).disturbances(0).outputs(0).horizon(3),
};

class ScaleNorms : public testing::TestWithParam<Shape> {
 protected:
  StageSet stages() const {
    const Shape& p = GetParam();
    return qvtest::randomStages(p.seed, p.nx, p.nu, p.nd, p.ny, p.N);
  }
};

TEST_P(ScaleNorms, EqualDenseRowAndColumnNorms) {
  const StageSet s = stages();
  const StageSet before = s;
  for (Norm n : {Norm::Fb, Norm::HIc, Norm::HtFtg, Norm::gtbtct}) {
    SCOPED_TRACE(normName(n));
    const double want = denseNorm(n, s);
    const double got = evalNorm(n, s);
    EXPECT_NEAR(got, want, 1e-13 * std::max(1.0, std::fabs(want)));
    EXPECT_EQ(evalNorm(n, s), got) << "a second call differs";
  }
  EXPECT_TRUE(s == before) << "an input was modified";
}

// A NaN bound or price spoils its own candidate only; the norm is taken over the other rows or
// columns.
TEST(ScaleNorms, NaNInputSkipsItsOwnRowOrColumn) {
  for (const Shape& p : kShapes) {
    if (p.nu == 0 || p.N == 0) continue;
    SCOPED_TRACE(p.name);
    StageSet s = qvtest::randomStages(p.seed, p.nx, p.nu, p.nd, p.ny, p.N);
    s.uMax[0] = kNaN;                    // one G1 row of c
    s.uCost[s.uCost.size() - 1] = kNaN;  // one input column of g
    s.duMin[s.duMin.size() - 1] = kNaN;  // one G4 row of c
    for (Norm n : {Norm::HIc, Norm::HtFtg, Norm::gtbtct}) {
      SCOPED_TRACE(normName(n));
      const double want = denseNorm(n, s);
      ASSERT_FALSE(std::isnan(want));
      EXPECT_NEAR(evalNorm(n, s), want, 1e-13 * std::max(1.0, std::fabs(want)));
    }
  }
}

// An infinite bound (no bound) takes its row out of H and c: the norms are those of the LP
// without these rows, for every stage exactly (also N = 1, and the last stage's state columns).
TEST(ScaleNorms, InfiniteBoundLeavesItsRowOut) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const Shape& p : kShapes) {
    if (p.N == 0) continue;
    SCOPED_TRACE(p.name);
    StageSet s = qvtest::randomStages(p.seed, p.nx, p.nu, p.nd, p.ny, p.N);
    if (p.nu > 0) {
      s.uMax[0] = inf;
      s.uMin[s.uMin.size() - 1] = -inf;
      s.duMin[0] = -inf;
      for (std::size_t i = 0; i < s.duMax.size(); i += 2) s.duMax[i] = inf;
    }
    for (double& e : s.yMax) e = inf;
    if (p.ny > 0) s.yMin[s.yMin.size() - 1] = -inf;
    DenseLp d = qvtest::denseFromBlocks(s);
    // Drop the rows whose c is infinite.
    std::vector<double> H, c;
    std::uint64_t kept = 0;
    for (std::uint64_t i = 0; i < d.nIneq; ++i)
      if (!std::isinf(d.c[i])) ++kept;
    for (std::uint64_t j = 0; j < d.nVar; ++j)
      for (std::uint64_t i = 0; i < d.nIneq; ++i)
        if (!std::isinf(d.c[i])) H.push_back(d.H[i + j * d.nIneq]);
    for (double e : d.c)
      if (!std::isinf(e)) c.push_back(e);
    d.H = H;
    d.c = c;
    d.nIneq = kept;

    std::vector<double> hic = rowSums(d.H, d.nIneq, d.nVar);
    for (std::uint64_t i = 0; i < d.nIneq; ++i) hic[i] += 1.0 + std::fabs(d.c[i]);
    std::vector<double> gbc;
    for (const auto* v : {&d.g, &d.b, &d.c})
      for (double e : *v) gbc.push_back(std::fabs(e));
    const double want[3] = {maxSkippingNaN(hic), maxSkippingNaN(columnNorms(d)),
                            maxSkippingNaN(gbc)};
    const Norm norms[3] = {Norm::HIc, Norm::HtFtg, Norm::gtbtct};
    for (int n = 0; n < 3; ++n) {
      SCOPED_TRACE(normName(norms[n]));
      EXPECT_NEAR(evalNorm(norms[n], s), want[n], 1e-13 * std::max(1.0, std::fabs(want[n])));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ScaleNorms, testing::ValuesIn(kShapes),
                         qvtest::ShapeName());

// With nothing to gather the stored value is vMax's start; Inorm_HtFtg still has its na
// state candidates.
TEST(ScaleNorms, NoStagesStoreTheEmptyMaximum) {
  const StageSet s = qvtest::randomStages(11, 3, 1, 1, 2, 0);
  EXPECT_EQ(evalNorm(Norm::Fb, s), kEmpty);
  EXPECT_EQ(evalNorm(Norm::HIc, s), kEmpty);
  EXPECT_EQ(evalNorm(Norm::gtbtct, s), kEmpty);
  EXPECT_GE(evalNorm(Norm::HtFtg, s), 1.0);
  EXPECT_NEAR(evalNorm(Norm::HtFtg, s), denseNorm(Norm::HtFtg, s), 1e-13 * 10);
}

// nx = nu = ny = 1, N = 2, Abar = [[a, 0], [0, 0]], Bbar = [[beta], [1]], D = 0, xbar0 = 0:
// the stage-0 rows are (1 + |beta|, 2), the later rows (1 + |a| + |beta|, 2).
TEST(ScaleNorms, EqualityRowsWorkedExample) {
  struct Case {
    double a, beta;
  };
  for (const Case& c :
       {Case{0.0, 0.0}, Case{0.5, 0.25}, Case{3.0, -2.0}, Case{-0.5, 1.5}, Case{-4.0, 0.0}}) {
    StageSet s = qvtest::randomStages(12, 2, 1, 1, 1, 2);
    s.Abar = {c.a, 0.0, 0.0, 0.0};
    s.Bbar = {c.beta, 1.0};
    s.D.assign(2, 0.0);
    s.xbar0.assign(2, 0.0);
    const double want = std::max(1.0 + std::fabs(c.a) + std::fabs(c.beta), 2.0);
    EXPECT_EQ(evalNorm(Norm::Fb, s), want) << "a=" << c.a << " beta=" << c.beta;
  }
}

// A model whose A, B, E and C are all zero leaves only the identity blocks of Bbar and Ubar:
// the result is the largest of 3 + |wCost|, 5 + |uCost|, 1 (first nx state components) and 3
// (last nu state components).
TEST(ScaleNorms, ColumnNormOfAnAllZeroModel) {
  using qvtest::named;
  struct Case {
    qvtest::Shape shape;
    double costScale;
  };
  const Case cases[] = {
      {named("ordinary", 13).states(2).inputs(1).disturbances(1).outputs(1).horizon(3), 1.0},
      {named("noInputs", 13).states(2).inputs(0).disturbances(1).outputs(1).horizon(3), 1.0},
      {named("noInputsNoPrices", 13).states(2).inputs(0).disturbances(1).outputs(1).horizon(3),
       0.0},
      {named("noInputsNoOutputs", 13).states(2).inputs(0).disturbances(1).outputs(0).horizon(3),
       1.0},
      {named("noStatesNoOutputs", 13).states(0).inputs(2).disturbances(1).outputs(0).horizon(2),
       0.0},
      {named("oneStage", 13).states(1).inputs(2).disturbances(1).outputs(2).horizon(1), 0.1},
  };
  for (const Case& c : cases) {
    qvtest::MpcData m = qvtest::randomMpc(c.shape);
    for (auto* v : {&m.A, &m.B, &m.E, &m.C}) std::fill(v->begin(), v->end(), 0.0);
    for (double& e : m.uCost) e *= c.costScale;
    for (double& e : m.wCost) e *= c.costScale * 1e-3;
    double want = kEmpty;
    for (double e : m.wCost) want = std::max(want, 3.0 + std::fabs(e));
    for (double e : m.uCost) want = std::max(want, 5.0 + std::fabs(e));
    if (c.shape.nx > 0) want = std::max(want, 1.0);
    if (c.shape.nu > 0) want = std::max(want, 3.0);
    EXPECT_EQ(evalNorm(Norm::HtFtg, qvtest::packedStages(m)), want)
        << testing::PrintToString(c.shape) << ", prices times " << c.costScale;
  }
}

TEST(VMax, StartsAtMinusOneE16AndSkipsNaN) {
  struct Case {
    std::vector<double> v;
    double want;
  };
  const Case cases[] = {
      {{}, -1e16},      {{kNaN, 3.0, kNaN}, 3.0}, {{-5.0, -7.0}, -5.0}, {{kNaN, kNaN}, -1e16},
      {{-2e16}, -1e16}, {{1.0, 4.0, 2.0}, 4.0},   {{kNaN, -1.0}, -1.0},
  };
  for (const Case& c : cases) {
    std::vector<double> v = c.v;
    v.push_back(1e300);  // beyond n: never read
    EXPECT_EQ(quorvane::vMax(v.data(), c.v.size()), c.want) << testing::PrintToString(c.v);
  }
}

}  // namespace
