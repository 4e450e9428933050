// The front end's forms of the call through the host: what each hands back on a small case
// worked out by hand, the codes that send the front end down its interpreted path, and calls that
// are not as the front end makes them (an error with its identifier, nothing leaked, nothing
// written, the floating-point state as before). The forms' agreement with the interpreted code
// they stand in for is tested in Octave (octave/tests/testFrontEndForms.m).
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "gateway/frontEndHelp.h"
#include "tests/host/mexHost.h"

namespace {

using qvhost::MexHost;

// The library is loaded on first use and the one host then serves the tests of this program,
// because the object is a function-local static.
MexHost& host() {
  static MexHost h(QV_MEX_PATH);
  return h;
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// These makers return new arrays that the caller owns. In most tests ownership passes to the input
// list, and call() destroys the whole list after the call.
mxArray* scalar(double v) { return qvhost::makeMatrix(1, 1, {v}); }
mxArray* column(const std::vector<double>& v) { return qvhost::makeMatrix(v.size(), 1, v); }
// The 1 x 2 pair in front is what marks a call as one of the front end's forms: the tag value
// first, then the number of the form (1 warm start, 2 unpack, 3 check, 4 solve).
mxArray* tag(int form) { return qvhost::makeMatrix(1, 2, {quorvane::kHelpTag, double(form)}); }

// Consecutive whole numbers make each entry tell its own position, so an expected value such as
// 4.5 under tau = 2 points straight back to entry 9.
std::vector<double> iota(std::size_t n, double first) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = first + double(i);
  return v;
}

// The warm-start form's 13 inputs for nu = 1, na = 2, ny = 1, N = 3 (x: 4 per stage, y: 2,
// z and s: 7 row groups of one row, 21 rows), entries 1, 2, 3, ..., tau 2, kappa 8.
std::vector<mxArray*> warmInputs(double shift, double floorValue) {
  // Tests edit these inputs by position: 1 to 4 are x, y, z, s, then 5 tau, 6 kappa, 7 nu, 8 na, 9
  // ny, 10 N, 11 shift and 12 floor. The lengths must agree with the sizes: x has (1 + 2 + 1) * 3
  // = 12 entries and y has 2 * 3 = 6.
  return {
      tag(1),    column(iota(12, 1)), column(iota(6, 1)), column(iota(21, 1)), column(iota(21, 1)),
      scalar(2), scalar(8),           scalar(1),          scalar(2),           scalar(1),
      scalar(3), scalar(shift),       scalar(floorValue)};
}

// The values are read into out before the arrays are destroyed, so after call() a test must look
// at out and not at the pointers still held in r.out.
struct Called {
  qvhost::CallResult r;
  std::vector<std::vector<double>> out;
};

// Runs one call and takes over its inputs: they are destroyed here, so a list must be built anew
// for the next call. A null result is stored as an empty vector, which means a check with empty()
// accepts a null pointer as well as an array without entries.
Called call(std::vector<mxArray*>& in, int nlhs) {
  Called c;
  // The count is taken when the inputs already exist and compared before they are destroyed, so
  // they cancel out and a difference comes from the call or its results.
  const long base = mxStubLiveArrays();
  c.r = host().call(std::vector<const mxArray*>(in.begin(), in.end()), nlhs);
  for (mxArray* a : c.r.out)
    c.out.push_back(a == nullptr ? std::vector<double>{} : qvhost::values(a));
  // The results have to go before the count is compared, otherwise they would themselves look like
  // a leak.
  qvhost::destroyAll(c.r.out);
  EXPECT_EQ(mxStubLiveArrays(), base) << "arrays left behind";
  qvhost::destroyAll(in);
  return c;
}

// The results come in the order x, y, z, s, kappa, code. The floor of 2.5 is chosen to lie inside
// the range of the divided values, so that some entries of z and s are lifted and others are kept.
TEST(WarmStartForm, ShiftsRepeatsTheLastStageDividesAndFloors) {
  std::vector<mxArray*> in = warmInputs(1, 2.5);
  Called c = call(in, 6);
  ASSERT_TRUE(c.r.ok) << c.r.message;
  EXPECT_EQ(c.out[5], std::vector<double>{0});
  // Stage k takes stage min(k + 1, 3): x stages 2, 3, 3 over tau = 2.
  EXPECT_EQ(c.out[0], (std::vector<double>{2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6, 4.5, 5, 5.5, 6}));
  // Stages 2, 3, 3 of y are (3, 4), (5, 6), (5, 6), halved. The 1.5 and 2 show that the floor
  // leaves y as it is, just as it leaves x.
  EXPECT_EQ(c.out[1], (std::vector<double>{1.5, 2, 2.5, 3, 2.5, 3}));
  // Each group of 3 rows moves on by one row, its last repeated; then at least 2.5.
  std::vector<double> z;
  // With g and k counted from 0, entry k of group g holds 3g + k + 1. Group 0 gives 2/2 and 3/2,
  // both lifted to 2.5; group 1 gives 5/2 = 2.5, then 6/2 = 3 twice.
  for (int g = 0; g < 7; ++g)
    for (int k : {1, 2, 2}) z.push_back(std::max((3.0 * g + k + 1) / 2, 2.5));
  EXPECT_EQ(c.out[2], z);
  EXPECT_EQ(c.out[3], z);
  // kappa is divided by tau too: 8 / 2.
  EXPECT_EQ(c.out[4], std::vector<double>{4});
}

// A shift of 0 leaves each row in its place, so entry i of the result can be compared directly
// with (i + 1) / 2.
TEST(WarmStartForm, RowsThatHadNoBoundRestartAtOneUnlessTheFloorIsInfinite) {
  for (double floorValue : {0.01, kInf}) {
    std::vector<mxArray*> in = warmInputs(0, floorValue);
    mxGetPr(in[4])[5] = kInf;  // s of row 6 came back +Inf: that row had no bound
    // The matching z is 0, which division leaves at 0 and the floor then lifts, hence the check
    // below that this entry equals the floor itself.
    mxGetPr(in[3])[5] = 0;
    Called c = call(in, 6);
    ASSERT_TRUE(c.r.ok) << c.r.message;
    // max(s) / tau is +Inf, so an s / tau of +Inf starts at 1 (also when the floor made it so).
    for (std::size_t i = 0; i < 21; ++i)
      EXPECT_EQ(c.out[3][i], floorValue == kInf ? 1.0 : i == 5 ? 1.0 : (i + 1) / 2.0) << i;
    EXPECT_EQ(c.out[2][5], floorValue);
  }
  // A floor of +Inf on finite s: every s is +Inf (the largest s / tau is finite).
  std::vector<mxArray*> in = warmInputs(0, kInf);
  // Here the largest s / tau is 21 / 2 = 10.5, so the restart at 1 does not apply and the infinite
  // floor goes through to the result. The decision rests on s before the floor, not on the floored
  // values.
  Called c = call(in, 6);
  ASSERT_TRUE(c.r.ok);
  for (double v : c.out[3]) EXPECT_EQ(v, kInf);
}

// One row of a table of codes: edit changes a freshly built, valid input list in place, and code
// is what the form must then report. The two forms tested this way share the type.
struct CodeCase {
  const char* name;
  std::function<void(std::vector<mxArray*>&)> edit;
  double code;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages,
// where it would otherwise print the raw bytes of the struct.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

// The old array is destroyed first because the list owns its entries; overwriting the pointer
// alone would leave that array alive. The new one becomes the list's and must not be in it
// already.
void replace(std::vector<mxArray*>& in, std::size_t i, mxArray* a) {
  mxDestroyArray(in[i]);
  in[i] = a;
}

class WarmStartCode : public ::testing::TestWithParam<CodeCase> {};

// Unusable data is not an error here: the call succeeds and the code carries the news. The four
// iterate results must then be empty, so a caller cannot mistake a half-made start for a real one.
TEST_P(WarmStartCode, TellsWhenThereIsNoStartOrTheFrontEndMustLook) {
  std::vector<mxArray*> in = warmInputs(1, 0.01);
  GetParam().edit(in);
  Called c = call(in, 6);
  ASSERT_TRUE(c.r.ok) << c.r.message;
  EXPECT_EQ(c.out[5], std::vector<double>{GetParam().code});
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(c.out[i].empty());
}

// Code 1 is for values that give no start, code 2 for arrays of an unexpected length or class.
// Infinity in s is listed with a minus sign only, because +Inf there is a legitimate mark of a row
// without a bound; in z either is refused, as the InfInZ case shows for +Inf.
INSTANTIATE_TEST_SUITE_P(
    Table, WarmStartCode,
    ::testing::Values(
        CodeCase{"NaNInX", [](auto& in) { mxGetPr(in[1])[3] = kNaN; }, 1},
        CodeCase{"InfInY", [](auto& in) { mxGetPr(in[2])[0] = -kInf; }, 1},
        CodeCase{"InfInZ", [](auto& in) { mxGetPr(in[3])[20] = kInf; }, 1},
        CodeCase{"MinusInfInS", [](auto& in) { mxGetPr(in[4])[2] = -kInf; }, 1},
        CodeCase{"NaNInS", [](auto& in) { mxGetPr(in[4])[2] = kNaN; }, 1},
        CodeCase{"ZeroTau", [](auto& in) { mxGetPr(in[5])[0] = 0; }, 1},
        CodeCase{"InfTau", [](auto& in) { mxGetPr(in[5])[0] = kInf; }, 1},
        CodeCase{"NaNKappa", [](auto& in) { mxGetPr(in[6])[0] = kNaN; }, 1},
        CodeCase{"ShortX", [](auto& in) { replace(in, 1, column(iota(11, 1))); }, 2},
        CodeCase{"LongS", [](auto& in) { replace(in, 4, column(iota(22, 1))); }, 2},
        CodeCase{"TwoTaus",
                 [](auto& in) {
                   // Both entries are valid values of tau, so it is the length of 2 alone that
                   // brings code 2.
                   replace(in, 5, column({1, 1}));
                 },
                 2},
        CodeCase{"SingleZ", [](auto& in) { replace(in, 3, mxStubCreate(21, 1, mxStubSingle)); }, 2},
        CodeCase{"ComplexX", [](auto& in) { replace(in, 1, mxStubCreate(12, 1, mxStubComplex)); },
                 2},
        CodeCase{"SparseKappa", [](auto& in) { replace(in, 6, mxStubCreate(1, 1, mxStubSparse)); },
                 2}),
    [](const auto& p) { return std::string(p.param.name); });

// Everything is divided by tau = 2. Stage 1 of x is (1, 2, 3, 4), giving u 0.5, x 1 and w 2; the
// third entry of a stage is not handed back. Of y only the first of the two entries per stage
// returns, as dynamics. Group g of z holds 2g - 1 and 2g, and the groups of upper bounds change
// sign.
TEST(UnpackForm, TakesThePlanAndTheSignedShadowPricesApart) {
  // nx = 1, nu = 1, ny = 1, N = 2: stage k of x is [u, x, u, w]; y 2 per stage; z 7 groups x 2.
  std::vector<mxArray*> in = {
      tag(2),    column(iota(8, 1)), column(iota(4, 1)), column(iota(14, 1)), column(iota(14, 1)),
      scalar(2), scalar(1),          scalar(1),          scalar(1),           scalar(1),
      scalar(2)};
  // This checks that the finite flag, the eleventh result, makes an exception for +Inf in s; the
  // edits further down show that +Inf in z or kappa does clear it.
  mxGetPr(in[4])[0] = kInf;  // s of a row without a bound: still finite
  Called c = call(in, 11);
  ASSERT_TRUE(c.r.ok) << c.r.message;
  const std::vector<std::vector<double>> want = {
      {0.5, 2.5}, {1, 3},     {2, 4}, {0.5, 1.5},  // u, x, w, dynamics
      {1.5, 2},   {-0.5, -1},                      // uMin = group 2, uMax = -group 1
      {3.5, 4},   {-2.5, -3},                      // duMin = group 4, duMax = -group 3
      {5.5, 6},   {-4.5, -5}, {1}};                // yMin = group 6, yMax = -group 5; finite
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(c.out[i], want[i]) << "result " << i + 1;

  // Given C = 2, uCost (1, -2) and wCost (10, 20): also y = C x and the objective
  // 0.5 - 2 * 2.5 + 10 * 2 + 20 * 4, the rest as before.
  std::vector<mxArray*> more = {
      tag(2),    column(iota(8, 1)), column(iota(4, 1)), column(iota(14, 1)), column(iota(14, 1)),
      scalar(2), scalar(1),          scalar(1),          scalar(1),           scalar(1),
      scalar(2), scalar(2),          qvhost::makeMatrix(1, 2, {1, -2}),
      qvhost::makeMatrix(1, 2, {10, 20})};
  // The three extra inputs add two results at the end and leave the first eleven unchanged. The
  // objective is made of the divided values: 0.5 - 5 + 20 + 80 = 95.5, and y is 2 * (1, 3).
  Called m = call(more, 13);
  ASSERT_TRUE(m.r.ok) << m.r.message;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(m.out[i], c.out[i]) << "result " << i + 1;
  EXPECT_EQ(m.out[11], (std::vector<double>{2, 6}));
  EXPECT_EQ(m.out[12], std::vector<double>{95.5});

  // One value at a time is spoiled, in x, z, s and kappa in turn. The call still succeeds and
  // reports 0 in its eleventh result, so the caller has to read that flag before using the plan.
  for (auto edit : std::vector<std::function<void(std::vector<mxArray*>&)>>{
           [](auto& v) { mxGetPr(v[1])[2] = kNaN; }, [](auto& v) { mxGetPr(v[3])[0] = kInf; },
           [](auto& v) { mxGetPr(v[4])[0] = kNaN; }, [](auto& v) { mxGetPr(v[6])[0] = kInf; }}) {
    // The list is rebuilt inside the loop because the previous call destroyed its arrays and
    // because an earlier edit must not carry over.
    std::vector<mxArray*> bad = {
        tag(2),    column(iota(8, 1)), column(iota(4, 1)), column(iota(14, 1)), column(iota(14, 1)),
        scalar(2), scalar(1),          scalar(1),          scalar(1),           scalar(1),
        scalar(2)};
    edit(bad);
    Called b = call(bad, 11);
    ASSERT_TRUE(b.r.ok);
    EXPECT_EQ(b.out[10], std::vector<double>{0});
  }
}

// The checking form on the tiny problem of the gateway tests (nx = nu = nd = ny = 1, N = 2).
std::vector<mxArray*> checkInputs() {
  // Positions matter to the edits below: 1 to 7 are the model data with the forecast at 5, then 8
  // uMin, 9 uMax, 10 uCost, 11 and 12 the bounds on the input's change, 13 and 14 the output band,
  // 15 wCost, and 16 the ranks.
  std::vector<mxArray*> in = {tag(3)};
  for (const std::vector<double>& v :
       std::vector<std::vector<double>>{{0.8}, {0.5}, {2}, {0.3}, {1, -1}, {1.5}, {0.25}})
    in.push_back(qvhost::makeMatrix(1, v.size(), v));
  for (const std::vector<double>& v : std::vector<std::vector<double>>{
           {-1, -2}, {1, 2}, {1, -2}, {-0.5, -0.75}, {0.5, 0.75}, {-1, -1.5}, {1, 1.5}, {10, 20}})
    in.push_back(qvhost::makeMatrix(1, 2, v));
  // One number of dimensions for each of the 15 arrays between the tag and this input; 2 is an
  // ordinary matrix.
  in.push_back(qvhost::makeMatrix(1, 15, std::vector<double>(15, 2.0)));
  return in;
}

class CheckCode : public ::testing::TestWithParam<CodeCase> {};

// The results are the code, the sizes nx, nu, nd, ny, N, the flag for the all-ones cold start, and
// the marks of arrays to expand. When the code is not 0, the sizes and the flag must read 0, so
// nothing half-checked is passed on.
TEST_P(CheckCode, TakesOnlyTheUsualCall) {
  std::vector<mxArray*> in = checkInputs();
  GetParam().edit(in);
  Called c = call(in, 8);
  ASSERT_TRUE(c.r.ok) << c.r.message;
  EXPECT_EQ(c.out[0], std::vector<double>{GetParam().code});
  if (GetParam().code == 0) {
    EXPECT_EQ(c.out[1], std::vector<double>{1});  // nx
    EXPECT_EQ(c.out[5], std::vector<double>{2});  // N
  } else {
    for (int i = 1; i < 7; ++i) EXPECT_EQ(c.out[i], std::vector<double>{0});
  }
}

// The cases with code 0 fix what counts as usual; the rest differ from it in one respect. The
// crossed cases work by stage: a scalar uMax of -1.5 against uMin (-1, -2) is crossed in stage 1
// alone, and that is enough.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckCode,
    ::testing::Values(
        CodeCase{"Usual", [](auto&) {}, 0},
        CodeCase{"NoDisturbances",
                 [](auto& in) {
                   // No disturbances means an empty model matrix, but the forecast keeps its 2
                   // columns, so it still agrees with N = 2.
                   replace(in, 4, qvhost::makeMatrix(0, 0, {}));
                   replace(in, 5, qvhost::makeMatrix(0, 2, {}));
                 },
                 0},
        CodeCase{"ScalarBound", [](auto& in) { replace(in, 8, scalar(-1)); }, 0},
        CodeCase{"NaNInD", [](auto& in) { mxGetPr(in[5])[1] = kNaN; }, 1},
        CodeCase{"InfInModel", [](auto& in) { mxGetPr(in[1])[0] = kInf; }, 1},
        CodeCase{"PlusInfLowerBound", [](auto& in) { mxGetPr(in[8])[1] = kInf; }, 1},
        CodeCase{"MinusInfUpperBound", [](auto& in) { mxGetPr(in[12])[0] = -kInf; }, 1},
        CodeCase{"NaNBound", [](auto& in) { mxGetPr(in[14])[0] = kNaN; }, 1},
        CodeCase{"InfPrice", [](auto& in) { mxGetPr(in[15])[1] = kInf; }, 1},
        CodeCase{"CrossedInputBound", [](auto& in) { mxGetPr(in[8])[1] = 3; }, 1},
        CodeCase{"CrossedScalarAgainstFull", [](auto& in) { replace(in, 9, scalar(-1.5)); }, 1},
        CodeCase{"CrossedBand", [](auto& in) { mxGetPr(in[13])[0] = 2; }, 1},
        CodeCase{"ShortForecast", [](auto& in) { replace(in, 5, scalar(1)); }, 1},
        CodeCase{"BoundOneStageLong",
                 [](auto& in) {
                   // Three stages against N = 2. A scalar is spread over the horizon, but a row of
                   // the wrong length is neither cut nor spread.
                   replace(in, 9, qvhost::makeMatrix(1, 3, {1, 2, 3}));
                 },
                 1},
        CodeCase{"ThreeDimensionalBound", [](auto& in) { mxGetPr(in[16])[9] = 3; }, 1},
        CodeCase{"SingleModel", [](auto& in) { replace(in, 1, mxStubCreate(1, 1, mxStubSingle)); },
                 1},
        CodeCase{"ComplexBound",
                 [](auto& in) { replace(in, 10, mxStubCreate(1, 2, mxStubComplex)); }, 1},
        CodeCase{"SparsePrice", [](auto& in) { replace(in, 15, mxStubCreate(1, 2, mxStubSparse)); },
                 1},
        CodeCase{"RanksShort",
                 [](auto& in) {
                   // With 14 ranks one of the 15 arrays would have no rank to be judged by, so the
                   // call is refused as unusual.
                   replace(in, 16, qvhost::makeMatrix(1, 14, std::vector<double>(14, 2.0)));
                 },
                 1}),
    [](const auto& p) { return std::string(p.param.name); });

// edge is about 1448.2. A finite bound of that magnitude takes the cold start away from all ones,
// while a bound of 0 or -Inf does not. A price of half the edge, about 724.1, still leaves it at
// ones, and a price as small as 1e-4 does not.
TEST(CheckForm, TellsTheShapesToExpandAndWhetherTheColdStartIsAllOnes) {
  const double edge = std::pow(2.0, 10.5);
  struct Row {
    double uMin;   // given as a scalar
    double wCost;  // both stages
    // Expected seventh result: 1 when the cold start is all ones, 0 when it is not. In both cases
    // the code stays 0, so a different start is not a refusal.
    double unit;
  } rows[] = {{-1, 10, 1},    {0, 10, 1},        {-kInf, 10, 1},
              {-edge, 10, 0}, {-1, edge / 2, 1}, {-1, 1e-4, 0}};
  for (const Row& r : rows) {
    std::vector<mxArray*> in = checkInputs();
    replace(in, 8, scalar(r.uMin));
    replace(in, 15, qvhost::makeMatrix(1, 2, {r.wCost, r.wCost}));
    Called c = call(in, 8);
    ASSERT_TRUE(c.r.ok);
    EXPECT_EQ(c.out[0], std::vector<double>{0}) << r.uMin;
    EXPECT_EQ(c.out[6], std::vector<double>{r.unit}) << r.uMin << " " << r.wCost;
    // The eight marks follow the per-stage inputs 8 to 15. uMin is the one given as a scalar here,
    // so the first mark is set; wCost is passed with both its stages and stays unmarked.
    EXPECT_EQ(c.out[7], (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0}));
  }
}

