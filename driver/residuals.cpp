// residuals: the six right-hand-side quantities of the homogeneous model at the current iterate.
#include "driver.h"
#include "operators/operators.h"

namespace quorvane {

void evalStepResiduals(Residuals& r, const Iterate& it, const LpData& lp, double cz,
                       double* htvWork, double* t1) noexcept {
  const double tau = *it.tau, kappa = *it.kappa;
  double gx = 0.0, by = 0.0;
  homResiduals(r.rx, r.ry, r.rz, &gx, &by, it.x, it.y, it.z, it.s, lp.g, lp.b, lp.c, tau,
               lp.absent, lp.nAbsent, lp.Abar, lp.Bbar, lp.Cbar, lp.Ubar, lp.N, lp.na, lp.nu,
               lp.ny, htvWork, r.norm, t1, r.rsz);
  r.normed = true;
  r.rg = -(((gx + by) + cz) - kappa);
  r.rtk = (-tau) * kappa;
}

void evalResiduals(Residuals& r, const Iterate& it, const LpData& lp, double* htvWork) noexcept {
  // c'z in index order and rsz = ((-1 z) s) + 0, as the dot and prodVec over a zeroed vector.
  double cz = 0.0;
  const double* z = it.z;
  const double* s = it.s;
  for (std::uint64_t i = 0; i < lp.nIneq; ++i) {
    cz = cz + lp.c[i] * z[i];
    r.rsz[i] = ((-1.0 * z[i]) * s[i]) + 0.0;
  }
  evalStepResiduals(r, it, lp, cz, htvWork);
}

}  // namespace quorvane
