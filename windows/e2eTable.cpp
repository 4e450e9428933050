// e2eTable: one program, built for Windows (against quorvane.mexw64, run under wine) and for Linux
// (against quorvane.mexa64), that solves a fixed table of seeded random instances from the cold
// start and prints one line per instance, so that the two builds can be compared line by line
// (windows/run-wine-tests.sh). It also checks that errors raised by the plug-in reach the host.
//
//   e2eTable PLUGIN table [DATA]  one line per instance:
//                                 seed nx nu nd ny N status iter objective datahash
//                                 with the instances of DATA when given, else made here
//   e2eTable PLUGIN errors        error identifiers through the host's error function, no leaked
//                                 arrays, the caller's MXCSR kept; "errors: ok" or the failures
//   e2eTable --write-data DATA    writes the table's instances, made here, to DATA (every double
//                                 as its 64 bits in hex, so reading it back is exact)
//   e2eTable --hashes             seed and datahash of every instance made here, nothing solved
//
// The instances come from qvtest::randomMpc, which uses sin, cos and log: the C libraries of the
// two platforms may round these differently in the last bit, so the comparison solves instances
// written on one platform and read on the other (DATA), and --hashes shows where the generated
// data differ.
//
// objective is g'x/tau computed from the instance (sum over stages of uCost_k'u_k + wCost_k'w_k,
// divided by tau), printed with %.17g; datahash is an FNV-1a hash of the bytes of every input
// array. Exit status: 0 when every call succeeded (table) or every check passed (errors), 1
// otherwise, 2 on bad usage.
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define E2E_HAVE_MXCSR 1
#endif

#include "tests/host/mexHost.h"
#include "tests/host/problemFromMpc.h"
#include "tests/support/mpcData.h"

