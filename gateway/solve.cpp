// solve: the plain entry. Checks the values, obtains every buffer of the solve in one block, packs
// the stage data and runs the driver. Nothing inside the iteration allocates.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#if defined(QV_BLAS_ONE_CALLER)
#include <mutex>
#endif

#include "driver/driver.h"
#include "operators/carver.h"
#include "operators/layout.h"
#include "operators/operators.h"
#include "platform/fpState.h"
#include "platform/largePages.h"
#include "arguments.h"
#include "quorvane.h"
#include "stageData.h"

namespace quorvane {

namespace {

constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;  // every array below 2^31 elements

struct Work {
  LpData lp;  // its stage data lies in the workspace
  Residuals r;
  DriverWork dw;
  std::uint8_t* absent;  // nIneq flags of the rows with an infinite bound
};

// Lays out every buffer of one solve from base, or only counts them for a null base; returns the
// doubles used. Each subsystem lays out its own part.
std::uint64_t carve(Work& w, double* base, const Dims& d) noexcept {
  const std::uint64_t N = d.N, na = d.na, nu = d.nu, nd = d.nd, ny = d.ny;
  Carver cv(base);
  stageDataCarve(w.lp, cv, N, d.nx, nu, nd, ny);
  w.absent = reinterpret_cast<std::uint8_t*>(cv.take((d.nIneq + 7) / 8));
  driverCarve(w.r, w.dw, cv, N, na, nu, ny);
  return cv.used();
}

#if defined(QV_BLAS_ONE_CALLER)
// The BLAS of this build keeps buffers that concurrent callers would share without a lock (the
// serial OpenBLAS), so solves take turns.
std::mutex& blasCallerLock() noexcept {
  static std::mutex m;
  return m;
}
#endif

bool allFinite(const double* v, std::uint64_t n) noexcept {
  for (std::uint64_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

bool allPositive(const double* v, std::uint64_t n) noexcept {
  for (std::uint64_t i = 0; i < n; ++i)
    if (!(v[i] > 0.0) || !std::isfinite(v[i])) return false;
  return true;
}

Outcome fail(char* message, std::size_t size, const char* text) noexcept {
  if (message != nullptr && size > 0) std::snprintf(message, size, "%s", text);
  return Outcome::badInput;
}

// The bounds: a number, or the infinity that means "no bound" (-Inf below, +Inf above).
Outcome checkBound(const char* name, const double* v, std::uint64_t rows, std::uint64_t n,
                   bool lower, char* message, std::size_t size) noexcept {
  for (std::uint64_t i = 0; i < n; ++i) {
    const double e = v[i];
    if (std::isfinite(e) || (lower ? e < 0.0 : e > 0.0)) continue;
    char text[200];
    const unsigned long long row = i % rows + 1, stage = i / rows + 1;
    if (std::isnan(e))
      std::snprintf(text, sizeof text, "%s(%llu, %llu) is NaN: a bound is a number or %s (no bound)",
                    name, row, stage, lower ? "-Inf" : "+Inf");
    else
      std::snprintf(text, sizeof text,
                    "%s(%llu, %llu) is %s: %s bound may be %s (no bound) but not %s", name, row,
                    stage, lower ? "+Inf" : "-Inf", lower ? "a lower" : "an upper",
                    lower ? "-Inf" : "+Inf", lower ? "+Inf" : "-Inf");
    return fail(message, size, text);
  }
  return Outcome::ok;
}

// z and s of the starting point: strictly positive and finite in every row of the LP; in a row
// whose bound is absent they are not used (any value but NaN, e.g. z = 0, s = +Inf as a solve
// returns them).
Outcome checkStart(const char* name, const double* v, const Dims& d, const Inputs& in, char* message,
                   std::size_t size) noexcept {
  const RowGroups rg = rowGroups(d.N, d.nu, d.ny);
  const GroupBounds gb = groupBounds(in.uMin, in.uMax, in.duMin, in.duMax, in.yMin, in.yMax);
  for (int j = 0; j < kRowGroups; ++j)
    for (std::uint64_t i = rg.start[j]; i < rg.start[j + 1]; ++i) {
      const double e = v[i];
      const bool absent = gb.of[j] != nullptr && std::isinf(gb.of[j][i - rg.start[j]]);
      if (absent ? !std::isnan(e) : (e > 0.0 && std::isfinite(e))) continue;
      char text[200];
      if (absent)
        std::snprintf(text, sizeof text, "%s(%llu) is NaN (its row has no bound, but NaN is "
                      "never accepted)", name, static_cast<unsigned long long>(i + 1));
      else
        std::snprintf(text, sizeof text, "%s must be finite and strictly positive", name);
      return fail(message, size, text);
    }
  return Outcome::ok;
}

// The values of every argument, by the kinds of the argument table, kind after kind: finite
// arrays, bounds, the starting point, the positive scalars, maxIter, eta, the tolerances.
Outcome checkValues(const Dims& d, const Inputs& in, char* message, std::size_t size) noexcept {
  char text[160];
  for (const Argument& a : kArguments)
    if (a.values == Values::finite && !allFinite(in.*a.array, elements(a.extent, d))) {
      std::snprintf(text, sizeof text, "%s must hold only finite values (no NaN or Inf)", a.name);
      return fail(message, size, text);
    }
  for (const Argument& a : kArguments)
    if (a.values == Values::lowerBound || a.values == Values::upperBound) {
      const std::uint64_t rows = a.extent == Extent::nuN ? d.nu : d.ny;
      if (checkBound(a.name, in.*a.array, rows, elements(a.extent, d),
                     a.values == Values::lowerBound, message, size) != Outcome::ok)
        return Outcome::badInput;
    }
  for (const Argument& a : kArguments)
    if (a.values == Values::startPositive &&
        checkStart(a.name, in.*a.array, d, in, message, size) != Outcome::ok)
      return Outcome::badInput;
  for (const Argument& a : kArguments)
    if (a.values == Values::positive && !allPositive(&(in.*a.scalar), 1)) {
      std::snprintf(text, sizeof text, "%s must be finite and strictly positive", a.name);
      return fail(message, size, text);
    }
  if (in.maxIter < 0) return fail(message, size, "maxIter must not be negative");
  if (!(in.eta >= 0.0 && in.eta <= 1.0))
    return fail(message, size, "eta must lie in [0, 1]");
  // Zero and negative tolerances keep their meaning (a negative one makes its test impossible);
  // NaN would make every test fail and Inf every test pass.
  for (const Argument& a : kArguments)
    if (a.values == Values::tolerance && !std::isfinite(in.*a.scalar)) {
      std::snprintf(text, sizeof text, "%s must be a finite number; it is %g", a.name,
                    in.*a.scalar);
      return fail(message, size, text);
    }
  return Outcome::ok;
}

}  // namespace

Outcome makeDims(Dims& d, std::uint64_t nx, std::uint64_t nu, std::uint64_t nd, std::uint64_t ny,
                 std::uint64_t N, char* message, std::size_t messageSize) noexcept {
  // Checked in 128-bit arithmetic, so no product below can wrap.
  __extension__ typedef unsigned __int128 wide;
  // The stage matrices and tables exist only for a non-empty horizon (see solve).
  const wide na = wide(nx) + nu, n1 = N == 0 ? 0 : wide(N) + 1;
  struct Size {
    const char* what;
    wide n;
  };
  const Size sizes[] = {
      {"nx*nx (A)", wide(nx) * nx},
      {"nx*nu (B)", wide(nx) * nu},
      {"nx*nd (E)", wide(nx) * nd},
      {"ny*nx (C)", wide(ny) * nx},
      {"nd*N (D)", wide(nd) * N},
      {"nu*N (input bounds)", wide(nu) * N},
      {"ny*N (output bounds)", wide(ny) * N},
      {"N*(2*nu+nx+ny) (x)", wide(N) * (wide(nu) + na + ny)},
      {"N*(nx+nu) (y)", wide(N) * na},
      {"N*(4*nu+3*ny) (z and s)", wide(N) * ineqRowsPerStage<wide>(nu, ny)},
      {"(N+1)*(nx+nu)^2 (stage matrices)", n1 * na * na},
      {"N*(nx+nu)*ny (stage matrices)", wide(N) * na * ny},
      {"N*(nx+nu)*nu (stage matrices)", wide(N) * na * nu},
      {"N*(nx+nu)*nd (stage matrices)", wide(N) * na * nd},
      {"N*nu^2 (stage matrices)", wide(N) * nu * nu},
      {"N+1 (stage address tables)", n1},
  };
  for (const Size& s : sizes)
    if (s.n >= kLimit) {
      if (message != nullptr && messageSize > 0)
        std::snprintf(message, messageSize,
                      "problem too large: %s would reach 2^31 elements (nx=%llu nu=%llu nd=%llu "
                      "ny=%llu N=%llu)",
                      s.what, static_cast<unsigned long long>(nx),
                      static_cast<unsigned long long>(nu), static_cast<unsigned long long>(nd),
                      static_cast<unsigned long long>(ny), static_cast<unsigned long long>(N));
      return Outcome::badInput;
    }
  d.nx = nx;
  d.nu = nu;
  d.nd = nd;
  d.ny = ny;
  d.N = N;
  d.na = nx + nu;
  d.nVar = primalLength(N, d.na, nu, ny);
  d.nEq = equalityLength(N, d.na);
  d.nIneq = inequalityLength(N, nu, ny);
  return Outcome::ok;
}

std::uint64_t workspaceBytes(const Dims& d) noexcept {
  Work w{};
  return carve(w, nullptr, d.N == 0 ? Dims{} : d) * sizeof(double);
}

Outcome solve(const Dims& d, const Inputs& in, const Results& out, char* message,
              std::size_t messageSize, void (*beforeRelease)(void*), void* context) noexcept {
  FpGuard fp;
  Dims dd{};
  if (makeDims(dd, d.nx, d.nu, d.nd, d.ny, d.N, message, messageSize) != Outcome::ok)
    return Outcome::badInput;
  const Outcome checked = checkValues(dd, in, message, messageSize);
  if (checked != Outcome::ok) return checked;
  // An empty horizon has no variables and no rows: the model takes no part in the LP, so the
  // solve is the one of the empty problem and needs no stage matrices (a large nx would
  // otherwise ask for nx^2-sized blocks for nothing).
  if (dd.N == 0) dd = Dims{};

  Work w{};
  const std::uint64_t doubles = carve(w, nullptr, dd);
  double* block = static_cast<double*>(std::malloc((doubles == 0 ? 1 : doubles) * sizeof(double)));
  if (block == nullptr) {
    if (message != nullptr && messageSize > 0)
      std::snprintf(message, messageSize, "out of memory: the solve needs %llu bytes of workspace",
                    static_cast<unsigned long long>(doubles * sizeof(double)));
    return Outcome::outOfMemory;
  }
  adviseLargePages(block, doubles * sizeof(double));
  carve(w, block, dd);
#if defined(QV_BLAS_ONE_CALLER)
  const std::lock_guard<std::mutex> oneCaller(blasCallerLock());
#endif

  packStageData(w.lp, in.A, in.B, in.E, in.C, in.D, in.x0, in.uPrev, in.uMin, in.uMax, in.duMin,
                in.duMax, in.yMin, in.yMax, in.uCost, in.wCost, dd.N, dd.nx, dd.nu, dd.nd, dd.ny);

  const std::uint64_t nAbsent = markAbsentRows(w.absent, w.lp.c, in.uMin, in.uMax, in.duMin,
                                               in.duMax, in.yMin, in.yMax, dd.N, dd.nu, dd.ny);

  LpData& lp = w.lp;
  lp.D = in.D;
  lp.uMin = in.uMin;
  lp.uMax = in.uMax;
  lp.duMin = in.duMin;
  lp.duMax = in.duMax;
  lp.yMin = in.yMin;
  lp.yMax = in.yMax;
  lp.uCost = in.uCost;
  lp.wCost = in.wCost;
  lp.N = dd.N;
  lp.na = dd.na;
  lp.nu = dd.nu;
  lp.nd = dd.nd;
  lp.ny = dd.ny;
  lp.nVar = dd.nVar;
  lp.nEq = dd.nEq;
  lp.nIneq = dd.nIneq;
  lp.absent = w.absent;
  lp.nAbsent = nAbsent;
  w.dw.dir.absent = w.absent;
  w.dw.dir.nAbsent = nAbsent;

  const Options opt{in.maxIter, in.tolEq,  in.tolIneq, in.tolDual, in.tolHom,
                    in.tolGap,  in.tolTau, in.eta};
  const Iterate it{out.x, out.y, out.z, out.s, out.tau, out.kappa};
  runDriver(it, out.iter, out.status, in.xInit, in.yInit, in.zInit, in.sInit, in.tauInit,
            in.kappaInit, lp, opt, w.r, w.dw);
  // A row without a bound hands back z = 0 and s = +Inf: H x + s = c holds there as +Inf = +Inf,
  // and the pair may be passed back as a starting point.
  if (nAbsent > 0)
    for (std::uint64_t i = 0; i < dd.nIneq; ++i)
      if (w.absent[i] != 0) {
        out.z[i] = 0.0;
        out.s[i] = HUGE_VAL;
      }

  if (beforeRelease != nullptr) beforeRelease(context);
  std::free(block);
  return Outcome::ok;
}

}  // namespace quorvane
