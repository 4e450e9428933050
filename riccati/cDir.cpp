// cDir: one reduced Newton system in the LP's layout. Forms the stage right-hand sides of
// tx - H'(W tz), eliminates the output slacks with the blocks of auxMatrices, runs the Riccati
// factorisation (flag 0) or the stored-factor solve, recovers the slacks and packs xr, yr.
#include "operators/layout.h"
#include "operators/operators.h"
#include "operators/smallKernels.h"
#include "platform/blasCalls.h"
#include "packedP.h"
#include "riccati.h"
#include "stagePasses.h"

namespace quorvane {

namespace {
// The factors of one stage in the factor store: G_k, L_k and P_{k+1} (nP entries).
std::uint64_t stageFactorEntries(std::uint64_t na, std::uint64_t nu, std::uint64_t nP) noexcept {
  return nu * na + nu * nu + nP;
}
}  // namespace

std::uint64_t factorEntries(std::uint64_t N, std::uint64_t na, std::uint64_t nu) noexcept {
  const std::uint64_t nP = storedP(na, packedP(na, N));
  return nP + N * stageFactorEntries(na, nu, nP);
}

void riccatiCarve(RiccatiWork& rw, Carver& cv, std::uint64_t N, std::uint64_t na,
                  std::uint64_t nu, std::uint64_t ny, bool stagewiseQ) noexcept {
  const std::uint64_t N1 = N + 1;
  // P_k of packed stages (packedP.h): the lower triangle, and the full pair after PA.
  const bool packed = packedP(na, N);
  const std::uint64_t nP = storedP(na, packed);
  // The stores lie in one run, in this order.
  cv.align();
  const auto take = [&cv](std::uint64_t n) { return cv.takePacked(n); };
  rw.redW = take(N * ny);
  rw.xStore = take(na);
  rw.lamStore = take(na);
  rw.rStore = take(N * nu);
  rw.qStore = take(N1 * na);
  rw.xStart = take(na);
  rw.PA = take((packed ? 3 : 1) * na * na);
  rw.PB = take(na * nu);
  // The factors stage after stage: P_0, then G_k, L_k and P_{k+1} of each stage k, the blocks
  // one stage of either pass reads, in one piece.
  const std::uint64_t stageFactors = stageFactorEntries(na, nu, nP);
  rw.factorStore = take(factorEntries(N, na, nu));
  rw.pStore = take(N1 * na);
  rw.v = take(na);
  rw.hStore = take(N * nu);
  rw.SStore = take(N * nu * na);
  rw.QStore = take((stagewiseQ ? 2 : N1) * na * na);
  rw.RStore = take(N * nu * nu);
  rw.cOut = take(ny);
  rw.cRate = take(nu);
  rw.wElim = take(ny);
  rw.wProj = take(ny);
  RiccatiWork::Column& c2 = rw.second;
  c2.redW = take(N * ny);
  c2.xStore = take(na);
  c2.lamStore = take(na);
  c2.rStore = take(N * nu);
  c2.qStore = take(N1 * na);
  c2.pStore = take(N1 * na);
  c2.hStore = take(N * nu);
  c2.v = take(na);

  double** ptr = cv.takePointers(12 * N + 10 * N1);
  // Stage k of a table is at store + first + k * size (over a counting carver store is null
  // and nothing is offset).
  const auto table = [&ptr](double* store, std::uint64_t stages, std::uint64_t size,
                            std::uint64_t first = 0) {
    double** t = ptr;
    if (t == nullptr) return t;
    for (std::uint64_t k = 0; k < stages; ++k) t[k] = store + first + k * size;
    ptr += stages;
    return t;
  };
  // The tables cDir aims at its vectors: null (aimed at nothing yet), x_0 and lam_0 at their
  // stores.
  const auto aimed = [&ptr](double* first, std::uint64_t stages) {
    double** t = ptr;
    if (t == nullptr) return t;
    for (std::uint64_t k = 0; k < stages; ++k) t[k] = nullptr;
    if (first != nullptr) t[0] = first;
    ptr += stages;
    return t;
  };
  const auto aimedConst = [&aimed](std::uint64_t stages) {
    return const_cast<const double**>(aimed(nullptr, stages));
  };
  rw.eT = aimedConst(N);
  if (stagewiseQ) {  // Q_0 and Q_N; the factorisation forms the others
    rw.QT = aimed(rw.QStore, N1);
    if (rw.QT != nullptr && N > 0) rw.QT[N] = rw.QStore + na * na;
  } else {
    rw.QT = table(rw.QStore, N1, na * na);
  }
  rw.ST = table(rw.SStore, N, nu * na);
  rw.RT = table(rw.RStore, N, nu * nu);
  rw.rT = table(rw.rStore, N, nu);
  rw.qT = table(rw.qStore, N1, na);
  rw.xT = aimed(rw.xStore, N1);
  rw.uT = aimed(nullptr, N);
  rw.GT = table(rw.factorStore, N, stageFactors, nP);
  rw.hT = table(rw.hStore, N, nu);
  rw.LT = table(rw.factorStore, N, stageFactors, nP + nu * na);
  rw.lamT = aimed(rw.lamStore, N1);
  rw.PT = table(rw.factorStore, 1, 0);  // P_0, then P_1..P_N in their stages' blocks
  table(rw.factorStore, N, stageFactors, nP + nu * na + nu * nu);
  rw.pT = table(rw.pStore, N1, na);
  c2.eT = aimedConst(N);
  c2.rT = table(c2.rStore, N, nu);
  c2.qT = table(c2.qStore, N1, na);
  c2.xT = aimed(c2.xStore, N1);
  c2.uT = aimed(nullptr, N);
  c2.hT = table(c2.hStore, N, nu);
  c2.lamT = aimed(c2.lamStore, N1);
  c2.pT = table(c2.pStore, N1, na);
}

namespace {

// What the stage loops of one cDir call read besides the right-hand sides.
struct StageData {
  std::uint64_t N, na, nu, ny, st;
  const double* W[7];
  RowGroups rg;
  const double *Cbar, *Ubar, *M, *Ddiag;
  bool selector;  // Ubar = [0 I], as the entry builds it
  const RiccatiWork* rw;
  // Cbar' (na x ny) where formedM, else null: M_k is then read from its store, else its entries
  // (W6 - W5)_j Cbar(j, i), the numbers auxMatrices would store, are formed where they are used,
  // which saves streaming the store twice per call once the stores leave the caches.
  const double* CbarT;
  // Cbar' as well for the generic loops of stages of order up to kOwnBlocks with at most
  // kOwnBlocks outputs, whatever the horizon (else null): there Cbar' cOut runs as a block product
  // on it, its rows in lane groups, instead of as column dots of Cbar (the same sums, the same
  // bits).
  const double* Ct;
};
// One right-hand side: what it reads and the stores it fills, and what the recovery writes.
struct Column {
  const double *tx, *tz;
  double *rStore, *redW, *qStore;
  double* xr;
};

// The stage loops, with the stage order and the input count as constants for the stages the
// Riccati passes have sized builds for (stagePasses.h), as the generic loops otherwise (NA = 0).
// Each entry gets the same operations in either, and whatever the lane width W of the generic
// loops' block products (4 in the AVX2 build, 2 in the baseline one).
//
// Right-hand side of the recursion, stage by stage in one pass, read straight from tx, ty and
// tz: r_k = -(input part of tx - H'(W tz)), e_k = ty_k, q_0 = 0 and q_{k+1} = -(state part,
// slacks eliminated); the slack part stays in redW for the recovery below. Block k of cRate
// carries the rate rows of stage k+1, which couple u_{k+1} with the state of stage k; the
// last state is in no rate row.
template <std::uint64_t NA, std::uint64_t NU, int W = 2>
QV_BLOCK_INLINE void formStages(const StageData& d, const Column* cols, int nCols) noexcept {
  const std::uint64_t N = d.N, na = NA != 0 ? NA : d.na, nu = NA != 0 ? NU : d.nu, ny = d.ny;
  const std::uint64_t st = NA != 0 ? nu + na + ny : d.st, nx = na - nu;
  const double *W1 = d.W[G1], *W2 = d.W[G2], *W3 = d.W[G3], *W4 = d.W[G4], *W5 = d.W[G5],
               *W6 = d.W[G6], *W7 = d.W[G7];
  const RiccatiWork& rw = *d.rw;
  const double *Cbar = d.Cbar, *Ubar = d.Ubar, *M = d.M, *Ddiag = d.Ddiag;
  for (std::uint64_t k = 0; k < N; ++k)
    for (int c = 0; c < nCols; ++c) {
      const Column& col = cols[c];
      const double *T1 = col.tz + d.rg.start[G1], *T2 = col.tz + d.rg.start[G2],
                   *T3 = col.tz + d.rg.start[G3], *T4 = col.tz + d.rg.start[G4],
                   *T5 = col.tz + d.rg.start[G5], *T6 = col.tz + d.rg.start[G6],
                   *T7 = col.tz + d.rg.start[G7];
      const double* txk = col.tx + k * st;
      for (std::uint64_t i = 0; i < nu; ++i) {
        const std::uint64_t t = k * nu + i;
        col.rStore[t] =
            -(((W2[t] * T2[t] + txk[i]) + W4[t] * T4[t]) - W1[t] * T1[t] - W3[t] * T3[t]);
      }
      double* cOut = rw.cOut;
      double* redW = col.redW + k * ny;
      for (std::uint64_t i = 0; i < ny; ++i) {
        const std::uint64_t t = k * ny + i;
        redW[i] = ((W6[t] * T6[t] + txk[nu + na + i]) + W7[t] * T7[t]) + W5[t] * T5[t];
        cOut[i] = W6[t] * T6[t] - W5[t] * T5[t];
        rw.wElim[i] = -((1.0 / Ddiag[t]) * redW[i]);
      }
      double* Xk = col.qStore + (k + 1) * na;
      if (NA == 0 && d.Ct != nullptr) {
        double s[small::kOwnBlocks];
        small::setAB<W>(na, 1, ny, d.Ct, na, cOut, 1, 0, s, na);
        for (std::uint64_t i = 0; i < na; ++i) Xk[i] = txk[nu + i] + s[i];
      } else {
        for (std::uint64_t i = 0; i < na; ++i) Xk[i] = txk[nu + i];
        small::addAtx(ny, na, Cbar, ny, cOut, Xk);
      }
      if (k + 1 < N) {
        double* cRate = rw.cRate;
        for (std::uint64_t i = 0; i < nu; ++i) {
          const std::uint64_t t = (k + 1) * nu + i;
          cRate[i] = W3[t] * T3[t] - W4[t] * T4[t];
        }
        if (d.selector) {  // Ubar' cRate with Ubar = [0 I]: the same sums without the zero terms
          for (std::uint64_t i = 0; i < nu; ++i) Xk[nx + i] += cRate[i];
        } else {
          small::addAtx(nu, na, Ubar, nu, cRate, Xk);
        }
      }
      if (d.CbarT != nullptr) {
        // addAx(M_k, wElim), each entry of M_k formed as auxMatrices forms it
        for (std::uint64_t j = 0; j < ny; ++j) {
          const std::uint64_t t = k * ny + j;
          const double diff = W6[t] - W5[t], w = rw.wElim[j];
          const double* cj = d.CbarT + j * na;
          for (std::uint64_t i = 0; i < na; ++i) Xk[i] += (diff * cj[i]) * w;
        }
      } else if (NA == 0) {
        small::addAxBlocked<W>(na, ny, M + k * na * ny, na, rw.wElim, Xk);
      } else {
        small::addAx(na, ny, M + k * na * ny, na, rw.wElim, Xk);
      }
      for (std::uint64_t i = 0; i < na; ++i) Xk[i] = -Xk[i];
    }
}

// wProj(j0 .. j0 + 2 MV) = M_k' x for those rows of Cbar (ld ny), M_k's entries formed as
// auxMatrices forms them, (W6 - W5)_j Cbar(j, i): each sum from zero in the order of i, as
// addAtx's column sums of the M store take it, with the rows in MV groups of W lanes and, with
// Pair, a pair of rows after them in the same sweep.
template <int W, int MV, bool Pair = false>
QV_BLOCK_INLINE void projectRows(std::uint64_t na, std::uint64_t ny, const double* Cbar,
                                 const double* diff, const double* x, double* out) noexcept {
  typedef typename small::detail::Lanes<W>::V V;
  typedef small::detail::Lanes<2>::V H;
  V c[MV], dv[MV];
  H cp{}, dp{};
  for (int v = 0; v < MV; ++v) {
    c[v] = V{};
    small::detail::loadLanes<W>(dv[v], diff + W * v);
  }
  if (Pair) small::detail::loadLanes<2>(dp, diff + W * MV);
  for (std::uint64_t i = 0; i < na; ++i) {
    const double xi = x[i];
    const double* ci = Cbar + i * ny;
    for (int v = 0; v < MV; ++v) {
      V cv;
      small::detail::loadLanes<W>(cv, ci + W * v);
      c[v] += (dv[v] * cv) * xi;
    }
    if (Pair) {
      H cv;
      small::detail::loadLanes<2>(cv, ci + W * MV);
      cp += (dp * cv) * xi;
    }
  }
  for (int v = 0; v < MV; ++v) small::detail::storeLanes<W>(out + W * v, V{} + c[v]);
  if (Pair) small::detail::storeLanes<2>(out + W * MV, H{} + cp);
}
template <int W, int MV>
QV_BLOCK_INLINE void projectGroups(bool pair, std::uint64_t na, std::uint64_t ny,
                                   const double* Cbar, const double* diff, const double* x,
                                   double* out) noexcept {
  if (pair)
    projectRows<W, MV, true>(na, ny, Cbar, diff, x, out);
  else
    projectRows<W, MV>(na, ny, Cbar, diff, x, out);
}

// M_k' x by projectRows over every row of Cbar: groups of up to six lane groups, with the pair
// of rows a group of four leaves over (W = 4) in the last sweep, then a last row.
template <int W>
QV_BLOCK_INLINE void projectAll(std::uint64_t na, std::uint64_t ny, const double* Cbar,
                                const double* diff, const double* x, double* out) noexcept {
  std::uint64_t j = 0;
  for (; j + 6 * W <= ny; j += 6 * W) projectRows<W, 6>(na, ny, Cbar + j, diff + j, x, out + j);
  const std::uint64_t groups = (ny - j) / W;
  const bool pair = W > 2 && (ny - j) % W >= 2;
  const double *cj = Cbar + j, *dj = diff + j;
  switch (groups) {
    case 5:
      projectGroups<W, 5>(pair, na, ny, cj, dj, x, out + j);
      break;
    case 4:
      projectGroups<W, 4>(pair, na, ny, cj, dj, x, out + j);
      break;
    case 3:
      projectGroups<W, 3>(pair, na, ny, cj, dj, x, out + j);
      break;
    case 2:
      projectGroups<W, 2>(pair, na, ny, cj, dj, x, out + j);
      break;
    case 1:
      projectGroups<W, 1>(pair, na, ny, cj, dj, x, out + j);
      break;
    default:
      if (pair) projectRows<2, 1>(na, ny, cj, dj, x, out + j);
      break;
  }
  j += groups * W + (pair ? 2 : 0);
  if (j < ny) {
    double sum = 0.0;
    for (std::uint64_t i = 0; i < na; ++i) sum += (diff[j] * Cbar[j + i * ny]) * x[i];
    out[j] = 0.0 + sum;
  }
}

// Slack recovery, stage by stage: u_k and x_{k+1} are in xr already (the passes write them
// there).
template <std::uint64_t NA, std::uint64_t NU, int W = 2>
QV_BLOCK_INLINE void recoverStages(const StageData& d, const Column* cols, int nCols) noexcept {
  const std::uint64_t N = d.N, na = NA != 0 ? NA : d.na, nu = NA != 0 ? NU : d.nu, ny = d.ny;
  const std::uint64_t st = NA != 0 ? nu + na + ny : d.st;
  const RiccatiWork& rw = *d.rw;
  const double *M = d.M, *Ddiag = d.Ddiag;
  for (std::uint64_t k = 0; k < N; ++k)
    for (int c = 0; c < nCols; ++c) {
      const Column& col = cols[c];
      double* xk = col.xr + k * st;
      const double* xs = xk + nu;
      if (NA == 0 && d.Ct != nullptr) {
        // the same sums as below, the rows in lane pairs
        double diff[small::kOwnBlocks];
        for (std::uint64_t j = 0; j < ny; ++j)
          diff[j] = d.W[G6][k * ny + j] - d.W[G5][k * ny + j];
        projectAll<W>(na, ny, d.Cbar, diff, xs, rw.wProj);
      } else if (d.CbarT != nullptr) {
        // M_k' x as addAtx's column sums, each from zero in the order of the rows, M_k's entries
        // formed as auxMatrices does; the sums run side by side down the rows of Cbar.
        double diff[small::kOwnBlocks], sum[small::kOwnBlocks];
        for (std::uint64_t j = 0; j < ny; ++j) {
          diff[j] = d.W[G6][k * ny + j] - d.W[G5][k * ny + j];
          sum[j] = 0.0;
        }
        for (std::uint64_t i = 0; i < na; ++i) {
          const double* ci = d.Cbar + i * ny;
          const double xi = xs[i];
          for (std::uint64_t j = 0; j < ny; ++j) sum[j] += (diff[j] * ci[j]) * xi;
        }
        for (std::uint64_t j = 0; j < ny; ++j) rw.wProj[j] = 0.0 + sum[j];
      } else {
        for (std::uint64_t i = 0; i < ny; ++i) rw.wProj[i] = 0.0;
        small::addAtx(na, ny, M + k * na * ny, na, xs, rw.wProj);
      }
      for (std::uint64_t i = 0; i < ny; ++i)
        xk[nu + na + i] = -(rw.wProj[i] - col.redW[k * ny + i]) / Ddiag[k * ny + i];
    }
}

// The sized loops in one build each (the baseline): they have no lane groups, and their short
// loops gain nothing from the wider registers.
using StagesFn = void (*)(const StageData&, const Column*, int) noexcept;
template <std::uint64_t NA, std::uint64_t NU>
QV_FLAT void formBuild(const StageData& d, const Column* c, int n) noexcept {
  formStages<NA, NU>(d, c, n);
}
template <std::uint64_t NA, std::uint64_t NU>
QV_FLAT void recoverBuild(const StageData& d, const Column* c, int n) noexcept {
  recoverStages<NA, NU>(d, c, n);
}

// The generic loops in the AVX2 build (block products on groups of four lanes) and the baseline
// one, chosen at run time as the Riccati passes are.
QV_FLAT QV_WIDE_TARGET void formWide(const StageData& d, const Column* c, int n) noexcept {
  formStages<0, 0, 4>(d, c, n);
}
QV_FLAT void formNarrow(const StageData& d, const Column* c, int n) noexcept {
  formStages<0, 0, 2>(d, c, n);
}
QV_FLAT QV_WIDE_TARGET void recoverWide(const StageData& d, const Column* c, int n) noexcept {
  recoverStages<0, 0, 4>(d, c, n);
}
QV_FLAT void recoverNarrow(const StageData& d, const Column* c, int n) noexcept {
  recoverStages<0, 0, 2>(d, c, n);
}

struct LoopBuilds {
  StagesFn form;
  StagesFn recover;
};
struct LoopKind {
  using Entry = LoopBuilds;
  template <std::uint64_t NA, std::uint64_t NU>
  static constexpr LoopBuilds make() noexcept {
    return {formBuild<NA, NU>, recoverBuild<NA, NU>};
  }
};
constexpr SizedTable<LoopKind> kSizedLoops = sizedTable<LoopKind>();

}  // namespace

QV_STAGE_LOOPS
bool cDir(double* xr, double* yr, const double* tx, const double* ty, const double* tz,
          const double* Abar, const double* Bbar, const double* Cbar, const double* Ubar,
          std::uint64_t N, std::uint64_t na, std::uint64_t nu, std::uint64_t ny,
          const double* const W[7], const double* M, const double* Ddiag, const RiccatiWork& rw,
          const std::int32_t* reuseFactors, const ReducedRhs* second,
          const StageQ* formQ) noexcept {
  const std::uint64_t nx = na - nu;
  StageData d{N, na, nu, ny, stageStride(na, nu, ny), {W[0], W[1], W[2], W[3], W[4], W[5], W[6]},
              rowGroups(N, nu, ny), Cbar, Ubar, M, Ddiag, true, &rw, nullptr, nullptr};
  double cbarT[kFormedCbarT];
  const bool ct = na <= small::kOwnBlocks && ny <= small::kOwnBlocks;
  if (formedM(N, na, ny) || ct) small::transpose(ny, na, Cbar, ny, cbarT, na);
  if (formedM(N, na, ny)) d.CbarT = cbarT;
  if (ct) d.Ct = cbarT;
  for (std::uint64_t j = 0; j < na; ++j)
    for (std::uint64_t i = 0; i < nu; ++i)
      d.selector = d.selector && Ubar[i + j * nu] == (j == nx + i ? 1.0 : 0.0);
  const RiccatiWork::Column& c2 = rw.second;
  const int nCols = second != nullptr ? 2 : 1;
  Column cols[2] = {{tx, tz, rw.rStore, rw.redW, rw.qStore, xr},
                    {nullptr, nullptr, c2.rStore, c2.redW, c2.qStore, nullptr}};
  if (second != nullptr) {
    cols[1].tx = second->tx;
    cols[1].tz = second->tz;
    cols[1].xr = second->xr;
  }
  const bool sized = sizedBuilds(na, nu);

  // The passes read e_k = ty_k from ty and write u_k, x_{k+1} into xr and lam_{k+1} into yr;
  // a table is aimed again only when its vector is not the one of the last call.
  const std::uint64_t st = d.st;
  const auto aim = [N, na, nu, st](const double* e, double* x, double* y, const double** eT,
                                   double** xT, double** uT, double** lamT) {
    if (N == 0) return;
    if (eT[0] != e)
      for (std::uint64_t k = 0; k < N; ++k) eT[k] = e + k * na;
    if (uT[0] != x)
      for (std::uint64_t k = 0; k < N; ++k) {
        uT[k] = x + k * st;
        xT[k + 1] = x + k * st + nu;
      }
    if (lamT[1] != y)
      for (std::uint64_t k = 0; k < N; ++k) lamT[k + 1] = y + k * na;
  };
  aim(ty, xr, yr, rw.eT, rw.xT, rw.uT, rw.lamT);
  if (second != nullptr) aim(second->ty, second->xr, second->yr, c2.eT, c2.xT, c2.uT, c2.lamT);
  if (sized)
    kSizedLoops.at[na][nu].form(d, cols, nCols);
  else
    (small::wideLanes() ? formWide : formNarrow)(d, cols, nCols);
  mInit(rw.qStore, na);
  if (second != nullptr) mInit(c2.qStore, na);

  const std::int32_t n32 = static_cast<std::int32_t>(N);
  const RiccatiRhs rhs2{rw.xStart, c2.eT, c2.rT, c2.qT, c2.pT, c2.v, c2.xT, c2.uT, c2.hT,
                        c2.lamT};
  const RiccatiRhs* pair = second != nullptr ? &rhs2 : nullptr;
  if (*reuseFactors == 0) {
    mInit(rw.xStart, na);
    mInit(rw.QStore, na * na);
    if (!affSolver(na, nu, n32, rw.xStart, Abar, Bbar, rw.eT, rw.QT, rw.ST, rw.RT, rw.rT, rw.qT,
                   rw.PA, rw.PB, rw.PT, rw.pT, rw.v, rw.xT, rw.uT, rw.GT, rw.hT, rw.LT,
                   rw.lamT, pair, formQ))
      return false;
  } else {
    corSolver(na, nu, n32, rw.xStart, Abar, Bbar, rw.eT, rw.rT, rw.qT, rw.PT, rw.pT, rw.v,
              rw.xT, rw.uT, rw.GT, rw.hT, rw.LT, rw.lamT, pair);
  }

  if (sized)
    kSizedLoops.at[na][nu].recover(d, cols, nCols);
  else
    (small::wideLanes() ? recoverWide : recoverNarrow)(d, cols, nCols);
  return true;
}

}  // namespace quorvane
