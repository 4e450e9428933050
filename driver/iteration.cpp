// iteration: set-up, the step-length rule and the predictor-corrector loop.
#include <cmath>
#include <limits>

#include "driver.h"
#include "operators/layout.h"
#include "operators/operators.h"
#include "operators/stageProducts.h"
#include "platform/blasCalls.h"

namespace quorvane {

void driverCarve(Residuals& r, DriverWork& w, Carver& cv, std::uint64_t N, std::uint64_t na,
                 std::uint64_t nu, std::uint64_t ny) noexcept {
  const std::uint64_t nVar = primalLength(N, na, nu, ny), nEq = equalityLength(N, na),
                      nIneq = inequalityLength(N, nu, ny);
  r.rx = cv.take(nVar);
  r.ry = cv.take(nEq);
  r.rz = cv.take(nIneq);
  r.rsz = cv.take(nIneq);
  w.dx = cv.take(nVar);
  w.dy = cv.take(nEq);
  w.dz = cv.take(nIneq);
  w.htvWork = cv.take(addHtvWorkSize(N, nu, ny));
  w.normWork = cv.take(normWorkSize(N, na, nu, ny));
  directionCarve(w.dir, cv, N, na, nu, ny);
}

void cStep(double* alphaP, double* alphaD, const double* z, const double* s, const double* tau,
           const double* kappa, const double* dz, const double* ds, const double* dtau,
           const double* dkappa, std::uint64_t n) noexcept {
  const auto lower = [](double a, double b) { return b < a ? b : a; };
  double aP = 1.0, aD = 1.0;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (ds[i] < 0.0) aP = lower(lower(aP, 1.0), (-s[i]) / ds[i]);
    if (dz[i] < 0.0) aD = lower(lower(aD, 1.0), (-z[i]) / dz[i]);
  }
  if (*dtau < 0.0) aP = lower(lower(aP, 1.0), (-*tau) / *dtau);
  if (*dkappa < 0.0) aP = lower(lower(aP, 1.0), (-*kappa) / *dkappa);
  *alphaP = aP;
  *alphaD = aD;
}

