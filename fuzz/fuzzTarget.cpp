// fuzzTarget: drives mexFunction through the stand-in MEX libraries with argument counts, shapes,
// dimensions, values and options chosen by the fuzzer, and checks every outcome.
//
// Every run must end in one of two ways:
//   - a MEX error whose identifier is one of quorvane:nargin, nargout, badInput, outOfMemory
//     (outOfMemory only when this run made an array creation fail), raised exactly when the
//     arguments break the documented call interface; or
//   - max(nlhs, 1) well-formed results: x, y, z, s of nVar, nEq, nIneq, nIneq rows, six 1 x 1
//     scalars, status in {1, -1, -2, 0}, iter a whole number in [0, maxIter], time finite and
//     non-negative, z = 0 and s = +Inf in every row whose bound is absent (-Inf below, +Inf
//     above), and with iter = 0 the starting point handed back untouched in every other row;
//     every result finite (but s in those rows), and whenever status is 1, -1 or -2 what the
//     status promises recomputed from the LP written out here (checkStatusPromise).
// In both cases the inputs are unchanged, every array created by the call is accounted for
// (the live-array count returns to its value before the run), and the caller's floating-point
// control word is the same as before. On demand a second identical call must give bit-identical
// results apart from time.
//
// A failed check aborts with a message, which the fuzzer reports as a crash and the corpus
// replay (replayMain.cpp) as a failing test. With QV_FUZZ_TRACE set in the environment each run
// prints one line to stderr: the error identifier, or status and iter.
//
// Input bytes, read front to back; missing bytes read as zero, so every byte string is an input:
//
//   byte 0      flags: bits 0-3 = 0 -> nrhs from byte 1 (else 30); bit 4 -> inject one failed
//               array creation, skipping (byte 9 % 12) creations first; bit 5 -> call twice
//               and compare; bit 6 -> enter with the sticky exception flags set; bit 7 -> absent
//               bounds, drawn from bytes 11 and 12 (see drawAbsent) before the edits
//   byte 1      nrhs (when flags choose it): byte % 33
//   byte 2      nlhs: byte % 11 (0 to 10; the host has room for max(nlhs, 1))
//   bytes 3-7   nx, nu, nd, ny (% 4 each) and N (% 6)
//   byte 8      the value of input 16 (N): mostly N itself, else one of a table of odd values
//   byte 9      maxIter: a table of values, every accepted one at most kMaxIter
//   byte 10     (failure injection) creations to let succeed first
//   then edits, one after another until the bytes run out:
//     op byte % 8:
//       0  set one element:   input (% 30), element (% length), value
//       1  fill an input:     input, value
//       2  scale an input:    input, signed exponent byte (10^(e / 8))
//       3  change a shape:    input, mode (see Shape)
//       4  set an option:     which of inputs 20, 21, 23..29, value
//       5  perturb a vector:  input, element, signed byte (adds byte * 2^-20 relatively)
//       6  set a block:       input, first element, count (% 8 + 1), value
//       7  negate an input:   input
//   A value is one byte: below 40 one of the special values of kSpecial (NaN, +-Inf, huge, tiny,
//   subnormal, negative zero, ...); 40 to 223 the small number (byte - 132) / 16; from 224 on
//   the next eight bytes taken as a raw double.
#include <xmmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "gateway/frontEndHelp.h"
#include "platform/mex.h"
#include "tests/mxstub/mxStub.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

constexpr int kInputs = 30;
constexpr int kResults = 9;
constexpr int kMaxIter = 60;  // the largest iteration limit a run may ask for

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const double kSpecial[40] = {
    0.0,      -0.0,     1.0,      -1.0,     0.5,      -0.5,     2.0,       10.0,
    -10.0,    1e-12,    1e12,     1e-300,   1e300,    -1e300,   DBL_MAX,   -DBL_MAX,
    DBL_MIN,  DBL_MIN / 2, 4.9e-324, -4.9e-324, kNaN,  kInf,     -kInf,     1e6,
    1e-6,     0.999,    1.0000001, 3.0,     100.0,    -100.0,   0.1,       3.141592653589793,
    -1e-6,    -1e6,     1e-8,     1e8,      0.99,     1e-16,    -kNaN,     1e150};

// Odd values for input 16 (N) and input 23 (maxIter).
// 1.6470307208669245e17 stages of 14 table pointers each need 2^64 + 2560 bytes, which wraps in
// 64-bit arithmetic.
const double kOddN[] = {kNaN,         kInf, -kInf, -1.0, -0.5, 1e19, 9.2e18, 4294967296.0,
                        2147483648.0, 1e10, 0.9,   -0.0, 1e300, 2147483647.0,
                        1.6470307208669245e17};
const double kMaxIterTable[] = {0,    1,     2,    3,     5,          8,    13,          20,
                                30,   40,    60,   2.9,   -0.0,       0.5,  59.99,       -1,
                                -0.5, kNaN,  kInf, -kInf, 2147483648.0, -2147483649.0, -2147483648.0,
                                1e300, 4.9e-324};

enum Shape {
  kRight = 0,     // as documented
  kShort = 1,     // one element fewer than needed
  kEmpty = 2,     // 0 x 0
  kSingle = 3,    // single precision
  kComplex = 4,   // complex double
  kSparse = 5,    // sparse double
  kNull = 6,      // a null pointer in place of the array
  kTransposed = 7,  // rows and columns swapped
  kLonger = 8,    // three elements more than needed, as a column
  kShapes = 9
};

