// stagePasses: the vector steps of the Riccati recursion and the forward substitution.
#include "stagePasses.h"

#include "operators/operators.h"
#include "platform/blasCalls.h"

namespace quorvane {

namespace {
inline std::int32_t i32(std::uint64_t n) noexcept { return static_cast<std::int32_t>(n); }
}  // namespace

void riccatiVectorStep(std::uint64_t na, std::uint64_t nu, std::int32_t k, const double* Abar,
                       const double* Bbar, const double* const* e, const double* const* r,
                       const double* const* q, const double* const* P, double* const* p,
                       double* v, const double* const* G, double* const* h,
                       const double* const* L) noexcept {
  const std::uint64_t nx = na - nu;
  copyMat(na, 1, p[k + 1], v);
  blas::gemv("t", na, na, &kOne, P[k + 1], na, e[k], &kOne, v);
  copyMat(nu, 1, r[k], h[k]);
  addSubmat(i32(nu), 1, v + nx, i32(na), h[k], i32(nu));
  blas::gemv("t", nx, nu, &kOne, Bbar, na, v, &kOne, h[k]);
  blas::trsv("l", "n", "n", nu, L[k], nu, h[k]);
  copyMat(na, 1, q[k], p[k]);
  blas::gemv("t", nx, nx, &kOne, Abar, na, v, &kOne, p[k]);
  blas::gemv("t", nu, na, &kMinusOne, G[k], nu, h[k], &kOne, p[k]);
}

void riccatiForward(std::uint64_t na, std::uint64_t nu, std::int32_t N, const double* xStart,
                    const double* Abar, const double* Bbar, const double* const* e,
                    const double* const* P, const double* const* p, double* const* x,
                    double* const* u, const double* const* G, const double* const* h,
                    const double* const* L, double* const* lam) noexcept {
  const std::uint64_t nx = na - nu;
  copyMat(na, 1, xStart, x[0]);
  for (std::int32_t k = 0; k < N; ++k) {
    copyMat(nu, 1, h[k], u[k]);
    blas::gemv("n", nu, na, &kMinusOne, G[k], nu, x[k], &kMinusOne, u[k]);
    blas::trsv("l", "t", "n", nu, L[k], nu, u[k]);
    copyMat(na, 1, e[k], x[k + 1]);
    blas::gemv("n", nx, nx, &kOne, Abar, na, x[k], &kOne, x[k + 1]);
    addSubmat(i32(nu), 1, u[k], i32(na), x[k + 1] + nx, i32(nu));
    blas::gemv("n", nx, nu, &kOne, Bbar, na, u[k], &kOne, x[k + 1]);
  }
  for (std::int32_t k = N; k >= 0; --k) {
    copyMat(na, 1, p[k], lam[k]);
    blas::gemv("t", na, na, &kOne, P[k], na, x[k], &kOne, lam[k]);
  }
}

}  // namespace quorvane
