// driver.h: the homogeneous interior-point driver: starting point and residuals, the check point
// with its termination tests, the step-length rule and the predictor-corrector iteration.
#pragma once

#include <cstdint>

#include "direction/direction.h"

namespace quorvane {

// The model packed stage by stage (packStageData) and the LP vectors g, b, c. The entry lays it
// out in its workspace; ED, Ax0 and Ux0 are the packing's own scratch.
struct StageData {
  double *Abar, *Bbar, *Ebar, *Cbar, *Ubar, *xbar0;  // na*na, na*nu, na*nd, ny*na, nu*na, na
  double *UbarT, *CbarT;                              // na*nu, na*ny
  double *g, *b, *c;                                  // nVar, nEq, nIneq
  double *ED, *Ax0, *Ux0;                             // na*N, na, na (nu used)
};

// The LP as the gateway packed it (its stage data), plus the raw bounds and prices the scale
// norms read. Read-only for the whole solve.
struct LpData : StageData {
  const double* D;
  const double *uMin, *uMax, *duMin, *duMax, *yMin, *yMax, *uCost, *wCost;
  std::uint64_t N, na, nu, nd, ny, nVar, nEq, nIneq;
  const std::uint8_t* absent;  // nIneq flags, 1 for a row that is not in the LP
  std::uint64_t nAbsent;
};

// The homogeneous iterate, held in the caller's result arrays.
struct Iterate {
  double *x, *y, *z, *s, *tau, *kappa;
};

struct Options {
  std::int32_t maxIter;  // >= 0
  double tolEq, tolIneq, tolDual, tolHom, tolGap, tolTau, eta;
};

// Residuals and right-hand sides with the measures' scales; mu; tau0.
struct Residuals {
  double *rx, *ry, *rz, *rsz;  // nVar, nEq, nIneq, nIneq
  double rg, rtk;
  // max |rx|, |ry|, |rz| (vNorm) as the last evaluation formed them with the residuals; measure
  // takes them when normed is true (else it measures the vectors).
  double norm[3];
  bool normed = false;
  double scaleEq, scaleIneq, scaleDual, scaleHom;
  double mu, tau0;
};

// Buffers of the iteration, obtained once by the entry (driverCarve).
struct DriverWork {
  double *dx, *dy, *dz;  // nVar, nEq, nIneq (ds is not stored: the iteration forms it from dz)
  double* htvWork;            // addHtvWorkSize
  double* normWork;           // normWorkSize
  DirectionWork dir;
};

// Lays the buffers of r and w out over cv, the direction's and the Riccati solver's included.
// Over a counting carver (null base) it only counts, and every pointer is null.
void driverCarve(Residuals& r, DriverWork& w, Carver& cv, std::uint64_t N, std::uint64_t na,
                 std::uint64_t nu, std::uint64_t ny) noexcept;

// Overwrites the residuals of the homogeneous model at the iterate (x, y, z, s, tau, kappa):
//   rx  = -(F'y + H'z) - tau g                    nVar
//   ry  = F x - tau b                             nEq
//   rz  = H x - tau c + s, 0 in the absent rows   nIneq
//   rg  = kappa - (g'x + b'y + c'z)
//   rsz = -(z .* s)                               nIneq
//   rtk = -tau kappa
// Each is formed in this order of operations (the products into a zeroed vector, then sumVec).
// htvWork: addHtvWorkSize doubles of scratch.
void evalResiduals(Residuals& r, const Iterate& it, const LpData& lp, double* htvWork) noexcept;

// evalResiduals with rsz and cz = c'z (summed in index order from 0) formed by the caller, as the
// iteration does while it steps s and z; with a non-null t1 (nIneq) also t1 = (1/z) rsz + rz, 0
// in the absent rows (the next predictor's, stepDir's formed), in the same pass.
void evalStepResiduals(Residuals& r, const Iterate& it, const LpData& lp, double cz,
                       double* htvWork, double* t1 = nullptr) noexcept;

// The five measures of one check point, from the residuals r and their scales:
//   resEq = |ry|_inf / scaleEq,  resIneq = |rz|_inf / scaleIneq,  resDual = |rx|_inf / scaleDual,
//   resHom = |rg| / scaleHom,    relGap = |g'x + b'y + c'z| / (|b'y + c'z| + tau0)
// (g'x + b'y + c'z taken as kappa - rg - kappa, as rg holds it).
struct Measures {
  double resEq, resIneq, resDual, resHom, relGap;
};
[[nodiscard]] Measures measure(const Residuals& r, const Iterate& it, const LpData& lp) noexcept;

// One check point after iteration i (0 for the starting point): true when the solve stops, with
// *status written (1 optimal, -1 primal infeasible, -2 dual infeasible, 0 otherwise).
// The driver reports a status 1, -1 or -2 of the check point only when verifyStatus confirms it;
// otherwise it iterates on (and ends with status 0 at maxIter).
[[nodiscard]] bool checkPoint(double* status, const Measures& m, const Residuals& r,
                              const Iterate& it, const LpData& lp, const Options& opt,
                              std::int32_t i) noexcept;

// Verification of a status of the check point in the LP's own units (see verify.cpp): for 1,
// x/tau, y/tau, z/tau, s/tau meet the tolerances with every class of rows and columns measured by
// its own data; for -1, (y, z) is a certificate of primal infeasibility; for -2, x is a ray
// along which the objective falls. Reads the residuals of the last evaluation. Status 0: true.
[[nodiscard]] bool verifyStatus(double status, const Residuals& r, const Iterate& it,
                                const LpData& lp, const Options& opt) noexcept;

// Largest steps in [0, 1] keeping s, tau, kappa (alphaP) and z (alphaD) non-negative.
void cStep(double* alphaP, double* alphaD, const double* z, const double* s, const double* tau,
           const double* kappa, const double* dz, const double* ds, const double* dtau,
           const double* dkappa, std::uint64_t n) noexcept;

// The three sweeps of an iteration over the rows of s and z (trialGap, correctorRows,
// slackRows) go in groups of lanes. Each entry gets the operations of a plain loop over the
// rows, in the same order, so the same bits: the sums take their terms lane by lane in index
// order; the largest magnitudes and the least and largest weights, which do not depend on the
// order they are taken in, are kept per lane and joined at the end. The rows after the last
// group take the plain loop's steps. Lanes of absent rows form quotients of z = 0 that are then
// dropped, as ds(j) drops them.

// ds of the last stepDir call, which the driver does not store: (1/z)(rsz - s dz) from the z, s,
// rsz and dz of that call, formed as stepDir forms it (so the same bits), 0 in the absent rows.
struct SlackStep {
  const double *z, *s, *rsz, *dz;
  const std::uint8_t* absent;  // null when no row is absent
  double operator()(std::uint64_t j) const noexcept {
    if (absent != nullptr && absent[j] != 0) return 0.0;
    return (1.0 / z[j]) * (rsz[j] - s[j] * dz[j]);
  }
};

// The predictor's (s + alphaP ds)'(z + alphaD dz) summed in index order, an alpha of 0 taking
// its vector as it is (ds is not formed then).
double trialGap(std::uint64_t n, const SlackStep& ds, double alphaP, double alphaD) noexcept;

// The corrector's right-hand sides rsz := (rsz - dz ds) + sigmaMu, rz := oneMinus rz and its
// t1 = (1/z) rsz + rz, 0 in the absent rows (1/z formed once, as ds(j) and t1 take it).
struct CorrectorRows {
  std::uint64_t n;
  const double *z, *s, *dz;
  const std::uint8_t* absent;
  double *rsz, *rz, *t1;
  double sigmaMu, oneMinus;
};
void correctorRows(const CorrectorRows& c) noexcept;

// The update of s and z: s := s + alphaP ds(j) and z := z + alphaD dz, a negative entry put at
// zero (ds reads s and z as they were), with s'z and c'z summed in index order, rsz =
// ((-1 z) s) + 0, the largest magnitudes added into maxNew, and the weights z/s with their
// spread over the rows in the LP (as WeightSpread takes them in index order).
struct SlackRows {
  std::uint64_t n;
  const SlackStep* ds;
  const double *c, *dz;
  double *s, *z, *rsz, *weights;
  double alphaP, alphaD;
  // results
  double sz, cz;
  stage::MaxAbs maxNew;
  WeightSpread spread;
};
void slackRows(SlackRows& u) noexcept;

// Copies the starting point into the iterate, then runs set-up, check points and iterations
// until a test stops the solve; writes *iter and *status. A failed factorisation or a
// non-finite quantity in a step ends the solve at once (numerical breakdown): the iterate is
// left as the last finite update made it, *status is 0 and *iter the iteration that broke down.
void runDriver(const Iterate& it, double* iter, double* status, const double* xInit,
               const double* yInit, const double* zInit, const double* sInit, double tauInit,
               double kappaInit, const LpData& lp, const Options& opt, Residuals& r,
               const DriverWork& w) noexcept;

}  // namespace quorvane