// The list comes in by value, but that copies pointers, not arrays, and the replaced array is
// destroyed. It therefore suits a temporary: a list kept by the caller would be left with a
// dangling entry.
std::vector<mxArray*> with(std::vector<mxArray*> in, std::size_t i, mxArray* a) {
  replace(in, i, a);
  return in;
}

// The solving form's 35 inputs: the checking form's 16 of the tiny problem, maxIter, the six
// tolerances, eta, no previous iterate (kind 0), shift 1, floor 0.01, no sizes kept.
std::vector<mxArray*> solveInputs() {
  // The positions used by the edits: 17 maxIter, 18 to 23 the tolerances, 24 eta, 25 to 30 the
  // previous x, y, z, s, tau and kappa, 31 the kind of start, 32 shift, 33 floor, 34 the sizes
  // kept from before.
  std::vector<mxArray*> in = checkInputs();
  replace(in, 0, tag(4));
  for (double v : {100.0, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 0.99}) in.push_back(scalar(v));
  // Six empty matrices hold the places of the previous iterate, since the form counts its inputs
  // even when there is nothing to start from.
  for (int i = 0; i < 6; ++i) in.push_back(qvhost::makeMatrix(0, 0, {}));
  for (double v : {0.0, 1.0, 0.01}) in.push_back(scalar(v));
  in.push_back(qvhost::makeMatrix(0, 0, {}));
  return in;
}

