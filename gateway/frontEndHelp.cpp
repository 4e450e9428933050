// frontEndHelp.cpp: the front end's forms of the call (frontEndHelp.h), each the compiled twin of
// a group of quorvaneMpc's statements, giving the same bits.
//
//   [x, y, z, s, kappa, code] = quorvane([tag, 1], x, y, z, s, tau, kappa, nu, na, ny, N, shift,
//                                        floor)
//     The warm start from a previous iterate: every stage moved SHIFT stages earlier (stage k
//     takes stage min(k + shift, N), the last one repeated), divided by tau, z and kappa at least
//     FLOOR, s at least FLOOR and 1 where it came back +Inf (a row that had no bound; only when
//     max(s) / tau is +Inf, as the interpreted code decides it). code 0: the start; 1: no usable
//     point (tau not in (0, Inf), kappa not finite, x, y or z not finite, or s NaN or -Inf);
//     2: x, y, z, s, tau or kappa of a kind or size other than this problem's real full doubles
//     (the front end looks at them itself). The four vectors are empty unless code is 0.
//
//   [code, nx, nu, nd, ny, N, unit, shapes] = quorvane([tag, 3], A, B, C, E, D, x0, uPrev, uMin,
//                                       uMax, uCost, duMin, duMax, yMin, yMax, wCost, ranks)
//     The usual call's checks at once: code 0 when all 15 arrays are real full doubles of two
//     dimensions (RANKS: their ndims, which the plug-in cannot see), of consistent sizes (E may
//     be 0 x 0: no disturbances; N, the columns of D, at least 1; x0 and uPrev columns; every
//     bound and price nu x N or ny x N, or for nu (ny) > 0 a scalar or a column of one value per
//     input (output): SHAPES(j) 0, 1 or 2), the model, D, x0 and uPrev finite, no bound NaN or
//     of its forbidden infinity (+Inf below, -Inf above), the prices finite and no bound above
//     its upper one at any stage; then the sizes, and unit = 1 when the cold start is all ones
//     (every magnitude of the bounds and prices 0, Inf or inside 2^-10.5..2^10.5). Else code 1
//     and zeros: the front end checks one by one and says what is wrong.
//
//   [info, x, y, z, s, u, xs, ys, w, dynamics, uMin, uMax, duMin, duMax, yMin, yMax, xStart,
//    yStart, zStart, sStart] =
//       quorvane([tag, 4], A, B, C, E, D, x0, uPrev, uMin, uMax, uCost, duMin, duMax, yMin, yMax,
//                wCost, ranks, maxIter, tolEq, tolIneq, tolDual, tolHom, tolGap, tolTau, eta,
//                x, y, z, s, tau, kappa, kind, shift, floor, sizes)
//     The usual call in one: the checking form's checks; the start, from the previous iterate
//     (kind 1) as the warm-start form makes it, or else (kind 0: none; kind 2: one whose sizes
//     must fit but that gives no start) the all-ones cold start; the solve, in its own
//     floating-point mode, with the settings as given; its iterate, the unpacking form's plan
//     and shadow prices, ys = C xs and the objective; and a warm start taken. INFO (1 x 17):
//     code, nx, nu, nd, ny, N, whether these sizes are SIZES (a 1 x 5 the front end keeps its
//     layout for), warm (1: the warm start was taken, and is xStart ... with kappa below),
//     tau, kappa, iter, status, time, finite, the start's kappa, the objective, and the outcome
//     where it is plain (1 status 1, 'optimal'; 2 status 0 with iter >= maxIter and a finite
//     iterate, 'iteration limit'; else 0). code 0: done; 1: not the usual call; 2: a previous
//     iterate of another kind or size; 3: a cold start in other units, or a call that may need
//     much memory (N (na + ny + 4)^2 > 2^21); 4: a setting not as the front end takes it
//     (maxIter a whole number in [0, 2^31), tolerances positive and finite, eta in [0, 1]; with a
//     previous iterate a whole shift >= 0 and a floor > 0; each a real double scalar). Then
//     nothing is solved, INFO holds only the code and every other result is empty: the front end
//     goes step by step.
//
//   [u, x, w, dynamics, uMin, uMax, duMin, duMax, yMin, yMax, finite, ys, objective] =
//       quorvane([tag, 2], x, y, z, s, tau, kappa, nx, nu, ny, N [, C, uCost, wCost])
//     The solver's results unpacked: u (nu x N), x (nx x N) and w (ny x N) from x / tau, whose
//     stage k is [u_k; x_{k+1}; u_k; w_k]; the shadow prices from y / tau (the first nx rows of
//     each stage) and z / tau (the row groups uMax, -uMin, duMax, -duMin, yMax, -yMin, w >= 0,
//     signed so that each is the change of the objective per unit increase of its number);
//     finite: 1 when x, y, z, tau and kappa are finite and s holds no NaN, else 0. Given C
//     (ny x nx) and the full uCost and wCost, also ys = C x and the objective, the sum of uCost .* u
//     and the sum of wCost .* w added, each sum in element order (as the solving form).
#include "frontEndHelp.h"