namespace {

using qvtest::named;

struct Row {
  qvtest::Shape shape;
  int absent = 0;  // bounds of +-Inf (no bound): see withAbsentBounds
};

// Includes nu = 0, ny = 0, nx = 0 (and combinations), N = 1 and N = 200. Seed 15 of shape
// (20, 5, 3, 8, 200) is left out: its run ends at the edge of the tolerances, so its iteration count
// (29 or 30) follows the last bits of the arithmetic, both the BLAS's and the C library's pow;
// seeds 29 to 34 of that shape take its place.
const Row kTable[] = {
    {named("ordinary", 1).states(4).inputs(2).disturbances(1).outputs(2).horizon(30)},
    {named("tenStates", 2).states(10).inputs(3).disturbances(2).outputs(4).horizon(50)},
    {named("oneStage", 3).states(3).inputs(1).disturbances(1).outputs(1).horizon(1)},
    {named("oneStageTwoStates", 4).states(2).inputs(1).disturbances(1).outputs(1).horizon(1)},
    {named("noStatesNoDisturbances", 5).states(0).inputs(2).disturbances(0).outputs(1).horizon(25)},
    {named("noStatesNoOutputs", 6).states(0).inputs(3).disturbances(1).outputs(0).horizon(10)},
    {named("noInputs", 7).states(5).inputs(0).disturbances(1).outputs(2).horizon(20)},
    {named("noOutputs", 8).states(4).inputs(2).disturbances(1).outputs(0).horizon(20)},
    {named("longHorizon", 9).states(6).inputs(2).disturbances(2).outputs(3).horizon(200)},
    {named("eightStates", 10).states(8).inputs(4).disturbances(3).outputs(5).horizon(120)},
    {named("scalar", 11).states(1).inputs(1).disturbances(1).outputs(1).horizon(60)},
    {named("noDisturbances", 12).states(12).inputs(2).disturbances(0).outputs(6).horizon(40)},
    {named("inputOnly", 13).states(0).inputs(1).disturbances(0).outputs(0).horizon(5)},
    {named("noInputsLongHorizon", 14).states(3).inputs(0).disturbances(0).outputs(2).horizon(200)},
    {named("oneStageSixStates", 16).states(6).inputs(3).disturbances(2).outputs(2).horizon(1)},
    {named("outputsOnly", 17).states(0).inputs(0).disturbances(0).outputs(2).horizon(10)},
    {named("noOutputsLongHorizon", 18).states(2).inputs(2).disturbances(0).outputs(0).horizon(200)},
    {named("noStatesOneStage", 19).states(0).inputs(4).disturbances(2).outputs(3).horizon(1)},
    {named("sevenStates", 20).states(7).inputs(3).disturbances(1).outputs(4).horizon(200)},
    {named("ordinary2", 21).states(4).inputs(2).disturbances(1).outputs(2).horizon(30)},
    {named("ordinary3", 22).states(4).inputs(2).disturbances(1).outputs(2).horizon(30)},
    {named("tenStates2", 23).states(10).inputs(3).disturbances(2).outputs(4).horizon(50)},
    {named("tenStates3", 24).states(10).inputs(3).disturbances(2).outputs(4).horizon(50)},
    {named("noInputsOneStage", 25).states(1).inputs(0).disturbances(0).outputs(1).horizon(1)},
    {named("sixteenStates", 26).states(16).inputs(6).disturbances(4).outputs(10).horizon(80)},
    {named("fiveOutputs", 27).states(5).inputs(1).disturbances(0).outputs(5).horizon(200)},
    {named("threeOfEach", 28).states(3).inputs(3).disturbances(3).outputs(3).horizon(3)},
    {named("twentyStates1", 29).states(20).inputs(5).disturbances(3).outputs(8).horizon(200)},
    {named("twentyStates2", 30).states(20).inputs(5).disturbances(3).outputs(8).horizon(200)},
    {named("twentyStates3", 31).states(20).inputs(5).disturbances(3).outputs(8).horizon(200)},
    {named("twentyStates4", 32).states(20).inputs(5).disturbances(3).outputs(8).horizon(200)},
    {named("twentyStates5", 33).states(20).inputs(5).disturbances(3).outputs(8).horizon(200)},
    {named("twentyStates6", 34).states(20).inputs(5).disturbances(3).outputs(8).horizon(200)},
    // Bounds of +-Inf: no upper input bound and no lower rate bound; every bound array with a
    // quarter of its elements absent; output 0 without a band and input 0 without any bound.
    {named("absentOneSide", 35).states(4).inputs(2).disturbances(1).outputs(2).horizon(30), 1},
    {named("absentQuarter", 36).states(6).inputs(3).disturbances(2).outputs(3).horizon(60), 2},
    {named("absentFirst", 37).states(3).inputs(2).disturbances(1).outputs(2).horizon(20), 3},
};

void withAbsentBounds(qvtest::MpcData& m, int kind) {
  const double inf = HUGE_VAL;
  std::uint32_t state = 12345;
  const auto quarter = [&state]() {
    state = state * 1664525u + 1013904223u;
    return (state >> 24) % 4 == 0;
  };
  if (kind == 1) {
    for (double& e : m.uMax) e = inf;
    for (double& e : m.duMin) e = -inf;
  } else if (kind == 2) {
    for (auto* v : {&m.uMin, &m.duMin, &m.yMin})
      for (double& e : *v)
        if (quarter()) e = -inf;
    for (auto* v : {&m.uMax, &m.duMax, &m.yMax})
      for (double& e : *v)
        if (quarter()) e = inf;
  } else if (kind == 3) {
    for (std::uint64_t k = 0; k < m.N; ++k) {
      m.yMin[k * m.ny] = -inf;
      m.yMax[k * m.ny] = inf;
      m.uMin[k * m.nu] = m.duMin[k * m.nu] = -inf;
      m.uMax[k * m.nu] = m.duMax[k * m.nu] = inf;
    }
  }
}

// The rows without a bound must come back with z = 0 and s = +Inf.
bool absentRowsAsDocumented(const qvtest::MpcData& m, const qvhost::Solution& s) {
  const std::vector<double>* bound[6] = {&m.uMax, &m.uMin, &m.duMax, &m.duMin, &m.yMax, &m.yMin};
  std::size_t row = 0;
  for (int g = 0; g < 6; ++g)
    for (double b : *bound[g]) {
      if (std::isinf(b) && !(s.z[row] == 0.0 && s.s[row] == HUGE_VAL)) return false;
      ++row;
    }
  return true;
}

#if defined(_WIN32)
constexpr double kTimeFactor = 1.5;
#else
constexpr double kTimeFactor = 64.0;
#endif

std::uint64_t fnv(std::uint64_t h, const std::vector<double>& v) {
  for (double d : v) {
    unsigned char b[sizeof d];
    std::memcpy(b, &d, sizeof d);
    for (unsigned char c : b) {
      h ^= c;
      h *= 1099511628211ull;
    }
  }
  return h;
}

std::uint64_t dataHash(const qvtest::MpcData& m) {
  std::uint64_t h = 14695981039346656037ull;
  for (const std::vector<double>* v :
       {&m.A, &m.B, &m.E, &m.C, &m.D, &m.x0, &m.uPrev, &m.uMin, &m.uMax, &m.duMin, &m.duMax,
        &m.yMin, &m.yMax, &m.uCost, &m.wCost})
    h = fnv(h, *v);
  return h;
}

// g'x / tau in the layout of x: stage k holds u_k (nu), xbar_{k+1} (nx + nu), w_k (ny).
double objective(const qvtest::MpcData& m, const qvhost::Solution& s) {
  const std::uint64_t nu = m.nu, ny = m.ny, na = m.nx + m.nu, stage = nu + na + ny;
  double sum = 0.0;
  for (std::uint64_t k = 0; k < m.N; ++k) {
    const double* xk = s.x.data() + k * stage;
    for (std::uint64_t i = 0; i < nu; ++i) sum += m.uCost[i + k * nu] * xk[i];
    for (std::uint64_t i = 0; i < ny; ++i) sum += m.wCost[i + k * ny] * xk[nu + na + i];
  }
  return sum / s.tau;
}

std::vector<std::vector<double>*> arrays(qvtest::MpcData& m) {
  return {&m.A,    &m.B,    &m.E,     &m.C,     &m.D,    &m.x0,    &m.uPrev, &m.uMin,
          &m.uMax, &m.duMin, &m.duMax, &m.yMin, &m.yMax, &m.uCost, &m.wCost};
}

std::vector<qvtest::MpcData> generated() {
  std::vector<qvtest::MpcData> v;
  for (const Row& row : kTable) {
    v.push_back(qvtest::randomMpc(row.shape));
    withAbsentBounds(v.back(), row.absent);
  }
  return v;
}

// DATA: per instance one line "nx nu nd ny N", then one line per array (in the order of
// arrays()): its length and its elements as 16 hex digits each.
bool writeData(const char* path) {
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return false;
  for (qvtest::MpcData& m : generated()) {
    std::fprintf(f, "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", m.nx, m.nu,
                 m.nd, m.ny, m.N);
    for (std::vector<double>* a : arrays(m)) {
      std::fprintf(f, "%zu", a->size());
      for (double d : *a) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof d);
        std::fprintf(f, " %016" PRIx64, bits);
      }
      std::fprintf(f, "\n");
    }
  }
  return std::fclose(f) == 0;
}

