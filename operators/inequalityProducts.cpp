// inequalityProducts: addHv and addHtv, H*x and H'*z over the seven row groups without forming H.
// Groups, each stage-major: G1 u_k, G2 -u_k, G3 u_k - Ubar xbar_k, G4 -u_k + Ubar xbar_k (the
// Ubar terms only for k >= 1), G5 Cbar xbar_{k+1} - w_k, G6 -Cbar xbar_{k+1} - w_k, G7 -w_k.
#include "operators.h"
#include "smallKernels.h"

namespace quorvane {

void addHv(double* out, const double* /*Abar*/, const double* /*Bbar*/, const double* /*Ebar*/,
           const double* Cbar, const double* Ubar, const double* /*D*/, const double* /*xbar0*/,
           const double* in, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
           std::uint64_t /*nd*/, std::uint64_t ny) noexcept {
  const std::uint64_t st = nu + na + ny;
  double* o = out;
  // G1, G2: +u_k, -u_k
  for (std::uint64_t k = 0; k < N; ++k, o += nu) {
    const double* uk = in + k * st;
    for (std::uint64_t i = 0; i < nu; ++i) o[i] += uk[i];
  }
  for (std::uint64_t k = 0; k < N; ++k, o += nu) {
    const double* uk = in + k * st;
    for (std::uint64_t i = 0; i < nu; ++i) o[i] -= uk[i];
  }
  // G3, G4: u_k - Ubar xbar_k and its negative (no Ubar term at stage 0)
  for (std::uint64_t k = 0; k < N; ++k, o += nu) {
    const double* uk = in + k * st;
    if (k >= 1) small::subAx(nu, na, Ubar, nu, in + (k - 1) * st + nu, o);
    for (std::uint64_t i = 0; i < nu; ++i) o[i] += uk[i];
  }
  for (std::uint64_t k = 0; k < N; ++k, o += nu) {
    const double* uk = in + k * st;
    if (k >= 1) small::addAx(nu, na, Ubar, nu, in + (k - 1) * st + nu, o);
    for (std::uint64_t i = 0; i < nu; ++i) o[i] -= uk[i];
  }
  // G5, G6: Cbar xbar_{k+1} - w_k and -Cbar xbar_{k+1} - w_k; G7: -w_k
  for (std::uint64_t k = 0; k < N; ++k, o += ny) {
    const double* wk = in + k * st + nu + na;
    small::addAx(ny, na, Cbar, ny, in + k * st + nu, o);
    for (std::uint64_t i = 0; i < ny; ++i) o[i] -= wk[i];
  }
  for (std::uint64_t k = 0; k < N; ++k, o += ny) {
    const double* wk = in + k * st + nu + na;
    small::subAx(ny, na, Cbar, ny, in + k * st + nu, o);
    for (std::uint64_t i = 0; i < ny; ++i) o[i] -= wk[i];
  }
  for (std::uint64_t k = 0; k < N; ++k, o += ny) {
    const double* wk = in + k * st + nu + na;
    for (std::uint64_t i = 0; i < ny; ++i) o[i] -= wk[i];
  }
}

std::uint64_t addHtvWorkSize(std::uint64_t N, std::uint64_t nu, std::uint64_t ny) noexcept {
  return N * (nu + ny);
}

void addHtv(double* out, const double* /*Abar*/, const double* /*Bbar*/, const double* /*Ebar*/,
            const double* Cbar, const double* Ubar, const double* /*D*/, const double* /*xbar0*/,
            const double* in, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
            std::uint64_t /*nd*/, std::uint64_t ny, double* work) noexcept {
  const std::uint64_t nU = N * nu, nY = N * ny;
  const double* z1 = in;
  const double* z2 = z1 + nU;
  const double* z3 = z2 + nU;
  const double* z4 = z3 + nU;
  const double* z5 = z4 + nU;
  const double* z6 = z5 + nY;
  const double* z7 = z6 + nY;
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