namespace {

// mu over the rows of the LP: absent rows add 0 to s'z and are not counted.
double complementarity(const double* s, const double* z, double tau, double kappa,
                       std::uint64_t nIneq, std::uint64_t nAbsent) noexcept {
  return (blas::dot(nIneq, s, z) + tau * kappa) / static_cast<double>(nIneq - nAbsent + 1);
}

// True when every entry is finite: v*0 is 0 for a finite v and NaN for NaN or +-Inf, and the
// sum of the products cannot overflow.
bool allFinite(const double* v, std::uint64_t n) noexcept {
  double acc = 0.0;
  for (std::uint64_t i = 0; i < n; ++i) acc += v[i] * 0.0;
  return acc == 0.0;
}

// The check point, then the verification of the status it found (verifyStatus). A status 1, -1
// or -2 that the LP solution or certificate does not bear out is not reported: the solve goes
// on, and at maxIter it ends with status 0.
bool stopsAt(double* status, const Residuals& r, const Iterate& it, const LpData& lp,
             const Options& opt, std::int32_t i) noexcept {
  if (!checkPoint(status, measure(r, it, lp), r, it, lp, opt, i)) return false;
  if (*status == 0.0 || verifyStatus(*status, r, it, lp, opt)) return true;
  *status = 0.0;
  return i == opt.maxIter;
}

// True when v + alpha d stays well inside the finite range in every entry, however the update
// rounds. A step whose direction is finite can still overflow the iterate (data near the top
// of the range); that is a breakdown too, caught before the update so the iterate stays finite.
constexpr double kHalfMax = 0.5 * std::numeric_limits<double>::max();
bool updateFinite(const double* v, const double* d, double alpha, std::uint64_t n) noexcept {
  for (std::uint64_t i = 0; i < n; ++i)
    if (!(std::fabs(v[i]) + std::fabs(alpha * d[i]) <= kHalfMax)) return false;
  return true;
}

// updateFinite for s with the step ds(j) formed entry by entry.
bool slacksFinite(const double* v, const SlackStep& ds, double alpha, std::uint64_t n) noexcept {
  for (std::uint64_t i = 0; i < n; ++i)
    if (!(std::fabs(v[i]) + std::fabs(alpha * ds(i)) <= kHalfMax)) return false;
  return true;
}

// v += alpha d for an entry that must stay nonnegative (s, z, tau, kappa). The step length is
// the ratio test's bound times eta, so with eta = 1 an entry lands on zero in exact arithmetic,
// and rounding can leave it a hair below; it is put at zero, the point the step aimed at. With
// eta < 1 no entry gets near zero and the update is a plain axpy.
inline double nonnegative(double t) noexcept { return t < 0.0 ? 0.0 : t; }
void stepNonnegative(std::uint64_t n, double alpha, const double* d, double* v) noexcept {
  for (std::uint64_t i = 0; i < n; ++i) v[i] = nonnegative(v[i] + alpha * d[i]);
}

// cStep from the row part stepDir found while forming the direction (ratio: the least -s/ds
// and -z/dz, each at most 1) and the tau and kappa rows.
void stepLengths(double* alphaP, double* alphaD, const double* ratio, double tau, double kappa,
                 double dtau, double dkappa) noexcept {
  const auto lower = [](double a, double b) { return b < a ? b : a; };
  double aP = ratio[0];
  if (dtau < 0.0) aP = lower(lower(aP, 1.0), (-tau) / dtau);
  if (dkappa < 0.0) aP = lower(lower(aP, 1.0), (-kappa) / dkappa);
  *alphaP = aP;
  *alphaD = ratio[1];
}

template <int W>
using LaneV = typename small::detail::Lanes<W>::V;
template <int W>
using LaneI = typename stage::Bits<W>::I;

// (Groups of lanes go in and out of these helpers by reference: a group returned by value
// would tie the baseline build to the AVX calling convention.)
template <int W>
QV_BLOCK_INLINE void absentLanes(LaneI<W>& a, const std::uint8_t* absent,
                                 std::uint64_t j) noexcept {
  for (int l = 0; l < W; ++l) a[l] = absent[j + l];
}
// v := ds(j .. j + W), as SlackStep forms it
template <int W>
QV_BLOCK_INLINE void slackLanes(LaneV<W>& v, const SlackStep& ds, std::uint64_t j) noexcept {
  LaneV<W> z, r, s, dz;
  small::detail::loadLanes<W>(z, ds.z + j);
  small::detail::loadLanes<W>(r, ds.rsz + j);
  small::detail::loadLanes<W>(s, ds.s + j);
  small::detail::loadLanes<W>(dz, ds.dz + j);
  v = ((LaneV<W>{} + 1.0) / z) * (r - s * dz);
  if (ds.absent == nullptr) return;
  LaneI<W> a;
  absentLanes<W>(a, ds.absent, j);
  v = a != 0 ? LaneV<W>{} : v;
}

template <int W>
QV_BLOCK_INLINE double trialGapT(std::uint64_t n, const SlackStep& ds, double alphaP,
                                 double alphaD) noexcept {
  const LaneV<W> aP = LaneV<W>{} + alphaP, aD = LaneV<W>{} + alphaD;
  double sum = 0.0;
  std::uint64_t j = 0;
  for (; j + W <= n; j += W) {
    LaneV<W> sj, zj, d;
    small::detail::loadLanes<W>(sj, ds.s + j);
    small::detail::loadLanes<W>(zj, ds.z + j);
    if (alphaP != 0.0) {
      slackLanes<W>(d, ds, j);
      sj = sj + aP * d;
    }
    if (alphaD != 0.0) {
      small::detail::loadLanes<W>(d, ds.dz + j);
      zj = zj + aD * d;
    }
    const LaneV<W> p = sj * zj;
    for (int l = 0; l < W; ++l) sum = sum + p[l];
  }
  for (; j < n; ++j) {
    const double sj = alphaP != 0.0 ? ds.s[j] + alphaP * ds(j) : ds.s[j];
    const double zj = alphaD != 0.0 ? ds.z[j] + alphaD * ds.dz[j] : ds.z[j];
    sum = sum + sj * zj;
  }
  return sum;
}

template <int W>
QV_BLOCK_INLINE void correctorRowsT(const CorrectorRows& c) noexcept {
  typedef LaneV<W> V;
  const V one = V{} + 1.0, sm = V{} + c.sigmaMu, om = V{} + c.oneMinus;
  std::uint64_t j = 0;
  for (; j + W <= c.n; j += W) {
    V z, r, dz, sv, rzv;
    small::detail::loadLanes<W>(z, c.z + j);
    small::detail::loadLanes<W>(r, c.rsz + j);
    small::detail::loadLanes<W>(dz, c.dz + j);
    small::detail::loadLanes<W>(sv, c.s + j);
    small::detail::loadLanes<W>(rzv, c.rz + j);
    const V inv = one / z;
    V dsj = inv * (r - sv * dz);
    LaneI<W> a{};
    if (c.absent != nullptr) {
      absentLanes<W>(a, c.absent, j);
      dsj = a != 0 ? V{} : dsj;
    }
    const V rsz = (r - dz * dsj) + sm, rz = om * rzv;
    small::detail::storeLanes<W>(c.rsz + j, rsz);
    small::detail::storeLanes<W>(c.rz + j, rz);
    V t = inv * rsz + rz;
    if (c.absent != nullptr) t = a != 0 ? V{} : t;
    small::detail::storeLanes<W>(c.t1 + j, t);
  }
  for (; j < c.n; ++j) {
    const bool absent = c.absent != nullptr && c.absent[j] != 0;
    const double inv = 1.0 / c.z[j];
    const double dsj = absent ? 0.0 : inv * (c.rsz[j] - c.s[j] * c.dz[j]);
    const double rsz = (c.rsz[j] - c.dz[j] * dsj) + c.sigmaMu, rz = c.oneMinus * c.rz[j];
    c.rsz[j] = rsz;
    c.rz[j] = rz;
    c.t1[j] = absent ? 0.0 : inv * rsz + rz;
  }
}

template <int W>
QV_BLOCK_INLINE void slackRowsT(SlackRows& u) noexcept {
  typedef LaneV<W> V;
  const SlackStep& ds = *u.ds;
  const V aP = V{} + u.alphaP, aD = V{} + u.alphaD, zero{};
  const V inf = V{} + std::numeric_limits<double>::infinity();
  V lo = inf, hi = -inf;
  stage::MaxLanes<W> mx;
  double sz = 0.0, cz = 0.0;
  bool counted = false;
  std::uint64_t j = 0;
  for (; j + W <= u.n; j += W) {
    V sj, zj, d, cv;
    slackLanes<W>(d, ds, j);
    small::detail::loadLanes<W>(sj, u.s + j);
    sj = sj + aP * d;
    small::detail::loadLanes<W>(zj, u.z + j);
    small::detail::loadLanes<W>(d, u.dz + j);
    zj = zj + aD * d;
    sj = sj < zero ? zero : sj;
    zj = zj < zero ? zero : zj;
    small::detail::storeLanes<W>(u.s + j, sj);
    small::detail::storeLanes<W>(u.z + j, zj);
    small::detail::loadLanes<W>(cv, u.c + j);
    const V p = sj * zj, q = cv * zj;
    for (int l = 0; l < W; ++l) {
      sz = sz + p[l];
      cz = cz + q[l];
    }
    small::detail::storeLanes<W>(u.rsz + j, ((V{} - 1.0) * zj) * sj + 0.0);
    mx.add(sj);
    mx.add(zj);
    const V w = zj / sj;
    small::detail::storeLanes<W>(u.weights + j, w);
    V wl = w, wh = w;
    if (ds.absent != nullptr) {
      LaneI<W> a;
      absentLanes<W>(a, ds.absent, j);
      wl = a != 0 ? inf : w;
      wh = a != 0 ? -inf : w;
      for (int l = 0; l < W; ++l) counted = counted || a[l] == 0;
    } else {
      counted = true;
    }
    lo = wl < lo ? wl : lo;
    hi = wh > hi ? wh : hi;
  }
  double tlo = inf[0], thi = -inf[0];
  for (; j < u.n; ++j) {
    const double sj = nonnegative(u.s[j] + u.alphaP * ds(j));
    const double zj = nonnegative(u.z[j] + u.alphaD * u.dz[j]);
    u.s[j] = sj;
    u.z[j] = zj;
    sz = sz + sj * zj;
    cz = cz + u.c[j] * zj;
    u.rsz[j] = ((-1.0 * zj) * sj) + 0.0;
    u.maxNew.add(sj);
    u.maxNew.add(zj);
    const double wj = zj / sj;
    u.weights[j] = wj;
    if (ds.absent == nullptr || ds.absent[j] == 0) {
      counted = true;
      tlo = wj < tlo ? wj : tlo;
      thi = wj > thi ? wj : thi;
    }
  }
  mx.into(u.maxNew);
  u.sz = sz;
  u.cz = cz;
  // WeightSpread takes its first weight as both bounds and then keeps the least and the largest;
  // a not-a-number weight is passed over unless it comes first, when both bounds stay not a
  // number. So the bounds are the least and largest of the weights that are numbers (none of the
  // lanes' or the rows' after them is not a number), or not a number when the weight of the
  // first row in the LP is not.
  WeightSpread& sp = u.spread;
  if (!counted) return;
  std::uint64_t f = 0;
  while (ds.absent != nullptr && ds.absent[f] != 0) ++f;
  sp.any = true;
  if (u.weights[f] != u.weights[f]) {
    sp.lo = sp.hi = u.weights[f];
    return;
  }
  for (int l = 0; l < W; ++l) {
    tlo = lo[l] < tlo ? lo[l] : tlo;
    thi = hi[l] > thi ? hi[l] : thi;
  }
  sp.lo = tlo;
  sp.hi = thi;
}

QV_WIDE_TARGET double trialGapWide(std::uint64_t n, const SlackStep& ds, double aP,
                                   double aD) noexcept {
  return trialGapT<4>(n, ds, aP, aD);
}
double trialGapNarrow(std::uint64_t n, const SlackStep& ds, double aP, double aD) noexcept {
  return trialGapT<2>(n, ds, aP, aD);
}
QV_WIDE_TARGET void correctorRowsWide(const CorrectorRows& c) noexcept { correctorRowsT<4>(c); }
void correctorRowsNarrow(const CorrectorRows& c) noexcept { correctorRowsT<2>(c); }
QV_WIDE_TARGET void slackRowsWide(SlackRows& u) noexcept { slackRowsT<4>(u); }
void slackRowsNarrow(SlackRows& u) noexcept { slackRowsT<2>(u); }

}  // namespace