bool readData(const char* path, std::vector<qvtest::MpcData>& out) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  bool ok = true;
  for (std::size_t i = 0; ok && i < sizeof kTable / sizeof kTable[0]; ++i) {
    qvtest::MpcData m;
    ok = std::fscanf(f, "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64, &m.nx, &m.nu,
                     &m.nd, &m.ny, &m.N) == 5;
    for (std::vector<double>* a : arrays(m)) {
      std::size_t n = 0;
      ok = ok && std::fscanf(f, "%zu", &n) == 1 && n < (std::size_t(1) << 28);
      if (!ok) break;
      a->resize(n);
      for (double& d : *a) {
        std::uint64_t bits = 0;
        ok = ok && std::fscanf(f, "%" SCNx64, &bits) == 1;
        std::memcpy(&d, &bits, sizeof d);
      }
    }
    out.push_back(m);
  }
  std::fclose(f);
  return ok;
}

int runTable(qvhost::MexHost& host, const std::vector<qvtest::MpcData>& instances) {
  int failures = 0;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const qvtest::Shape& sh = kTable[i].shape;
    const qvtest::MpcData& m = instances[i];
    if (m.nx != sh.nx || m.nu != sh.nu || m.nd != sh.nd || m.ny != sh.ny || m.N != sh.N) {
      std::fprintf(stderr, "instance %zu: shape differs from the table\n", i);
      return 1;
    }
    const qvhost::Problem p = qvhost::problemFrom(m);  // cold start, tolerances 1e-8,
                                                       // maxIter 100, eta 0.99
    const long live = mxStubLiveArrays();
    qvhost::Solution s;
    const auto start = std::chrono::steady_clock::now();
    const qvhost::CallResult r = host.solve(p, s);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%" PRIu32 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64, sh.seed,
                sh.nx, sh.nu, sh.nd, sh.ny, sh.N);
    if (!r.ok) {
      std::printf(" error %s %s\n", r.id.c_str(), r.message.c_str());
      ++failures;
      continue;
    }
    std::printf(" %.17g %.17g %.17g %016" PRIx64 "\n", s.status, s.iter, objective(m, s),
                dataHash(m));
    if (s.x.size() != p.nVar() || s.y.size() != p.nEq() || s.z.size() != p.nIneq() ||
        s.s.size() != p.nIneq()) {
      std::fprintf(stderr, "seed %" PRIu32 ": result shapes wrong\n", sh.seed);
      ++failures;
    } else if (!absentRowsAsDocumented(m, s)) {
      std::fprintf(stderr, "seed %" PRIu32 ": a row without a bound is not z = 0, s = +Inf\n",
                   sh.seed);
      ++failures;
    }
    // The unit of `time`, not its size: the call lies inside the host's interval, so its time
    // cannot exceed the host's elapsed time (Windows: elapsed time; Linux: processor time, which
    // several BLAS threads may make larger, hence the factor). A clock divided by the wrong ticks
    // per second is off by a factor of 1000 or more.
    if (!(s.time >= 0.0) || !(s.time <= kTimeFactor * wall + 0.05)) {
      std::fprintf(stderr, "seed %" PRIu32 ": time %g s for a call that took %g s\n", sh.seed,
                   s.time, wall);
      ++failures;
    }
    if (mxStubLiveArrays() != live) {
      std::fprintf(stderr, "seed %" PRIu32 ": %ld arrays leaked\n", sh.seed,
                   mxStubLiveArrays() - live);
      ++failures;
    }
  }
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
}