// The solving form's results: INFO, then x y z s, u x y w, the 7 shadow prices, the warm start.
enum Info { code, nx, nu, nd, ny, N, same, warm, tau, kappa, iter, status, time, finite, kappaStart,
            // The enumerators are positions in the first result, from code at 0 to word at 16, so
            // their order must follow the gateway's. word reads 1 after an optimal solve and 2
            // when the limit was reached with a finite iterate.
            objective, word };

// y = C x and the objective of the tiny problem (C = 2; uCost 1, -2; wCost 10, 20) from the
// plan, written out.
void expectOutputs(const Called& c, const char* what) {
  const std::vector<double>& u = c.out[5];
  const std::vector<double>& x = c.out[6];
  const std::vector<double>& w = c.out[8];
  // The sizes are asserted first because the lines below index both stages. A failed ASSERT leaves
  // this helper alone; the calling test goes on.
  ASSERT_EQ(u.size(), 2u);
  ASSERT_EQ(x.size(), 2u);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(c.out[7], (std::vector<double>{2 * x[0], 2 * x[1]})) << what;
  const double want = u[0] - 2 * u[1] + 10 * w[0] + 20 * w[1];
  // y is compared exactly, being a single product, but the objective is a sum whose rounding
  // depends on the order of its terms, hence the small relative tolerance.
  EXPECT_NEAR(c.out[0][Info::objective], want, 1e-14 * (1 + std::fabs(want))) << what;
}

