// inequalityProducts: addHv and addHtv, H*x and H'*z over the seven row groups without forming H
// (the groups and their rows: layout.h; one stage's step: stageProducts.h).
#include "layout.h"
#include "operators.h"
#include "stageProducts.h"

namespace quorvane {

QV_STAGE_LOOPS
void addHv(double* out, const double* /*Abar*/, const double* /*Bbar*/, const double* /*Ebar*/,
           const double* Cbar, const double* Ubar, const double* /*D*/, const double* /*xbar0*/,
           const double* in, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
           std::uint64_t /*nd*/, std::uint64_t ny) noexcept {
  const RowGroups rg = rowGroups(N, nu, ny);
  const bool sel = stage::isSelector(Ubar, na, nu);
  for (std::uint64_t k = 0; k < N; ++k)
    stage::hv(k, out, stage::stageRows(k, rg, nu, ny), Cbar, Ubar, in, na, nu, ny, sel);
}

std::uint64_t addHtvWorkSize(std::uint64_t N, std::uint64_t nu, std::uint64_t ny) noexcept {
  // G3 - G4 and G5 - G6 for addHtv; at least two stages' worth of the first and one of the
  // second for the fused passes.
  const std::uint64_t all = N * (nu + ny), rolling = 2 * nu + ny;
  return all > rolling ? all : rolling;
}

QV_STAGE_LOOPS
void addHtv(double* out, const double* /*Abar*/, const double* /*Bbar*/, const double* /*Ebar*/,
            const double* Cbar, const double* Ubar, const double* /*D*/, const double* /*xbar0*/,
            const double* in, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
            std::uint64_t /*nd*/, std::uint64_t ny, double* work) noexcept {
  const std::uint64_t nU = N * nu, nY = N * ny;
  const RowGroups rg = rowGroups(N, nu, ny);
  const double *z3 = in + rg.start[G3], *z4 = in + rg.start[G4], *z5 = in + rg.start[G5],
               *z6 = in + rg.start[G6];
  double* zdu = work;       // G3 - G4, N*nu
  double* zdy = work + nU;  // G5 - G6, N*ny
  for (std::uint64_t i = 0; i < nU; ++i) zdu[i] = z3[i] - z4[i];
  for (std::uint64_t i = 0; i < nY; ++i) zdy[i] = z5[i] - z6[i];

  const std::uint64_t st = stageStride(na, nu, ny);
  const bool sel = stage::isSelector(Ubar, na, nu);
  for (std::uint64_t k = 0; k < N; ++k)
    stage::htv(k, out + k * st, stage::stageRows(k, rg, nu, ny), Cbar, Ubar, in, zdu + k * nu,
               zdu + (k + 1) * nu, zdy + k * ny, N, na, nu, ny, sel);
}

}  // namespace quorvane