int failures = 0;
void check(bool ok, const std::string& what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what.c_str());
    ++failures;
  }
}

// One call that must fail with identifier `id`, leaving no array behind.
void expectError(qvhost::MexHost& host, const std::vector<mxArray*>& in, int nlhs,
                 const std::string& id, const std::string& what) {
  const long live = mxStubLiveArrays();
  const qvhost::CallResult r = host.call(std::vector<const mxArray*>(in.begin(), in.end()), nlhs);
  check(!r.ok, what + ": the call did not fail");
  check(r.id == id, what + ": identifier '" + r.id + "', expected '" + id + "'");
  check(!r.message.empty(), what + ": empty message");
  check(mxStubLiveArrays() == live, what + ": " + std::to_string(mxStubLiveArrays() - live) +
                                        " arrays left behind");
  std::printf("%s -> %s: %s\n", what.c_str(), r.id.c_str(), r.message.c_str());
}

int runErrors(qvhost::MexHost& host) {
  const qvtest::MpcData m = qvtest::randomMpc(1, 4, 2, 1, 2, 30);
  const qvhost::Problem p = qvhost::problemFrom(m);

#if defined(E2E_HAVE_MXCSR)
  // The caller's control word carries sticky flags; it must come back unchanged from every call.
  const unsigned int callerCsr = _mm_getcsr() | 0x3fu;
  _mm_setcsr(callerCsr);
#endif

  std::vector<mxArray*> in = qvhost::makeInputs(p);
  // 29 inputs: the last one left out.
  expectError(host, std::vector<mxArray*>(in.begin(), in.end() - 1), 9, "quorvane:nargin",
              "29 inputs");
  expectError(host, in, 10, "quorvane:nargout", "10 results");
  {
    std::vector<mxArray*> bad(in);
    mxArray* c = mxStubCreate(4, 2, mxStubComplex);
    bad[1] = c;
    expectError(host, bad, 9, "quorvane:badInput", "complex B");
    mxDestroyArray(c);
  }
  {
    std::vector<mxArray*> bad(in);
    mxArray* shortX = qvhost::makeMatrix(3, 1, {0, 0, 0});
    bad[16] = shortX;
    expectError(host, bad, 9, "quorvane:badInput", "short xInit");
    mxDestroyArray(shortX);
  }
  // Result creation failing after three successful ones: the three are released again.
  mxStubFailCreations(3, 1);
  expectError(host, in, 9, "quorvane:outOfMemory", "4th result not created");
  mxStubFailCreations(0, 0);
#if defined(E2E_HAVE_MXCSR)
  check(_mm_getcsr() == callerCsr, "MXCSR changed by a failing call");
#endif

  // After the errors the plug-in and the host still work: a normal solve, twice, same results.
  qvhost::Solution a, b;
  const long live = mxStubLiveArrays();
  const qvhost::CallResult ra = host.solve(p, a);
  const qvhost::CallResult rb = host.solve(p, b);
  check(ra.ok && rb.ok, "solve after the errors failed: " + ra.id + " " + rb.id);
  check(a.status == 1.0, "solve after the errors: status " + std::to_string(a.status));
  check(a.x == b.x && a.iter == b.iter, "two identical calls gave different results");
  check(mxStubLiveArrays() == live, "arrays leaked by a normal solve");
#if defined(E2E_HAVE_MXCSR)
  check(_mm_getcsr() == callerCsr, "MXCSR changed by a normal call");
#endif
  qvhost::destroyAll(in);
  std::printf("errors: %s\n", failures == 0 ? "ok" : "FAILED");
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s PLUGIN table [DATA] | PLUGIN errors | --write-data DATA | --hashes\n",
               self);
  return 2;
}

