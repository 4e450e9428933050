// test_products: addFv, addFtv, addHv and addHtv against dense F and H built from the block
// patterns, for random stage matrices and for the packed model, over a table of shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "operators/operators.h"
#include "referenceLp.h"
#include "tests/support/stageFixture.h"

namespace {

using qvtest::named;
using qvtest::Shape;

using qvtest::DenseLp;
using qvtest::StageSet;

// Checks the structured products with F, H and their transposes in two layers. First the block
// patterns are compared with a separately built LP, and the single products with dense matrices
// made from those patterns, within a rounding tolerance or exactly for unit vectors. Then the
// fused passes are compared with the single products followed by plain loops, with exact equality.
// Both layers draw stage data from a shape and a source, and guard values behind the outputs
// reveal writes past the end. This table covers the shapes with a size of zero, including a
// horizon of 0.
const Shape kShapes[] = {
    named("ordinary", 1).states(3).inputs(2).disturbances(2).outputs(2).horizon(5),
    named("oneStage", 2).states(3).inputs(2).disturbances(1).outputs(2).horizon(1),
    named("noStages", 3).states(2).inputs(1).disturbances(1).outputs(1).horizon(0),
    named("noInputs", 4).states(3).inputs(0).disturbances(1).outputs(2).horizon(4),
    named("noOutputs", 5).states(3).inputs(2).disturbances(1).outputs(0).horizon(4),
    named("noStates", 6).states(0).inputs(2).disturbances(1).outputs(2).horizon(4),
    named("twoStages", 7).states(2).inputs(2).disturbances(0).outputs(3).horizon(2),
    named("onlyStates", 8).states(3).inputs(0).disturbances(2).outputs(0).horizon(3),
};

// Random stages fill the blocks without the structure of a model; model stages come from packing a
// random MPC instance, so both general and structured blocks are tested.
enum class Source { random, model };

using Param = std::tuple<Shape, Source>;

// Test names must be unique and made of letters, digits and underscores, so a shape's name has to
// keep to that: "ordinary" gives ordinary_random and ordinary_model.
std::string paramName(const testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == Source::random ? "_random" : "_model");
}

StageSet stagesFor(const Param& p) {
  const Shape& s = std::get<0>(p);
  // The second argument is the stage state size na = nx + nu, not nx: 3 states and 2 inputs give
  // 5.
  if (std::get<1>(p) == Source::random)
    return qvtest::randomStages(s.seed, s.nx + s.nu, s.nu, s.nd, s.ny, s.N);
  return qvtest::packedStages(qvtest::randomMpc(s));
}

constexpr double kGuard = 12345.678;
constexpr std::uint64_t kGuards = 4;

// An output buffer of n entries followed by guard values that no routine may touch.
std::vector<double> withGuards(const std::vector<double>& v) {
  std::vector<double> out = v;
  out.insert(out.end(), kGuards, kGuard);
  return out;
}

// n is the number of real entries, so out must come from withGuards with exactly that many. The
// comparison is exact because a guard is only ever copied.
void expectGuards(const std::vector<double>& out, std::uint64_t n) {
  for (std::uint64_t i = n; i < n + kGuards; ++i) EXPECT_EQ(out[i], kGuard) << "wrote past " << n;
}

void expectClose(const std::vector<double>& got, const std::vector<double>& want, std::uint64_t n,
                 const char* what) {
  // The tolerance is relative to the largest wanted entry but never drops below 1e-13. If that
  // entry is 50, each difference may reach 5e-12. A NaN in got fails, as no comparison with it
  // holds. Entries from n on, such as the guards, are ignored.
  double scale = 1.0;
  for (std::uint64_t i = 0; i < n; ++i) scale = std::max(scale, std::fabs(want[i]));
  for (std::uint64_t i = 0; i < n; ++i)
    EXPECT_NEAR(got[i], want[i], 1e-13 * scale) << what << " entry " << i;
}

