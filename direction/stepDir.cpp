// stepDir: the homogeneous Newton direction from two reduced solves with one matrix,
// (dx, dy, dz) = (x1, y1, z1) + dtau (x2, y2, z2), dtau from the scalar gap equation and dkappa
// from the gap row. Owns the factorisation schedule through the reuse flag.
#include "direction.h"
#include "operators/operators.h"
#include "platform/blasCalls.h"

namespace quorvane {

bool stepDir(double* dx, double* dy, double* dz, double* ds, double* dtau, double* dkappa,
             std::int32_t* reuseFactors, const double* z, const double* s, const double* tau,
             const double* kappa, const double* g, const double* b, const double* c,
             const double* rx, const double* ry, const double* rz, const double* rg,
             const double* rsz, const double* rtk, const double* Abar, const double* Bbar,
             const double* Ebar, const double* Cbar, const double* Ubar, const double* D,
             const double* xbar0, std::uint64_t nVar, std::uint64_t nEq, std::uint64_t nIneq,
             std::uint64_t N, std::uint64_t na, std::uint64_t nu, std::uint64_t nd,
             std::uint64_t ny, const double* UbarT, const double* CbarT,
             const DirectionWork& dw) noexcept {
  double* x1 = dw.x1;
  double* y1 = x1 + nVar;
  double* z1 = y1 + nEq;
  double* x2 = dw.x2;
  double* y2 = x2 + nVar;
  double* z2 = y2 + nEq;
  double* t1 = dw.t1;
  const double* zOverS = dw.zOverS;

  const bool rebuild = *reuseFactors == 0;
  mInit(z1, nIneq);

  if (rebuild) {
    for (std::uint64_t i = 0; i < nIneq; ++i) dw.zOverS[i] = z[i] / s[i];
    auxMatrices(dw.R, dw.Q, dw.S, dw.M, dw.Ddiag, dw.W[0], dw.W[1], dw.W[2], dw.W[3], dw.W[4],
                dw.W[5], dw.W[6], UbarT, CbarT, dw.aux.CW, dw.aux.UW, N, na,
                nu, ny);
  }

  for (std::uint64_t i = 0; i < nIneq; ++i) t1[i] = (1.0 / z[i]) * rsz[i] + rz[i];
  // An absent row has z = 0: its t1 (not a number) is replaced by 0, which its weight 0 ignores.
  if (dw.nAbsent > 0)
    for (std::uint64_t i = 0; i < nIneq; ++i)
      if (dw.absent[i] != 0) t1[i] = 0.0;
  *dw.tauRhs = *tau * *rg + *rtk;

  if (!cDir(x1, y1, rx, ry, t1, Abar, Bbar, Cbar, Ubar, N, na, nu, ny, dw.W, dw.M, dw.R, dw.Q,
            dw.S, dw.Ddiag, dw.ric, reuseFactors)) {
    *reuseFactors = *reuseFactors != 1 ? 1 : 0;
    return false;
  }
  addHv(z1, Abar, Bbar, Ebar, Cbar, Ubar, D, xbar0, x1, N, na, nu, nd, ny);
  for (std::uint64_t i = 0; i < nIneq; ++i) z1[i] = (z1[i] + t1[i]) * zOverS[i];

  // The response (x2, y2, z2) to one unit of dtau depends only on the weights, the factors and
  // g, b, c, all unchanged until the next rebuild: a reusing call takes it as the rebuilding call
  // left it instead of solving the same system again.
  if (rebuild) {
    for (std::uint64_t i = 0; i < nVar; ++i) dw.negG[i] = -g[i];
    for (std::uint64_t i = 0; i < nEq; ++i) dw.negB[i] = -b[i];
    for (std::uint64_t i = 0; i < nIneq; ++i) dw.negC[i] = -c[i];

    const std::int32_t reuse = 1;
    (void)cDir(x2, y2, dw.negG, dw.negB, dw.negC, Abar, Bbar, Cbar, Ubar, N, na, nu, ny, dw.W,
               dw.M, dw.R, dw.Q, dw.S, dw.Ddiag, dw.ric, &reuse);
    mInit(z2, nIneq);
    addHv(z2, Abar, Bbar, Ebar, Cbar, Ubar, D, xbar0, x2, N, na, nu, nd, ny);
    for (std::uint64_t i = 0; i < nIneq; ++i) z2[i] = (z2[i] - c[i]) * zOverS[i];
  }

  const double d1 = (blas::dot(nVar, g, x1) + blas::dot(nEq, b, y1)) + blas::dot(nIneq, c, z1);
  const double numerator = *dw.tauRhs - d1 * *tau;
  const double d2 = (blas::dot(nVar, g, x2) + blas::dot(nEq, b, y2)) + blas::dot(nIneq, c, z2);
  *dtau = numerator / (d2 * *tau + *kappa);

  for (std::uint64_t i = 0; i < nVar; ++i) dx[i] = *dtau * x2[i] + x1[i];
  for (std::uint64_t i = 0; i < nEq; ++i) dy[i] = *dtau * y2[i] + y1[i];
  for (std::uint64_t i = 0; i < nIneq; ++i) {
    dz[i] = *dtau * z2[i] + z1[i];
    ds[i] = (1.0 / z[i]) * (rsz[i] - s[i] * dz[i]);
  }
  if (dw.nAbsent > 0)
    for (std::uint64_t i = 0; i < nIneq; ++i)
      if (dw.absent[i] != 0) dz[i] = ds[i] = 0.0;
  *dkappa = ((blas::dot(nVar, g, dx) + blas::dot(nEq, b, dy)) + blas::dot(nIneq, c, dz)) - *rg;

  *reuseFactors = *reuseFactors != 1 ? 1 : 0;
  return true;
}

}  // namespace quorvane
