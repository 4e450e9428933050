// checkPoint: the five measures and the decision to stop. Every comparison with a NaN is false,
// so a broken iterate never stops the solve early.
#include <cmath>

#include "driver.h"
#include "operators/operators.h"
#include "platform/blasCalls.h"

namespace quorvane {

Measures measure(const Residuals& r, const Iterate& it, const LpData& lp) noexcept {
  Measures m;
  // The cached norms are ordered rx, ry, rz, hence index 1 here; runDriver clears normed once it
  // scales these vectors for the corrector.
  m.resEq = (r.normed ? r.norm[1] : vNorm(r.ry, lp.nEq)) / r.scaleEq;
  m.resIneq = (r.normed ? r.norm[2] : vNorm(r.rz, lp.nIneq)) / r.scaleIneq;
  m.resDual = (r.normed ? r.norm[0] : vNorm(r.rx, lp.nVar)) / r.scaleDual;
  m.resHom = std::fabs(r.rg) / r.scaleHom;
  const double by = blas::dot(lp.nEq, lp.b, it.y), cz = blas::dot(lp.nIneq, lp.c, it.z);
  // With g'x = 5, b'y + c'z = -4, kappa = 2 and tau0 = 1, rg is 1 and the gap |1 - 2| / (4 + 1) =
  // 0.2.
  m.relGap = std::fabs(r.rg - *it.kappa) / (std::fabs(-by - cz) + r.tau0);
  return m;
}

bool checkPoint(double* status, const Measures& m, const Residuals& /*r*/, const Iterate& it,
                const LpData& lp, const Options& opt, std::int32_t i) noexcept {
  const bool basic = m.resEq <= opt.tolEq && m.resIneq <= opt.tolIneq && m.resDual <= opt.tolDual;
  const bool optimal = basic && m.relGap <= opt.tolGap;
  const double kappa = *it.kappa;
  const double kmax = kappa > 1.0 ? kappa : 1.0;
  // The tau bound grows with kappa only above 1: kappa = 50 allows tau up to 50 tolTau, kappa =
  // 0.2 just tolTau.
  const bool infeasible = basic && m.resHom <= opt.tolHom && *it.tau <= opt.tolTau * kmax;

  if (optimal) {
    *status = 1.0;
    return true;
  }
  if (infeasible) {
    const double by = blas::dot(lp.nEq, lp.b, it.y), cz = blas::dot(lp.nIneq, lp.c, it.z);
    // Primal infeasibility wins when both signs hold. If neither does, status 0 still stops the
    // solve, since stopsAt verifies only nonzero statuses.
    if (-by - cz > 0.0) {
      *status = -1.0;
    } else if (blas::dot(lp.nVar, lp.g, it.x) < 0.0) {
      *status = -2.0;
    } else {
      *status = 0.0;
    }
    return true;
  }
  // Tested last, so the final iterate can still earn a nonzero status.
  if (i == opt.maxIter) {
    *status = 0.0;
    return true;
  }
  return false;
}

}  // namespace quorvane