enum class Op { Fv, Ftv, Hv, Htv };
const char* opName(Op op) {
  switch (op) {
    case Op::Fv:
      return "addFv";
    case Op::Ftv:
      return "addFtv";
    case Op::Hv:
      return "addHv";
    // Htv shares the default branch, so a new Op needs its own case here and in shapeOf, or it
    // would be treated as Htv.
    default:
      return "addHtv";
  }
}

// out += M*in or M'*in through the routine under test. addHtv's scratch starts as NaN, so a read
// of it before a write spoils the result.
void apply(Op op, std::vector<double>& out, const StageSet& s, const std::vector<double>& in) {
  const double *A = s.Abar.data(), *B = s.Bbar.data(), *E = s.Ebar.data(), *C = s.Cbar.data(),
               *U = s.Ubar.data(), *D = s.D.data(), *x0 = s.xbar0.data();
  switch (op) {
    case Op::Fv:
      quorvane::addFv(out.data(), A, B, E, C, U, D, x0, in.data(), s.N, s.na, s.nu, s.nd, s.ny);
      break;
    case Op::Ftv:
      quorvane::addFtv(out.data(), A, B, E, C, U, D, x0, in.data(), s.N, s.na, s.nu, s.nd, s.ny);
      break;
    case Op::Hv:
      quorvane::addHv(out.data(), A, B, E, C, U, D, x0, in.data(), s.N, s.na, s.nu, s.nd, s.ny);
      break;
    case Op::Htv: {
      // The extra entry keeps the buffer non-empty even when the work size is 0.
      std::vector<double> work(quorvane::addHtvWorkSize(s.N, s.nu, s.ny) + 1,
                               std::numeric_limits<double>::quiet_NaN());
      quorvane::addHtv(out.data(), A, B, E, C, U, D, x0, in.data(), s.N, s.na, s.nu, s.nd, s.ny,
                       work.data());
      break;
    }
  }
}

struct OpShape {
  // Points into the DenseLp given to shapeOf, which must outlive this object.
  const std::vector<double>* M;
  std::uint64_t rows, cols;  // of M
  bool transpose;
};

// The sizes are those of the stored matrix, not of the product. For Ftv and Htv the caller swaps
// them: the input then has rows entries and the output cols.
OpShape shapeOf(Op op, const DenseLp& d) {
  switch (op) {
    case Op::Fv:
      return {&d.F, d.nEq, d.nVar, false};
    case Op::Ftv:
      return {&d.F, d.nEq, d.nVar, true};
    case Op::Hv:
      return {&d.H, d.nIneq, d.nVar, false};
    default:
      return {&d.H, d.nIneq, d.nVar, true};
  }
}

// Carries no state; it binds the tests below to the parameter type and to their own shape table.
class Products : public testing::TestWithParam<Param> {};

// The dense matrices of the block patterns are those of the independently written LP of the
// test support, when the stage data come from the packed model.
TEST(BlockPatterns, AreTheReferenceLpForThePackedModel) {
  for (const Shape& sh : kShapes) {
    SCOPED_TRACE(sh.name);
    const qvtest::MpcData m = qvtest::randomMpc(sh);
    const qvtest::SparseLp ref = qvtest::buildLp(m);
    const DenseLp d = qvtest::denseFromBlocks(qvtest::packedStages(m));
    // Sizes are asserted first, because expectClose indexes both vectors up to them.
    ASSERT_EQ(d.nVar, ref.nVar);
    ASSERT_EQ(d.nEq, ref.nEq);
    ASSERT_EQ(d.nIneq, ref.nIneq);
    // The matrices and g must agree exactly, while b and c are allowed rounding differences.
    EXPECT_EQ(d.F, qvtest::denseF(ref));
    EXPECT_EQ(d.H, qvtest::denseH(ref));
    expectClose(d.b, ref.b, d.nEq, "b");
    expectClose(d.c, ref.c, d.nIneq, "c");
    EXPECT_EQ(d.g, ref.g);
  }
}

