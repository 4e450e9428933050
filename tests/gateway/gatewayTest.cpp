// The deliverable through the host: exports, the call interface, the LP layout, results handed
// back, bad input, failed allocations and the floating-point state.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <set>
#include <string>

#include "gateway/arguments.h"
#include "gateway/quorvane.h"
#include "gateway/stageData.h"
#include "tests/host/mexHost.h"
#include "tests/host/problemFromMpc.h"
#include "tests/support/mpcData.h"
#include "tests/support/referenceLp.h"

namespace {

using qvhost::MexHost;
using qvhost::Problem;
using qvhost::Solution;

// The host is built on first use and then shared by every test in this process. Counts such as
// mxStubLiveArrays therefore carry over from one test to the next, which is why tests compare
// against a base taken at their start and not against zero.
MexHost& host() {
  static MexHost h(QV_MEX_PATH);
  return h;
}

// Returns the standard output of a shell command. A pipe that cannot be opened gives an empty
// string and the exit status is dropped, so a caller has to check for empty output itself.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return out;
  // fgets hands over at most 4095 characters at a time. A longer line arrives in pieces, which the
  // appending joins again.
  char buf[4096];
  while (std::fgets(buf, sizeof buf, f) != nullptr) out += buf;
  pclose(f);
  return out;
}

Problem tiny() { return qvhost::tinyProblem(); }

// Reads the dynamic symbol table of the built file and sorts its rows in two: undefined symbols
// are imports, global or weak defined ones are exports. The wide option -W keeps readelf from
// cutting long names, which would lose the version suffix compared below.
TEST(Deliverable, ExportsOnlyMexFunctionAndImportsVersionedMexOperations) {
  const std::string syms = run(std::string(QV_READELF) + " -W --dyn-syms " + QV_MEX_PATH);
  ASSERT_FALSE(syms.empty());
  std::set<std::string> exported, mxImports;
  // The columns are number, value, size, type, bind, visibility, section index and name; groups 1
  // to 4 take type, bind, index and name. Headings, and rows without a name such as entry 0, do
  // not match and are skipped.
  const std::regex row(R"(^\s*\d+:\s+\S+\s+\S+\s+(\S+)\s+(\S+)\s+\S+\s+(\S+)\s+(\S+))");
  std::istringstream lines(syms);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    const std::string type = m[1], bind = m[2], ndx = m[3], name = m[4];
    if (ndx == "UND") {
      // rfind with start position 0 can only match at the beginning, so this is a prefix test.
      if (name.rfind("mx", 0) == 0) mxImports.insert(name);
    } else if (bind == "GLOBAL" || bind == "WEAK") {
      if (type == "OBJECT" && name == "MEX") continue;  // the version node's own symbol
      exported.insert(name);
    }
  }
  // The comparison is of whole sets, so one additional visible symbol fails it. In a name, @@
  // marks the default version of a definition, while a reference to a versioned symbol shows a
  // single @, as in the imports below.
  EXPECT_EQ(exported, (std::set<std::string>{"mexFunction@@MEX"})) << syms;
  // Without this check the loop below would pass on an empty set.
  ASSERT_FALSE(mxImports.empty()) << syms;
  for (const std::string& s : mxImports)
    EXPECT_NE(s.find("@v7.3"), std::string::npos) << s << " is not bound under v7.3";
  EXPECT_TRUE(mxImports.count("mxCreateDoubleMatrix@v7.3")) << syms;
}