// The same problem through the solve's own 30 inputs from the given start, then the unpacking
// form on its results: the 9 results and the 11 of the unpacking.
std::vector<std::vector<double>> solvedApart(const std::vector<double>& x,
                                             const std::vector<double>& y,
                                             const std::vector<double>& z,
                                             const std::vector<double>& s, double kappa) {
  // Only the start is replaced; the rest, tau included, stays as tinyProblem() sets it. The
  // solve's first six results are x, y, z, s, tau and kappa, which is the order the unpacking form
  // takes them in.
  qvhost::Problem p = qvhost::tinyProblem();
  p.xInit = x;
  p.yInit = y;
  p.zInit = z;
  p.sInit = s;
  p.kappaInit = kappa;
  std::vector<mxArray*> in = qvhost::makeInputs(p);
  Called solved = call(in, 9);
  EXPECT_TRUE(solved.r.ok) << solved.r.message;
  std::vector<mxArray*> u = {tag(2)};
  for (int i = 0; i < 6; ++i) u.push_back(column(solved.out[i]));
  for (double v : {1.0, 1.0, 1.0, 2.0}) u.push_back(scalar(v));
  Called unpacked = call(u, 11);
  std::vector<std::vector<double>> all = solved.out;
  // In the joined list the solve's results are 0 to 8 and the unpacking's begin at 9, so the
  // finite flag is at 19. expectApart() relies on these offsets.
  all.insert(all.end(), unpacked.out.begin(), unpacked.out.end());
  return all;
}