#include <new>
#include <vector>

#include "platform/fpState.h"
#include "platform/processClock.h"
#include "quorvane.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace quorvane {
namespace {

struct Call {
  int nlhs;
  mxArray** plhs;
  int nrhs;
  const mxArray* const* prhs;
  const char*& id;
  char* message;
  std::size_t size;
};

bool plainDouble(const mxArray* a) noexcept {
  return a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

std::uint64_t count(const mxArray* a) noexcept {
  return static_cast<std::uint64_t>(mxGetNumberOfElements(a));
}

// The elements of a plain double array (nullptr for none).
const double* values(const mxArray* a) noexcept { return count(a) == 0 ? nullptr : mxGetPr(a); }

bool refuse(Call& c, const char* id, const char* text) noexcept {
  c.id = id;
  std::snprintf(c.message, c.size, "%s", text);
  return false;
}

// Input i as a size the front end passes: a whole number in [0, 2^31).
bool sizeAt(Call& c, int i, std::uint64_t& v) noexcept {
  const mxArray* a = c.prhs[i];
  if (!plainDouble(a) || count(a) != 1) return false;
  const double d = mxGetPr(a)[0];
  if (!(d >= 0.0 && d < 2147483648.0) || d != std::floor(d)) return false;
  v = static_cast<std::uint64_t>(d);
  return true;
}

bool scalarAt(Call& c, int i, double& v) noexcept {
  const mxArray* a = c.prhs[i];
  if (!plainDouble(a) || count(a) != 1) return false;
  v = mxGetPr(a)[0];
  return true;
}

// The results of a form, all created before any is written; handed back, max(nlhs, 1) of them,
// or released.
template <int K>
struct Made {
  mxArray* a[K] = {nullptr};
  ~Made() {
    for (mxArray*& r : a)
      if (r != nullptr) mxDestroyArray(r);
  }
  bool create(Call& c, const std::uint64_t (&shape)[K][2]) noexcept {
    for (int i = 0; i < K; ++i) {
      a[i] = mxCreateDoubleMatrix(static_cast<mwSize>(shape[i][0]),
                                  static_cast<mwSize>(shape[i][1]), mxREAL);
      if (a[i] == nullptr)
        return refuse(c, "quorvane:outOfMemory", "out of memory creating the results");
    }
    return true;
  }
  double* at(int i) noexcept { return count(a[i]) == 0 ? nullptr : mxGetPr(a[i]); }
  void handBack(Call& c) noexcept {
    const int given = c.nlhs < 1 ? 1 : c.nlhs;
    for (int i = 0; i < K; ++i) {
      if (i < given) {
        c.plhs[i] = a[i];
      } else {
        mxDestroyArray(a[i]);
      }
      a[i] = nullptr;
    }
  }
};

// max as the interpreted code takes it (a NaN operand gives the other one).
double larger(double a, double b) noexcept {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a >= b ? a : b;
}

// The warm start from a usable previous iterate (x, y, z, s, tau, kappa) of these sizes into
// xs, ys, zs, ss and kappaStart (see the warm-start form above).
void warmInto(const double* x, const double* y, const double* z, const double* s, double tau,
              double kappa, std::uint64_t nu, std::uint64_t na, std::uint64_t ny, std::uint64_t N,
              double shift, double floorValue, double* xs, double* ys, double* zs, double* ss,
              double& kappaStart) noexcept {
  const std::uint64_t nStage = nu + na + ny, nIneq = N * (4 * nu + 3 * ny);
  // Stage k of the start is stage from(k) of the previous iterate.
  const std::uint64_t lead =
      shift > 0.0 && N > 0 ? (shift < double(N) ? std::uint64_t(shift) : N) : 0;
  const auto from = [&](std::uint64_t k) { return k + lead < N ? k + lead : N - 1; };
  for (std::uint64_t k = 0; k < N; ++k) {
    const std::uint64_t f = from(k);
    for (std::uint64_t i = 0; i < nStage; ++i) xs[k * nStage + i] = x[f * nStage + i] / tau;
    for (std::uint64_t i = 0; i < na; ++i) ys[k * na + i] = y[f * na + i] / tau;
  }
  // Seven row groups, each stage after stage: four of nu rows, three of ny rows.
  double sMax = -INFINITY;  // of the shifted s
  std::uint64_t base = 0;
  for (int g = 0; g < 7; ++g) {
    const std::uint64_t rows = g < 4 ? nu : ny;
    for (std::uint64_t k = 0; k < N; ++k) {
      const std::uint64_t to = base + k * rows, at = base + from(k) * rows;
      for (std::uint64_t i = 0; i < rows; ++i) {
        zs[to + i] = larger(z[at + i] / tau, floorValue);
        ss[to + i] = larger(s[at + i] / tau, floorValue);
        sMax = larger(sMax, s[at + i]);
      }
    }
    base += rows * N;
  }
  // A row without a bound came back with s = +Inf; it starts at 1 (as in the cold start) when
  // the largest s / tau of the start is +Inf.
  if (nIneq > 0 && sMax / tau == INFINITY)
    for (std::uint64_t i = 0; i < nIneq; ++i)
      if (ss[i] == INFINITY) ss[i] = 1.0;
  kappaStart = larger(kappa / tau, floorValue);
}

// Whether x, y, z, tau, kappa are finite and s (+Inf on the rows without a bound) free of NaN,
// and whether the iterate is usable for a warm start: tau in (0, Inf), kappa finite, x, y, z
// finite and s neither NaN nor -Inf.
bool usableIterate(const double* x, const double* y, const double* z, const double* s, double tau,
                   double kappa, std::uint64_t nVar, std::uint64_t nEq,
                   std::uint64_t nIneq) noexcept {
  if (!(tau > 0.0 && tau < INFINITY && std::isfinite(kappa))) return false;
  bool usable = true;
  for (std::uint64_t i = 0; i < nVar; ++i) usable = usable && std::isfinite(x[i]);
  for (std::uint64_t i = 0; i < nEq; ++i) usable = usable && std::isfinite(y[i]);
  for (std::uint64_t i = 0; i < nIneq; ++i)
    usable = usable && std::isfinite(z[i]) && s[i] > -INFINITY;
  return usable;
}

// ---- warm start ------------------------------------------------------------------------------

constexpr int kWarmInputs = 13;
constexpr int kWarmResults = 6;

bool warmStart(Call& c) {
  if (c.nrhs != kWarmInputs)
    return refuse(c, "quorvane:badInput", "the warm-start form takes 13 inputs");
  std::uint64_t nu = 0, na = 0, ny = 0, N = 0;
  double shift = 0.0, floorValue = 0.0;
  if (!sizeAt(c, 7, nu) || !sizeAt(c, 8, na) || !sizeAt(c, 9, ny) || !sizeAt(c, 10, N) ||
      !scalarAt(c, 11, shift) || !scalarAt(c, 12, floorValue) || !(shift >= 0.0))
    return refuse(c, "quorvane:badInput",
                  "the warm-start form takes nu, na, ny, N (whole numbers below 2^31), a shift "
                  "of at least 0 and a floor, each a real double scalar");
  // Products of sizes below 2^31 stay below 2^64; the arrays must match the input's length.
  const std::uint64_t nStage = nu + na + ny, nVar = N * nStage, nEq = N * na,
                      nIneq = N * (4 * nu + 3 * ny);

  int code = 0;
  for (int i = 1; i <= 6; ++i)
    if (!plainDouble(c.prhs[i])) code = 2;
  if (code == 0 &&
      (count(c.prhs[1]) != nVar || count(c.prhs[2]) != nEq || count(c.prhs[3]) != nIneq ||
       count(c.prhs[4]) != nIneq || count(c.prhs[5]) != 1 || count(c.prhs[6]) != 1))
    code = 2;
  const double* x = nullptr;
  const double* y = nullptr;
  const double* z = nullptr;
  const double* s = nullptr;
  double tau = 0.0, kappa = 0.0;
  if (code == 0) {
    x = values(c.prhs[1]);
    y = values(c.prhs[2]);
    z = values(c.prhs[3]);
    s = values(c.prhs[4]);
    tau = mxGetPr(c.prhs[5])[0];
    kappa = mxGetPr(c.prhs[6])[0];
    if (!usableIterate(x, y, z, s, tau, kappa, nVar, nEq, nIneq)) code = 1;
  }

  const bool made = code == 0;
  const std::uint64_t shape[kWarmResults][2] = {{made ? nVar : 0, made ? 1u : 0},
                                                {made ? nEq : 0, made ? 1u : 0},
                                                {made ? nIneq : 0, made ? 1u : 0},
                                                {made ? nIneq : 0, made ? 1u : 0},
                                                {1, 1},
                                                {1, 1}};
  Made<kWarmResults> out;
  if (!out.create(c, shape)) return false;
  *out.at(5) = code;
  if (!made) {
    *out.at(4) = 0.0;
    out.handBack(c);
    return true;
  }
  warmInto(x, y, z, s, tau, kappa, nu, na, ny, N, shift, floorValue, out.at(0), out.at(1),
           out.at(2), out.at(3), *out.at(4));
  out.handBack(c);
  return true;
}

// u, x, w (stage k of x / tau is [u_k; x_{k+1}; u_k; w_k]) and the shadow prices: dynamics from
// y / tau, then uMin, uMax, duMin, duMax, yMin, yMax from the row groups of z / tau (uMax, -uMin,
// duMax, -duMin, yMax, -yMin, w >= 0), negated for the upper bounds.
void unpackInto(const double* x, const double* y, const double* z, double tau, std::uint64_t nx,
                std::uint64_t nu, std::uint64_t ny, std::uint64_t N, double* u, double* xs,
                double* w, double* const (&lambda)[7]) noexcept {
  const std::uint64_t na = nx + nu, nStage = nu + na + ny;
  for (std::uint64_t k = 0; k < N; ++k) {
    const double* st = x + k * nStage;
    for (std::uint64_t i = 0; i < nu; ++i) u[k * nu + i] = st[i] / tau;
    for (std::uint64_t i = 0; i < nx; ++i) xs[k * nx + i] = st[nu + i] / tau;
    for (std::uint64_t i = 0; i < ny; ++i) w[k * ny + i] = st[nu + na + i] / tau;
  }
  for (std::uint64_t k = 0; k < N; ++k)
    for (std::uint64_t i = 0; i < nx; ++i) lambda[0][k * nx + i] = y[k * na + i] / tau;
  const int group[6] = {1, 0, 3, 2, 5, 4};
  for (int r = 0; r < 6; ++r) {
    const int g = group[r];
    const std::uint64_t n = (g < 4 ? nu : ny) * N;
    const std::uint64_t base = g < 4 ? g * nu * N : 4 * nu * N + (g - 4) * ny * N;
    double* to = lambda[1 + r];
    if (r % 2 == 1)
      for (std::uint64_t i = 0; i < n; ++i) to[i] = -(z[base + i] / tau);
    else
      for (std::uint64_t i = 0; i < n; ++i) to[i] = z[base + i] / tau;
  }
}

bool finiteAll(const double* x, const double* y, const double* z, const double* s, double tau,
               double kappa, std::uint64_t nVar, std::uint64_t nEq, std::uint64_t nIneq) noexcept {
  bool finite = std::isfinite(tau) && std::isfinite(kappa);
  for (std::uint64_t i = 0; i < nVar; ++i) finite = finite && std::isfinite(x[i]);
  for (std::uint64_t i = 0; i < nEq; ++i) finite = finite && std::isfinite(y[i]);
  for (std::uint64_t i = 0; i < nIneq; ++i)
    finite = finite && std::isfinite(z[i]) && !std::isnan(s[i]);
  return finite;
}

// y = C x (ny x N from C, ny x nx, and x, nx x N) and the objective sum uCost .* u + sum
// wCost .* w, each sum in element order (uCost and wCost as given: in full, a scalar or a column).
void outputsInto(const double* C, const double* x, const double* u, const double* w,
                 const double* uCost, std::uint64_t uRow, std::uint64_t uStage,
                 const double* wCost, std::uint64_t wRow, std::uint64_t wStage, std::uint64_t nx,
                 std::uint64_t nu, std::uint64_t ny, std::uint64_t N, double* y,
                 double& objective) noexcept {
  for (std::uint64_t k = 0; k < N; ++k)
    for (std::uint64_t i = 0; i < ny; ++i) {
      double v = 0.0;
      for (std::uint64_t j = 0; j < nx; ++j) v += C[j * ny + i] * x[k * nx + j];
      y[k * ny + i] = v;
    }
  double a = 0.0, b = 0.0;
  for (std::uint64_t k = 0; k < N; ++k)
    for (std::uint64_t i = 0; i < nu; ++i) a += uCost[i * uRow + k * uStage] * u[k * nu + i];
  for (std::uint64_t k = 0; k < N; ++k)
    for (std::uint64_t i = 0; i < ny; ++i) b += wCost[i * wRow + k * wStage] * w[k * ny + i];
  objective = a + b;
}

// ---- unpacking ---------------------------------------------------------------------------------

constexpr int kUnpackInputs = 11;
constexpr int kUnpackResults = 11;
constexpr int kUnpackMore = 3;  // C, uCost, wCost: then y and the objective too
constexpr int kUnpackMoreResults = kUnpackResults + 2;

bool unpack(Call& c) {
  if (c.nrhs != kUnpackInputs && c.nrhs != kUnpackInputs + kUnpackMore)
    return refuse(c, "quorvane:badInput", "the unpacking form takes 11 or 14 inputs");
  const bool more = c.nrhs > kUnpackInputs;
  if (!more && c.nlhs > kUnpackResults)
    return refuse(c, "quorvane:nargout", "the unpacking form returns at most 11 results");
  std::uint64_t nx = 0, nu = 0, ny = 0, N = 0;
  if (!sizeAt(c, 7, nx) || !sizeAt(c, 8, nu) || !sizeAt(c, 9, ny) || !sizeAt(c, 10, N))
    return refuse(c, "quorvane:badInput",
                  "the unpacking form takes nx, nu, ny and N, whole numbers below 2^31");
  const std::uint64_t na = nx + nu, nStage = nu + na + ny, nVar = N * nStage, nEq = N * na,
                      nIneq = N * (4 * nu + 3 * ny);
  for (int i = 1; i <= 6; ++i)
    if (!plainDouble(c.prhs[i]))
      return refuse(c, "quorvane:badInput", "the unpacking form takes real full double arrays");
  if (count(c.prhs[1]) != nVar || count(c.prhs[2]) != nEq || count(c.prhs[3]) != nIneq ||
      count(c.prhs[4]) != nIneq || count(c.prhs[5]) != 1 || count(c.prhs[6]) != 1)
    return refuse(c, "quorvane:badInput",
                  "the unpacking form takes x, y, z, s, tau and kappa of the solve's sizes");
  const double* x = values(c.prhs[1]);
  const double* y = values(c.prhs[2]);
  const double* z = values(c.prhs[3]);
  const double* s = values(c.prhs[4]);
  const double tau = mxGetPr(c.prhs[5])[0];
  const double kappa = mxGetPr(c.prhs[6])[0];
  if (more) {
    const mxArray* const* o = c.prhs + kUnpackInputs;  // C, uCost, wCost
    if (!plainDouble(o[0]) || !plainDouble(o[1]) || !plainDouble(o[2]) ||
        count(o[0]) != ny * nx || count(o[1]) != nu * N || count(o[2]) != ny * N)
      return refuse(c, "quorvane:badInput",
                    "the unpacking form takes C (ny x nx), uCost (nu x N) and wCost (ny x N) as "
                    "real full double arrays");
  }

  const std::uint64_t shape[kUnpackMoreResults][2] = {
      {nu, N}, {nx, N}, {ny, N}, {nx, N}, {nu, N}, {nu, N}, {nu, N},
      {nu, N}, {ny, N}, {ny, N}, {1, 1},  {more ? ny : 0, more ? N : 0}, {more ? 1u : 0, more ? 1u : 0}};
  Made<kUnpackMoreResults> out;
  if (!out.create(c, shape)) return false;
  double* lambda[7] = {out.at(3), out.at(4), out.at(5), out.at(6), out.at(7), out.at(8), out.at(9)};
  unpackInto(x, y, z, tau, nx, nu, ny, N, out.at(0), out.at(1), out.at(2), lambda);
  *out.at(10) = finiteAll(x, y, z, s, tau, kappa, nVar, nEq, nIneq) ? 1.0 : 0.0;
  if (more) {
    const mxArray* const* o = c.prhs + kUnpackInputs;
    outputsInto(values(o[0]), out.at(1), out.at(0), out.at(2), values(o[1]), 1, nu, values(o[2]),
                1, ny, nx, nu, ny, N, out.at(11), *out.at(12));
  }
  out.handBack(c);
  return true;
}

// ---- the usual call's checks ---------------------------------------------------------------

constexpr int kCheckInputs = 17;
constexpr int kCheckResults = 8;

bool allFinite(const double* v, std::uint64_t n) noexcept {
  bool ok = true;
  for (std::uint64_t i = 0; i < n; ++i) ok = ok && std::isfinite(v[i]);
  return ok;
}

// One bound or price as given: in full (rows x N), or (rows > 0) a scalar or a column of one
// value per row, for every stage.
struct Given {
  const double* v = nullptr;
  std::uint64_t n = 0;      // elements given
  std::uint64_t row = 0;    // stride from row to row (0: a scalar)
  std::uint64_t stage = 0;  // stride from stage to stage (0: the same for every stage)
  double shape = 0.0;       // 0 in full, 1 a scalar, 2 a column
  double at(std::uint64_t i, std::uint64_t k) const noexcept { return v[i * row + k * stage]; }
};

bool givenAs(const mxArray* a, std::uint64_t rows, std::uint64_t N, Given& g) noexcept {
  const std::uint64_t m = mxGetM(a), k = mxGetN(a);
  g.v = values(a);
  g.n = count(a);
  if (m == rows && k == N) {
    g.row = 1;
    g.stage = rows;
    g.shape = 0.0;
  } else if (k == 1 && m == 1 && rows > 0) {
    g.shape = 1.0;
  } else if (k == 1 && m == rows && rows > 0) {
    g.row = 1;
    g.shape = 2.0;
  } else {
    return false;
  }
  return true;
}

// The usual call's checks on A B C E D x0 uPrev uMin uMax uCost duMin duMax yMin yMax wCost and
// their ranks (see the checking form above).
struct Verdict {
  bool plain = false;
  std::uint64_t nx = 0, nu = 0, nd = 0, ny = 0, N = 0;
  Given g[8];
  bool unit = false;
};

Verdict checkData(const mxArray* const* a, const mxArray* ranks) noexcept {
  Verdict v;
  bool plain = plainDouble(ranks) && count(ranks) == 15;
  for (int i = 0; i < 15 && plain; ++i) plain = plainDouble(a[i]) && mxGetPr(ranks)[i] == 2.0;
  if (!plain) return v;
  const auto rows = [&](int i) { return static_cast<std::uint64_t>(mxGetM(a[i])); };
  const auto cols = [&](int i) { return static_cast<std::uint64_t>(mxGetN(a[i])); };
  const std::uint64_t nx = rows(0), nu = cols(1), ny = rows(2);
  const bool noE = rows(3) == 0 && cols(3) == 0;  // no disturbances
  const std::uint64_t nd = noE ? 0 : cols(3), N = cols(4);
  bool fits = cols(0) == nx && rows(1) == nx && cols(2) == nx && (noE || rows(3) == nx) &&
              rows(4) == nd && N > 0 && rows(5) == nx && cols(5) == 1 && rows(6) == nu &&
              cols(6) == 1;
  Given* g = v.g;
  for (int i = 0; i < 8 && fits; ++i) fits = givenAs(a[7 + i], i < 5 ? nu : ny, N, g[i]);
  for (int i = 0; i < 7 && fits; ++i) fits = allFinite(values(a[i]), count(a[i]));
  if (!fits) return v;
  // Lower bounds below +Inf, upper bounds above -Inf (neither NaN), prices finite; none crossed
  // at any stage. The cold start is all ones when every magnitude is 0, Inf or inside
  // 2^-10.5..2^10.5.
  const int kind[8] = {-1, 1, 0, -1, 1, -1, 1, 0};  // uMin uMax uCost duMin duMax yMin yMax wCost
  const double lo = std::pow(2.0, -10.5), hi = std::pow(2.0, 10.5);
  bool ones = true;
  for (int b = 0; b < 8 && fits; ++b)
    for (std::uint64_t i = 0; i < g[b].n; ++i) {
      const double e = g[b].v[i];
      fits = fits && (kind[b] < 0 ? e < INFINITY : kind[b] > 0 ? e > -INFINITY : std::isfinite(e));
      const double m = std::fabs(e);
      ones = ones && (m == 0.0 || m == INFINITY || (m > lo && m < hi));
    }
  for (int b : {0, 3, 5}) {
    const std::uint64_t R = b < 5 ? nu : ny;
    for (std::uint64_t k = 0; k < N && fits; ++k)
      for (std::uint64_t i = 0; i < R; ++i) fits = fits && !(g[b].at(i, k) > g[b + 1].at(i, k));
  }
  if (!fits) return v;
  v.plain = true;
  v.nx = nx;
  v.nu = nu;
  v.nd = nd;
  v.ny = ny;
  v.N = N;
  v.unit = ones;
  return v;
}

bool check(Call& c) {
  if (c.nrhs != kCheckInputs)
    return refuse(c, "quorvane:badInput", "the checking form takes 17 inputs");
  const Verdict v = checkData(c.prhs + 1, c.prhs[16]);
  const std::uint64_t shape[kCheckResults][2] = {{1, 1}, {1, 1}, {1, 1}, {1, 1},
                                                 {1, 1}, {1, 1}, {1, 1}, {1, 8}};
  Made<kCheckResults> out;
  if (!out.create(c, shape)) return false;
  *out.at(0) = v.plain ? 0.0 : 1.0;
  const std::uint64_t d[5] = {v.nx, v.nu, v.nd, v.ny, v.N};
  for (int i = 0; i < 5; ++i) *out.at(1 + i) = static_cast<double>(d[i]);
  *out.at(6) = v.plain && v.unit ? 1.0 : 0.0;
  for (int i = 0; i < 8; ++i) out.at(7)[i] = v.plain ? v.g[i].shape : 0.0;
  out.handBack(c);
  return true;
}

// ---- the usual call solved --------------------------------------------------------------------

constexpr int kSolveInputs = 35;
constexpr int kSolveResults = 20;
constexpr int kSolveInfo = 17;  // the first result's length

struct Clock {
  std::int64_t start;
  double* time;
};

void stopClock(void* p) noexcept {
  Clock* c = static_cast<Clock*>(p);
  *c->time = static_cast<double>(readClock() - c->start) / clockTicksPerSecond();
}

// Whether the settings are as the front end takes them: maxIter a whole number in [0, 2^31),
// the six tolerances positive and finite, eta in [0, 1], and for a previous iterate (kind > 0)
// a whole shift of at least 0 and a positive floor; each a real double scalar.
bool settingsFit(Call& c, double (&set)[7], double& eta, double warmKind, double& shift,
                 double& floorValue) noexcept {
  bool fit = true;
  for (int i = 0; i < 7; ++i) fit = fit && scalarAt(c, 17 + i, set[i]);
  fit = fit && set[0] >= 0.0 && set[0] < 2147483648.0 && set[0] == std::floor(set[0]);
  for (int i = 1; i < 7; ++i) fit = fit && set[i] > 0.0 && set[i] < INFINITY;
  fit = fit && scalarAt(c, 24, eta) && eta >= 0.0 && eta <= 1.0;
  if (warmKind > 0.0)
    fit = fit && scalarAt(c, 32, shift) && shift >= 0.0 && shift == std::floor(shift) &&
          scalarAt(c, 33, floorValue) && floorValue > 0.0;
  return fit;
}

bool solveForm(Call& c) {
  if (c.nrhs != kSolveInputs)
    return refuse(c, "quorvane:badInput", "the solving form takes 35 inputs");
  double warmKind = 0.0;
  if (!scalarAt(c, 31, warmKind) || !(warmKind == 0.0 || warmKind == 1.0 || warmKind == 2.0))
    return refuse(c, "quorvane:badInput",
                  "the solving form takes a warm-start kind 0, 1 or 2, a real double scalar");
  double set[7];  // maxIter, tolEq, tolIneq, tolDual, tolHom, tolGap, tolTau
  double eta = 0.0, shift = 0.0, floorValue = 0.0;
  int code = settingsFit(c, set, eta, warmKind, shift, floorValue) ? 0 : 4;
  Verdict v;
  if (code == 0) {
    v = checkData(c.prhs + 1, c.prhs[16]);
    if (!v.plain) code = 1;
  }
  const std::uint64_t nx = v.nx, nu = v.nu, nd = v.nd, ny = v.ny, N = v.N, na = nx + nu;
  const std::uint64_t nVar = N * (nu + na + ny), nEq = N * na, nIneq = N * (4 * nu + 3 * ny);
  // A call that may need much memory is the front end's (it warns first).
  const double per = static_cast<double>(na + ny + 4);
  if (code == 0 && static_cast<double>(N) * (per * per) > 2097152.0) code = 3;
  const mxArray* const* prev = c.prhs + 25;  // x y z s tau kappa of a previous solve
  bool warm = false;
  if (code == 0 && warmKind > 0.0) {
    for (int i = 0; i < 6; ++i)
      if (!plainDouble(prev[i])) code = 2;
    if (code == 0 && (count(prev[0]) != nVar || count(prev[1]) != nEq || count(prev[2]) != nIneq ||
                      count(prev[3]) != nIneq || count(prev[4]) != 1 || count(prev[5]) != 1))
      code = 2;
    warm = code == 0 && warmKind == 1.0 &&
           usableIterate(values(prev[0]), values(prev[1]), values(prev[2]), values(prev[3]),
                         mxGetPr(prev[4])[0], mxGetPr(prev[5])[0], nVar, nEq, nIneq);
  }
  if (code == 0 && !warm && !v.unit) code = 3;  // a cold start in other units: the front end's

  const bool ok = code == 0;
  const auto m = [&](std::uint64_t r, std::uint64_t k) {
    return std::array<std::uint64_t, 2>{ok ? r : 0, ok ? k : 0};
  };
  const std::uint64_t wv = warm ? 1 : 0;
  const std::array<std::uint64_t, 2> shapes[kSolveResults] = {
      {1, kSolveInfo}, m(nVar, 1),    m(nEq, 1),     m(nIneq, 1),   m(nIneq, 1),
      m(nu, N),        m(nx, N),      m(ny, N),      m(ny, N),      m(nx, N),
      m(nu, N),        m(nu, N),      m(nu, N),      m(nu, N),      m(ny, N),
      m(ny, N),        m(nVar * wv, wv), m(nEq * wv, wv), m(nIneq * wv, wv), m(nIneq * wv, wv)};
  std::uint64_t shape[kSolveResults][2];
  for (int i = 0; i < kSolveResults; ++i) {
    shape[i][0] = shapes[i][0];
    shape[i][1] = shapes[i][1];
  }
  Made<kSolveResults> out;
  if (!out.create(c, shape)) return false;
  double* info = out.at(0);
  info[0] = code;
  if (!ok) {
    out.handBack(c);
    return true;
  }
  const double d5[5] = {double(nx), double(nu), double(nd), double(ny), double(N)};
  const mxArray* kept = c.prhs[34];  // the sizes the front end keeps its layout for
  bool same = plainDouble(kept) && count(kept) == 5;
  for (int i = 0; i < 5; ++i) {
    info[1 + i] = d5[i];
    same = same && mxGetPr(kept)[i] == d5[i];
  }
  info[6] = same ? 1.0 : 0.0;
  info[7] = warm ? 1.0 : 0.0;

  char text[400];
  Dims d{};
  if (makeDims(d, nx, nu, nd, ny, N, text, sizeof text) != Outcome::ok)
    return refuse(c, "quorvane:badInput", text);
  // Bounds and prices given as a scalar or per row, laid out for every stage.
  std::vector<double> full[8];
  const double* b[8];
  for (int i = 0; i < 8; ++i) {
    const Given& g = v.g[i];
    b[i] = g.v;
    if (g.shape == 0.0) continue;
    const std::uint64_t R = i < 5 ? nu : ny;
    full[i].resize(R * N);
    for (std::uint64_t k = 0; k < N; ++k)
      for (std::uint64_t r = 0; r < R; ++r) full[i][k * R + r] = g.at(r, k);
    b[i] = full[i].data();
  }
  // The start: the previous iterate moved on, or the cold start of data of order 1.
  std::vector<double> cold[4];
  const double* start[4];
  double kappaStart = 1.0;
  if (warm) {
    warmInto(values(prev[0]), values(prev[1]), values(prev[2]), values(prev[3]),
             mxGetPr(prev[4])[0], mxGetPr(prev[5])[0], nu, na, ny, N, shift, floorValue, out.at(16),
             out.at(17), out.at(18), out.at(19), kappaStart);
    for (int i = 0; i < 4; ++i) start[i] = out.at(16 + i);
  } else {
    cold[0].assign(nVar, 0.0);
    cold[1].assign(nEq, 0.0);
    cold[2].assign(nIneq, 1.0);
    cold[3].assign(nIneq, 1.0);
    for (int i = 0; i < 4; ++i) start[i] = cold[i].data();
  }
  info[14] = kappaStart;
  const mxArray* const* a = c.prhs + 1;  // A B C E D x0 uPrev
  Inputs in{};
  in.A = values(a[0]);
  in.B = values(a[1]);
  in.C = values(a[2]);
  in.E = values(a[3]);
  in.D = values(a[4]);
  in.x0 = values(a[5]);
  in.uPrev = values(a[6]);
  in.uMin = b[0];
  in.uMax = b[1];
  in.uCost = b[2];
  in.duMin = b[3];
  in.duMax = b[4];
  in.yMin = b[5];
  in.yMax = b[6];
  in.wCost = b[7];
  in.xInit = start[0];
  in.yInit = start[1];
  in.zInit = start[2];
  in.sInit = start[3];
  in.tauInit = 1.0;
  in.kappaInit = kappaStart;
  in.maxIter = static_cast<std::int32_t>(set[0]);
  in.tolEq = set[1];
  in.tolIneq = set[2];
  in.tolDual = set[3];
  in.tolHom = set[4];
  in.tolGap = set[5];
  in.tolTau = set[6];
  in.eta = eta;
  double tau = 0.0, kappa = 0.0, iter = 0.0, status = 0.0;
  Results res{out.at(1), out.at(2), out.at(3), out.at(4), &tau, &kappa, &iter, &status};
  Clock clock{readClock(), &info[12]};
  Outcome o;
  {
    const FpGuard fp;  // the solve's own floating-point mode
    o = solve(d, in, res, text, sizeof text, stopClock, &clock);
  }
  if (o != Outcome::ok)
    return refuse(c, o == Outcome::outOfMemory ? "quorvane:outOfMemory" : "quorvane:badInput",
                  text);
  info[8] = tau;
  info[9] = kappa;
  info[10] = iter;
  info[11] = status;
  double* lambda[7] = {out.at(9),  out.at(10), out.at(11), out.at(12),
                       out.at(13), out.at(14), out.at(15)};
  unpackInto(out.at(1), out.at(2), out.at(3), tau, nx, nu, ny, N, out.at(5), out.at(6), out.at(8),
             lambda);
  const bool finite =
      finiteAll(out.at(1), out.at(2), out.at(3), out.at(4), tau, kappa, nVar, nEq, nIneq);
  info[13] = finite ? 1.0 : 0.0;
  const Given& uc = v.g[2];
  const Given& wc = v.g[7];
  outputsInto(in.C, out.at(6), out.at(5), out.at(8), uc.v, uc.row, uc.stage, wc.v, wc.row,
              wc.stage, nx, nu, ny, N, out.at(7), info[15]);
  // The outcome in words where it is plain: 1 'optimal', 2 'iteration limit' (the limit reached
  // with a finite iterate); 0: the front end decides.
  info[16] = status == 1.0 ? 1.0 : status == 0.0 && iter >= set[0] && finite ? 2.0 : 0.0;
  out.handBack(c);
  return true;
}

}  // namespace

bool isFrontEndCall(int nrhs, const mxArray* const prhs[]) noexcept {
  if (nrhs < 1 || nrhs == 30 || !plainDouble(prhs[0]) || count(prhs[0]) != 2) return false;
  return mxGetPr(prhs[0])[0] == kHelpTag;
}

bool frontEndCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* const prhs[], const char*& id,
                  char* message, std::size_t messageSize) noexcept {
  Call c{nlhs, plhs, nrhs, prhs, id, message, messageSize};
  const double form = mxGetPr(prhs[0])[1];
  for (int i = 1; i < nrhs; ++i)
    if (prhs[i] == nullptr) return refuse(c, "quorvane:badInput", "an input is missing");
  if (form == static_cast<double>(HelpForm::warmStart)) {
    if (nlhs > kWarmResults)
      return refuse(c, "quorvane:nargout", "the warm-start form returns at most 6 results");
    return warmStart(c);
  }
  if (form == static_cast<double>(HelpForm::unpack)) {
    if (nlhs > kUnpackMoreResults)
      return refuse(c, "quorvane:nargout", "the unpacking form returns at most 13 results");
    return unpack(c);
  }
  if (form == static_cast<double>(HelpForm::check)) {
    if (nlhs > kCheckResults)
      return refuse(c, "quorvane:nargout", "the checking form returns at most 8 results");
    return check(c);
  }
  if (form == static_cast<double>(HelpForm::solve)) {
    if (nlhs > kSolveResults)
      return refuse(c, "quorvane:nargout", "the solving form returns at most 20 results");
    try {
      return solveForm(c);
    } catch (const std::bad_alloc&) {
      return refuse(c, "quorvane:outOfMemory", "out of memory");
    } catch (...) {
      return refuse(c, "quorvane:internal", "unexpected failure inside quorvane");
    }
  }
  return refuse(c, "quorvane:badInput", "unknown front-end form");
}

}  // namespace quorvane