// All four plant dimensions are 1 and N is 2, so each stage has 4 variables, 2 equality rows and 7
// inequality rows: 8, 4 and 14 in total. The first half checks the packed vectors exactly, the
// second checks that a solution read with the same layout obeys the plant.
TEST(Layout, TinyExampleGivesTheDocumentedVectors) {
  const Problem p = tiny();
  // Pack with the gateway's own routine and compare with the listed c and the layout of g.
  const std::uint64_t na = 2, N = 2, nVar = 8, nEq = 4, nIneq = 14;
  std::vector<double> Abar(na * na), Bbar(na), Ebar(na), Cbar(na), Ubar(na), xbar0(na), UbarT(na),
      CbarT(na), g(nVar), b(nEq), c(nIneq), ED(na * N), Ax0(na), Ux0(na);
  // StageData is filled by position with pointers into the vectors above. The initialisers must
  // keep the order of its fields, and the vectors must not be resized before packing is done.
  const quorvane::StageData sd{Abar.data(), Bbar.data(), Ebar.data(), Cbar.data(), Ubar.data(),
                               xbar0.data(), UbarT.data(), CbarT.data(), g.data(), b.data(),
                               c.data(), ED.data(), Ax0.data(), Ux0.data()};
  quorvane::packStageData(sd, p.A.data(), p.B.data(), p.E.data(), p.C.data(), p.D.data(),
                          p.x0.data(), p.uPrev.data(), p.uMin.data(), p.uMax.data(),
                          p.duMin.data(), p.duMax.data(), p.yMin.data(), p.yMax.data(),
                          p.uCost.data(), p.wCost.data(), N, 1, 1, 1, 1);
  // Rows are grouped by kind of limit first and by stage second. The previous input shifts the
  // rate limits of the first stage only, hence 0.5 + 0.25 = 0.75 and 0.5 - 0.25 = 0.25; the second
  // stage keeps 0.75 both ways. The last two zeros belong to w >= 0.
  const std::vector<double> cExpected = {1.0,  2.0,  1.0,  2.0, 0.5 + 0.25, 0.75, 0.5 - 0.25,
                                         0.75, 1.0,  1.5,  1.0, 1.5,        0.0,  0.0};
  EXPECT_EQ(c, cExpected);
  // In each group of four the input cost comes first and the cost of w last. The state and the
  // copy of the input between them cost nothing.
  EXPECT_EQ(g, (std::vector<double>{1.0, 0.0, 0.0, 10.0, -2.0, 0.0, 0.0, 20.0}));
  // The first row is the model equation 0.5*u0 - x1 = -(0.8*1.5 + 0.3*1.0) = -1.5, with all known
  // terms moved to the right. In the second stage only the disturbance is known, -1, which leaves
  // +0.3. The zero rows tie the stored previous input to u.
  EXPECT_EQ(b, (std::vector<double>{-(0.8 * 1.5 + 0.3), 0.0, 0.3, 0.0}));

  // The solved x is [u0, x1, u0 (previous input), w0, u1, x2, u1, w1]: a trajectory of the model.
  Solution s;
  ASSERT_TRUE(host().solve(p, s).ok);
  ASSERT_EQ(s.status, 1.0);
  ASSERT_EQ(s.x.size(), nVar);
  ASSERT_EQ(s.y.size(), nEq);
  ASSERT_EQ(s.z.size(), nIneq);
  // The solver returns x scaled by tau. The model equations below hold only after the division,
  // since their constant terms are not scaled.
  std::vector<double> x(s.x);
  for (double& v : x) v /= s.tau;
  EXPECT_NEAR(x[1], 0.8 * 1.5 + 0.5 * x[0] + 0.3 * 1.0, 1e-7);
  EXPECT_NEAR(x[2], x[0], 1e-7);
  EXPECT_NEAR(x[5], 0.8 * x[1] + 0.5 * x[4] - 0.3, 1e-7);
  EXPECT_NEAR(x[6], x[4], 1e-7);
  EXPECT_GE(x[3], -1e-7);
  EXPECT_GE(x[7], -1e-7);
}

// With N = 0 there is nothing to iterate on, so tau and kappa come back exactly as they were given
// and the count stays 0. The forecast and the four start vectors have no elements in this case.
TEST(Call, EmptyHorizonIsOptimalAtOnce) {
  Problem p = tiny();
  p.N = 0;
  p.D.clear();
  p.tauInit = 2.5;
  p.kappaInit = 0.5;
  p.xInit.clear();
  p.yInit.clear();
  p.zInit.clear();
  p.sInit.clear();
  Solution s;
  ASSERT_TRUE(host().solve(p, s).ok);
  EXPECT_TRUE(s.x.empty() && s.y.empty() && s.z.empty() && s.s.empty());
  EXPECT_EQ(s.tau, 2.5);
  EXPECT_EQ(s.kappa, 0.5);
  EXPECT_EQ(s.iter, 0.0);
  EXPECT_EQ(s.status, 1.0);
}