// Reads the fuzzer's bytes; past the end every byte is zero.
struct Reader {
  const std::uint8_t* p;
  std::size_t n, at = 0;
  [[nodiscard]] bool more() const { return at < n; }
  std::uint8_t byte() { return at < n ? p[at++] : 0; }
  double value() {
    const std::uint8_t v = byte();
    if (v < 40) return kSpecial[v];
    if (v < 224) return (static_cast<double>(v) - 132.0) / 16.0;
    std::uint8_t raw[8];
    for (std::uint8_t& r : raw) r = byte();
    double d;
    std::memcpy(&d, raw, sizeof d);
    return d;
  }
};

[[noreturn]] void fail(const char* what, const char* detail = "") {
  std::fprintf(stderr, "quorvane fuzz check failed: %s %s\n", what, detail);
  std::fflush(stderr);
  std::abort();
}

bool sameBits(const double* a, const double* b, std::size_t n) {
  return n == 0 || std::memcmp(a, b, n * sizeof(double)) == 0;
}

// One argument as this run builds it.
struct Arg {
  std::size_t m = 0, n = 0;  // documented shape
  std::vector<double> v;     // values (m * n of them, before a shape change)
  int shape = kRight;
};

struct Case {
  int nrhs = kInputs, nlhs = kResults;
  std::size_t nx = 0, nu = 0, nd = 0, ny = 0, N = 0;
  Arg arg[kInputs];
  bool injectFailure = false, twice = false, stickyFlags = false;
  long failSkip = 0;
};

// A well-posed small problem of the given dimensions with the cold start.
void defaults(Case& c, double nValue, double maxIter) {
  const std::size_t nx = c.nx, nu = c.nu, nd = c.nd, ny = c.ny, N = c.N;
  const std::size_t na = nx + nu, nVar = N * (nu + na + ny), nEq = N * na,
                    nIneq = N * (4 * nu + 3 * ny);
  const std::size_t shapes[kInputs][2] = {
      {nx, nx}, {nx, nu}, {nx, nd}, {ny, nx}, {nd, N},    {nx, 1},    {nu, 1}, {nu, N},
      {nu, N},  {nu, N},  {nu, N},  {ny, N},  {ny, N},    {nu, N},    {ny, N}, {1, 1},
      {nVar, 1}, {nEq, 1}, {nIneq, 1}, {nIneq, 1}, {1, 1}, {1, 1},    {1, 1},  {1, 1},
      {1, 1},   {1, 1},   {1, 1},   {1, 1},   {1, 1},    {1, 1}};
  for (int i = 0; i < kInputs; ++i) {
    c.arg[i].m = shapes[i][0];
    c.arg[i].n = shapes[i][1];
    c.arg[i].v.assign(shapes[i][0] * shapes[i][1], 0.0);
  }
  auto at = [&](int i, std::size_t r, std::size_t col) -> double& {
    return c.arg[i].v[r + col * c.arg[i].m];
  };
  for (std::size_t j = 0; j < nx; ++j)
    for (std::size_t i = 0; i < nx; ++i) at(0, i, j) = i == j ? 0.6 : 0.1 * (double(i) - double(j));
  for (std::size_t j = 0; j < nu; ++j)
    for (std::size_t i = 0; i < nx; ++i) at(1, i, j) = i == j ? 1.0 : 0.3;
  for (double& e : c.arg[2].v) e = 0.2;
  for (std::size_t j = 0; j < nx; ++j)
    for (std::size_t i = 0; i < ny; ++i) at(3, i, j) = i == j ? 1.0 : 0.5;
  for (std::size_t k = 0; k < c.arg[4].v.size(); ++k) c.arg[4].v[k] = 0.1 * double(k % 7) - 0.3;
  for (double& e : c.arg[5].v) e = 0.5;
  const double fill[] = {0, 0, 0, 0, 0, 0, 0, -1.0, 1.0, -0.5, 0.5, -1.0, 1.0, 0, 10.0};
  for (int i = 7; i <= 14; ++i)
    for (double& e : c.arg[i].v) e = fill[i];
  for (std::size_t k = 0; k < c.arg[13].v.size(); ++k) c.arg[13].v[k] = 1.0 - 0.7 * double(k % 3);
  c.arg[15].v[0] = nValue;
  for (double& e : c.arg[18].v) e = 1.0;
  for (double& e : c.arg[19].v) e = 1.0;
  c.arg[20].v[0] = 1.0;
  c.arg[21].v[0] = 1.0;
  c.arg[22].v[0] = maxIter;
  for (int i = 23; i <= 28; ++i) c.arg[i].v[0] = 1e-8;
  c.arg[29].v[0] = 0.99;
}

// Bounds of +-Inf: byte `which` picks the bound arrays (bits 0-5: inputs 8 to 13), byte `seed`
// the elements, each with probability 1/4 from a small generator. Bit 6 of `which` gives one drawn
// element the wrong-signed infinity (an error), bit 7 puts z = 0 and s = +Inf into the starting
// point of every absent row, as a solve hands them back.
void drawAbsent(Case& c, std::uint8_t which, std::uint8_t seed) {
  std::uint32_t state = 0x9e3779b9u ^ seed;
  const auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
  };
  bool wrong = (which & 0x40) != 0;
  for (int b = 0; b < 6; ++b) {
    if ((which & (1 << b)) == 0) continue;
    const bool lower = b % 2 == 0;  // inputs 7, 9, 11 are uMin, duMin, yMin
    for (double& e : c.arg[7 + b].v)
      if (next() % 4 == 0) {
        e = (lower != wrong) ? -kInf : kInf;
        wrong = false;
      }
  }
  if ((which & 0x80) == 0) return;
  const std::size_t nU = c.N * c.nu, nY = c.N * c.ny;
  const int bound[6] = {8, 7, 10, 9, 12, 11};  // the bound behind the rows of G1 to G6
  std::size_t row = 0;
  for (int g = 0; g < 6; ++g)
    for (std::size_t t = 0; t < (g < 4 ? nU : nY); ++t, ++row)
      if (std::isinf(c.arg[bound[g]].v[t])) {
        c.arg[18].v[row] = 0.0;
        c.arg[19].v[row] = kInf;
      }
}

