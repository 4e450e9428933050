// stepDir: the homogeneous Newton direction from two reduced solves with one matrix,
// (dx, dy, dz) = (x1, y1, z1) + dtau (x2, y2, z2), dtau from the scalar gap equation and dkappa
// from the gap row. Owns the factorisation schedule through the reuse flag.
#include "direction.h"
#include "operators/layout.h"
#include "operators/operators.h"
#include "operators/stageProducts.h"
#include "platform/blasCalls.h"
#include "riccati/packedP.h"

namespace quorvane {

namespace {

// x'y summed in index order from 0.
double dotInOrder(std::uint64_t n, const double* x, const double* y) noexcept {
  double d = 0.0;
  for (std::uint64_t i = 0; i < n; ++i) d = d + x[i] * y[i];
  return d;
}

// Iterative refinement of the reduced solve (xr, yr) of F'yr + H'(W(H xr + tz)) = tx,
// F xr = -ty with the stored factors: the residuals of both equations are solved for and the
// correction is added, at most kRefineSteps times, while each step at least halves the largest
// residual; a step that makes it larger is taken back.
constexpr int kRefineSteps = 3;
// A solve whose largest residual is at most this fraction of the size of its equations (the
// largest of |tx|, |F'yr + H'(W(H xr + tz))|, |ty|, |F xr|) is kept as it is: a direction that
// close serves the step about as well as an exact one, and the stopping tests measure the
// iterate's own residuals, which the next evaluation forms afresh. In an ordinary solve the
// wide-spread iterations start at 1e-12..1e-9 and only the last few climb to 1e-8..1e-3; the
// stalled solves of a warm start that the refinement is for miss by up to 1e-1. A gate at 1e-9
// refined many solves that were already good enough, at the price of one or two stored-factor
// solves each.
constexpr double kRefineGate = 1e-6;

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
  dualResidual(ex, ey, nrm, size != nullptr, xr, yr, wz, tx, ty, Abar, Bbar, Cbar, Ubar, N, na,
               nu, ny, work);
  if (size != nullptr) {
    double m = nrm[2];
    const double v[3] = {nrm[4], nrm[5], nrm[3]};
    for (const double a : v)
      if (a > m) m = a;
    *size = m;
  }
  return nrm[0] > nrm[1] ? nrm[0] : nrm[1];
}

// What refine did to (xr, yr) and wz.
enum class Refined { kept, changed, changedStale };

// wz is W(H xr + tz) for the xr given. Returns kept when (xr, yr) did not change, changed when
// they did and wz is W(H xr + tz) for the new xr (the residual of the last step formed it), and
// changedStale when a step was taken back, which leaves wz belonging to the step taken back.
Refined refine(double* xr, double* yr, double* wz, const double* tx, const double* ty,
            const double* tz, const double* Abar, const double* Bbar, const double* Cbar,
            const double* Ubar, std::uint64_t nVar, std::uint64_t nEq, std::uint64_t nIneq,
            std::uint64_t N, std::uint64_t na, std::uint64_t nu, std::uint64_t ny,
            const DirectionWork& dw) noexcept {
  double* ex = dw.refineWork;  // nVar: tx - F'yr - H'(W(H xr + tz))
  double* ey = ex + nVar;      // nEq:  F xr + ty, the correction solves F cx = -ey
  double* cx = ey + nEq;       // nVar
  double* cy = cx + nVar;      // nEq
  const double* zero = cy + nEq;  // nIneq: the correction's tz, zero (directionStart)
  double* htvWork = cy + nEq + nIneq;
  const std::int32_t reuse = 1;
  double size = 0.0;
  double last = reducedResidual(ex, ey, nullptr, htvWork, xr, yr, tx, ty, tz, Abar, Bbar, Cbar,
                                Ubar, N, na, nu, ny, dw.zOverS, &size, wz);
  if (last <= kRefineGate * size) return Refined::kept;
  if (!(last > 0.0)) return Refined::kept;  // 0 or not a number: no step is tried
  for (int step = 0; step < kRefineSteps && last > 0.0; ++step) {
    (void)cDir(cx, cy, ex, ey, zero, Abar, Bbar, Cbar, Ubar, N, na, nu, ny, dw.W, dw.M, dw.Ddiag,
               dw.ric, &reuse);
    for (std::uint64_t j = 0; j < nVar; ++j) xr[j] += cx[j];
    for (std::uint64_t i = 0; i < nEq; ++i) yr[i] += cy[i];
    const double now = reducedResidual(ex, ey, wz, htvWork, xr, yr, tx, ty, tz, Abar, Bbar, Cbar,
                                       Ubar, N, na, nu, ny, dw.zOverS);
    if (!(now <= last)) {  // worse (or not a number): take the step back
      for (std::uint64_t j = 0; j < nVar; ++j) xr[j] -= cx[j];
      for (std::uint64_t i = 0; i < nEq; ++i) yr[i] -= cy[i];
      return Refined::changedStale;  // the earlier steps stay
    }
    if (!(now <= 0.5 * last)) return Refined::changed;
    last = now;
  }
  return Refined::changed;
}

// v = dt u + w over n entries (stored into w unless !write), dot += a'v in index order, the
// magnitudes into mx (groups) and mt (the rows after the last group).
template <int W>
QV_BLOCK_INLINE void updateRows(std::uint64_t n, double dt, const double* u, double* w,
                                bool write, const double* a, double& dot, stage::MaxLanes<W>& mx,
                                stage::MaxAbs& mt) noexcept {
  typedef typename small::detail::Lanes<W>::V V;
  const V dv = V{} + dt;
  std::uint64_t i = 0;
  for (; i + W <= n; i += W) {
    V uv, wv, av;
    small::detail::loadLanes<W>(uv, u + i);
    small::detail::loadLanes<W>(wv, w + i);
    small::detail::loadLanes<W>(av, a + i);
    const V v = dv * uv + wv;
    if (write) small::detail::storeLanes<W>(w + i, v);
    const V p = av * v;
    for (int l = 0; l < W; ++l) dot = dot + p[l];
    mx.add(v);
  }
  for (; i < n; ++i) {
    const double v = dt * u[i] + w[i];
    if (write) w[i] = v;
    dot = dot + a[i] * v;
    mt.add(v);
  }
}

template <int W>
QV_BLOCK_INLINE void directionRows(DirectionPass& d) noexcept {
  typedef typename small::detail::Lanes<W>::V V;
  typedef typename stage::Bits<W>::I I;
  stage::MaxLanes<W> mp, md;
  double gdx = 0.0, bdy = 0.0, cdz = 0.0, ratioS = 1.0, ratioZ = 1.0;
  updateRows<W>(d.nVar, d.dt, d.x2, d.x1, !d.dzOnly, d.g, gdx, mp, d.maxP);
  updateRows<W>(d.nEq, d.dt, d.y2, d.y1, !d.dzOnly, d.b, bdy, md, d.maxD);
  const V dv = V{} + d.dt, zero{}, one = V{} + 1.0;
  V rs = one, rz = one;
  const std::uint64_t n = d.nIneq;
  std::uint64_t i = 0;
  for (; i + W <= n; i += W) {
    V z2v, z1v, zv, sv, rv, cv;
    small::detail::loadLanes<W>(z2v, d.z2 + i);
    small::detail::loadLanes<W>(z1v, d.z1 + i);
    small::detail::loadLanes<W>(zv, d.z + i);
    small::detail::loadLanes<W>(sv, d.s + i);
    small::detail::loadLanes<W>(rv, d.rsz + i);
    small::detail::loadLanes<W>(cv, d.c + i);
    V vz = dv * z2v + z1v;
    V vs = (one / zv) * (rv - sv * vz);
    if (d.absent != nullptr) {
      I a;
      for (int l = 0; l < W; ++l) a[l] = d.absent[i + l];
      vz = a != 0 ? zero : vz;
      vs = a != 0 ? zero : vs;
    }
    small::detail::storeLanes<W>(d.z1 + i, vz);
    if (d.ds != nullptr) small::detail::storeLanes<W>(d.ds + i, vs);
    const V p = cv * vz;
    for (int l = 0; l < W; ++l) cdz = cdz + p[l];
    mp.add(vs);
    md.add(vz);
    const V qs = (-sv) / vs, qz = (-zv) / vz;
    rs = ((vs < zero) & (qs < rs)) != 0 ? qs : rs;
    rz = ((vz < zero) & (qz < rz)) != 0 ? qz : rz;
  }
  for (; i < n; ++i) {
    double vz = d.dt * d.z2[i] + d.z1[i];
    double vs = (1.0 / d.z[i]) * (d.rsz[i] - d.s[i] * vz);
    if (d.absent != nullptr && d.absent[i] != 0) vz = vs = 0.0;
    d.z1[i] = vz;
    if (d.ds != nullptr) d.ds[i] = vs;
    cdz = cdz + d.c[i] * vz;
    d.maxP.add(vs);
    d.maxD.add(vz);
    if (vs < 0.0) {
      const double r = (-d.s[i]) / vs;
      ratioS = r < ratioS ? r : ratioS;
    }
    if (vz < 0.0) {
      const double r = (-d.z[i]) / vz;
      ratioZ = r < ratioZ ? r : ratioZ;
    }
  }
  for (int l = 0; l < W; ++l) {
    ratioS = rs[l] < ratioS ? rs[l] : ratioS;
    ratioZ = rz[l] < ratioZ ? rz[l] : ratioZ;
  }
  mp.into(d.maxP);
  md.into(d.maxD);
  d.gdx = gdx;
  d.bdy = bdy;
  d.cdz = cdz;
  d.ratioS = ratioS;
  d.ratioZ = ratioZ;
}
QV_WIDE_TARGET void directionWide(DirectionPass& d) noexcept { directionRows<4>(d); }
void directionNarrow(DirectionPass& d) noexcept { directionRows<2>(d); }

}  // namespace