// The empty problem has no variables and no rows whatever the plant: its workspace does not grow
// with nx or nu (an (N+1)*(nx+nu)^2 sizing asked nx = 40000 for 51 GB), and a plant too large
// for the stage matrices of any N >= 1 is still accepted with N = 0.
TEST(Call, EmptyHorizonIsSizedAsTheEmptyProblem) {
  char message[512];
  quorvane::Dims d{};
  ASSERT_EQ(quorvane::makeDims(d, 40000, 3, 2, 5, 0, message, sizeof message),
            quorvane::Outcome::ok)
      << message;
  EXPECT_LT(quorvane::workspaceBytes(d), 1024u);
  ASSERT_EQ(quorvane::makeDims(d, 1, 50000, 0, 0, 0, message, sizeof message),
            quorvane::Outcome::ok)
      << message;
  EXPECT_LT(quorvane::workspaceBytes(d), 1024u);
  // The same plant with one stage is refused: nx + nu = 50001, whose square is about 2.5e9 and
  // passes the limit of 2^31 elements. By contrast 40003 squared is about 1.6e9.
  ASSERT_EQ(quorvane::makeDims(d, 1, 50000, 0, 0, 1, message, sizeof message),
            quorvane::Outcome::badInput);

  // A plant of 300 states with N = 0 solves as the empty problem.
  Problem p = qvhost::problemFrom(qvtest::randomMpc(3, 300, 4, 2, 6, 0));
  p.tauInit = 3.0;
  Solution s;
  const qvhost::CallResult r = host().solve(p, s);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(s.x.empty() && s.z.empty());
  EXPECT_EQ(s.tau, 3.0);
  EXPECT_EQ(s.iter, 0.0);
  EXPECT_EQ(s.status, 1.0);
}

// The workspace formula of the README ("What a call costs"), from which the front end warns
// before a call that would take too much memory: the block workspaceBytes announces (and the
// solve obtains) lies at most 2 KB above it, since each piece starts on a 64-byte boundary. A
// change of the workspace must update the README and matlab/quorvaneMemory.m with this test.
TEST(Call, WorkspaceFollowsTheDocumentedFormula) {
  using qvtest::unseeded;
  // Dimensions only: no instance is made.
  const qvtest::Shape shapes[] = {
      unseeded("millionStages").states(2).inputs(1).disturbances(1).outputs(1).horizon(1000000),
      unseeded("ordinary").states(4).inputs(2).disturbances(1).outputs(2).horizon(100),
      unseeded("thousandStages").states(10).inputs(3).disturbances(2).outputs(4).horizon(1000),
      unseeded("tenThousandStages").states(10).inputs(3).disturbances(2).outputs(4).horizon(10000),
      unseeded("largeStageLong").states(60).inputs(4).disturbances(2).outputs(20).horizon(300),
      unseeded("manyOutputsLong").states(100).inputs(10).disturbances(5).outputs(30).horizon(100),
      unseeded("thirtyStates").states(30).inputs(10).disturbances(5).outputs(10).horizon(50),
      unseeded("thirtyStatesLong").states(30).inputs(10).disturbances(5).outputs(10).horizon(400),
      unseeded("stageOf32Long").states(26).inputs(6).disturbances(2).outputs(7).horizon(600),
      unseeded("stageOf48Long").states(40).inputs(8).disturbances(2).outputs(9).horizon(300),
      unseeded("stageOf32").states(26).inputs(6).disturbances(2).outputs(7).horizon(30),
      unseeded("stageOf48").states(40).inputs(8).disturbances(2).outputs(9).horizon(20),
      unseeded("stageOf31").states(25).inputs(6).disturbances(2).outputs(7).horizon(30),
      unseeded("noStatesNoDisturbances").states(0).inputs(2).disturbances(0).outputs(1).horizon(25),
      unseeded("hundredStates").states(100).inputs(30).disturbances(10).outputs(30).horizon(10),
      unseeded("scalarOneStage").states(1).inputs(1).disturbances(1).outputs(1).horizon(1),
      unseeded("noInputs").states(7).inputs(0).disturbances(3).outputs(5).horizon(40),
      unseeded("noDisturbancesNoOutputs").states(3).inputs(4).disturbances(0).outputs(0).horizon(9),
  };
  // The shapes fall on both sides of the two storage switches. For tenThousandStages na = 13 and
  // 10001*169 = 1690169 exceeds 2^19, so P is packed and M is formed; for thousandStages 169169
  // does not, and both are stored in full. largeStageLong has na = 64, too large for packing, yet
  // forms M because 300*64*20 = 384000 exceeds 2^18.
  for (const qvtest::Shape& sh : shapes) {
    SCOPED_TRACE(::testing::PrintToString(sh));
    char message[512];
    quorvane::Dims d{};
    ASSERT_EQ(quorvane::makeDims(d, sh.nx, sh.nu, sh.nd, sh.ny, sh.N, message, sizeof message),
              quorvane::Outcome::ok)
        << message;
    const std::uint64_t na = sh.nx + sh.nu, nu = sh.nu, nd = sh.nd, ny = sh.ny, N = sh.N;
    // Stages of 2 to 48 keep P_k as a triangle where (N + 1)·na² > 2^19: 4·na·(na + 1) bytes
    // instead of 8·na², and two full P in scratch.
    const bool packed = na >= 2 && na <= 48 && (N + 1) * na * na > (1u << 19);
    // Where the M_k are formed where they are used (long horizons), there is no M store.
    const bool formed = na * ny <= 48 * 48 && ny <= 48 && (packed || N * na * ny > (1u << 18));
    // Bytes per stage times N, plus a part that does not depend on N. For scalarOneStage (na = 2,
    // all else 1) the stage part is 1431 and the rest 784, so the formula gives 2215 and the test
    // accepts 2215 to 4263.
    const std::uint64_t formula =
        N * ((packed ? 4 : 8) * na * na + 16 * na * nu + 16 * nu * nu +
             (formed ? 0 : 8) * na * ny + (packed ? 172 : 168) * na + 460 * nu + 363 * ny +
             176) +
        (packed ? 60 : 48) * na * na + 40 * na * nu + 8 * na * nd + 24 * na * ny +
        (packed ? 132 : 128) * na + 8 * nu + 24 * ny + 160;
    const std::uint64_t exact = quorvane::workspaceBytes(d);
    EXPECT_GE(exact, formula);
    EXPECT_LE(exact, formula + 2048);
  }
}