int main(int argc, char** argv) {
  const char* self = argc > 0 ? argv[0] : "e2eTable";
  if (argc == 3 && std::strcmp(argv[1], "--write-data") == 0) {
    if (writeData(argv[2])) return 0;
    std::fprintf(stderr, "e2eTable: cannot write %s\n", argv[2]);
    return 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--hashes") == 0) {
    const std::vector<qvtest::MpcData> v = generated();
    for (std::size_t i = 0; i < v.size(); ++i)
      std::printf("%" PRIu32 " %016" PRIx64 "\n", kTable[i].shape.seed, dataHash(v[i]));
    return 0;
  }
  const bool table = argc >= 3 && std::strcmp(argv[2], "table") == 0;
  const bool errors = argc == 3 && std::strcmp(argv[2], "errors") == 0;
  if (!(table && argc <= 4) && !errors) return usage(self);
  try {
    qvhost::MexHost host(argv[1]);
    if (errors) return runErrors(host);
    std::vector<qvtest::MpcData> instances;
    if (argc == 4) {
      if (!readData(argv[3], instances)) {
        std::fprintf(stderr, "e2eTable: cannot read %s\n", argv[3]);
        return 1;
      }
    } else {
      instances = generated();
    }
    return runTable(host, instances);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "e2eTable: %s\n", e.what());
    return 1;
  }
}