void applyEdits(Case& c, Reader& r) {
  static const int kOptions[] = {20, 21, 23, 24, 25, 26, 27, 28, 29};
  while (r.more()) {
    const int op = r.byte() % 8;
    if (op == 4) {
      const int i = kOptions[r.byte() % 9];
      c.arg[i].v[0] = r.value();
      continue;
    }
    int i = r.byte() % kInputs;
    if (i == 22 || i == 15) i = 16;  // N and maxIter only come from their tables
    std::vector<double>& v = c.arg[i].v;
    const std::size_t len = v.size();
    switch (op) {
      case 0: {
        const std::size_t e = r.byte();
        const double x = r.value();
        if (len > 0) v[e % len] = x;
        break;
      }
      case 1: {
        const double x = r.value();
        for (double& e : v) e = x;
        break;
      }
      case 2: {
        const double f = std::pow(10.0, static_cast<double>(static_cast<std::int8_t>(r.byte())) / 8.0);
        for (double& e : v) e *= f;
        break;
      }
      case 3:
        c.arg[i].shape = r.byte() % kShapes;
        break;
      case 5: {
        const std::size_t e = r.byte();
        const double d = static_cast<double>(static_cast<std::int8_t>(r.byte())) * 0x1p-20;
        if (len > 0) v[e % len] += d * (v[e % len] == 0.0 ? 1.0 : std::fabs(v[e % len]));
        break;
      }
      case 6: {
        const std::size_t first = r.byte(), count = r.byte() % 8 + 1;
        const double x = r.value();
        for (std::size_t k = 0; k < count && len > 0; ++k) v[(first + k) % len] = x;
        break;
      }
      default:
        for (double& e : v) e = -e;
        break;
    }
  }
}

mxArray* build(const Arg& a) {
  std::size_t m = a.m, n = a.n;
  int kind = mxStubDouble;
  std::size_t count = a.v.size();
  switch (a.shape) {
    case kShort:
      if (m * n > 0) {
        m = m * n - 1;
        n = 1;
      }
      count = m * n;
      break;
    case kEmpty:
      m = n = count = 0;
      break;
    case kSingle:
      kind = mxStubSingle;
      break;
    case kComplex:
      kind = mxStubComplex;
      break;
    case kSparse:
      kind = mxStubSparse;
      break;
    case kNull:
      return nullptr;
    case kTransposed:
      std::swap(m, n);
      break;
    case kLonger:
      m = m * n + 3;
      n = 1;
      break;
    default:
      break;
  }
  mxArray* x = mxStubCreate(m, n, kind);
  if (x == nullptr) fail("the stand-in could not create an input");
  double* pr = mxGetPr(x);
  for (std::size_t k = 0; k < count && k < m * n; ++k) pr[k] = a.v[k];
  for (std::size_t k = count; k < m * n; ++k) pr[k] = 0.25;  // the extra elements of kLonger
  return x;
}

// What the documented call interface says about these arguments: whether the call must succeed,
// the dimensions it derives, and the iteration limit.
struct Expect {
  bool valid = false;
  std::uint64_t nVar = 0, nEq = 0, nIneq = 0, N = 0, nu = 0, ny = 0;
  long maxIter = 0;
};

// Whether row `row` of z and s has an absent bound (its bound input is infinite). Reads only
// inputs that hold their documented number of elements.
bool absentRow(mxArray* const* in, std::uint64_t N, std::uint64_t nu, std::uint64_t ny,
               std::uint64_t row) {
  const int bound[6] = {8, 7, 10, 9, 12, 11};
  for (int g = 0; g < 6; ++g) {
    const std::uint64_t n = N * (g < 4 ? nu : ny);
    if (row < n) return std::isinf(mxGetPr(in[bound[g]])[row]);
    row -= n;
  }
  return false;
}

bool finiteAll(const mxArray* a, std::uint64_t n) {
  const double* p = mxGetPr(a);
  for (std::uint64_t k = 0; k < n; ++k)
    if (!std::isfinite(p[k])) return false;
  return true;
}

bool positiveAll(const mxArray* a, std::uint64_t n) {
  const double* p = mxGetPr(a);
  for (std::uint64_t k = 0; k < n; ++k)
    if (!(p[k] > 0.0 && std::isfinite(p[k]))) return false;
  return true;
}

