// inequalityProducts: addHv and addHtv, H*x and H'*z over the seven row groups without forming H
// (the groups and their rows: layout.h).
#include "layout.h"
#include "operators.h"
#include "smallKernels.h"

namespace quorvane {

QV_STAGE_LOOPS
void addHv(double* out, const double* /*Abar*/, const double* /*Bbar*/, const double* /*Ebar*/,
           const double* Cbar, const double* Ubar, const double* /*D*/, const double* /*xbar0*/,
           const double* in, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
           std::uint64_t /*nd*/, std::uint64_t ny) noexcept {
  const std::uint64_t st = stageStride(na, nu, ny);
  const RowGroups rg = rowGroups(N, nu, ny);
  double *o1 = out + rg.start[G1], *o2 = out + rg.start[G2], *o3 = out + rg.start[G3],
         *o4 = out + rg.start[G4], *o5 = out + rg.start[G5], *o6 = out + rg.start[G6],
         *o7 = out + rg.start[G7];
  // Stage by stage; Ubar xbar_k and Cbar xbar_{k+1} are each formed once for the two groups that
  // use them with opposite signs.
  for (std::uint64_t k = 0; k < N; ++k) {
    const double* uk = in + k * st;
    const double* xk1 = uk + nu;
    const double* wk = xk1 + na;
    double *a1 = o1 + k * nu, *a2 = o2 + k * nu, *a3 = o3 + k * nu, *a4 = o4 + k * nu;
    for (std::uint64_t i = 0; i < nu; ++i) {
      a1[i] += uk[i];
      a2[i] -= uk[i];
    }
    if (k >= 1) {
      small::forRowSums(nu, na, Ubar, nu, in + (k - 1) * st + nu,
                        [a3, a4, uk](std::uint64_t i, double v) {
                          a3[i] = (a3[i] - v) + uk[i];
                          a4[i] = (a4[i] + v) - uk[i];
                        });
    } else {
      for (std::uint64_t i = 0; i < nu; ++i) {
        a3[i] += uk[i];
        a4[i] -= uk[i];
      }
    }
    double *a5 = o5 + k * ny, *a6 = o6 + k * ny, *a7 = o7 + k * ny;
    small::forRowSums(ny, na, Cbar, ny, xk1, [a5, a6, wk](std::uint64_t i, double v) {
      a5[i] = (a5[i] + v) - wk[i];
      a6[i] = (a6[i] - v) - wk[i];
    });
    for (std::uint64_t i = 0; i < ny; ++i) a7[i] -= wk[i];
  }
}

std::uint64_t addHtvWorkSize(std::uint64_t N, std::uint64_t nu, std::uint64_t ny) noexcept {
  return N * (nu + ny);
}

QV_STAGE_LOOPS
void addHtv(double* out, const double* /*Abar*/, const double* /*Bbar*/, const double* /*Ebar*/,
            const double* Cbar, const double* Ubar, const double* /*D*/, const double* /*xbar0*/,
            const double* in, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
            std::uint64_t /*nd*/, std::uint64_t ny, double* work) noexcept {
  const std::uint64_t nU = N * nu, nY = N * ny;
  const RowGroups rg = rowGroups(N, nu, ny);
  const double *z1 = in + rg.start[G1], *z2 = in + rg.start[G2], *z3 = in + rg.start[G3],
               *z4 = in + rg.start[G4], *z5 = in + rg.start[G5], *z6 = in + rg.start[G6],
               *z7 = in + rg.start[G7];
  double* zdu = work;       // G3 - G4, N*nu
  double* zdy = work + nU;  // G5 - G6, N*ny
  for (std::uint64_t i = 0; i < nU; ++i) zdu[i] = z3[i] - z4[i];
  for (std::uint64_t i = 0; i < nY; ++i) zdy[i] = z5[i] - z6[i];

  std::uint64_t off = 0;
  for (std::uint64_t k = 0; k < N; ++k) {
    double* ou = out + off;
    const double *a1 = z1 + k * nu, *a2 = z2 + k * nu, *du = zdu + k * nu;
    for (std::uint64_t i = 0; i < nu; ++i) ou[i] = ((ou[i] + a1[i]) - a2[i]) + du[i];
    off += nu;
    double* ox = out + off;
    if (k + 1 < N) small::subAtx(nu, na, Ubar, nu, zdu + (k + 1) * nu, ox);
    small::addAtx(ny, na, Cbar, ny, zdy + k * ny, ox);
    off += na;
    double* ow = out + off;
    const double *a5 = z5 + k * ny, *a6 = z6 + k * ny, *a7 = z7 + k * ny;
    for (std::uint64_t i = 0; i < ny; ++i) ow[i] = ((ow[i] - a5[i]) - a6[i]) - a7[i];
    off += ny;
  }
}

}  // namespace quorvane