// The solving form's results against the solve's 9 (from the same start) and the unpacking
// form's 11 on them.
void expectApart(const Called& c, const std::vector<std::vector<double>>& apart, const char* what) {
  // The comparisons are exact: one combined call must give the same doubles as two separate ones.
  // The solve's ninth result, at position 8, is left out of the comparison.
  const std::vector<double>& info = c.out[0];
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c.out[1 + i], apart[i]) << what << " iterate " << i;
  const double scalars[4] = {info[tau], info[kappa], info[iter], info[status]};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::vector<double>{scalars[i]}, apart[4 + i]) << what;
  // Position 7, y = C x, is missing from this list because the eleven-input unpacking does not
  // produce it; expectOutputs() checks it instead.
  const int unpacked[10] = {5, 6, 8, 9, 10, 11, 12, 13, 14, 15};  // u x w dynamics ... yMax
  for (int i = 0; i < 10; ++i) EXPECT_EQ(c.out[unpacked[i]], apart[9 + i]) << what << " " << i;
  EXPECT_EQ(std::vector<double>{info[finite]}, apart[19]) << what;
}

TEST(SolveForm, GivesWhatTheSolveAndTheUnpackingGiveApart) {
  // Cold: the all-ones start.
  std::vector<mxArray*> in = solveInputs();
  Called c = call(in, 20);
  ASSERT_TRUE(c.r.ok) << c.r.message;
  ASSERT_EQ(c.out[0].size(), 17u);
  EXPECT_EQ(c.out[0][code], 0);
  // The sizes nx, nu, nd, ny and N, as worked out from the shapes of the inputs.
  EXPECT_EQ(std::vector<double>(c.out[0].begin() + 1, c.out[0].begin() + 6),
            (std::vector<double>{1, 1, 1, 1, 2}));
  EXPECT_EQ(c.out[0][same], 0);  // no sizes kept
  EXPECT_EQ(c.out[0][warm], 0);
  EXPECT_EQ(c.out[0][kappaStart], 1);
  for (int i = 16; i < 20; ++i) EXPECT_TRUE(c.out[i].empty()) << "start " << i;
  // With N = 2 and one of everything, x has 4 * 2 entries, y has 2 * 2, and z and s have 7 * 2.
  // The start has x and y at 0 and z, s and kappa at 1.
  std::vector<std::vector<double>> apart =
      solvedApart(std::vector<double>(8, 0.0), std::vector<double>(4, 0.0),
                  std::vector<double>(14, 1.0), std::vector<double>(14, 1.0), 1.0);
  expectApart(c, apart, "cold");
  EXPECT_EQ(c.out[0][status], 1);  // optimal
  EXPECT_EQ(c.out[0][word], 1);
  expectOutputs(c, "cold");

  // Warm: from that solve's iterate, shifted by one stage, as the warm-start form makes it; the
  // sizes kept are these.
  std::vector<mxArray*> w = solveInputs();
  // The iterate goes in undivided together with its tau and kappa, because the form does the
  // division, shift and floor itself.
  for (int i = 0; i < 4; ++i) replace(w, 25 + i, column(c.out[1 + i]));
  replace(w, 29, scalar(c.out[0][tau]));
  replace(w, 30, scalar(c.out[0][kappa]));
  replace(w, 31, scalar(1));
  // These equal the sizes of the present call, which is what turns the same entry to 1; in the
  // cold call the input was empty and the entry was 0.
  replace(w, 34, qvhost::makeMatrix(1, 5, {1, 1, 1, 1, 2}));
  Called warmed = call(w, 20);
  ASSERT_TRUE(warmed.r.ok) << warmed.r.message;
  EXPECT_EQ(warmed.out[0][code], 0);
  EXPECT_EQ(warmed.out[0][same], 1);
  EXPECT_EQ(warmed.out[0][warm], 1);
  std::vector<mxArray*> f = {tag(1)};
  for (int i = 0; i < 4; ++i) f.push_back(column(c.out[1 + i]));
  f.push_back(scalar(c.out[0][tau]));
  f.push_back(scalar(c.out[0][kappa]));
  // nu 1, na 2, ny 1, N 2, then the shift and floor that solveInputs() passes. They must stay
  // equal to those, or the two starts would differ for a reason that has nothing to do with the
  // forms.
  for (double v : {1.0, 2.0, 1.0, 2.0, 1.0, 0.01}) f.push_back(scalar(v));
  Called start = call(f, 6);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(warmed.out[16 + i], start.out[i]) << "start " << i;
  EXPECT_EQ(std::vector<double>{warmed.out[0][kappaStart]}, start.out[4]);
  // The separate solve begins at the start just compared, so a mismatch in what follows belongs to
  // the solve or the unpacking and not to the shift.
  apart = solvedApart(start.out[0], start.out[1], start.out[2], start.out[3], start.out[4][0]);
  expectApart(warmed, apart, "warm");
  expectOutputs(warmed, "warm");

  // The iteration limit with a finite iterate: word 2.
  std::vector<mxArray*> limit = with(solveInputs(), 17, scalar(1));
  // One iteration is too few for this problem, so the status is 0, yet the plan, y and the
  // objective are still filled in and must agree with each other.
  Called l = call(limit, 20);
  ASSERT_TRUE(l.r.ok) << l.r.message;
  EXPECT_EQ(l.out[0][status], 0);
  EXPECT_EQ(l.out[0][word], 2);
  expectOutputs(l, "limit");
}