// Zero and negative tolerances are accepted: a negative one makes its test impossible, so a
// negative tolGap runs a solvable problem to the iteration limit.
TEST(Call, ZeroAndNegativeTolerancesKeepTheirMeaning) {
  Problem p = qvhost::problemFrom(qvtest::randomMpc(5, 4, 2, 1, 2, 10));
  p.maxIter = 7;
  p.tolGap = -1.0;
  Solution s;
  qvhost::CallResult r = host().solve(p, s);
  ASSERT_TRUE(r.ok) << r.message;
  // The count must equal maxIter exactly: an earlier stop would mean that the negative gap
  // tolerance had been met or ignored.
  EXPECT_EQ(s.iter, 7.0);
  // Status 0 is the outcome when the iteration limit ends the run; a solved problem gives 1.
  EXPECT_EQ(s.status, 0.0);
  // This also replaces the -1 in tolGap. A zero tolerance does not rule out a stop as a negative
  // one does, so only the upper limit of the count is checked afterwards.
  p.tolEq = p.tolIneq = p.tolDual = p.tolHom = p.tolGap = p.tolTau = 0.0;
  r = host().solve(p, s);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_LE(s.iter, 7.0);
}

TEST(Call, HorizonAndIterationLimitAreTruncated) {
  const qvtest::MpcData m = qvtest::randomMpc(7, 3, 2, 1, 2, 3);
  Problem p = qvhost::problemFrom(m);
  // The arrays were built for three stages, so an x of p.nVar() elements shows that the fraction
  // was cut off; rounding would have given 4 stages.
  p.Nvalue = 3.9;  // read as 3
  p.maxIter = 2.9;  // read as 2
  Solution s;
  const qvhost::CallResult r = host().solve(p, s);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(s.x.size(), p.nVar());
  EXPECT_EQ(s.iter, 2.0);
  EXPECT_EQ(s.status, 0.0);
}

TEST(Call, InputsUnchangedAndCallsRepeatable) {
  const Problem p = qvhost::problemFrom(qvtest::randomMpc(11, 4, 2, 1, 2, 20));
  std::vector<mxArray*> in = qvhost::makeInputs(p);
  std::vector<std::vector<double>> before;
  // A snapshot of the contents as vectors, so that a write into the caller's arrays shows up in
  // the comparison at the end.
  for (const mxArray* a : in) before.push_back(qvhost::values(a));
  std::vector<std::vector<double>> first;
  // The second call is compared with the first for exact equality, with no tolerance. State left
  // behind by a call that changed a result even in its last bit would show here.
  for (int call = 0; call < 2; ++call) {
    qvhost::CallResult r = host().call(std::vector<const mxArray*>(in.begin(), in.end()), 9);
    ASSERT_TRUE(r.ok) << r.message;
    for (int i = 0; i < 8; ++i) {  // all but time
      if (call == 0) first.push_back(qvhost::values(r.out[i]));
      else EXPECT_EQ(qvhost::values(r.out[i]), first[i]) << "result " << i;
    }
    // The ninth result is the elapsed time, which differs from call to call, so only its sign can
    // be checked.
    EXPECT_GE(qvhost::values(r.out[8])[0], 0.0);
    qvhost::destroyAll(r.out);
  }
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(qvhost::values(in[i]), before[i]) << i;
  qvhost::destroyAll(in);
}

