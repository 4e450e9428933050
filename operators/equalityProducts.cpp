// equalityProducts: addFv and addFtv, F*x and F'*y stage by stage without forming F.
// Block row k of F: Bbar on u_k, -I on xbar_{k+1}, and Abar on xbar_k for k >= 1.
#include "operators.h"
#include "platform/blasCalls.h"

namespace quorvane {

void addFv(double* out, const double* Abar, const double* Bbar, const double* /*Ebar*/,
           const double* /*Cbar*/, const double* /*Ubar*/, const double* /*D*/,
           const double* /*xbar0*/, const double* in, std::uint64_t N, std::uint64_t na,
           std::uint64_t nu, std::uint64_t /*nd*/, std::uint64_t ny) noexcept {
  const std::uint64_t st = nu + na + ny;
  for (std::uint64_t k = 0; k < N; ++k) {
    double* vk = out + k * na;
    const double* uk = in + k * st;
    blas::gemv("n", na, nu, &kOne, Bbar, na, uk, &kOne, vk);
    blas::axpy(na, &kMinusOne, uk + nu, vk);
    if (k >= 1) blas::gemv("n", na, na, &kOne, Abar, na, in + (k - 1) * st + nu, &kOne, vk);
  }
}

void addFtv(double* out, const double* Abar, const double* Bbar, const double* /*Ebar*/,
            const double* /*Cbar*/, const double* /*Ubar*/, const double* /*D*/,
            const double* /*xbar0*/, const double* in, std::uint64_t N, std::uint64_t na,
            std::uint64_t nu, std::uint64_t /*nd*/, std::uint64_t ny) noexcept {
  std::uint64_t off = 0;
  for (std::uint64_t k = 0; k < N; ++k) {
    const double* yk = in + k * na;
    blas::gemv("t", na, nu, &kOne, Bbar, na, yk, &kOne, out + off);
    off += nu;
    if (k + 1 < N) blas::gemv("t", na, na, &kOne, Abar, na, yk + na, &kOne, out + off);
    blas::axpy(na, &kMinusOne, yk, out + off);
    off += na;
    off += ny;  // the output-slack block has no column in F
  }
}

}  // namespace quorvane