// The call succeeds but hands the work back with a code: 1 for problem data the checking form
// would refuse, 2 for a previous iterate of the wrong sizes, 3 for a cold start that is not all
// ones, 4 for settings outside their range.
TEST(SolveForm, SolvesNothingWhenTheFrontEndMustLook) {
  using Edit = std::function<void(std::vector<mxArray*>&)>;
  // Fills places 25 to 30 with ones of lengths 8, 4, 14, 14, 1 and 1 and sets kind 1, a usable
  // start. The cases on shift and floor need it, since those two are looked at when there is an
  // iterate to shift.
  const auto previous = [](std::vector<mxArray*>& in) {  // an iterate of the tiny problem's sizes
    for (int i = 0; i < 6; ++i)
      replace(in, 25 + i,
              column(std::vector<double>(
                  i < 4 ? std::vector<std::size_t>{8, 4, 14, 14}[i] : 1, 1.0)));
    replace(in, 31, scalar(1));
  };
  const std::vector<std::tuple<const char*, double, Edit>> cases = {
      {"crossed bound", 1, [](auto& in) { mxGetPr(in[8])[1] = 3; }},
      {"previous iterate of other sizes", 2,
       [](auto& in) {
         // Six scalars are right for tau and kappa but not for x, y, z and s, whose lengths must
         // follow from the problem's sizes.
         for (int i = 0; i < 6; ++i) replace(in, 25 + i, scalar(1));
         replace(in, 31, scalar(1));
       }},
      {"cold start in other units", 3, [](auto& in) { mxGetPr(in[15])[0] = 1e6; }},
      {"fractional maxIter", 4, [](auto& in) { replace(in, 17, scalar(2.5)); }},
      {"maxIter 2^31", 4, [](auto& in) { replace(in, 17, scalar(2147483648.0)); }},
      {"single maxIter", 4, [](auto& in) { replace(in, 17, mxStubCreate(1, 1, mxStubSingle)); }},
      {"zero tolerance", 4, [](auto& in) { replace(in, 20, scalar(0)); }},
      {"infinite tolerance", 4, [](auto& in) { replace(in, 23, scalar(kInf)); }},
      {"NaN tolerance", 4, [](auto& in) { replace(in, 18, scalar(kNaN)); }},
      {"eta above one", 4, [](auto& in) { replace(in, 24, scalar(1.5)); }},
      {"eta a vector", 4, [](auto& in) { replace(in, 24, column({0.5, 0.5})); }},
      {"negative shift", 4,
       [&](auto& in) {
         previous(in);
         replace(in, 32, scalar(-1));
       }},
      {"fractional shift", 4,
       [&](auto& in) {
         previous(in);
         replace(in, 32, scalar(0.5));
       }},
      {"zero floor", 4,
       [&](auto& in) {
         previous(in);
         replace(in, 33, scalar(0));
       }},
      {"NaN floor", 4,
       [&](auto& in) {
         previous(in);
         replace(in, 33, scalar(kNaN));
       }},
  };
  for (const auto& [name, want, edit] : cases) {
    std::vector<mxArray*> in = solveInputs();
    edit(in);
    Called c = call(in, 20);
    ASSERT_TRUE(c.r.ok) << name << ": " << c.r.message;
    // Apart from the code the whole first result must be zero, including the sizes and the status,
    // and the other 19 results empty. A status of 0 here therefore does not mean that the
    // iteration limit was reached.
    std::vector<double> info(17, 0.0);
    info[code] = want;
    EXPECT_EQ(c.out[0], info) << name;
    for (int i = 1; i < 20; ++i) EXPECT_TRUE(c.out[i].empty()) << name << " result " << i + 1;
  }
  // Without a previous iterate the shift and the floor are not read.
  std::vector<mxArray*> in = with(with(solveInputs(), 32, column({-1, 2})), 33, scalar(kNaN));
  // A shift of two entries and a NaN floor would bring code 4 with kind 1; with kind 0 the solve
  // goes ahead.
  Called cold = call(in, 20);
  ASSERT_TRUE(cold.r.ok) << cold.r.message;
  EXPECT_EQ(cold.out[0][code], 0);
  // A previous solve whose status gives no start (kind 2): the cold start, when the sizes fit.
  in = solveInputs();
  previous(in);
  // Kind 2 says an iterate is there but must not be started from, so the solve succeeds with warm
  // at 0 although the arrays would have served.
  replace(in, 31, scalar(2));
  Called c = call(in, 20);
  ASSERT_TRUE(c.r.ok);
  EXPECT_EQ(c.out[0][code], 0);
  EXPECT_EQ(c.out[0][warm], 0);
}