Expect expected(const Case& c, mxArray* const* in) {
  Expect e;
  if (c.nrhs != kInputs || c.nlhs > kResults) return e;
  for (int i = 0; i < kInputs; ++i)
    if (in[i] == nullptr || !mxIsDouble(in[i]) || mxIsComplex(in[i]) || mxIsSparse(in[i]))
      return e;
  for (int i : {15, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29})
    if (mxGetNumberOfElements(in[i]) < 1) return e;
  const double nValue = mxGetPr(in[15])[0];
  // The stage tables hold N + 1 entries, and every array stays below 2^31 elements.
  if (!(std::isfinite(nValue) && nValue >= 0.0 && nValue < 2147483647.0)) return e;
  const double mValue = mxGetPr(in[22])[0];
  if (!(mValue > -1.0 && mValue < 2147483648.0)) return e;  // truncates to a negative limit
  e.maxIter = static_cast<long>(mValue);
  const std::uint64_t nx = mxGetM(in[0]), nu = mxGetN(in[1]), nd = mxGetN(in[2]),
                      ny = mxGetM(in[3]), N = static_cast<std::uint64_t>(nValue);
  const std::uint64_t na = nx + nu;
  e.nVar = N * (nu + na + ny);
  e.nEq = N * na;
  e.nIneq = N * (4 * nu + 3 * ny);
  const std::uint64_t need[kInputs] = {nx * nx, nx * nu, nx * nd, ny * nx, nd * N, nx, nu,
                                       nu * N,  nu * N,  nu * N,  nu * N,  ny * N, ny * N,
                                       nu * N,  ny * N,  1,       e.nVar,  e.nEq,  e.nIneq,
                                       e.nIneq, 1,       1,       1,       1,      1,
                                       1,       1,       1,       1,       1};
  for (int i = 0; i < kInputs; ++i)
    if (mxGetNumberOfElements(in[i]) < need[i]) return e;
  for (int i = 0; i <= 17; ++i)
    if (i != 15 && (i < 7 || i > 12) && !finiteAll(in[i], need[i])) return e;
  // Bounds: a number, or -Inf below (inputs 7, 9, 11) and +Inf above (8, 10, 12).
  for (int i = 7; i <= 12; ++i) {
    const double* p = mxGetPr(in[i]);
    for (std::uint64_t k = 0; k < need[i]; ++k)
      if (!std::isfinite(p[k]) && p[k] != (i % 2 == 1 ? -kInf : kInf)) return e;
  }
  // z and s: strictly positive and finite, except in absent rows, where anything but NaN goes.
  for (int i = 18; i <= 19; ++i) {
    const double* p = mxGetPr(in[i]);
    for (std::uint64_t k = 0; k < need[i]; ++k)
      if (absentRow(in, N, nu, ny, k) ? std::isnan(p[k]) : !(p[k] > 0.0 && std::isfinite(p[k])))
        return e;
  }
  for (int i = 20; i <= 21; ++i)
    if (!positiveAll(in[i], need[i])) return e;
  e.N = N;
  e.nu = nu;
  e.ny = ny;
  const double eta = mxGetPr(in[29])[0];
  if (!(eta >= 0.0 && eta <= 1.0)) return e;
  // Tolerances: any finite number (zero and negative ones included), never NaN or Inf.
  for (int i = 23; i <= 28; ++i)
    if (!std::isfinite(mxGetPr(in[i])[0])) return e;
  e.valid = true;
  return e;
}

bool knownId(const char* id) {
  for (const char* k : {"quorvane:nargin", "quorvane:nargout", "quorvane:badInput",
                        "quorvane:outOfMemory"})
    if (std::strcmp(id, k) == 0) return true;
  return false;
}

struct Outcome {
  bool failed = false;
  char id[128] = {0}, msg[1024] = {0};
  std::vector<mxArray*> out;
};

Outcome call(const Case& c, mxArray* const* in) {
  Outcome o;
  o.out.assign(kResults + 2, nullptr);  // room for max(nlhs, 1), and a tail that must stay null
  std::vector<const mxArray*> prhs(in, in + kInputs);
  prhs.resize(33, nullptr);
  o.failed = mexStubCall(mexFunction, c.nlhs, o.out.data(), c.nrhs, prhs.data(), o.id,
                         sizeof o.id, o.msg, sizeof o.msg) != 0;
  return o;
}

void checkResults(const Case& c, const Expect& e, mxArray* const* in, const Outcome& o) {
  const int given = c.nlhs < 1 ? 1 : c.nlhs;
  for (int i = 0; i < static_cast<int>(o.out.size()); ++i) {
    if (i >= given) {
      if (o.out[i] != nullptr) fail("a result slot beyond the requested ones was written");
      continue;
    }
    if (o.out[i] == nullptr) fail("a requested result is missing");
    const std::uint64_t rows[kResults] = {e.nVar, e.nEq, e.nIneq, e.nIneq, 1, 1, 1, 1, 1};
    if (mxGetM(o.out[i]) != rows[i] || mxGetN(o.out[i]) != 1) fail("a result has the wrong shape");
    if (!mxIsDouble(o.out[i]) || mxIsComplex(o.out[i]) || mxIsSparse(o.out[i]))
      fail("a result is not a real full double array");
  }
  if (given > 6) {
    const double iter = mxGetPr(o.out[6])[0];
    if (!(iter >= 0.0 && iter <= static_cast<double>(e.maxIter) && iter == std::floor(iter)))
      fail("iter is not a whole number in [0, maxIter]");
    if (iter > kMaxIter) fail("iter beyond the largest limit of the table");
    if (iter == 0.0) {
      // No iteration ran: the results are the starting point itself, but for z and s in the
      // absent rows (checked below).
      const std::uint64_t n[6] = {e.nVar, e.nEq, e.nIneq, e.nIneq, 1, 1};
      for (int i = 0; i < 6 && i < given; ++i) {
        const double* got = mxGetPr(o.out[i]);
        const double* start = mxGetPr(in[16 + i]);
        for (std::uint64_t k = 0; k < n[i]; ++k)
          if (!((i == 2 || i == 3) && absentRow(in, e.N, e.nu, e.ny, k)) &&
              !sameBits(got + k, start + k, 1))
            fail("iter is 0 but the starting point changed");
      }
    }
  }
  for (int i = 2; i <= 3 && i < given; ++i)
    for (std::uint64_t k = 0; k < e.nIneq; ++k)
      if (absentRow(in, e.N, e.nu, e.ny, k) && mxGetPr(o.out[i])[k] != (i == 2 ? 0.0 : kInf))
        fail("a row without a bound does not hand back z = 0 and s = +Inf");
  if (given > 7) {
    const double st = mxGetPr(o.out[7])[0];
    if (!(st == 1.0 || st == -1.0 || st == -2.0 || st == 0.0)) fail("status is not 1, -1, -2 or 0");
  }
  if (given > 8) {
    const double t = mxGetPr(o.out[8])[0];
    if (!(std::isfinite(t) && t >= 0.0)) fail("time is not finite and non-negative");
  }
}