// out0 + M*v after one call, out0 + 2*M*v after a second; nothing beyond the output is written
// and the stage data are left alone.
TEST_P(Products, MatchDenseAndAccumulate) {
  const StageSet s = stagesFor(GetParam());
  const StageSet before = s;
  const DenseLp d = qvtest::denseFromBlocks(s);
  // Eight vectors are drawn per shape, two for each of four operations. Seed 1 uses 11 to 18 and
  // seed 2 uses 21 to 28, so no two shapes share a vector.
  std::uint32_t seed = std::get<0>(GetParam()).seed * 10;
  for (Op op : {Op::Fv, Op::Ftv, Op::Hv, Op::Htv}) {
    SCOPED_TRACE(opName(op));
    const OpShape o = shapeOf(op, d);
    const std::uint64_t nIn = o.transpose ? o.rows : o.cols, nOut = o.transpose ? o.cols : o.rows;
    const std::vector<double> in = qvtest::randomVector(++seed, nIn, -1, 1);
    // A non-zero start tells adding to the output apart from overwriting it.
    const std::vector<double> out0 = qvtest::randomVector(++seed, nOut, -1, 1);
    const std::vector<double> once =
        qvtest::denseProduct(*o.M, o.rows, o.cols, in, out0, o.transpose);
    // The second reference starts from the first, so it holds out0 + 2*M*v.
    const std::vector<double> twice =
        qvtest::denseProduct(*o.M, o.rows, o.cols, in, once, o.transpose);

    std::vector<double> out = withGuards(out0);
    apply(op, out, s, in);
    expectClose(out, once, nOut, "first call");
    // The repeated call runs on the routine's own first result, so anything it failed to add or
    // left behind would show.
    apply(op, out, s, in);
    expectClose(out, twice, nOut, "second call");
    expectGuards(out, nOut);
  }
  EXPECT_TRUE(s == before);
}

// Unit vectors: addFv/addHv give the columns of F/H, addFtv/addHtv its rows, and the two
// agree as transposes entry for entry (the products of unit vectors are exact).
TEST_P(Products, UnitVectorsGiveTransposedColumnsAndRows) {
  const StageSet s = stagesFor(GetParam());
  const DenseLp d = qvtest::denseFromBlocks(s);
  for (Op op : {Op::Fv, Op::Hv}) {
    SCOPED_TRACE(opName(op));
    // The transposed partner, so that both routines are held against the same matrix o.M.
    const Op opT = op == Op::Fv ? Op::Ftv : Op::Htv;
    const OpShape o = shapeOf(op, d);
    std::vector<std::vector<double>> cols(o.cols), rows(o.rows);
    for (std::uint64_t j = 0; j < o.cols; ++j) {
      std::vector<double> e(o.cols, 0.0);
      e[j] = 1.0;
      // Starting from zeros, the output is column j itself, without an added part.
      cols[j] = withGuards(std::vector<double>(o.rows, 0.0));
      apply(op, cols[j], s, e);
    }
    for (std::uint64_t i = 0; i < o.rows; ++i) {
      std::vector<double> e(o.rows, 0.0);
      e[i] = 1.0;
      rows[i] = withGuards(std::vector<double>(o.cols, 0.0));
      apply(opT, rows[i], s, e);
    }
    for (std::uint64_t i = 0; i < o.rows; ++i)
      for (std::uint64_t j = 0; j < o.cols; ++j) {
        // cols is indexed by column first and rows by row first, so both sides are entry (i, j).
        // The next check ties that entry to the dense matrix, stored by columns at i + j*rows;
        // without it, two routines sharing the same mistake would pass.
        ASSERT_EQ(cols[j][i], rows[i][j]) << "row " << i << " column " << j;
        ASSERT_EQ(cols[j][i], (*o.M)[i + j * o.rows]) << "row " << i << " column " << j;
      }
  }
}