void directionPass(DirectionPass& d) noexcept {
  (small::wideLanes() ? directionWide : directionNarrow)(d);
}

void directionCarve(DirectionWork& dw, Carver& cv, std::uint64_t N, std::uint64_t na,
                    std::uint64_t nu, std::uint64_t ny) noexcept {
  const std::uint64_t nVar = primalLength(N, na, nu, ny), nEq = equalityLength(N, na),
                      nIneq = inequalityLength(N, nu, ny);
  dw.zOverS = cv.take(nIneq);
  const RowGroups rg = rowGroups(N, nu, ny);
  for (int j = 0; j < kRowGroups; ++j)
    dw.W[j] = cv.carving() ? dw.zOverS + rg.start[j] : nullptr;
  // Where cDir forms M_k where it uses it, the store is not there.
  const bool formed = formedM(N, na, ny);
  dw.M = formed ? nullptr : cv.take(N * na * ny);
  dw.Ddiag = cv.take(N * ny);
  dw.aux.CW = cv.take(na * ny);
  dw.aux.UW = cv.take(na * nu);
  dw.aux.Qk = cv.take(na * na);
  dw.x2 = cv.take(nVar + nEq + nIneq);
  dw.t1 = cv.take(nIneq);
  dw.tauRhs = cv.take(1);
  dw.kept = cv.take(2);
  dw.ratio = cv.take(4);
  dw.negG = cv.take(nVar);
  dw.negB = cv.take(nEq);
  dw.negC = cv.take(nIneq);
  dw.refineWork = cv.take(2 * nVar + 2 * nEq + nIneq + addHtvWorkSize(N, nu, ny));
  riccatiCarve(dw.ric, cv, N, na, nu, ny, true);  // every rebuild hands cDir its formQ
  dw.R = dw.ric.RStore;
  dw.S = dw.ric.SStore;
  dw.Q = cv.carving() ? dw.ric.QStore + na * na : nullptr;  // Q_N; Q_0 is cDir's
}

