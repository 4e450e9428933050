// stepDir: the homogeneous Newton direction from two reduced solves with one matrix,
// (dx, dy, dz) = (x1, y1, z1) + dtau (x2, y2, z2), dtau from the scalar gap equation and dkappa
// from the gap row. Owns the factorisation schedule through the reuse flag.
#include "direction.h"
#include "operators/layout.h"
#include "operators/operators.h"
#include "platform/blasCalls.h"

namespace quorvane {

namespace {

// Weights z_i/s_i spread wider than this make the reduced system so ill-conditioned that its
// solution misses the dual equations F'y + H'(W(H x + tz)) = tx by more than the right-hand
// side is worth near the optimum (the stalled dual residual of a warm start whose z and s
// collapse at different rates). Iterative refinement with the stored factors puts the dual
// equations back near rounding level; below the spread nothing changes.
constexpr double kRefineSpread = 1e8;

// Rows that are not in the LP (weight 0) do not count.
bool widelySpread(const double* w, std::uint64_t n, const std::uint8_t* absent,
                  std::uint64_t nAbsent) noexcept {
  double lo = 0.0, hi = 0.0;
  bool any = false;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (nAbsent > 0 && absent[i] != 0) continue;
    if (!any || w[i] < lo) lo = w[i];
    if (!any || w[i] > hi) hi = w[i];
    any = true;
  }
  return any && hi > kRefineSpread * lo;
}

// Iterative refinement of the reduced solve (xr, yr) of F'yr + H'(W(H xr + tz)) = tx,
// F xr = -ty with the stored factors: the residuals of both equations are solved for and the
// correction is added, at most kRefineSteps times, while each step at least halves the largest
// residual; a step that makes it larger is taken back.
constexpr int kRefineSteps = 3;
// A solve whose largest residual is at most this fraction of the size of its equations (the
// largest of |tx|, |F'yr + H'(W(H xr + tz))|, |ty|, |F xr|) is kept as it is, far under the
// stopping tolerances. In an ordinary solve most wide-spread iterations start at 1e-12..1e-9,
// and only the last few go above the gate. The stalled solves the refinement is for miss by
// up to 1e-1.
constexpr double kRefineGate = 1e-9;

double reducedResidual(double* ex, double* ey, double* hz, double* work, const double* xr,
                       const double* yr, const double* tx, const double* ty, const double* tz,
                       const double* Abar, const double* Bbar, const double* Cbar,
                       const double* Ubar, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
                       std::uint64_t ny, const double* zOverS, double* size = nullptr,
                       const double* wz = nullptr) noexcept {
  if (wz == nullptr) {  // W(H xr + tz), unless the caller has it
    hvWeighted(hz, xr, tz, zOverS, Cbar, Ubar, N, na, nu, ny);
    wz = hz;
  }
  double nrm[6];  // |ex|, |ey|, |F'yr + H'wz|, |F xr|, |tx|, |ty|
  dualResidual(ex, ey, nrm, xr, yr, wz, tx, ty, Abar, Bbar, Cbar, Ubar, N, na, nu, ny, work);
  if (size != nullptr) {
    double m = nrm[2];
    const double v[3] = {nrm[4], nrm[5], nrm[3]};
    for (const double a : v)
      if (a > m) m = a;
    *size = m;
  }
  return nrm[0] > nrm[1] ? nrm[0] : nrm[1];
}

// wz is W(H xr + tz) for the xr given. Returns whether (xr, yr) changed.
bool refine(double* xr, double* yr, const double* wz, const double* tx, const double* ty,
            const double* tz, const double* Abar, const double* Bbar, const double* Cbar,
            const double* Ubar, std::uint64_t nVar, std::uint64_t nEq, std::uint64_t nIneq,
            std::uint64_t N, std::uint64_t na, std::uint64_t nu, std::uint64_t ny,
            const DirectionWork& dw) noexcept {
  double* ex = dw.refineWork;  // nVar: tx - F'yr - H'(W(H xr + tz))
  double* ey = ex + nVar;      // nEq:  F xr + ty, the correction solves F cx = -ey
  double* cx = ey + nEq;       // nVar
  double* cy = cx + nVar;      // nEq
  double* hz = cy + nEq;       // nIneq: W(H xr + tz), then zero
  double* htvWork = hz + nIneq;
  const std::int32_t reuse = 1;
  double size = 0.0;
  double last = reducedResidual(ex, ey, hz, htvWork, xr, yr, tx, ty, tz, Abar, Bbar, Cbar, Ubar,
                                N, na, nu, ny, dw.zOverS, &size, wz);
  if (last <= kRefineGate * size) return false;
  for (int step = 0; step < kRefineSteps && last > 0.0; ++step) {
    mInit(hz, nIneq);
    (void)cDir(cx, cy, ex, ey, hz, Abar, Bbar, Cbar, Ubar, N, na, nu, ny, dw.W, dw.M, dw.Ddiag,
               dw.ric, &reuse);
    for (std::uint64_t j = 0; j < nVar; ++j) xr[j] += cx[j];
    for (std::uint64_t i = 0; i < nEq; ++i) yr[i] += cy[i];
    const double now = reducedResidual(ex, ey, hz, htvWork, xr, yr, tx, ty, tz, Abar, Bbar, Cbar,
                                       Ubar, N, na, nu, ny, dw.zOverS);
    if (!(now <= last)) {  // worse (or not a number): take the step back
      for (std::uint64_t j = 0; j < nVar; ++j) xr[j] -= cx[j];
      for (std::uint64_t i = 0; i < nEq; ++i) yr[i] -= cy[i];
      return true;  // the earlier steps stay
    }
    if (!(now <= 0.5 * last)) return true;
    last = now;
  }
  return true;
}

}  // namespace