TEST(Call, ReturnsOnlyTheResultsAskedFor) {
  const Problem p = tiny();
  std::vector<mxArray*> in = qvhost::makeInputs(p);
  // Taken after the inputs are made, so that the differences below count results alone.
  const long base = mxStubLiveArrays();
  for (int nlhs : {0, 1, 3, 9}) {
    qvhost::CallResult r = host().call(std::vector<const mxArray*>(in.begin(), in.end()), nlhs);
    ASSERT_TRUE(r.ok) << r.message;
    // A call that asks for no result still gets one, as MATLAB does to fill ans. So nlhs 0 and 1
    // both give one array.
    const long given = nlhs < 1 ? 1 : nlhs;
    // Counts live arrays as well as returned ones, so a result that was created but not handed
    // back is caught too.
    EXPECT_EQ(mxStubLiveArrays() - base, given) << "nlhs " << nlhs;
    EXPECT_EQ(static_cast<long>(r.out.size()), given);
    qvhost::destroyAll(r.out);
  }
  EXPECT_EQ(mxStubLiveArrays(), base);
  qvhost::destroyAll(in);
}

// ---- bad input -----------------------------------------------------------------------------

struct BadCase {
  const char* name;
  // For bad values: the change goes into the arrays that makeInputs builds afterwards.
  std::function<void(Problem&)> edit;  // on the problem before the inputs are made
  // For a wrong number, class or size of arrays. It may replace, add or remove entries, but must
  // destroy what it takes out, since the test counts live arrays.
  std::function<void(std::vector<mxArray*>&)> editInputs;  // on the 30 arrays
  const char* id;
  const char* message;  // a piece of the expected message
  // Number of results asked for. Nine is the most a call may ask for, so a row overrides this only
  // to go beyond it.
  int nlhs = 9;
};