// The LP of the call written out densely from the raw inputs (small: every dimension below 4 and
// N below 6), independently of the plug-in's packing: minimise g'x, F x = b, H x <= c, with the
// rows of absent bounds left out (present[i] = false).
struct DenseLp {
  std::uint64_t nVar = 0, nEq = 0, nIneq = 0;
  std::vector<double> F, H, b, c, g;  // F, H row-major
  std::vector<bool> present;
};

DenseLp denseLp(const Expect& e, mxArray* const* in) {
  const std::uint64_t nx = mxGetM(in[0]), nu = mxGetN(in[1]), nd = mxGetN(in[2]),
                      ny = mxGetM(in[3]), N = e.N, na = nx + nu, st = nu + na + ny;
  const double *A = mxGetPr(in[0]), *B = mxGetPr(in[1]), *E = mxGetPr(in[2]),
               *C = mxGetPr(in[3]), *D = mxGetPr(in[4]), *x0 = mxGetPr(in[5]),
               *uPrev = mxGetPr(in[6]), *uMin = mxGetPr(in[7]), *uMax = mxGetPr(in[8]),
               *duMin = mxGetPr(in[9]), *duMax = mxGetPr(in[10]), *yMin = mxGetPr(in[11]),
               *yMax = mxGetPr(in[12]), *uCost = mxGetPr(in[13]), *wCost = mxGetPr(in[14]);
  DenseLp lp;
  lp.nVar = e.nVar;
  lp.nEq = e.nEq;
  lp.nIneq = e.nIneq;
  lp.F.assign(lp.nEq * lp.nVar, 0.0);
  lp.H.assign(lp.nIneq * lp.nVar, 0.0);
  lp.b.assign(lp.nEq, 0.0);
  lp.c.assign(lp.nIneq, 0.0);
  lp.g.assign(lp.nVar, 0.0);
  lp.present.assign(lp.nIneq, true);
  const auto u = [&](std::uint64_t k, std::uint64_t j) { return k * st + j; };
  const auto xb = [&](std::uint64_t k, std::uint64_t l) { return (k - 1) * st + nu + l; };  // k >= 1
  const auto w = [&](std::uint64_t k, std::uint64_t j) { return k * st + nu + na + j; };
  for (std::uint64_t k = 0; k < N; ++k) {
    for (std::uint64_t l = 0; l < nx; ++l) {  // x_{k+1} = A x_k + B u_k + E d_k
      double* row = &lp.F[(k * na + l) * lp.nVar];
      row[xb(k + 1, l)] = -1.0;
      double rhs = 0.0;
      for (std::uint64_t m = 0; m < nx; ++m) {
        if (k >= 1) row[xb(k, m)] += A[m * nx + l];
        else rhs -= A[m * nx + l] * x0[m];
      }
      for (std::uint64_t j = 0; j < nu; ++j) row[u(k, j)] += B[j * nx + l];
      for (std::uint64_t d = 0; d < nd; ++d) rhs -= E[d * nx + l] * D[k * nd + d];
      lp.b[k * na + l] = rhs;
    }
    for (std::uint64_t j = 0; j < nu; ++j) {  // the copy of u_k in xbar_{k+1}
      double* row = &lp.F[(k * na + nx + j) * lp.nVar];
      row[xb(k + 1, nx + j)] = -1.0;
      row[u(k, j)] = 1.0;
    }
    for (std::uint64_t j = 0; j < nu; ++j) lp.g[u(k, j)] = uCost[k * nu + j];
    for (std::uint64_t j = 0; j < ny; ++j) lp.g[w(k, j)] = wCost[k * ny + j];
  }
  std::uint64_t row = 0;
  const auto put = [&](std::uint64_t col, double v) { lp.H[row * lp.nVar + col] += v; };
  for (int grp = 0; grp < 4; ++grp)
    for (std::uint64_t k = 0; k < N; ++k)
      for (std::uint64_t j = 0; j < nu; ++j, ++row) {
        const double sign = grp % 2 == 0 ? 1.0 : -1.0;
        put(u(k, j), sign);
        double bound = grp == 0 ? uMax[k * nu + j] : grp == 1 ? -uMin[k * nu + j]
                     : grp == 2 ? duMax[k * nu + j] : -duMin[k * nu + j];
        if (grp >= 2) {
          if (k >= 1) put(xb(k, nx + j), -sign);
          else bound += sign * uPrev[j];
        }
        lp.c[row] = bound;
        lp.present[row] = std::isfinite(bound);
      }
  for (int grp = 0; grp < 3; ++grp)
    for (std::uint64_t k = 0; k < N; ++k)
      for (std::uint64_t j = 0; j < ny; ++j, ++row) {
        put(w(k, j), -1.0);
        if (grp < 2)
          for (std::uint64_t l = 0; l < nx; ++l) put(xb(k + 1, l), (grp == 0 ? 1.0 : -1.0) * C[l * ny + j]);
        const double bound = grp == 0 ? yMax[k * ny + j] : grp == 1 ? -yMin[k * ny + j] : 0.0;
        lp.c[row] = bound;
        lp.present[row] = std::isfinite(bound);
      }
  return lp;
}