void directionStart(const DirectionWork& dw, const double* g, const double* b, const double* c,
                    std::uint64_t N, std::uint64_t na, std::uint64_t nu,
                    std::uint64_t ny) noexcept {
  const std::uint64_t nVar = primalLength(N, na, nu, ny), nEq = equalityLength(N, na),
                      nIneq = inequalityLength(N, nu, ny);
  for (std::uint64_t i = 0; i < nVar; ++i) dw.negG[i] = -g[i];
  for (std::uint64_t i = 0; i < nEq; ++i) dw.negB[i] = -b[i];
  for (std::uint64_t i = 0; i < nIneq; ++i) dw.negC[i] = -c[i];
  // The refinement's corrections solve with tz = 0, which nothing else writes.
  if (dw.refineWork != nullptr) mInit(dw.refineWork + 2 * nVar + 2 * nEq, nIneq);
  // The zeros of R_k and S_k, which auxMatrices leaves as they are.
  mInit(dw.R, N * nu * nu);
  mInit(dw.S, N * nu * na);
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
             const DirectionWork& dw, bool formed, bool dzOnly) noexcept {
  // The first solve (x1, y1, z1) is formed where the direction goes: the direction pass then
  // adds dtau (x2, y2, z2) in place.
  double* x1 = dx;
  double* y1 = dy;
  double* z1 = dz;
  double* x2 = dw.x2;
  double* y2 = x2 + nVar;
  double* z2 = y2 + nEq;
  double* t1 = dw.t1;
  const double* zOverS = dw.zOverS;

  const bool rebuild = *reuseFactors == 0;

  // The weights, the spread test on them and t1 in one pass (unless the caller formed them); a
  // reusing call has the weights and the test's answer of the rebuilding call.
  double* kept = dw.kept;  // [0] d2, [1] 1 when the weights are widely spread
  if (rebuild && !formed) {
    WeightSpread spread;
    for (std::uint64_t i = 0; i < nIneq; ++i) {
      const double w = z[i] / s[i];
      dw.zOverS[i] = w;
      // An absent row has z = 0: its t1 (not a number) is replaced by 0, which its weight 0
      // ignores, and its weight does not count for the spread.
      if (dw.nAbsent > 0 && dw.absent[i] != 0) {
        t1[i] = 0.0;
        continue;
      }
      t1[i] = (1.0 / z[i]) * rsz[i] + rz[i];
      spread.add(w);
    }
    kept[1] = spread.wide();
  }
  // The factorisation forms the Q_k of stages 1..N-1 itself, one at a time as it reaches them.
  AuxQ stageQ{};
  if (rebuild) {
    stageQ = auxQ(dw.W[G3], dw.W[G4], dw.W[G5], dw.W[G6], dw.W[G7], dw.Ddiag, UbarT, CbarT,
                  dw.aux.CW, dw.aux.UW, N, na, nu, ny);
    auxMatrices(dw.R, dw.Q, dw.S, dw.M, dw.Ddiag, dw.W[G1], dw.W[G2], dw.W[G3], dw.W[G4],
                dw.W[G5], dw.W[G6], dw.W[G7], UbarT, CbarT, dw.aux.CW, dw.aux.UW, N, na,
                nu, ny, true);
  } else if (!formed) {
    for (std::uint64_t i = 0; i < nIneq; ++i) t1[i] = (1.0 / z[i]) * rsz[i] + rz[i];
    if (dw.nAbsent > 0)
      for (std::uint64_t i = 0; i < nIneq; ++i)
        if (dw.absent[i] != 0) t1[i] = 0.0;
  }
  *dw.tauRhs = *tau * *rg + *rtk;
  const StageQ formQ{auxFormQ, &stageQ, dw.aux.Qk};

  // The response (x2, y2, z2) to one unit of dtau depends only on the weights, the factors and
  // g, b, c, all unchanged until the next rebuild: the rebuilding call solves for it in the
  // same call as (x1, y1), with the factors as they are formed, and a reusing call takes it as
  // the rebuilding call left it instead of solving the same system again.
  ReducedRhs response{x2, y2, dw.negG, dw.negB, dw.negC};
  if (!cDir(x1, y1, rx, ry, t1, Abar, Bbar, Cbar, Ubar, N, na, nu, ny, dw.W, dw.M, dw.Ddiag,
            dw.ric, reuseFactors, rebuild ? &response : nullptr, rebuild ? &formQ : nullptr)) {
    *reuseFactors = *reuseFactors != 1 ? 1 : 0;
    return false;
  }
  const bool refined = dw.refineWork != nullptr && kept[1] != 0.0;
  hvWeighted(z1, x1, t1, zOverS, Cbar, Ubar, N, na, nu, ny);
  if (refined && refine(x1, y1, z1, rx, ry, t1, Abar, Bbar, Cbar, Ubar, nVar, nEq, nIneq, N, na,
                        nu, ny, dw) == Refined::changedStale) {
    hvWeighted(z1, x1, t1, zOverS, Cbar, Ubar, N, na, nu, ny);
  }

  if (rebuild) {
    // (h - c) and (h + (-c)) are the same number
    hvWeighted(z2, x2, dw.negC, zOverS, Cbar, Ubar, N, na, nu, ny);
    if (refined && refine(x2, y2, z2, dw.negG, dw.negB, dw.negC, Abar, Bbar, Cbar, Ubar, nVar,
                          nEq, nIneq, N, na, nu, ny, dw) == Refined::changedStale) {
      hvWeighted(z2, x2, dw.negC, zOverS, Cbar, Ubar, N, na, nu, ny);
    }
  }

  // d = g'x + b'y + c'z of both responses, each dot summed in index order from 0 (as the BLAS
  // dot of the reference library does); d2 is kept for the reusing call.
  double d1 = 0.0, d2 = kept[0];
  if (rebuild) {
    double p1 = 0.0, q1 = 0.0, r1 = 0.0, p2 = 0.0, q2 = 0.0, r2 = 0.0;
    for (std::uint64_t i = 0; i < nVar; ++i) {
      p1 = p1 + g[i] * x1[i];
      p2 = p2 + g[i] * x2[i];
    }
    for (std::uint64_t i = 0; i < nEq; ++i) {
      q1 = q1 + b[i] * y1[i];
      q2 = q2 + b[i] * y2[i];
    }
    for (std::uint64_t i = 0; i < nIneq; ++i) {
      r1 = r1 + c[i] * z1[i];
      r2 = r2 + c[i] * z2[i];
    }
    d1 = (p1 + q1) + r1;
    d2 = (p2 + q2) + r2;
    kept[0] = d2;
  } else {
    d1 = (dotInOrder(nVar, g, x1) + dotInOrder(nEq, b, y1)) + dotInOrder(nIneq, c, z1);
  }
  const double numerator = *dw.tauRhs - d1 * *tau;
  const double dt = numerator / (d2 * *tau + *kappa);
  *dtau = dt;

  // The direction, dkappa's dots (in index order) and the ratio test of the step length, in one
  // pass over each vector; with dzOnly dx and dy are formed for the dots and the maxima only.
  DirectionPass pass{nVar, nEq, nIneq, dt, x2, y2, z2, g, b, c, z, s, rsz, x1, y1, z1, ds,
                     dw.nAbsent > 0 ? dw.absent : nullptr, dzOnly, 0.0, 0.0, 0.0, 1.0, 1.0,
                     {}, {}};
  directionPass(pass);
  const double gdx = pass.gdx, bdy = pass.bdy, cdz = pass.cdz;
  *dkappa = ((gdx + bdy) + cdz) - *rg;
  dw.ratio[0] = pass.ratioS;
  dw.ratio[1] = pass.ratioZ;
  dw.ratio[2] = pass.maxP.value();
  dw.ratio[3] = pass.maxD.value();

  *reuseFactors = *reuseFactors != 1 ? 1 : 0;
  return true;
}

}  // namespace quorvane
