// quorvane.h: the solver's plain C++ entry, over arrays and counts, with no MEX layer. The MEX
// gateway, the tests and the benchmarks call it. It keeps no state between calls, so separate
// threads may call it at once, each with its own result arrays (inputs may be shared). The BLAS
// must allow that too: the default reference BLAS does; with the serial OpenBLAS
// (QV_BLAS=openblas64-serial), which does not, the calls take turns (see cmake/Blas.cmake).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvane {

// Dimensions of one problem; derived ones are filled by makeDims.
struct Dims {
  std::uint64_t nx, nu, nd, ny, N;
  std::uint64_t na, nVar, nEq, nIneq;
};

// The caller's data, column-major as MATLAB stores it. Array lengths: A nx*nx, B nx*nu, E nx*nd,
// C ny*nx, D nd*N, x0 nx, uPrev nu, uMin/uMax/duMin/duMax/uCost nu*N, yMin/yMax/wCost ny*N,
// xInit nVar, yInit nEq, zInit/sInit nIneq.
struct Inputs {
  const double *A, *B, *E, *C, *D, *x0, *uPrev;
  const double *uMin, *uMax, *duMin, *duMax, *yMin, *yMax, *uCost, *wCost;
  const double *xInit, *yInit, *zInit, *sInit;
  double tauInit, kappaInit;
  std::int32_t maxIter;
  double tolEq, tolIneq, tolDual, tolHom, tolGap, tolTau, eta;
};

// Where the results go: x nVar, y nEq, z and s nIneq, then one double each.
struct Results {
  double *x, *y, *z, *s, *tau, *kappa, *iter, *status;
};

enum class Outcome { ok, badInput, outOfMemory };

// Fills the derived dimensions. Fails (badInput, with a message) when any array the solve needs
// would reach 2^31 elements: positions inside the stage blocks are 32-bit.
[[nodiscard]] Outcome makeDims(Dims& d, std::uint64_t nx, std::uint64_t nu, std::uint64_t nd,
                               std::uint64_t ny, std::uint64_t N, char* message,
                               std::size_t messageSize) noexcept;

// Checks the values (finite data, a strictly positive starting point, maxIter >= 0,
// 0 <= eta <= 1, finite tolerances, of which zero and negative ones are allowed), obtains the
// workspace, packs the stage data, runs the solver and releases the workspace. In uMin, duMin,
// yMin a -Inf, and in uMax, duMax, yMax a +Inf, means that side has no bound: its row is left out
// of the LP, its zInit and sInit are not used (anything but NaN), and it comes back with z = 0
// and s = +Inf. A +Inf lower or -Inf upper bound, and NaN, are badInput. beforeRelease, when
// given, is called after the last result is written and before the workspace is released. On
// badInput or outOfMemory nothing has been written to the results and message says what was
// wrong.
[[nodiscard]] Outcome solve(const Dims& d, const Inputs& in, const Results& out, char* message,
                            std::size_t messageSize, void (*beforeRelease)(void*) = nullptr,
                            void* context = nullptr) noexcept;

// Bytes of workspace one solve of these dimensions obtains. The empty horizon (N = 0) has no
// variables and no rows and needs a few hundred bytes, whatever nx, nu, nd and ny are.
[[nodiscard]] std::uint64_t workspaceBytes(const Dims& d) noexcept;

}  // namespace quorvane
