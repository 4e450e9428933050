// residuals: the six right-hand-side quantities of the homogeneous model at the current iterate.
#include "driver.h"
#include "operators/operators.h"
#include "platform/blasCalls.h"

namespace quorvane {

void evalResiduals(Residuals& r, const Iterate& it, const LpData& lp, double* htvWork) noexcept {
  const double tau = *it.tau, kappa = *it.kappa;
  const double mtau = -tau;

  mInit(r.rx, lp.nVar);
  addFtv(r.rx, lp.Abar, lp.Bbar, lp.Ebar, lp.Cbar, lp.Ubar, lp.D, lp.xbar0, it.y, lp.N, lp.na,
         lp.nu, lp.nd, lp.ny);
  addHtv(r.rx, lp.Abar, lp.Bbar, lp.Ebar, lp.Cbar, lp.Ubar, lp.D, lp.xbar0, it.z, lp.N, lp.na,
         lp.nu, lp.nd, lp.ny, htvWork);
  sumVec(r.rx, lp.g, &kMinusOne, &mtau, lp.nVar);

  mInit(r.ry, lp.nEq);
  addFv(r.ry, lp.Abar, lp.Bbar, lp.Ebar, lp.Cbar, lp.Ubar, lp.D, lp.xbar0, it.x, lp.N, lp.na,
        lp.nu, lp.nd, lp.ny);
  sumVec(r.ry, lp.b, &kOne, &mtau, lp.nEq);

  mInit(r.rz, lp.nIneq);
  addHv(r.rz, lp.Abar, lp.Bbar, lp.Ebar, lp.Cbar, lp.Ubar, lp.D, lp.xbar0, it.x, lp.N, lp.na,
        lp.nu, lp.nd, lp.ny);
  sumVec(r.rz, lp.c, &kOne, &mtau, lp.nIneq);
  sumVec(r.rz, it.s, &kOne, &kOne, lp.nIneq);
  if (lp.nAbsent > 0)
    for (std::uint64_t i = 0; i < lp.nIneq; ++i)
      if (lp.absent[i] != 0) r.rz[i] = 0.0;

  r.rg = -(((blas::dot(lp.nVar, lp.g, it.x) + blas::dot(lp.nEq, lp.b, it.y)) +
            blas::dot(lp.nIneq, lp.c, it.z)) -
           kappa);

  mInit(r.rsz, lp.nIneq);
  prodVec(r.rsz, it.z, it.s, &kMinusOne, &kOne, lp.nIneq);

  r.rtk = (-tau) * kappa;
}

}  // namespace quorvane
