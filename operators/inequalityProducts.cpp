// inequalityProducts: addHv and addHtv, H*x and H'*z over the seven row groups without forming H.
// Groups, each stage-major: G1 u_k, G2 -u_k, G3 u_k - Ubar xbar_k, G4 -u_k + Ubar xbar_k (the
// Ubar terms only for k >= 1), G5 Cbar xbar_{k+1} - w_k, G6 -Cbar xbar_{k+1} - w_k, G7 -w_k.
#include "operators.h"
#include "platform/blasCalls.h"

namespace quorvane {

void addHv(double* out, const double* /*Abar*/, const double* /*Bbar*/, const double* /*Ebar*/,
           const double* Cbar, const double* Ubar, const double* /*D*/, const double* /*xbar0*/,
           const double* in, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
           std::uint64_t /*nd*/, std::uint64_t ny) noexcept {
  const std::uint64_t st = nu + na + ny;
  double* o = out;
  for (std::uint64_t k = 0; k < N; ++k, o += nu) blas::axpy(nu, &kOne, in + k * st, o);
  for (std::uint64_t k = 0; k < N; ++k, o += nu) blas::axpy(nu, &kMinusOne, in + k * st, o);
  for (std::uint64_t k = 0; k < N; ++k, o += nu) {
    if (k >= 1) blas::gemv("n", nu, na, &kMinusOne, Ubar, nu, in + (k - 1) * st + nu, &kOne, o);
    blas::axpy(nu, &kOne, in + k * st, o);
  }
  for (std::uint64_t k = 0; k < N; ++k, o += nu) {
    if (k >= 1) blas::gemv("n", nu, na, &kOne, Ubar, nu, in + (k - 1) * st + nu, &kOne, o);
    blas::axpy(nu, &kMinusOne, in + k * st, o);
  }
  for (std::uint64_t k = 0; k < N; ++k, o += ny) {
    blas::gemv("n", ny, na, &kOne, Cbar, ny, in + k * st + nu, &kOne, o);
    blas::axpy(ny, &kMinusOne, in + k * st + nu + na, o);
  }
  for (std::uint64_t k = 0; k < N; ++k, o += ny) {
    blas::gemv("n", ny, na, &kMinusOne, Cbar, ny, in + k * st + nu, &kOne, o);
    blas::axpy(ny, &kMinusOne, in + k * st + nu + na, o);
  }
  for (std::uint64_t k = 0; k < N; ++k, o += ny)
    blas::axpy(ny, &kMinusOne, in + k * st + nu + na, o);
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
    blas::axpy(nu, &kOne, z1 + k * nu, out + off);
    blas::axpy(nu, &kMinusOne, z2 + k * nu, out + off);
    blas::axpy(nu, &kOne, zdu + k * nu, out + off);
    off += nu;
    if (k + 1 < N) blas::gemv("t", nu, na, &kMinusOne, Ubar, nu, zdu + (k + 1) * nu, &kOne, out + off);
    blas::gemv("t", ny, na, &kOne, Cbar, ny, zdy + k * ny, &kOne, out + off);
    off += na;
    blas::axpy(ny, &kMinusOne, z5 + k * ny, out + off);
    blas::axpy(ny, &kMinusOne, z6 + k * ny, out + off);
    blas::axpy(ny, &kMinusOne, z7 + k * ny, out + off);
    off += ny;
  }
}

}  // namespace quorvane