// ---- calls that are not as the front end makes them ----------------------------------------

struct BadCall {
  const char* name;
  // A function and not a ready list, so that the arrays are created while the test runs, after it
  // has taken its count, and not when the table is registered.
  std::function<std::vector<mxArray*>()> inputs;
  int nlhs;
  const char* id;
  // A part of the expected text, looked for anywhere in the message; the identifier in id must
  // match in full.
  const char* message;
};

void PrintTo(const BadCall& c, std::ostream* os) { *os << c.name; }

std::vector<mxArray*> unpackInputs() {
  return {
      tag(2),    column(iota(8, 1)), column(iota(4, 1)), column(iota(14, 1)), column(iota(14, 1)),
      scalar(2), scalar(1),          scalar(1),          scalar(1),           scalar(1),
      scalar(2)};
}

class BadFormCall : public ::testing::TestWithParam<BadCall> {};

// call() is not used here because it checks less. The count is taken before the inputs exist and
// compared after they are destroyed, and the result slots must be null, not just empty.
TEST_P(BadFormCall, IsAnErrorThatLeavesNothingBehind) {
  const BadCall& bc = GetParam();
  const long base = mxStubLiveArrays();
  std::vector<mxArray*> in = bc.inputs();
  const unsigned csr = _mm_getcsr();
  qvhost::CallResult r = host().call(std::vector<const mxArray*>(in.begin(), in.end()), bc.nlhs);
  // The whole control and status register is compared, so neither a changed mode nor a newly
  // raised exception flag may remain after an error.
  EXPECT_EQ(_mm_getcsr(), csr);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.id, bc.id);
  EXPECT_NE(r.message.find(bc.message), std::string::npos) << r.message;
  for (mxArray* a : r.out) EXPECT_EQ(a, nullptr);
  qvhost::destroyAll(in);
  EXPECT_EQ(mxStubLiveArrays(), base);
}

