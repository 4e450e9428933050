// equalityProducts: addFv and addFtv, F*x and F'*y stage by stage without forming F.
// Block row k of F: Bbar on u_k, -I on xbar_{k+1}, and Abar on xbar_k for k >= 1 (one stage's
// step: stageProducts.h).
#include "layout.h"
#include "operators.h"
#include "stageProducts.h"

namespace quorvane {

QV_STAGE_LOOPS
void addFv(double* out, const double* Abar, const double* Bbar, const double* /*Ebar*/,
           const double* /*Cbar*/, const double* /*Ubar*/, const double* /*D*/,
           const double* /*xbar0*/, const double* in, std::uint64_t N, std::uint64_t na,
           std::uint64_t nu, std::uint64_t /*nd*/, std::uint64_t ny) noexcept {
  for (std::uint64_t k = 0; k < N; ++k) stage::fv(k, out + k * na, Abar, Bbar, in, na, nu, ny);
}

QV_STAGE_LOOPS
void addFtv(double* out, const double* Abar, const double* Bbar, const double* /*Ebar*/,
            const double* /*Cbar*/, const double* /*Ubar*/, const double* /*D*/,
            const double* /*xbar0*/, const double* in, std::uint64_t N, std::uint64_t na,
            std::uint64_t nu, std::uint64_t /*nd*/, std::uint64_t ny) noexcept {
  const std::uint64_t st = stageStride(na, nu, ny);
  for (std::uint64_t k = 0; k < N; ++k) stage::ftv(k, out + k * st, Abar, Bbar, in, N, na, nu);
}

}  // namespace quorvane