// Eight shapes times two sources make 16 runs of each Products test.
INSTANTIATE_TEST_SUITE_P(Shapes, Products,
                         testing::Combine(testing::ValuesIn(kShapes),
                                          testing::Values(Source::random, Source::model)),
                         paramName);


// ---- fused passes ------------------------------------------------------------------------------
// hvWeighted, dualResidual and homResiduals promise the bits of the separate products (checked
// against dense F and H above) followed by their element-wise steps. The table adds shapes whose
// stages fill several chunks and blocks of the loops (rows in groups of 4 and 2 and single ones),
// and one whose stages are too large for the chunk scratch.

const Shape kFusedShapes[] = {
    named("ordinary", 11).states(3).inputs(2).disturbances(2).outputs(2).horizon(5),
    named("noInputs", 12).states(3).inputs(0).disturbances(1).outputs(2).horizon(4),
    named("noOutputs", 13).states(3).inputs(2).disturbances(1).outputs(0).horizon(4),
    named("noStates", 14).states(0).inputs(2).disturbances(1).outputs(2).horizon(4),
    named("manyChunks", 15).states(10).inputs(3).disturbances(2).outputs(4).horizon(130),
    named("largeStages", 16).states(30).inputs(10).disturbances(5).outputs(10).horizon(19),
    named("oddRows", 17).states(4).inputs(3).disturbances(1).outputs(5).horizon(41),
    named("beyondScratch", 18).states(700).inputs(1).disturbances(1).outputs(1).horizon(3),
};

// A separate fixture, so that these tests run over the fused table and not over kShapes.
class Fused : public testing::TestWithParam<Param> {};