double trialGap(std::uint64_t n, const SlackStep& ds, double alphaP, double alphaD) noexcept {
  return (small::wideLanes() ? trialGapWide : trialGapNarrow)(n, ds, alphaP, alphaD);
}
void correctorRows(const CorrectorRows& c) noexcept {
  (small::wideLanes() ? correctorRowsWide : correctorRowsNarrow)(c);
}
void slackRows(SlackRows& u) noexcept {
  (small::wideLanes() ? slackRowsWide : slackRowsNarrow)(u);
}

void runDriver(const Iterate& it, double* iter, double* status, const double* xInit,
               const double* yInit, const double* zInit, const double* sInit, double tauInit,
               double kappaInit, const LpData& lp, const Options& opt, Residuals& r,
               const DriverWork& w) noexcept {
  const std::uint64_t nVar = lp.nVar, nEq = lp.nEq, nIneq = lp.nIneq;

  // set-up
  copyMat(nVar, 1, xInit, it.x);
  copyMat(nEq, 1, yInit, it.y);
  copyMat(nIneq, 1, zInit, it.z);
  copyMat(nIneq, 1, sInit, it.s);
  // Absent rows start, and stay, at z = 0 and s = 1 whatever the caller passed there.
  if (lp.nAbsent > 0)
    for (std::uint64_t i = 0; i < nIneq; ++i)
      if (lp.absent[i] != 0) {
        it.z[i] = 0.0;
        it.s[i] = 1.0;
      }
  *it.tau = tauInit;
  *it.kappa = kappaInit;
  r.mu = complementarity(it.s, it.z, *it.tau, *it.kappa, nIneq, lp.nAbsent);

  const auto clamp = [](double v) { return v < 1.0 ? 1.0 : v; };
  double nrm = 0.0;
  Inorm_Fb(&nrm, lp.Abar, lp.Bbar, lp.Ebar, lp.Cbar, lp.Ubar, lp.D, lp.xbar0, lp.uMin, lp.uMax,
           lp.duMin, lp.duMax, lp.yMin, lp.yMax, lp.uCost, lp.wCost, lp.N, lp.na, lp.nu, lp.nd,
           lp.ny, w.normWork);
  r.scaleEq = clamp(nrm);
  Inorm_HIc(&nrm, lp.Abar, lp.Bbar, lp.Ebar, lp.Cbar, lp.Ubar, lp.D, lp.xbar0, lp.uMin, lp.uMax,
            lp.duMin, lp.duMax, lp.yMin, lp.yMax, lp.uCost, lp.wCost, lp.N, lp.na, lp.nu, lp.nd,
            lp.ny, w.normWork);
  r.scaleIneq = clamp(nrm);
  Inorm_HtFtg(&nrm, lp.Abar, lp.Bbar, lp.Ebar, lp.Cbar, lp.Ubar, lp.D, lp.xbar0, lp.uMin,
              lp.uMax, lp.duMin, lp.duMax, lp.yMin, lp.yMax, lp.uCost, lp.wCost, lp.N, lp.na,
              lp.nu, lp.nd, lp.ny, w.normWork);
  r.scaleDual = clamp(nrm);
  Inorm_gtbtct(&nrm, lp.Abar, lp.Bbar, lp.Ebar, lp.Cbar, lp.Ubar, lp.D, lp.xbar0, lp.uMin,
               lp.uMax, lp.duMin, lp.duMax, lp.yMin, lp.yMax, lp.uCost, lp.wCost, lp.N, lp.na,
               lp.nu, lp.nd, lp.ny, w.normWork);
  r.scaleHom = clamp(nrm);

  evalResiduals(r, it, lp, w.htvWork);
  r.tau0 = *it.tau;

  *status = 0.0;
  *iter = 0.0;
  if (stopsAt(status, r, it, lp, opt, 0)) return;

  directionStart(w.dir, lp.g, lp.b, lp.c, lp.N, lp.na, lp.nu, lp.ny);
  std::int32_t reuseFactors = 0;
  double dtau = 0.0, dkappa = 0.0, alphaP = 0.0, alphaD = 0.0;
  const double rows = static_cast<double>(nIneq - lp.nAbsent + 1);
  stage::MaxAbs maxStart;  // the largest entry of the iterate, for the finiteness test
  maxStart.add(vNorm(it.x, nVar));
  maxStart.add(vNorm(it.y, nEq));
  maxStart.add(vNorm(it.z, nIneq));
  maxStart.add(vNorm(it.s, nIneq));
  double maxIterate = maxStart.value();
  for (std::int32_t i = 1;; ++i) {
    // predictor; a failed factorisation or a non-finite step ends the solve (breakdown) with
    // the iterate of the last finite update
    *iter = static_cast<double>(i);
    *status = 0.0;
    if (!stepDir(w.dx, w.dy, w.dz, nullptr, &dtau, &dkappa, &reuseFactors, it.z, it.s, it.tau, it.kappa,
            lp.g, lp.b, lp.c, r.rx, r.ry, r.rz, &r.rg, r.rsz, &r.rtk, lp.Abar, lp.Bbar, lp.Ebar,
            lp.Cbar, lp.Ubar, lp.D, lp.xbar0, nVar, nEq, nIneq, lp.N, lp.na, lp.nu, lp.nd, lp.ny,
            lp.UbarT, lp.CbarT, w.dir, i > 1, true))
      return;
    stepLengths(&alphaP, &alphaD, w.dir.ratio, *it.tau, *it.kappa, dtau, dkappa);
    // mu at the predictor's step, (s + alphaP ds)'(z + alphaD dz) summed in index order without
    // storing the trial point (an axpy with alpha 0 leaves its vector as it is)
    const SlackStep ds{it.z, it.s, r.rsz, w.dz, lp.nAbsent > 0 ? lp.absent : nullptr};
    const double szAff = trialGap(nIneq, ds, alphaP, alphaD);
    const double tauT = alphaP != 0.0 ? *it.tau + alphaP * dtau : *it.tau;
    const double kappaT = alphaP != 0.0 ? *it.kappa + alphaP * dkappa : *it.kappa;
    const double muAff = (szAff + tauT * kappaT) / rows;
    const double sigma = std::pow(muAff / r.mu, 3.0);
    if (!std::isfinite(sigma)) return;

    // corrector right-hand sides
    // and with them the corrector's t1 = (1/z) rsz + rz, 0 in the absent rows (stepDir's
    // formed), in the same pass
    const double sigmaMu = r.mu * sigma, oneMinus = 1.0 - sigma;
    const CorrectorRows rows2{nIneq, it.z, it.s, w.dz, ds.absent, r.rsz, r.rz, w.dir.t1,
                              sigmaMu, oneMinus};
    correctorRows(rows2);
    r.normed = false;  // the norms are those of the residuals, not of the corrector's sides
    r.rtk = (r.rtk - dtau * dkappa) + sigmaMu;
    r.rg = oneMinus * r.rg;
    for (std::uint64_t j = 0; j < nVar; ++j) r.rx[j] = oneMinus * r.rx[j];
    for (std::uint64_t j = 0; j < nEq; ++j) r.ry[j] = oneMinus * r.ry[j];

    // corrector
    (void)stepDir(w.dx, w.dy, w.dz, nullptr, &dtau, &dkappa, &reuseFactors, it.z, it.s, it.tau, it.kappa,
            lp.g, lp.b, lp.c, r.rx, r.ry, r.rz, &r.rg, r.rsz, &r.rtk, lp.Abar, lp.Bbar, lp.Ebar,
            lp.Cbar, lp.Ubar, lp.D, lp.xbar0, nVar, nEq, nIneq, lp.N, lp.na, lp.nu, lp.nd, lp.ny,
            lp.UbarT, lp.CbarT, w.dir, true);
    stepLengths(&alphaP, &alphaD, w.dir.ratio, *it.tau, *it.kappa, dtau, dkappa);
    alphaP = opt.eta * alphaP;
    alphaD = opt.eta * alphaD;
    // A non-finite entry of the direction fails updateFinite as well (alpha * d is then not a
    // number or infinite), so the vectors need no test of their own. Every |v| + |alpha d| is at
    // most max |v| + |alpha| max |d| (rounding is monotone), so when that bound is inside the
    // range the entry-wise test cannot fail and is skipped.
    const double scalars[4] = {dtau, dkappa, alphaP, alphaD};
    if (!allFinite(scalars, 4)) return;
    const bool inside = maxIterate + std::fabs(alphaP) * w.dir.ratio[2] <= kHalfMax &&
                        maxIterate + std::fabs(alphaD) * w.dir.ratio[3] <= kHalfMax;
    if (!inside &&
        (!updateFinite(it.x, w.dx, alphaP, nVar) || !slacksFinite(it.s, ds, alphaP, nIneq) ||
         !updateFinite(it.y, w.dy, alphaD, nEq) || !updateFinite(it.z, w.dz, alphaD, nIneq)))
      return;
    if (!updateFinite(it.tau, &dtau, alphaP, 1) || !updateFinite(it.kappa, &dkappa, alphaP, 1))
      return;

    // The update (an axpy: alpha 0 leaves the vector as it is) with the largest entry of the new
    // iterate; s and z stepped together with s'z, c'z and rsz = ((-1 z) s) + 0 (evalResiduals'
    // complementarity rows) summed and formed in index order as they are, and with the next
    // predictor's weights z/s and their spread test (stepDir's formed; its t1 comes with the
    // residuals).
    stage::MaxAbs maxNew;
    for (std::uint64_t j = 0; j < nVar; ++j) {
      const double v = alphaP != 0.0 ? it.x[j] + alphaP * w.dx[j] : it.x[j];
      it.x[j] = v;
      maxNew.add(v);
    }
    stepNonnegative(1, alphaP, &dtau, it.tau);
    stepNonnegative(1, alphaP, &dkappa, it.kappa);
    for (std::uint64_t j = 0; j < nEq; ++j) {
      const double v = alphaD != 0.0 ? it.y[j] + alphaD * w.dy[j] : it.y[j];
      it.y[j] = v;
      maxNew.add(v);
    }
    SlackRows upd{nIneq, &ds, lp.c, w.dz, it.s, it.z, r.rsz, w.dir.zOverS, alphaP, alphaD,
                  0.0, 0.0, maxNew, {}};
    slackRows(upd);
    const double sz = upd.sz, cz = upd.cz;
    const WeightSpread spread = upd.spread;
    maxNew = upd.maxNew;
    w.dir.kept[1] = spread.wide();
    maxIterate = maxNew.value();
    r.mu = (sz + *it.tau * *it.kappa) / rows;

    evalStepResiduals(r, it, lp, cz, w.htvWork, w.dir.t1);
    if (stopsAt(status, r, it, lp, opt, i)) return;
  }
}

}  // namespace quorvane