// GoogleTest finds this overload by argument lookup and prints the case by its name; otherwise it
// would fall back to dumping the bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Destroys the array at position i and takes its place with a, which the vector's owner then has
// to destroy. Positions count from 0 here but from 1 in the gateway's messages, so replace(in, 4,
// ...) leads to an error about input 5.
void replace(std::vector<mxArray*>& in, int i, mxArray* a) {
  mxDestroyArray(in[static_cast<std::size_t>(i)]);
  in[static_cast<std::size_t>(i)] = a;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Each row starts from the tiny problem. Indexes in the edits count from 0 and those in the
// messages from 1, with row and column for the bounds: uMin[1] is reported as uMin(1, 2), and
// sInit[8] as sInit(9).
std::vector<BadCase> badCases() {
  // Both hooks of a row are called without a check, and an empty std::function would throw, so an
  // unused hook gets one of these functions that do nothing.
  const auto none = [](Problem&) {};
  const auto noInputs = [](std::vector<mxArray*>&) {};
  // The two huge horizons meet different limits. With the tiny plant, 1e9 stages of 4 variables
  // make 4e9 elements, more than 2^31; with the empty model it is the stage address tables that
  // refuse the horizon.
  return {
      {"TooFewInputs", none, [](std::vector<mxArray*>& in) { mxDestroyArray(in.back()); in.pop_back(); },
       "quorvane:nargin", "30 inputs; 29 given"},
      {"TooManyInputs", none, [](std::vector<mxArray*>& in) { in.push_back(qvhost::makeMatrix(1, 1, {1})); },
       "quorvane:nargin", "31 given"},
      {"TooManyResults", none, noInputs, "quorvane:nargout", "at most 9", 10},
      {"SingleInput", none, [](std::vector<mxArray*>& in) { replace(in, 0, mxStubCreate(1, 1, mxStubSingle)); },
       "quorvane:badInput", "input 1 (A) must be a real, full double"},
      {"ComplexInput", none, [](std::vector<mxArray*>& in) { replace(in, 7, mxStubCreate(1, 2, mxStubComplex)); },
       "quorvane:badInput", "input 8 (uMin)"},
      {"SparseInput", none, [](std::vector<mxArray*>& in) { replace(in, 16, mxStubCreate(8, 1, mxStubSparse)); },
       "quorvane:badInput", "input 17 (xInit)"},
      {"EmptyScalar", none, [](std::vector<mxArray*>& in) { replace(in, 23, qvhost::makeMatrix(0, 0, {})); },
       "quorvane:badInput", "input 24 (tolEq) must be a scalar"},
      {"ShortForecast", [](Problem& p) { p.D.resize(1); }, [](std::vector<mxArray*>& in) { replace(in, 4, qvhost::makeMatrix(1, 1, {0})); },
       "quorvane:badInput", "input 5 (D) must hold at least 2 doubles"},
      {"ShortStart", none, [](std::vector<mxArray*>& in) { replace(in, 18, qvhost::makeMatrix(13, 1, std::vector<double>(13, 1.0))); },
       "quorvane:badInput", "input 19 (zInit) must hold at least 14"},
      {"ShortB", none, [](std::vector<mxArray*>& in) { replace(in, 1, qvhost::makeMatrix(0, 1, {})); },
       "quorvane:badInput", "input 2 (B)"},
      {"NegativeN", [](Problem& p) { p.Nvalue = -1; }, noInputs, "quorvane:badInput", "input 16 (N)"},
      {"NaNN", [](Problem& p) { p.Nvalue = kNaN; }, noInputs, "quorvane:badInput", "input 16 (N)"},
      {"InfN", [](Problem& p) { p.Nvalue = kInf; }, noInputs, "quorvane:badInput", "input 16 (N)"},
      {"HugeN", [](Problem& p) { p.Nvalue = 1e9; }, noInputs, "quorvane:badInput", "2^31"},
      {"HugeNWithEmptyModel", [](Problem& p) { p = Problem(); p.Nvalue = 1.6470307208669245e17; },
       noInputs, "quorvane:badInput", "stage address tables"},
      {"NaNMaxIter", [](Problem& p) { p.maxIter = kNaN; }, noInputs, "quorvane:badInput", "maxIter"},
      {"MaxIterBeyond32Bits", [](Problem& p) { p.maxIter = 3e9; }, noInputs, "quorvane:badInput", "32-bit"},
      {"NegativeMaxIter", [](Problem& p) { p.maxIter = -1; }, noInputs, "quorvane:badInput", "(maxIter) must not be negative"},
      {"NaNInModel", [](Problem& p) { p.A[0] = kNaN; }, noInputs, "quorvane:badInput", "A must hold only finite"},
      {"InfInForecast", [](Problem& p) { p.D[1] = kInf; }, noInputs, "quorvane:badInput", "D must hold only finite"},
      {"NaNInBound", [](Problem& p) { p.uMin[1] = kNaN; }, noInputs, "quorvane:badInput", "uMin(1, 2) is NaN"},
      // -Inf below and +Inf above mean "no bound"; the other infinity is an error at its element.
      {"PlusInfLowerInput", [](Problem& p) { p.uMin[1] = kInf; }, noInputs, "quorvane:badInput", "uMin(1, 2) is +Inf"},
      {"MinusInfUpperInput", [](Problem& p) { p.uMax[0] = -kInf; }, noInputs, "quorvane:badInput", "uMax(1, 1) is -Inf"},
      {"PlusInfLowerRate", [](Problem& p) { p.duMin[0] = kInf; }, noInputs, "quorvane:badInput", "duMin(1, 1) is +Inf"},
      {"MinusInfUpperRate", [](Problem& p) { p.duMax[1] = -kInf; }, noInputs, "quorvane:badInput", "duMax(1, 2) is -Inf"},
      {"PlusInfLowerOutput", [](Problem& p) { p.yMin[1] = kInf; }, noInputs, "quorvane:badInput", "yMin(1, 2) is +Inf"},
      {"MinusInfUpperOutput", [](Problem& p) { p.yMax[1] = -kInf; }, noInputs, "quorvane:badInput", "yMax(1, 2) is -Inf"},
      {"NaNStartOfRowWithoutBound", [](Problem& p) { p.yMax[0] = kInf; p.sInit[8] = kNaN; }, noInputs,
       "quorvane:badInput", "sInit(9) is NaN"},
      {"InfInCost", [](Problem& p) { p.wCost[0] = -kInf; }, noInputs, "quorvane:badInput", "wCost"},
      {"NaNInStart", [](Problem& p) { p.xInit[3] = kNaN; }, noInputs, "quorvane:badInput", "xInit"},
      {"ZeroZ", [](Problem& p) { p.zInit[5] = 0.0; }, noInputs, "quorvane:badInput", "zInit must be finite and strictly positive"},
      {"NegativeS", [](Problem& p) { p.sInit[0] = -1.0; }, noInputs, "quorvane:badInput", "sInit"},
      {"ZeroTau", [](Problem& p) { p.tauInit = 0.0; }, noInputs, "quorvane:badInput", "tauInit"},
      {"NaNKappa", [](Problem& p) { p.kappaInit = kNaN; }, noInputs, "quorvane:badInput", "kappaInit"},
      {"EtaAboveOne", [](Problem& p) { p.eta = 1.5; }, noInputs, "quorvane:badInput", "eta"},
      {"NaNEta", [](Problem& p) { p.eta = kNaN; }, noInputs, "quorvane:badInput", "eta"},
      {"NaNTolerance", [](Problem& p) { p.tolEq = kNaN; }, noInputs, "quorvane:badInput", "tolEq must be a finite number"},
      {"InfTolerance", [](Problem& p) { p.tolGap = kInf; }, noInputs, "quorvane:badInput", "tolGap must be a finite number"},
      {"MinusInfTolerance", [](Problem& p) { p.tolTau = -kInf; }, noInputs, "quorvane:badInput", "tolTau must be a finite number"},
  };
}

// ---- the argument table ----------------------------------------------------------------------

// Every input one element short of what the host lays out for the tiny problem is named, with
// the count it needs, at its position. The first four give the dimensions and are left whole.
TEST(Arguments, EveryShortInputIsNamedAtItsPosition) {
  const Problem p = tiny();
  for (int i = 4; i < quorvane::kInputs; ++i) {
    std::vector<mxArray*> in = qvhost::makeInputs(p);
    // Read before replace destroys the array. This count is also the one the message has to state.
    const std::size_t n = mxGetNumberOfElements(in[static_cast<std::size_t>(i)]);
    // An input of one element becomes an empty array here; zInit goes from 14 elements to 13. The
    // filling of ones is finite and positive, so the size is the only thing changed for the worse.
    replace(in, i, qvhost::makeMatrix(n - 1, 1, std::vector<double>(n - 1, 1.0)));
    const qvhost::CallResult r = host().call(std::vector<const mxArray*>(in.begin(), in.end()), 9);
    const std::string at = "input " + std::to_string(i + 1) + " (" + quorvane::kArguments[i].name +
                           ") must ";
    // The expected wording follows the table's extent: scalars have their own message, and the
    // others name the number of elements needed.
    const std::string what = quorvane::kArguments[i].extent == quorvane::Extent::scalar
                                 ? "be a scalar"
                                 : "hold at least " + std::to_string(n) + " doubles";
    EXPECT_EQ(r.id, "quorvane:badInput");
    EXPECT_NE(r.message.find(at + what), std::string::npos) << r.message;
    qvhost::destroyAll(in);
  }
}

// The help text's usage line names the results and the inputs as the table does, in its order.
TEST(Arguments, HelpUsageLineFollowsTheTable) {
  std::ifstream file(QV_SOURCE_DIR "/matlab/quorvane.m");
  ASSERT_TRUE(file.good());
  std::string usage, line;
  while (std::getline(file, line)) {
    // Skips lines until the first comment line that contains the call. From then on usage is not
    // empty, so the following lines are taken as its continuation, up to the one with the closing
    // parenthesis.
    if (usage.empty() && (line.rfind('%', 0) != 0 || line.find("= quorvane(") == std::string::npos))
      continue;
    usage += line.substr(1);  // without the comment sign
    if (line.find(')') != std::string::npos) break;
  }
  // Splits at commas and keeps only letters and digits, so blanks and the dots of a continued line
  // drop out. The comma added to the list makes the loop store the last name as well.
  const auto names = [](const std::string& list) {
    std::vector<std::string> out;
    std::string name;
    for (char ch : list + ",") {
      if (ch == ',') {
        out.push_back(name);
        name.clear();
      } else if (std::isalnum(static_cast<unsigned char>(ch))) {
        name += ch;
      }
    }
    return out;
  };
  const std::size_t lb = usage.find('['), rb = usage.find(']'), lp = usage.find('('),
                    rp = usage.find(')');
  // The brackets must come before the parentheses, as in [results] = quorvane(inputs). If the
  // usage line was not found, usage is empty and the test stops here, before substr is called with
  // meaningless positions.
  ASSERT_TRUE(lb != std::string::npos && rb > lb && lp > rb && rp > lp) << usage;
  std::vector<std::string> results, inputs;
  for (const quorvane::ResultSlot& r : quorvane::kResultSlots) results.emplace_back(r.name);
  for (const quorvane::Argument& a : quorvane::kArguments) inputs.emplace_back(a.name);
  EXPECT_EQ(names(usage.substr(lb + 1, rb - lb - 1)), results);
  EXPECT_EQ(names(usage.substr(lp + 1, rp - lp - 1)), inputs);
}

class BadInput : public ::testing::TestWithParam<BadCase> {};

// The order matters: the base count is taken before the inputs exist, edit runs before they are
// made and editInputs after. Once the inputs are destroyed the count must be back at the base,
// which also covers results the gateway had created before it raised the error.
TEST_P(BadInput, GivesItsErrorAndLeaksNothing) {
  const BadCase& bc = GetParam();
  Problem p = tiny();
  bc.edit(p);
  const long base = mxStubLiveArrays();
  std::vector<mxArray*> in = qvhost::makeInputs(p);
  bc.editInputs(in);
  // The register holds the sticky exception flags beside the rounding and flush modes, so the
  // comparison after the call covers both.
  const unsigned csr = _mm_getcsr();
  qvhost::CallResult r = host().call(std::vector<const mxArray*>(in.begin(), in.end()), bc.nlhs);
  EXPECT_EQ(_mm_getcsr(), csr);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.id, bc.id);
  EXPECT_NE(r.message.find(bc.message), std::string::npos) << r.message;
  qvhost::destroyAll(in);
  EXPECT_EQ(mxStubLiveArrays(), base) << "results not released on the error path";
}