TEST_P(Fused, GiveTheBitsOfTheSeparateSteps) {
  const StageSet s = stagesFor(GetParam());
  const std::uint64_t nVar = s.nVar(), nEq = s.nEq(), nIneq = s.nIneq();
  const double *A = s.Abar.data(), *B = s.Bbar.data(), *E = s.Ebar.data(), *C = s.Cbar.data(),
               *U = s.Ubar.data(), *D = s.D.data(), *x0 = s.xbar0.data();
  std::uint32_t seed = std::get<0>(GetParam()).seed * 100;
  const std::vector<double> x = qvtest::randomVector(++seed, nVar, -1, 1),
                            y = qvtest::randomVector(++seed, nEq, -1, 1),
                            z = qvtest::randomVector(++seed, nIneq, 0, 2),
                            t = qvtest::randomVector(++seed, nIneq, -1, 1),
                            w = qvtest::randomVector(++seed, nIneq, 0, 3),
                            tx = qvtest::randomVector(++seed, nVar, -1, 1),
                            ty = qvtest::randomVector(++seed, nEq, -1, 1),
                            g = qvtest::randomVector(++seed, nVar, -1, 1),
                            b = qvtest::randomVector(++seed, nEq, -1, 1),
                            c = qvtest::randomVector(++seed, nIneq, -1, 1),
                            sl = qvtest::randomVector(++seed, nIneq, 0, 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Scratch starts as NaN, so a value read before it is written spoils the result.
  std::vector<double> work(quorvane::addHtvWorkSize(s.N, s.nu, s.ny) + 1, nan);
  const auto norm = [](const std::vector<double>& v) {
    return quorvane::vNorm(v.data(), v.size());
  };

  // The separate steps.
  std::vector<double> hx(nIneq, 0.0), fx(nEq, 0.0), fty(nVar, 0.0), htz(nVar, 0.0);
  quorvane::addHv(hx.data(), A, B, E, C, U, D, x0, x.data(), s.N, s.na, s.nu, s.nd, s.ny);
  quorvane::addFv(fx.data(), A, B, E, C, U, D, x0, x.data(), s.N, s.na, s.nu, s.nd, s.ny);
  quorvane::addFtv(fty.data(), A, B, E, C, U, D, x0, y.data(), s.N, s.na, s.nu, s.nd, s.ny);
  // Adds H'z on top of the F'y already in fty. The order matters: adding in the other order could
  // round differently and break the exact comparisons.
  quorvane::addHtv(fty.data(), A, B, E, C, U, D, x0, z.data(), s.N, s.na, s.nu, s.nd, s.ny,
                   work.data());
  std::vector<double> hw(nIneq), ex(nVar), ey(nEq), rx(nVar), ry(nEq), rz(nIneq);
  // hvWeighted's result: with Hx = 1, t = 0.5 and w = 2 a row gives 3.
  for (std::uint64_t i = 0; i < nIneq; ++i) hw[i] = (hx[i] + t[i]) * w[i];
  // The dual residual subtracts F'y + H'z as one sum; subtracting the two parts in turn could
  // change the last bits.
  for (std::uint64_t i = 0; i < nVar; ++i) ex[i] = tx[i] - fty[i];
  for (std::uint64_t i = 0; i < nEq; ++i) ey[i] = fx[i] + ty[i];
  const double tau = 0.75;
  double gx = 0.0, by = 0.0;
  for (std::uint64_t i = 0; i < nVar; ++i) {
    // rx = -(F'y + H'z) - tau*g. With a sum of 2 and g = 0.5 this is -2 - 0.375 = -2.375. The dot
    // product below is summed in index order, which fixes its rounding.
    rx[i] = (-1.0 * fty[i]) + (-tau * g[i]);
    gx = gx + g[i] * x[i];
  }
  for (std::uint64_t i = 0; i < nEq; ++i) {
    ry[i] = (1.0 * fx[i]) + (-tau * b[i]);
    by = by + b[i] * y[i];
  }
  std::vector<std::uint8_t> absent(nIneq, 0);
  // Marks rows 0, 3, 6 and so on, so absent and present rows alternate within any group of rows
  // the routine handles together.
  for (std::uint64_t i = 0; i < nIneq; i += 3) absent[i] = 1;
  // A present row holds Hx - tau*c + s, for example 1 - 0.75*2 + 0.5 = 0; an absent row is exactly
  // 0 whatever its data. The grouping is part of the expected result.
  for (std::uint64_t i = 0; i < nIneq; ++i)
    rz[i] = absent[i] != 0 ? 0.0 : (1.0 * ((1.0 * hx[i]) + (-tau * c[i]))) + (1.0 * sl[i]);

  // hvWeighted
  std::vector<double> got = withGuards(std::vector<double>(nIneq, nan));
  quorvane::hvWeighted(got.data(), x.data(), t.data(), w.data(), C, U, s.N, s.na, s.nu, s.ny);
  for (std::uint64_t i = 0; i < nIneq; ++i) ASSERT_EQ(got[i], hw[i]) << "hvWeighted row " << i;
  expectGuards(got, nIneq);

  // dualResidual, with and without the sizes; its residual of the dual equations is z's here.
  for (const bool sizes : {true, false}) {
    SCOPED_TRACE(sizes ? "with sizes" : "without sizes");
    std::vector<double> gotEx = withGuards(std::vector<double>(nVar, nan)),
                        gotEy = withGuards(std::vector<double>(nEq, nan));
    // The first two norms are always expected, so they start as NaN. The other four start at -1,
    // which no norm can equal, so an unwanted write is seen when sizes is false.
    double norms[6] = {nan, nan, -1.0, -1.0, -1.0, -1.0};
    quorvane::dualResidual(gotEx.data(), gotEy.data(), norms, sizes, x.data(), y.data(),
                           z.data(), tx.data(), ty.data(), A, B, C, U, s.N, s.na, s.nu, s.ny,
                           work.data());
    for (std::uint64_t i = 0; i < nVar; ++i) ASSERT_EQ(gotEx[i], ex[i]) << "ex entry " << i;
    for (std::uint64_t i = 0; i < nEq; ++i) ASSERT_EQ(gotEy[i], ey[i]) << "ey entry " << i;
    expectGuards(gotEx, nVar);
    expectGuards(gotEy, nEq);
    EXPECT_EQ(norms[0], norm(ex));
    EXPECT_EQ(norms[1], norm(ey));
    if (sizes) {
      // The sizes are the norms of the terms that make up the residuals: F'y + H'z, Fx, tx and ty.
      EXPECT_EQ(norms[2], norm(fty));
      EXPECT_EQ(norms[3], norm(fx));
      EXPECT_EQ(norms[4], norm(tx));
      EXPECT_EQ(norms[5], norm(ty));
    } else {
      for (int j = 2; j < 6; ++j) EXPECT_EQ(norms[j], -1.0) << "norm " << j << " written";
    }
  }

  // homResiduals, alone and with the norms of its residuals and t1 = (1/z) rsz + rz (0 in the
  // absent rows) in the same pass
  std::vector<double> t1(nIneq);
  // t stands in for rsz. With z = 2, t = 0.5 and rz = 1 the row is 0.5*0.5 + 1 = 1.25. The
  // reciprocal is taken before the product, since t/z could round differently.
  for (std::uint64_t i = 0; i < nIneq; ++i)
    t1[i] = absent[i] != 0 ? 0.0 : (1.0 / z[i]) * t[i] + rz[i];
  for (const bool extras : {false, true}) {
    SCOPED_TRACE(extras ? "with norms and t1" : "alone");
    std::vector<double> gRx = withGuards(std::vector<double>(nVar, nan)),
                        gRy = withGuards(std::vector<double>(nEq, nan)),
                        gRz = withGuards(std::vector<double>(nIneq, nan)),
                        gT1 = withGuards(std::vector<double>(nIneq, nan));
    double gotGx = nan, gotBy = nan, norms[3] = {nan, nan, nan};
    // The last three arguments switch the extras on; null pointers leave them out. The residuals
    // and both dot products must have the same values either way.
    quorvane::homResiduals(gRx.data(), gRy.data(), gRz.data(), &gotGx, &gotBy, x.data(),
                           y.data(), z.data(), sl.data(), g.data(), b.data(), c.data(), tau,
                           absent.data(), nIneq, A, B, C, U, s.N, s.na, s.nu, s.ny, work.data(),
                           extras ? norms : nullptr, extras ? gT1.data() : nullptr,
                           extras ? t.data() : nullptr);
    for (std::uint64_t i = 0; i < nVar; ++i) ASSERT_EQ(gRx[i], rx[i]) << "rx entry " << i;
    for (std::uint64_t i = 0; i < nEq; ++i) ASSERT_EQ(gRy[i], ry[i]) << "ry entry " << i;
    for (std::uint64_t i = 0; i < nIneq; ++i) ASSERT_EQ(gRz[i], rz[i]) << "rz entry " << i;
    expectGuards(gRx, nVar);
    expectGuards(gRy, nEq);
    expectGuards(gRz, nIneq);
    EXPECT_EQ(gotGx, gx);
    EXPECT_EQ(gotBy, by);
    if (extras) {
      EXPECT_EQ(norms[0], norm(rx));
      EXPECT_EQ(norms[1], norm(ry));
      EXPECT_EQ(norms[2], norm(rz));
      for (std::uint64_t i = 0; i < nIneq; ++i) ASSERT_EQ(gT1[i], t1[i]) << "t1 entry " << i;
      expectGuards(gT1, nIneq);
    } else {
      // Without the extras these buffers must still hold their initial NaN.
      EXPECT_TRUE(std::isnan(norms[0]) && std::isnan(norms[1]) && std::isnan(norms[2]));
      for (std::uint64_t i = 0; i < nIneq; ++i) ASSERT_TRUE(std::isnan(gT1[i])) << "t1 written";
    }
  }
}

// A NaN anywhere in the residual makes its norm NaN, wherever it lies in the chunks' lanes.
TEST(FusedNorms, SeeEveryNaN) {
  // Arguments are seed, na, nu, nd, ny and N, so 70 stages with 13 states each give vectors long
  // enough to fill several chunks.
  const StageSet s = qvtest::randomStages(21, 13, 3, 2, 4, 70);
  const std::uint64_t nVar = s.nVar(), nEq = s.nEq(), nIneq = s.nIneq();
  const std::vector<double> x = qvtest::randomVector(1, nVar, -1, 1),
                            y = qvtest::randomVector(2, nEq, -1, 1),
                            z = qvtest::randomVector(3, nIneq, 0, 2);
  // Scratch is zero-filled here, unlike above, so the NaNs placed below are the only ones in play.
  std::vector<double> work(quorvane::addHtvWorkSize(s.N, s.nu, s.ny) + 1), ex(nVar), ey(nEq);
  // First entry, a position inside an early group, the middle and the last entry, where a loop's
  // tail would handle it.
  for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{5}, nVar / 2, nVar - 1}) {
    std::vector<double> tx(nVar, 0.0), ty(nEq, 0.0);
    tx[at] = std::numeric_limits<double>::quiet_NaN();
    // The remainder keeps the position inside ty, whose length differs from that of tx.
    ty[at % nEq] = std::numeric_limits<double>::quiet_NaN();
    double norms[6];
    quorvane::dualResidual(ex.data(), ey.data(), norms, true, x.data(), y.data(), z.data(),
                           tx.data(), ty.data(), s.Abar.data(), s.Bbar.data(), s.Cbar.data(),
                           s.Ubar.data(), s.N, s.na, s.nu, s.ny, work.data());
    EXPECT_TRUE(std::isnan(norms[0])) << at;
    EXPECT_TRUE(std::isnan(norms[1])) << at;
    EXPECT_TRUE(std::isnan(norms[4])) << at;
    EXPECT_TRUE(std::isnan(norms[5])) << at;
    // Norms 2 and 3 measure F'y + H'z and Fx, which do not contain tx or ty, so a NaN there would
    // mean that values had been mixed between lanes.
    EXPECT_FALSE(std::isnan(norms[2])) << at;
    EXPECT_FALSE(std::isnan(norms[3])) << at;
    // homResiduals' norms of rx, ry and rz, a NaN in g, b and s
    std::vector<double> g(nVar, 1.0), b(nEq, 1.0), c(nIneq, 1.0), sl(nIneq, 1.0), rx(nVar),
        ry(nEq), rz(nIneq);
    // The factor 7 puts the NaN of s at a different position from the other two, again wrapped
    // into range.
    g[at] = b[at % nEq] = sl[(7 * at) % nIneq] = std::numeric_limits<double>::quiet_NaN();
    double gx = 0.0, by = 0.0, hn[3] = {0.0, 0.0, 0.0};
    // No absent mask is passed, since an absent row is set to 0 and would hide a NaN in s.
    quorvane::homResiduals(rx.data(), ry.data(), rz.data(), &gx, &by, x.data(), y.data(),
                           z.data(), sl.data(), g.data(), b.data(), c.data(), 0.5, nullptr, 0,
                           s.Abar.data(), s.Bbar.data(), s.Cbar.data(), s.Ubar.data(), s.N, s.na,
                           s.nu, s.ny, work.data(), hn);
    EXPECT_TRUE(std::isnan(hn[0]) && std::isnan(hn[1]) && std::isnan(hn[2])) << at;
  }
}

// The same two sources over the eight fused shapes, so the exact comparison also runs on model
// data.
INSTANTIATE_TEST_SUITE_P(Shapes, Fused,
                         testing::Combine(testing::ValuesIn(kFusedShapes),
                                          testing::Values(Source::random, Source::model)),
                         paramName);

}  // namespace