// Three identifiers are told apart: badInput for a form's wrong inputs, nargout for more results
// than the form has, and nargin when the call is taken for the solve itself.
INSTANTIATE_TEST_SUITE_P(
    Table, BadFormCall,
    ::testing::Values(
        BadCall{"UnknownForm",
                [] {
                  return std::vector<mxArray*>{tag(9), scalar(1)};
                },
                1, "quorvane:badInput", "unknown front-end form"},
        BadCall{"FractionalForm",
                [] {
                  // A form number of 1.5 must not be cut to 1, which would select the warm-start
                  // form.
                  return std::vector<mxArray*>{qvhost::makeMatrix(1, 2, {quorvane::kHelpTag, 1.5})};
                },
                1, "quorvane:badInput", "unknown front-end form"},
        BadCall{"WarmTooFewInputs",
                [] {
                  auto in = warmInputs(1, 0.01);
                  // The array taken off the list has to be destroyed by hand, since the test
                  // destroys just what is still in the list; otherwise the final count would be
                  // one too high.
                  mxDestroyArray(in.back());
                  in.pop_back();
                  return in;
                },
                6, "quorvane:badInput", "takes 13 inputs"},
        BadCall{"WarmTooManyResults", [] { return warmInputs(1, 0.01); }, 7, "quorvane:nargout",
                "at most 6"},
        BadCall{"WarmNegativeShift", [] { return with(warmInputs(1, 0.01), 11, scalar(-1)); }, 6,
                "quorvane:badInput", "a shift of at least 0"},
        BadCall{"WarmNaNShift", [] { return with(warmInputs(1, 0.01), 11, scalar(kNaN)); }, 6,
                "quorvane:badInput", "a shift of at least 0"},
        BadCall{"WarmFractionalSize", [] { return with(warmInputs(1, 0.01), 7, scalar(0.5)); }, 6,
                "quorvane:badInput", "whole numbers below 2^31"},
        BadCall{"WarmHugeSize", [] { return with(warmInputs(1, 0.01), 10, scalar(1e300)); }, 6,
                "quorvane:badInput", "whole numbers below 2^31"},
        BadCall{"WarmSizeAsVector",
                [] {
                  return with(warmInputs(1, 0.01), 9, column({1, 1}));
                },
                6, "quorvane:badInput", "whole numbers below 2^31"},
        BadCall{"WarmSingleFloor",
                [] { return with(warmInputs(1, 0.01), 12, mxStubCreate(1, 1, mxStubSingle)); }, 6,
                "quorvane:badInput", "a real double scalar"},
        BadCall{"UnpackShortZ", [] { return with(unpackInputs(), 3, column(iota(13, 1))); }, 11,
                "quorvane:badInput", "of the solve's sizes"},
        BadCall{"UnpackComplexY",
                [] { return with(unpackInputs(), 2, mxStubCreate(4, 1, mxStubComplex)); }, 11,
                "quorvane:badInput", "real full double"},
        BadCall{"UnpackNegativeN", [] { return with(unpackInputs(), 10, scalar(-2)); }, 11,
                "quorvane:badInput", "whole numbers below 2^31"},
        BadCall{"UnpackTooManyResults", [] { return unpackInputs(); }, 12, "quorvane:nargout",
                "at most 11"},
        BadCall{"CheckTooFewInputs",
                [] {
                  auto in = checkInputs();
                  mxDestroyArray(in.back());
                  in.pop_back();
                  return in;
                },
                8, "quorvane:badInput", "takes 17 inputs"},
        BadCall{"CheckTooManyResults", [] { return checkInputs(); }, 9, "quorvane:nargout",
                "at most 8"},
        BadCall{"SolveTooFewInputs",
                [] {
                  auto in = solveInputs();
                  mxDestroyArray(in.back());
                  in.pop_back();
                  return in;
                },
                20, "quorvane:badInput", "takes 35 inputs"},
        BadCall{"SolveTooManyResults", [] { return solveInputs(); }, 21, "quorvane:nargout",
                "at most 20"},
        BadCall{"SolveWarmKindThree", [] { return with(solveInputs(), 31, scalar(3)); }, 20,
                "quorvane:badInput", "kind 0, 1 or 2"},
        BadCall{"SolveWarmKindAVector", [] { return with(solveInputs(), 31, column({0, 0})); },
                20, "quorvane:badInput", "kind 0, 1 or 2"},
        BadCall{"UnpackCTransposed",
                [] {
                  auto in = unpackInputs();
                  // Two entries cannot be C when ny x nx is 1 x 1. The costs that follow have the
                  // right shape, so C is the one input at fault.
                  in.push_back(qvhost::makeMatrix(1, 2, {1, 1}));  // nx = ny = 1: C has 1 entry
                  in.push_back(qvhost::makeMatrix(1, 2, {1, 1}));
                  in.push_back(qvhost::makeMatrix(1, 2, {1, 1}));
                  return in;
                },
                13, "quorvane:badInput", "C (ny x nx)"},
        BadCall{"UnpackTwelveInputs",
                [] {
                  auto in = unpackInputs();
                  // Twelve inputs fall between the two accepted counts: C, uCost and wCost come
                  // together or not at all.
                  in.push_back(scalar(2));
                  return in;
                },
                11, "quorvane:badInput", "takes 11 or 14 inputs"},
        BadCall{"UnpackMoreTooManyResults",
                [] {
                  auto in = unpackInputs();
                  // With all three extra inputs the form has 13 results, so 14 are asked for to go
                  // one over.
                  in.push_back(scalar(2));
                  in.push_back(qvhost::makeMatrix(1, 2, {1, -2}));
                  in.push_back(qvhost::makeMatrix(1, 2, {10, 20}));
                  return in;
                },
                14, "quorvane:nargout", "at most 13"},
        // Without the tag in front the call is the solve's, and its count is checked as always.
        BadCall{"OtherLeadingPair",
                [] {
                  // The pair has the right shape and form number but another first value, so it is
                  // not recognised as a form and the 13 inputs are counted against the solve's 30.
                  return with(warmInputs(1, 0.01), 0, qvhost::makeMatrix(1, 2, {1.25e-301, 1}));
                },
                6, "quorvane:nargin", "quorvane takes 30 inputs; 13 given"},
        BadCall{"TagAlone", [] { return std::vector<mxArray*>{scalar(quorvane::kHelpTag)}; }, 1,
                "quorvane:nargin", "30 inputs; 1 given"}),
    [](const auto& p) { return std::string(p.param.name); });

// The unpacking form creates 11 results. Failing the creation of each in turn shows that those
// already made are released again, whichever one it is.
TEST(Forms, ResultThatCannotBeCreatedIsAnError) {
  for (long skip = 0; skip < 11; ++skip) {
    const long base = mxStubLiveArrays();
    std::vector<mxArray*> in = unpackInputs();
    // Lets skip creations succeed and fails the next one. It is set after the inputs are built, or
    // it would hit them, and is switched off straight after the call so that later arrays are
    // created normally.
    mxStubFailCreations(skip, 1);
    qvhost::CallResult r = host().call(std::vector<const mxArray*>(in.begin(), in.end()), 11);
    mxStubFailCreations(0, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.id, "quorvane:outOfMemory");
    qvhost::destroyAll(in);
    EXPECT_EQ(mxStubLiveArrays(), base) << skip;
  }
}

// The forms compute in the caller's floating-point mode (as the interpreted code they stand in
// for): a subnormal quotient stays, and the control word is the caller's on return.
TEST(Forms, RunInTheCallersModeAndRestoreIt) {
  // A shift of 0 keeps y(1) in first place, and the tiny floor is itself a subnormal, so the
  // inputs hold more than one value that flushing would lose.
  std::vector<mxArray*> in = warmInputs(0, 1e-320);
  mxGetPr(in[2])[0] = 4e-320;                    // y(1) / tau = 2e-320, a subnormal
  // Both bits must be off in the caller's mode for the test to mean something: with either set,
  // the quotient 2e-320 or its operand 4e-320 would become 0.
  const unsigned csr = _mm_getcsr() & ~0x8040u;  // flush-to-zero and denormals-are-zero off
  _mm_setcsr(csr);
  Called c = call(in, 6);
  EXPECT_EQ(_mm_getcsr(), csr);
  ASSERT_TRUE(c.r.ok);
  EXPECT_EQ(c.out[1][0], 4e-320 / 2);
  // Guards against both sides of the equality above having been flushed to 0, in which case they
  // would still compare equal.
  EXPECT_GT(c.out[1][0], 0.0);
}

}  // namespace