// The case name becomes part of the test name. GoogleTest requires it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BadInput, ::testing::ValuesIn(badCases()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Failure, WorkspaceTooLargeForTheHeapIsAnErrorNotACrash) {
  // nx = 0, nu = 30000, N = 1: every array stays below 2^31 elements, but the stage matrices
  // together need about 100 GB.
  Problem p;
  p.nx = 0;
  // With na = nu = 30000 and N = 1 the quadratic terms of the workspace formula add up to
  // 128*na^2, about 1.15e11 bytes, while a single matrix of na^2 = 9e8 elements stays below 2^31.
  p.nu = 30000;
  p.nd = 0;
  p.ny = 0;
  p.N = 1;
  p.uPrev.assign(p.nu, 0.0);
  for (auto* v : {&p.uMin, &p.duMin}) v->assign(p.nu, -1.0);
  for (auto* v : {&p.uMax, &p.duMax, &p.uCost}) v->assign(p.nu, 1.0);
  p.coldStart();
  const long base = mxStubLiveArrays();
  Solution s;
  const qvhost::CallResult r = host().solve(p, s);
  EXPECT_FALSE(r.ok);
  // This id, and not badInput, shows that the dimensions were accepted and that the allocation
  // itself failed.
  EXPECT_EQ(r.id, "quorvane:outOfMemory");
  EXPECT_NE(r.message.find("out of memory"), std::string::npos) << r.message;
  EXPECT_EQ(mxStubLiveArrays(), base);
}

