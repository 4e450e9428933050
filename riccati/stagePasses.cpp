// stagePasses: the vector steps of the Riccati recursion and the forward substitution, as plain
// loops over the stage blocks (see operators/smallKernels.h).
#include "stagePasses.h"

#include "operators/smallKernels.h"

namespace quorvane {

namespace {

template <int W>
QV_BLOCK_INLINE void vectorStep(std::uint64_t na, std::uint64_t nu, std::int32_t k,
                                const double* Abar, const double* Bbar, const double* const* e,
                                const double* const* r, const double* const* q,
                                const double* const* P, double* const* p, double* v,
                                const double* const* G, double* const* h,
                                const double* const* L) noexcept {
  const std::uint64_t nx = na - nu;
  const double* pn = p[k + 1];
  for (std::uint64_t i = 0; i < na; ++i) v[i] = pn[i];
  // P_{k+1} is symmetric: P e runs down its columns, which vectorises where P'e would not.
  small::addAxBlocked<W>(na, na, P[k + 1], na, e[k], v);
  double* hk = h[k];
  const double* rk = r[k];
  for (std::uint64_t i = 0; i < nu; ++i) hk[i] = rk[i] + v[nx + i];
  small::addAtx(nx, nu, Bbar, na, v, hk);
  small::solveL(nu, L[k], nu, hk);
  double* pk = p[k];
  const double* qk = q[k];
  for (std::uint64_t i = 0; i < na; ++i) pk[i] = qk[i];
  small::addAtx(nx, nx, Abar, na, v, pk);
  small::subAtx(nu, na, G[k], nu, hk, pk);
}

template <int W>
QV_BLOCK_INLINE void forward(std::uint64_t na, std::uint64_t nu, std::int32_t N,
                             const double* xStart, const double* Abar, const double* Bbar,
                             const double* const* e, const double* const* P,
                             const double* const* p, double* const* x, double* const* u,
                             const double* const* G, const double* const* h,
                             const double* const* L, double* const* lam) noexcept {
  const std::uint64_t nx = na - nu;
  // lam_k = p_k + P_k x_k, stage by stage as soon as x_k is known, in the same pass over the
  // stores as the substitution.
  const auto multiplier = [na, P, p, x, lam](std::int32_t k) {
    double* lk = lam[k];
    const double* pk = p[k];
    for (std::uint64_t i = 0; i < na; ++i) lk[i] = pk[i];
    small::addAxBlocked<W>(na, na, P[k], na, x[k], lk);
  };
  for (std::uint64_t i = 0; i < na; ++i) x[0][i] = xStart[i];
  multiplier(0);
  for (std::int32_t k = 0; k < N; ++k) {
    // u_k = -L_k^{-T}(G_k x_k + h_k)
    double* uk = u[k];
    const double* hk = h[k];
    small::forRowSums(nu, na, G[k], nu, x[k],
                      [uk, hk](std::uint64_t i, double v) { uk[i] = -v - hk[i]; });
    small::solveLt(nu, L[k], nu, uk);
    // x_{k+1} = e_k + A x_k(0:nx) + B u_k in the first nx entries, e_k + u_k in the last nu
    double* xn = x[k + 1];
    const double* ek = e[k];
    for (std::uint64_t i = 0; i < na; ++i) xn[i] = ek[i];
    small::addAxBlocked<W>(nx, nx, Abar, na, x[k], xn);
    for (std::uint64_t i = 0; i < nu; ++i) xn[nx + i] += uk[i];
    small::addAxBlocked<W>(nx, nu, Bbar, na, uk, xn);
    multiplier(k + 1);
  }
}

QV_WIDE_TARGET void vectorStepWide(std::uint64_t na, std::uint64_t nu, std::int32_t k,
                                   const double* Abar, const double* Bbar,
                                   const double* const* e, const double* const* r,
                                   const double* const* q, const double* const* P,
                                   double* const* p, double* v, const double* const* G,
                                   double* const* h, const double* const* L) noexcept {
  vectorStep<4>(na, nu, k, Abar, Bbar, e, r, q, P, p, v, G, h, L);
}
void vectorStepNarrow(std::uint64_t na, std::uint64_t nu, std::int32_t k, const double* Abar,
                      const double* Bbar, const double* const* e, const double* const* r,
                      const double* const* q, const double* const* P, double* const* p,
                      double* v, const double* const* G, double* const* h,
                      const double* const* L) noexcept {
  vectorStep<2>(na, nu, k, Abar, Bbar, e, r, q, P, p, v, G, h, L);
}
QV_WIDE_TARGET void forwardWide(std::uint64_t na, std::uint64_t nu, std::int32_t N,
                                const double* xStart, const double* Abar, const double* Bbar,
                                const double* const* e, const double* const* P,
                                const double* const* p, double* const* x, double* const* u,
                                const double* const* G, const double* const* h,
                                const double* const* L, double* const* lam) noexcept {
  forward<4>(na, nu, N, xStart, Abar, Bbar, e, P, p, x, u, G, h, L, lam);
}
void forwardNarrow(std::uint64_t na, std::uint64_t nu, std::int32_t N, const double* xStart,
                   const double* Abar, const double* Bbar, const double* const* e,
                   const double* const* P, const double* const* p, double* const* x,
                   double* const* u, const double* const* G, const double* const* h,
                   const double* const* L, double* const* lam) noexcept {
  forward<2>(na, nu, N, xStart, Abar, Bbar, e, P, p, x, u, G, h, L, lam);
}

}  // namespace

void riccatiVectorStep(std::uint64_t na, std::uint64_t nu, std::int32_t k, const double* Abar,
                       const double* Bbar, const double* const* e, const double* const* r,
                       const double* const* q, const double* const* P, double* const* p,
                       double* v, const double* const* G, double* const* h,
                       const double* const* L) noexcept {
  if (small::wideLanes())
    vectorStepWide(na, nu, k, Abar, Bbar, e, r, q, P, p, v, G, h, L);
  else
    vectorStepNarrow(na, nu, k, Abar, Bbar, e, r, q, P, p, v, G, h, L);
}

void riccatiForward(std::uint64_t na, std::uint64_t nu, std::int32_t N, const double* xStart,
                    const double* Abar, const double* Bbar, const double* const* e,
                    const double* const* P, const double* const* p, double* const* x,
                    double* const* u, const double* const* G, const double* const* h,
                    const double* const* L, double* const* lam) noexcept {
  if (small::wideLanes())
    forwardWide(na, nu, N, xStart, Abar, Bbar, e, P, p, x, u, G, h, L, lam);
  else
    forwardNarrow(na, nu, N, xStart, Abar, Bbar, e, P, p, x, u, G, h, L, lam);
}

}  // namespace quorvane
