// equalityProducts: addFv and addFtv, F*x and F'*y stage by stage without forming F.
// Block row k of F: Bbar on u_k, -I on xbar_{k+1}, and Abar on xbar_k for k >= 1.
#include "layout.h"
#include "operators.h"
#include "smallKernels.h"

namespace quorvane {

QV_STAGE_LOOPS
void addFv(double* out, const double* Abar, const double* Bbar, const double* /*Ebar*/,
           const double* /*Cbar*/, const double* /*Ubar*/, const double* /*D*/,
           const double* /*xbar0*/, const double* in, std::uint64_t N, std::uint64_t na,
           std::uint64_t nu, std::uint64_t /*nd*/, std::uint64_t ny) noexcept {
  const std::uint64_t st = stageStride(na, nu, ny);
  for (std::uint64_t k = 0; k < N; ++k) {
    double* vk = out + k * na;
    const double* uk = in + k * st;
    small::addAx(na, nu, Bbar, na, uk, vk);
    const double* xk1 = uk + nu;
    for (std::uint64_t i = 0; i < na; ++i) vk[i] -= xk1[i];
    if (k >= 1) small::addAx(na, na, Abar, na, in + (k - 1) * st + nu, vk);
  }
}

QV_STAGE_LOOPS
void addFtv(double* out, const double* Abar, const double* Bbar, const double* /*Ebar*/,
            const double* /*Cbar*/, const double* /*Ubar*/, const double* /*D*/,
            const double* /*xbar0*/, const double* in, std::uint64_t N, std::uint64_t na,
            std::uint64_t nu, std::uint64_t /*nd*/, std::uint64_t ny) noexcept {
  std::uint64_t off = 0;
  for (std::uint64_t k = 0; k < N; ++k) {
    const double* yk = in + k * na;
    small::addAtx(na, nu, Bbar, na, yk, out + off);
    off += nu;
    double* ox = out + off;
    if (k + 1 < N) small::addAtx(na, na, Abar, na, yk + na, ox);
    for (std::uint64_t i = 0; i < na; ++i) ox[i] -= yk[i];
    off += na;
    off += ny;  // the output-slack block has no column in F
  }
}

}  // namespace quorvane