TEST(Failure, ResultThatCannotBeCreatedIsAnError) {
  const Problem p = tiny();
  // The inputs are made before a failure is armed, because their creation would otherwise use it
  // up.
  std::vector<mxArray*> in = qvhost::makeInputs(p);
  const long base = mxStubLiveArrays();
  // The first, fifth and last of the nine results fail in turn. With skip 8, eight results already
  // exist and have to be released before the error is reported.
  for (long skip : {0L, 4L, 8L}) {
    mxStubFailCreations(skip, 1);
    qvhost::CallResult r = host().call(std::vector<const mxArray*>(in.begin(), in.end()), 9);
    // Disarms the failure at once, so that none is left over for later creations in this process.
    mxStubFailCreations(0, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.id, "quorvane:outOfMemory");
    EXPECT_EQ(mxStubLiveArrays(), base) << "after failing creation " << skip;
  }
  qvhost::destroyAll(in);
}

TEST(FloatingPoint, CallerStateIsRestoredAndSubnormalsSurvive) {
  const unsigned before = _mm_getcsr();
  Solution s;
  ASSERT_TRUE(host().solve(tiny(), s).ok);
  EXPECT_EQ(_mm_getcsr(), before);
  // DBL_MIN is the smallest normal double, 2^-1022, so a quarter of it is subnormal and would
  // become 0 if flush-to-zero were still on after the call. volatile makes the division happen at
  // run time and not in the compiler.
  volatile double tiniest = DBL_MIN;
  EXPECT_NE(tiniest / 4.0, 0.0);
}

}  // namespace