// lhs <= rhs up to the rounding of sums whose terms are as large as `mag`. Data whose products
// overflow here (mag not finite) leave nothing to check.
bool within(double lhs, double rhs, double mag) {
  if (!std::isfinite(mag)) return true;
  return lhs <= rhs * (1.0 + 1e-6) + 1e-12 * mag;
}

// Whenever the solve reports status 1, -1 or -2, what that status promises holds, recomputed here
// from the dense LP:
//   1: with x, y, z, s divided by tau, z >= 0, and the gap |g'x + b'y + c'z|, the objective shift
//      of the primal residuals |y'(F x - b) + z'(H x + s - c)| and that of the dual residual
//      |x'(F'y + H'z + g)| are at most tolGap times sum_j |g_j x_j| + |b'y + c'z| (when any
//      price is non-zero), that sum floored at tolGap sum_j |g_j| times the largest |x_j| and
//      row sum |H_i| |x| (an optimum of 0);
//   -1: z >= 0, b'y + c'z < 0, and |F'y + H'z| at most tolDual times the larger of the largest
//      column sum of |F'| |y| + |H'| |z| and max(|y|, |z|);
//   -2: g'x < 0, |F x| at most tolEq and max(H x, 0) at most tolIneq times the larger of the
//      largest row sum of |F| |x| (|H| |x|) and max |x|.
// And for finite data every result is finite (s is +Inf in the rows without a bound).
void checkStatusPromise(const Expect& e, mxArray* const* in, const Outcome& o) {
  const DenseLp lp = denseLp(e, in);
  const double *x = mxGetPr(o.out[0]), *y = mxGetPr(o.out[1]), *z = mxGetPr(o.out[2]),
               *s = mxGetPr(o.out[3]);
  const double tau = mxGetPr(o.out[4])[0], kappa = mxGetPr(o.out[5])[0];
  const double st = mxGetPr(o.out[7])[0];
  const double tolEq = mxGetPr(in[23])[0], tolIneq = mxGetPr(in[24])[0],
               tolDual = mxGetPr(in[25])[0], tolGap = mxGetPr(in[27])[0];
  bool finite = std::isfinite(tau) && std::isfinite(kappa);
  for (std::uint64_t i = 0; i < lp.nVar; ++i) finite = finite && std::isfinite(x[i]);
  for (std::uint64_t i = 0; i < lp.nEq; ++i) finite = finite && std::isfinite(y[i]);
  for (std::uint64_t i = 0; i < lp.nIneq; ++i)
    finite = finite && std::isfinite(z[i]) && (!lp.present[i] || std::isfinite(s[i]));
  if (!finite) fail("a result is not finite although the data are");
  if (st == 0.0) return;
  // z >= 0 is part of what an optimum and a certificate of primal infeasibility promise; a ray
  // (status -2) is a promise about x alone, and its z may sit a rounding hair below zero.
  if (st != -2.0)
    for (std::uint64_t i = 0; i < lp.nIneq; ++i)
      if (lp.present[i] && !(z[i] >= 0.0)) fail("a reported status with a negative z");
  // F x, H x, F'y + H'z (present rows) with the sums of the absolute terms.
  std::vector<double> fx(lp.nEq, 0.0), fxa(lp.nEq, 0.0), hx(lp.nIneq, 0.0), hxa(lp.nIneq, 0.0),
      fz(lp.nVar, 0.0), fza(lp.nVar, 0.0);
  for (std::uint64_t i = 0; i < lp.nEq; ++i)
    for (std::uint64_t j = 0; j < lp.nVar; ++j) {
      const double f = lp.F[i * lp.nVar + j];
      fx[i] += f * x[j];
      fxa[i] += std::fabs(f * x[j]);
      fz[j] += f * y[i];
      fza[j] += std::fabs(f * y[i]);
    }
  for (std::uint64_t i = 0; i < lp.nIneq; ++i) {
    if (!lp.present[i]) continue;
    for (std::uint64_t j = 0; j < lp.nVar; ++j) {
      const double h = lp.H[i * lp.nVar + j];
      hx[i] += h * x[j];
      hxa[i] += std::fabs(h * x[j]);
      fz[j] += h * z[i];
      fza[j] += std::fabs(h * z[i]);
    }
  }
  double by = 0.0, cz = 0.0, gx = 0.0, gAbs = 0.0, byczAbs = 0.0, gMax = 0.0, xMax = 0.0,
         yzMax = 0.0;
  for (std::uint64_t i = 0; i < lp.nEq; ++i) {
    by += lp.b[i] * y[i];
    byczAbs += std::fabs(lp.b[i] * y[i]);
    yzMax = std::max(yzMax, std::fabs(y[i]));
  }
  for (std::uint64_t i = 0; i < lp.nIneq; ++i)
    if (lp.present[i]) {
      cz += lp.c[i] * z[i];
      byczAbs += std::fabs(lp.c[i] * z[i]);
      yzMax = std::max(yzMax, std::fabs(z[i]));
    }
  for (std::uint64_t j = 0; j < lp.nVar; ++j) {
    gx += lp.g[j] * x[j];
    gAbs += std::fabs(lp.g[j] * x[j]);
    gMax = std::max(gMax, std::fabs(lp.g[j]));
    xMax = std::max(xMax, std::fabs(x[j]));
  }
  if (st == 1.0) {
    if (!(tau > 0.0)) fail("status 1 with tau not positive");
    if (gMax == 0.0) return;
    // An optimum of 0 has every term of the gap vanish with it: the solver floors the objective
    // at tolGap times what the prices make of typical values of the priced quantities. Here that
    // floor is bounded from above by every price times the largest |x_j| or row sum |H_i| |x|.
    double typ = xMax;
    for (std::uint64_t i = 0; i < lp.nIneq; ++i) {
      double r = 0.0;
      for (std::uint64_t j = 0; j < lp.nVar; ++j) r += std::fabs(lp.H[i * lp.nVar + j] * x[j]);
      typ = std::max(typ, r);
    }
    double gSum = 0.0;
    for (std::uint64_t j = 0; j < lp.nVar; ++j) gSum += std::fabs(lp.g[j]);
    const double objective = std::max(gAbs + std::fabs(by + cz), tolGap * gSum * typ) / tau;
    const double mag = (gAbs + byczAbs) / tau;
    if (!within(std::fabs(gx + by + cz) / tau, tolGap * objective, mag))
      fail("status 1 but the gap of x/tau, y/tau, z/tau is open");
    double primal = 0.0, primalAbs = 0.0, dual = 0.0, dualAbs = 0.0;
    for (std::uint64_t i = 0; i < lp.nEq; ++i) {
      primal += y[i] * (fx[i] - tau * lp.b[i]);
      primalAbs += std::fabs(y[i]) * (fxa[i] + std::fabs(tau * lp.b[i]));
    }
    for (std::uint64_t i = 0; i < lp.nIneq; ++i)
      if (lp.present[i]) {
        primal += z[i] * (hx[i] + s[i] - tau * lp.c[i]);
        primalAbs += std::fabs(z[i]) * (hxa[i] + std::fabs(s[i]) + std::fabs(tau * lp.c[i]));
      }
    for (std::uint64_t j = 0; j < lp.nVar; ++j) {
      dual += x[j] * (fz[j] + tau * lp.g[j]);
      dualAbs += std::fabs(x[j]) * (fza[j] + std::fabs(tau * lp.g[j]));
    }
    const double t2 = tau * tau;
    char detail[160];
    std::snprintf(detail, sizeof detail, "shift %.3e, tolGap %.3e times the objective %.3e, terms %.3e",
                  std::fabs(primal) / t2, tolGap, objective, primalAbs / t2);
    if (!within(std::fabs(primal) / t2, tolGap * objective, primalAbs / t2))
      fail("status 1 but the primal residuals move the objective beyond the tolerance", detail);
    std::snprintf(detail, sizeof detail, "shift %.3e, tolGap %.3e times the objective %.3e",
                  std::fabs(dual) / t2, tolGap, objective);
    if (!within(std::fabs(dual) / t2, tolGap * objective, dualAbs / t2))
      fail("status 1 but the dual residual moves the objective beyond the tolerance", detail);
  } else if (st == -1.0) {
    if (!(by + cz < 0.0)) fail("status -1 but b'y + c'z is not negative");
    double colMax = 0.0, res = 0.0;
    for (std::uint64_t j = 0; j < lp.nVar; ++j) {
      colMax = std::max(colMax, fza[j]);
      res = std::max(res, std::fabs(fz[j]));
    }
    if (!within(res, tolDual * std::max(colMax, yzMax), colMax))
      fail("status -1 but F'y + H'z is not small against y and z");
  } else if (st == -2.0) {
    if (!(gx < 0.0)) fail("status -2 but g'x is not negative");
    double eqMax = 0.0, eqRes = 0.0, inMax = 0.0, inRes = 0.0;
    for (std::uint64_t i = 0; i < lp.nEq; ++i) {
      eqMax = std::max(eqMax, fxa[i]);
      eqRes = std::max(eqRes, std::fabs(fx[i]));
    }
    for (std::uint64_t i = 0; i < lp.nIneq; ++i)
      if (lp.present[i]) {
        inMax = std::max(inMax, hxa[i]);
        inRes = std::max(inRes, hx[i]);
      }
    char detail[160];
    std::snprintf(detail, sizeof detail, "|F x| %.3e, largest row of |F| |x| %.3e, max |x| %.3e",
                  eqRes, eqMax, xMax);
    if (!within(eqRes, tolEq * std::max(eqMax, xMax), eqMax))
      fail("status -2 but F x is not small against x", detail);
    std::snprintf(detail, sizeof detail, "max H x %.3e, largest row of |H| |x| %.3e, max |x| %.3e",
                  inRes, inMax, xMax);
    if (!within(inRes, tolIneq * std::max(inMax, xMax), inMax))
      fail("status -2 but H x is not at most 0 up to the tolerance", detail);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r{data, size};
  Case c;
  const std::uint8_t flags = r.byte();
  const std::uint8_t nrhsByte = r.byte();
  c.nrhs = (flags & 0x0f) == 0 ? nrhsByte % 33 : kInputs;
  c.nlhs = r.byte() % 11;
  c.nx = r.byte() % 4;
  c.nu = r.byte() % 4;
  c.nd = r.byte() % 4;
  c.ny = r.byte() % 4;
  c.N = r.byte() % 6;
  const std::uint8_t nByte = r.byte();
  double nValue = static_cast<double>(c.N);
  if (nByte >= 200) nValue = kOddN[(nByte - 200) % (sizeof kOddN / sizeof kOddN[0])];
  else if (nByte >= 180) nValue += 0.5;  // truncated toward zero
  else if (nByte >= 170) nValue += 1.0;  // one stage more than the data hold
  const double maxIter =
      kMaxIterTable[r.byte() % (sizeof kMaxIterTable / sizeof kMaxIterTable[0])];
  const std::uint8_t skipByte = r.byte();
  c.injectFailure = (flags & 0x10) != 0;
  c.failSkip = skipByte % 12;
  c.twice = (flags & 0x20) != 0;
  c.stickyFlags = (flags & 0x40) != 0;
  defaults(c, nValue, maxIter);
  if ((flags & 0x80) != 0) {
    const std::uint8_t which = r.byte();
    drawAbsent(c, which, r.byte());
  }
  applyEdits(c, r);

  const long liveBefore = mxStubLiveArrays();
  mxArray* in[kInputs];
  std::vector<std::vector<double>> saved(kInputs);
  for (int i = 0; i < kInputs; ++i) {
    in[i] = build(c.arg[i]);
    if (in[i] != nullptr) {
      const double* p = mxGetPr(in[i]);
      saved[i].assign(p, p + mxGetNumberOfElements(in[i]));
    }
  }
  // A horizon of a million stages or more with every dimension zero is a valid but needlessly
  // large solve (a few pointers per stage); it is not run. Beyond 2^31 - 1 stages the stage
  // tables cannot be addressed, and the call must be rejected.
  const double nv = in[15] != nullptr && mxGetNumberOfElements(in[15]) > 0 ? mxGetPr(in[15])[0]
                                                                          : 0.0;
  const bool zeroDims = in[0] != nullptr && in[1] != nullptr && in[2] != nullptr &&
                        in[3] != nullptr && mxGetM(in[0]) + mxGetN(in[1]) + mxGetN(in[2]) +
                                                mxGetM(in[3]) == 0;
  if (zeroDims && nv >= 1e6 && nv < 2147483647.0) {
    for (mxArray* a : in) mxDestroyArray(a);
    return 0;
  }
  const Expect e = expected(c, in);

  const unsigned int csrIn = c.stickyFlags ? (_mm_getcsr() | 0x3f) : (_mm_getcsr() & ~0x3fu);
  _mm_setcsr(csrIn);
  if (c.injectFailure) mxStubFailCreations(c.failSkip, 1);
  Outcome o = call(c, in);
  mxStubFailCreations(0, 0);
  const unsigned int csrOut = _mm_getcsr();
  _mm_setcsr(csrIn & ~0x3fu);
  if (csrOut != csrIn) fail("the floating-point control word was not restored");

  for (int i = 0; i < kInputs; ++i)
    if (in[i] != nullptr && !sameBits(mxGetPr(in[i]), saved[i].data(), saved[i].size()))
      fail("an input was written");

  static const bool trace = std::getenv("QV_FUZZ_TRACE") != nullptr;
  if (trace && o.failed) std::fprintf(stderr, "  error %s: %s\n", o.id, o.msg);
  if (trace && !o.failed && c.nlhs > 7)
    std::fprintf(stderr, "  status %g iter %g\n", mxGetPr(o.out[7])[0], mxGetPr(o.out[6])[0]);
  if (trace && !o.failed && c.nlhs <= 7) std::fprintf(stderr, "  returned %d results\n", c.nlhs);

  // Inputs that happen to make one of the front end's own forms of the call (a leading [tag,
  // form] pair and not 30 inputs): its results are the front end's business (tested apart); here
  // it must end in a known error or in the results asked for, like any call.
  const mxArray* first = c.nrhs > 0 ? in[0] : nullptr;
  if (first != nullptr && quorvane::isFrontEndCall(c.nrhs, &first)) {
    const int given = c.nlhs < 1 ? 1 : c.nlhs;
    if (o.failed && (!knownId(o.id) || std::strlen(o.msg) == 0)) fail("a form failed unknown", o.id);
    for (int i = 0; i < static_cast<int>(o.out.size()); ++i)
      if ((o.out[i] != nullptr) != (!o.failed && i < given)) fail("a form wrote the wrong slots");
    for (mxArray* a : o.out) mxDestroyArray(a);
    for (mxArray* a : in) mxDestroyArray(a);
    if (mxStubLiveArrays() != liveBefore) fail("arrays leaked");
    return 0;
  }
  if (o.failed) {
    if (!knownId(o.id)) fail("unknown error identifier", o.id);
    if (std::strcmp(o.id, "quorvane:outOfMemory") == 0 && !c.injectFailure)
      fail("out of memory without a failed creation", o.msg);
    if (e.valid && std::strcmp(o.id, "quorvane:outOfMemory") != 0)
      fail("valid arguments were rejected", o.msg);
    if (std::strlen(o.msg) == 0) fail("an error without a message", o.id);
    for (mxArray* a : o.out)
      if (a != nullptr) fail("a result slot was written by a failed call");
  } else {
    if (!e.valid) fail("invalid arguments were accepted");
    checkResults(c, e, in, o);
    if ((c.nlhs < 1 ? 1 : c.nlhs) > 7) {
#if defined(QV_FLUSH_TO_ZERO)
      // The promise is recomputed in the solver's arithmetic: with flush-to-zero a start with
      // z = 1e-309 has c'z = 0 in the solve, and the status it reports holds for that.
      _mm_setcsr(_mm_getcsr() | 0x8000u);
#endif
      checkStatusPromise(e, in, o);
      _mm_setcsr(csrIn & ~0x3fu);
    }
    if (c.twice) {
      Outcome o2 = call(c, in);
      if (o2.failed) fail("the second identical call failed", o2.msg);
      const int given = c.nlhs < 1 ? 1 : c.nlhs;
      for (int i = 0; i < given && i < 8; ++i)
        if (!sameBits(mxGetPr(o.out[i]), mxGetPr(o2.out[i]), mxGetNumberOfElements(o.out[i])))
          fail("a second identical call gave different results");
      for (mxArray* a : o2.out) mxDestroyArray(a);
    }
  }
  for (mxArray* a : o.out) mxDestroyArray(a);
  for (mxArray* a : in) mxDestroyArray(a);
  if (mxStubLiveArrays() != liveBefore) fail("arrays leaked");
  return 0;
}
