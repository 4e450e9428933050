// stageData: the augmented-state model xbar = [x; previous input] and the LP vectors.
// Abar = [A 0; 0 0], Bbar = [B; I], Ebar = [E; 0], Cbar = [C 0], Ubar = [0 I], xbar0 = [x0; uPrev].
#include "stageData.h"

#include <cmath>

#include "operators/layout.h"
#include "operators/operators.h"
#include "platform/blasCalls.h"

namespace quorvane {

// Builds the LP data from the plant model, with the previous input appended to the state. The
// carve step runs first, on a null base to count and on a real one to set the pointers; packing
// then fills those buffers. Inside packing the matrices come first, because ED, Ax0 and Ux0 are
// products of them, and b and c are formed from those products. Marking absent rows comes last,
// since packing rewrites c and would bring the infinite entries back.
void stageDataCarve(StageData& sd, Carver& cv, std::uint64_t N, std::uint64_t nx,
                    std::uint64_t nu, std::uint64_t nd, std::uint64_t ny) noexcept {
  const std::uint64_t na = nx + nu;
  sd.Abar = cv.take(na * na);
  sd.Bbar = cv.take(na * nu);
  sd.Ebar = cv.take(na * nd);
  sd.Cbar = cv.take(ny * na);
  sd.Ubar = cv.take(nu * na);
  sd.xbar0 = cv.take(na);
  sd.UbarT = cv.take(na * nu);
  sd.CbarT = cv.take(na * ny);
  sd.g = cv.take(primalLength(N, na, nu, ny));
  sd.b = cv.take(equalityLength(N, na));
  sd.c = cv.take(inequalityLength(N, nu, ny));
  sd.ED = cv.take(na * N);
  sd.Ax0 = cv.take(na);
  sd.Ux0 = cv.take(na);
}

void packStageData(const StageData& sd, const double* A, const double* B, const double* E,
                   const double* C, const double* D, const double* x0, const double* uPrev,
                   const double* uMin, const double* uMax, const double* duMin,
                   const double* duMax, const double* yMin, const double* yMax,
                   const double* uCost, const double* wCost, std::uint64_t N, std::uint64_t nx,
                   std::uint64_t nu, std::uint64_t nd, std::uint64_t ny) noexcept {
  const std::uint64_t na = nx + nu, st = stageStride(na, nu, ny);
  const std::uint64_t nU = N * nu, nY = N * ny, nEq = equalityLength(N, na);

  mInit(sd.Abar, na * na);
  // Copied column by column because the leading dimension grows from nx to na: with nx = 2 and nu
  // = 1, column 1 of A lands at Abar + 3 and row 2 stays zero.
  for (std::uint64_t j = 0; j < nx; ++j) copyMat(nx, 1, A + j * nx, sd.Abar + j * na);
  mInit(sd.Bbar, na * nu);
  for (std::uint64_t j = 0; j < nu; ++j) {
    copyMat(nx, 1, B + j * nx, sd.Bbar + j * na);
    // The identity makes the last nu entries of the next state equal u_k, which the rate rows of
    // the next stage read.
    sd.Bbar[nx + j + j * na] = 1.0;
  }
  mInit(sd.Ebar, na * nd);
  for (std::uint64_t j = 0; j < nd; ++j) copyMat(nx, 1, E + j * nx, sd.Ebar + j * na);
  copyMat(nx, 1, x0, sd.xbar0);
  copyMat(nu, 1, uPrev, sd.xbar0 + nx);
  mInit(sd.Cbar, ny * na);
  copyMat(ny, nx, C, sd.Cbar);
  mInit(sd.Ubar, nu * na);
  for (std::uint64_t j = 0; j < nu; ++j) sd.Ubar[j + (nx + j) * nu] = 1.0;

  for (std::uint64_t k = 0; k < N; ++k) {
    double* gk = sd.g + k * st;
    copyMat(nu, 1, uCost + k * nu, gk);
    mInit(gk + nu, na);
    copyMat(ny, 1, wCost + k * ny, gk + nu + na);
  }

  // The products below add into their targets (beta is kOne), so these must start at zero.
  mInit(sd.ED, na * N);
  mInit(sd.Ax0, na);
  mInit(sd.Ux0, na);
  blas::gemm("n", "n", na, N, nd, &kOne, sd.Ebar, na, D, nd, &kOne, sd.ED, na);
  blas::gemv("n", na, na, &kOne, sd.Abar, na, sd.xbar0, &kOne, sd.Ax0);
  blas::gemv("n", nu, na, &kOne, sd.Ubar, nu, sd.xbar0, &kOne, sd.Ux0);

  // Stage 0 has no state variable to multiply Abar, so its known term Abar*xbar0 moves to the
  // right-hand side, in the first na rows only.
  for (std::uint64_t i = 0; i < nEq; ++i)
    sd.b[i] = i < na ? -sd.Ax0[i] - sd.ED[i] : -sd.ED[i];

  // c group by group (layout.h); Ubar*xbar0, the input before the horizon, enters the rate rows
  // of stage 0.
  const RowGroups rg = rowGroups(N, nu, ny);
  double *c1 = sd.c + rg.start[G1], *c2 = sd.c + rg.start[G2], *c3 = sd.c + rg.start[G3],
         *c4 = sd.c + rg.start[G4], *c5 = sd.c + rg.start[G5], *c6 = sd.c + rg.start[G6],
         *c7 = sd.c + rg.start[G7];
  for (std::uint64_t i = 0; i < nU; ++i) c1[i] = uMax[i];
  // Lower bounds are stored negated, as -u <= -uMin, so that every row reads as "at most".
  for (std::uint64_t i = 0; i < nU; ++i) c2[i] = -uMin[i];
  for (std::uint64_t i = 0; i < nU; ++i) c3[i] = duMax[i];
  // With duMax = 2 and a previous input of 5, the row becomes u_0 <= 7. The test against nU writes
  // nothing when N is 0.
  for (std::uint64_t i = 0; i < nu && i < nU; ++i) c3[i] += sd.Ux0[i];
  for (std::uint64_t i = 0; i < nU; ++i) c4[i] = -duMin[i];
  for (std::uint64_t i = 0; i < nu && i < nU; ++i) c4[i] -= sd.Ux0[i];
  for (std::uint64_t i = 0; i < nY; ++i) c5[i] = yMax[i];
  for (std::uint64_t i = 0; i < nY; ++i) c6[i] = -yMin[i];
  mInit(c7, nY);

  for (std::uint64_t j = 0; j < nu; ++j)
    for (std::uint64_t i = 0; i < na; ++i) sd.UbarT[i + j * na] = sd.Ubar[j + i * nu];
  for (std::uint64_t j = 0; j < ny; ++j)
    for (std::uint64_t i = 0; i < na; ++i) sd.CbarT[i + j * na] = sd.Cbar[j + i * ny];
}

std::uint64_t markAbsentRows(std::uint8_t* absent, double* c, const double* uMin,
                             const double* uMax, const double* duMin, const double* duMax,
                             const double* yMin, const double* yMax, std::uint64_t N,
                             std::uint64_t nu, std::uint64_t ny) noexcept {
  const RowGroups rg = rowGroups(N, nu, ny);
  const GroupBounds gb = groupBounds(uMin, uMax, duMin, duMax, yMin, yMax);
  std::uint64_t count = 0;
  for (int j = 0; j < kRowGroups; ++j)
    for (std::uint64_t i = rg.start[j]; i < rg.start[j + 1]; ++i) {
      // Tests the input bound, not c; G7 has none, so its rows always stay.
      const bool out = gb.of[j] != nullptr && std::isinf(gb.of[j][i - rg.start[j]]);
      absent[i] = out ? 1 : 0;
      if (out) {
        // Zero keeps infinity out of later products such as tau * c, where 0 * inf would give NaN.
        c[i] = 0.0;
        ++count;
      }
    }
  return count;
}

}  // namespace quorvane