void directionCarve(DirectionWork& dw, Carver& cv, std::uint64_t N, std::uint64_t na,
                    std::uint64_t nu, std::uint64_t ny) noexcept {
  const std::uint64_t nVar = primalLength(N, na, nu, ny), nEq = equalityLength(N, na),
                      nIneq = inequalityLength(N, nu, ny);
  dw.zOverS = cv.take(nIneq);
  const RowGroups rg = rowGroups(N, nu, ny);
  for (int j = 0; j < kRowGroups; ++j)
    dw.W[j] = cv.carving() ? dw.zOverS + rg.start[j] : nullptr;
  dw.M = cv.take(N * na * ny);
  dw.Ddiag = cv.take(N * ny);
  dw.aux.CW = cv.take(na * ny);
  dw.aux.UW = cv.take(na * nu);
  dw.x1 = cv.take(nVar + nEq + nIneq);
  dw.x2 = cv.take(nVar + nEq + nIneq);
  dw.t1 = cv.take(nIneq);
  dw.tauRhs = cv.take(1);
  dw.negG = cv.take(nVar);
  dw.negB = cv.take(nEq);
  dw.negC = cv.take(nIneq);
  dw.refineWork = cv.take(2 * nVar + 2 * nEq + nIneq + addHtvWorkSize(N, nu, ny));
  riccatiCarve(dw.ric, cv, N, na, nu, ny);
  dw.R = dw.ric.RStore;
  dw.S = dw.ric.SStore;
  dw.Q = cv.carving() ? dw.ric.QStore + na * na : nullptr;  // stage 0 of the Q store is cDir's
}

bool stepDir(double* dx, double* dy, double* dz, double* ds, double* dtau, double* dkappa,
             std::int32_t* reuseFactors, const double* z, const double* s, const double* tau,
             const double* kappa, const double* g, const double* b, const double* c,
             const double* rx, const double* ry, const double* rz, const double* rg,
             const double* rsz, const double* rtk, const double* Abar, const double* Bbar,
             const double* /*Ebar*/, const double* Cbar, const double* Ubar,
             const double* /*D*/, const double* /*xbar0*/, std::uint64_t nVar, std::uint64_t nEq,
             std::uint64_t nIneq, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
             std::uint64_t /*nd*/, std::uint64_t ny, const double* UbarT, const double* CbarT,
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

  if (rebuild) {
    for (std::uint64_t i = 0; i < nIneq; ++i) dw.zOverS[i] = z[i] / s[i];
    auxMatrices(dw.R, dw.Q, dw.S, dw.M, dw.Ddiag, dw.W[G1], dw.W[G2], dw.W[G3], dw.W[G4],
                dw.W[G5], dw.W[G6], dw.W[G7], UbarT, CbarT, dw.aux.CW, dw.aux.UW, N, na,
                nu, ny);
  }

  for (std::uint64_t i = 0; i < nIneq; ++i) t1[i] = (1.0 / z[i]) * rsz[i] + rz[i];
  // An absent row has z = 0: its t1 (not a number) is replaced by 0, which its weight 0 ignores.
  if (dw.nAbsent > 0)
    for (std::uint64_t i = 0; i < nIneq; ++i)
      if (dw.absent[i] != 0) t1[i] = 0.0;
  *dw.tauRhs = *tau * *rg + *rtk;

  if (!cDir(x1, y1, rx, ry, t1, Abar, Bbar, Cbar, Ubar, N, na, nu, ny, dw.W, dw.M, dw.Ddiag,
            dw.ric, reuseFactors)) {
    *reuseFactors = *reuseFactors != 1 ? 1 : 0;
    return false;
  }
  const bool refined = dw.refineWork != nullptr && widelySpread(zOverS, nIneq, dw.absent, dw.nAbsent);
  hvWeighted(z1, x1, t1, zOverS, Cbar, Ubar, N, na, nu, ny);
  if (refined && refine(x1, y1, z1, rx, ry, t1, Abar, Bbar, Cbar, Ubar, nVar, nEq, nIneq, N, na,
                        nu, ny, dw)) {
    hvWeighted(z1, x1, t1, zOverS, Cbar, Ubar, N, na, nu, ny);
  }

  // The response (x2, y2, z2) to one unit of dtau depends only on the weights, the factors and
  // g, b, c, all unchanged until the next rebuild: a reusing call takes it as the rebuilding call
  // left it instead of solving the same system again.
  if (rebuild) {
    for (std::uint64_t i = 0; i < nVar; ++i) dw.negG[i] = -g[i];
    for (std::uint64_t i = 0; i < nEq; ++i) dw.negB[i] = -b[i];
    for (std::uint64_t i = 0; i < nIneq; ++i) dw.negC[i] = -c[i];

    const std::int32_t reuse = 1;
    (void)cDir(x2, y2, dw.negG, dw.negB, dw.negC, Abar, Bbar, Cbar, Ubar, N, na, nu, ny, dw.W,
               dw.M, dw.Ddiag, dw.ric, &reuse);
    // (h - c) and (h + (-c)) are the same number
    hvWeighted(z2, x2, dw.negC, zOverS, Cbar, Ubar, N, na, nu, ny);
    if (refined && refine(x2, y2, z2, dw.negG, dw.negB, dw.negC, Abar, Bbar, Cbar, Ubar, nVar,
                          nEq, nIneq, N, na, nu, ny, dw)) {
      hvWeighted(z2, x2, dw.negC, zOverS, Cbar, Ubar, N, na, nu, ny);
    }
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
