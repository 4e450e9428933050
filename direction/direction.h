// direction.h: the per-stage blocks of H'WH with the output slacks eliminated (auxMatrices) and
// the homogeneous search direction built from two reduced solves (stepDir).
#pragma once

#include <cstdint>

#include "operators/stageProducts.h"
#include "riccati/riccati.h"

namespace quorvane {

// Work arrays of auxMatrices for one stage at a time, obtained once by the entry; written before
// they are read, no meaning on return.
struct AuxWork {
  double* CW;    // na*ny
  double* UW;    // na*nu
  double* Qk;    // na*na, one stage's Q_k where the factorisation forms them (auxFormQ)
};

// R (N*nu*nu, diagonal), Q (N*na*na), S (N*nu*na, diagonal of the trailing nu x nu block), M
// (N*na*ny) and Ddiag (N*ny) from the weights of the seven row groups, W1..W7 for G1..G7
// (operators/layout.h), every block written whole; except that R and S are written on their
// nonzeros only, the diagonal of R_k and of the trailing block of S_k (their other entries must
// be zero on entry: the stores keep them, directionStart writes them once per solve), that M is
// neither written nor read
// where cDir forms its entries itself (formedM(N, na, ny), riccati/packedP.h; M may be null
// there), and that for na <= small::kOwnBlocks with
// the entry's Cbar = [C 0] the Q_k of every stage but the last are written on and below the
// diagonal only (what the factorisation reads; Q_k is symmetric, and the entries above the
// diagonal are then partly left as they were).
void auxMatrices(double* R, double* Q, double* S, double* M, double* Ddiag, const double* W1,
                 const double* W2, const double* W3, const double* W4, const double* W5,
                 const double* W6, const double* W7, const double* UbarT, const double* CbarT,
                 double* CW, double* UW, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
                 std::uint64_t ny, bool lastQOnly = false) noexcept;

// With lastQOnly, auxMatrices writes the Q_k of its last stage only, into Q as one block of
// na*na (not at its place in a store of N blocks), and the factorisation forms
// the others just before it reads them, each into one stage's scratch (riccati.h's StageQ, with
// auxFormQ and the context auxQ). Written and read back one stage at a time, they stay in the
// first-level cache instead of going out to a store of N blocks and coming back. auxFormQ writes
// the stage's Q_k with the bits auxMatrices would write: Q_k of stage k of the Riccati store
// (1 <= k < N), auxMatrices' stage k - 1, into Qk (na*na). The context holds the pointers
// handed to auxQ, which must stay valid and, but for CW and UW (its work), unchanged while it is
// used; Ddiag is auxMatrices' (formed before auxFormQ reads it).
struct AuxQ {
  const double *W3, *W4, *W5, *W6, *W7, *Ddiag, *UbarT, *CbarT;
  double *CW, *UW;
  std::uint64_t N, na, nu, ny, m;
  bool selector;
};
AuxQ auxQ(const double* W3, const double* W4, const double* W5, const double* W6,
          const double* W7, const double* Ddiag, const double* UbarT, const double* CbarT,
          double* CW, double* UW, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
          std::uint64_t ny) noexcept;
void auxFormQ(const void* ctx, std::uint64_t k, double* Qk) noexcept;

// Weights z_i/s_i spread wider than this make the reduced system so ill-conditioned that its
// solution misses the dual equations F'y + H'(W(H x + tz)) = tx by more than the right-hand
// side is worth near the optimum (the stalled dual residual of a warm start whose z and s
// collapse at different rates). Iterative refinement with the stored factors puts the dual
// equations back near rounding level. Below the spread nothing changes, and stepDir does not
// even form the residual its gate tests: over the benchmark's nine cold solves (three shapes,
// N = 100, 1000 and 10000) the reduced solves at spreads up to 1e12 missed by at most 7.2e-9 of
// their equations' size, 140 times inside the gate of 1e-6, and the first to miss the gate came
// at spreads of 1e17. The warm starts the refinement is for stall at 1e15 and beyond.
constexpr double kRefineSpread = 1e12;

// The spread test on the weights of the rows in the LP, handed in index order: wide() is 1 when
// the largest exceeds kRefineSpread times the least, else 0 (also when no weight was handed).
struct WeightSpread {
  double lo = 0.0, hi = 0.0;
  bool any = false;
  void add(double w) noexcept {
    if (!any || w < lo) lo = w;
    if (!any || w > hi) hi = w;
    any = true;
  }
  double wide() const noexcept { return any && hi > kRefineSpread * lo ? 1.0 : 0.0; }
};

// Buffers of stepDir that live for the whole solve (the entry's workspace, laid out by
// directionCarve). R, Q and S are the Riccati stores: auxMatrices forms the stage blocks right
// where the factorisation reads them (ric.RStore, ric.QStore + na*na, ric.SStore), so cDir needs
// no copies of them. The Q store is stage-wise (riccatiCarve): it holds the last stage's Q_k,
// which auxMatrices writes (lastQOnly), and the factorisation forms the others (auxFormQ).
struct DirectionWork {
  double* zOverS;      // nIneq, z./s of the last rebuilding call
  const double* W[7];  // starts of the row groups G1..G7 inside zOverS (layout.h)
  double* R;           // N*nu*nu  = ric.RStore
  double* Q;           // na*na    = ric.QStore + na*na, the last stage's Q_k alone
  double* S;           // N*nu*na  = ric.SStore
  double* M;           // N*na*ny; null where cDir forms M_k itself (formedM)
  double* Ddiag;       // N*ny
  AuxWork aux;
  RiccatiWork ric;
  double* x2;          // nVar + nEq + nIneq: x2, y2, z2, kept from a rebuilding call to the next
  double* t1;          // nIneq
  double* tauRhs;      // 1
  double* kept;        // 2: g'x2 + b'y2 + c'z2 and the spread test of the weights, kept from a
                       // rebuilding call to the next
  double* ratio;       // 4: on return, the least -s/ds over ds < 0 and -z/dz over dz < 0, each
                       // at most 1 (the row part of the step-length rule, cStep), then
                       // max(|dx|, |ds|) and max(|dy|, |dz|) (not a number if an entry is)
  double* negG;        // nVar  -g
  double* negB;        // nEq   -b
  double* negC;        // nIneq -c
  const std::uint8_t* absent;  // nIneq flags of the rows that are not in the LP (LpData)
  std::uint64_t nAbsent;       // their number; 0 leaves every loop as it is
  // 2*nVar + 2*nEq + nIneq + addHtvWorkSize: the residual and correction of one refinement of
  // a reduced solve (see stepDir), then nIneq zeros (set by directionStart), then the products'
  // work. Null: the directions are never refined.
  double* refineWork;
};

// Lays DirectionWork out over cv, the Riccati stores included, and aims W, R, Q and S. Over a
// counting carver (null base) it only counts, and every pointer is null.
void directionCarve(DirectionWork& dw, Carver& cv, std::uint64_t N, std::uint64_t na,
                    std::uint64_t nu, std::uint64_t ny) noexcept;

// Forms dw.negG, negB and negC, -g, -b and -c, the right-hand side of the response to dtau that
// stepDir's rebuilding calls solve for, the zero tz of the refinement's corrections in
// refineWork, and the zeros of the R and S stores (auxMatrices writes their nonzeros only): once
// per solve, before the first stepDir call (g, b and c do not change within a solve).
void directionStart(const DirectionWork& dw, const double* g, const double* b, const double* c,
                    std::uint64_t N, std::uint64_t na, std::uint64_t nu,
                    std::uint64_t ny) noexcept;

// The last pass of stepDir, in one sweep over each vector:
//   x1 := dt x2 + x1 (and y1 likewise; with dzOnly the sums are formed but not stored),
//   z1 := dt z2 + z1, ds_i = (1/z_i)(rsz_i - s_i dz_i) (not stored where ds is null), both 0 in
//   the absent rows; gdx = g'dx, bdy = b'dy, cdz = c'dz, each summed in index order from 0;
//   ratioS, ratioZ the least of 1 and -s_i/ds_i over ds_i < 0 (-z_i/dz_i over dz_i < 0);
//   maxP over |dx| and |ds|, maxD over |dy| and |dz| (added into the values handed in).
// Every entry has the bits of a plain loop that takes the rows one at a time, in both lane
// widths: the rows go in groups of lanes, each entry gets the same operations in the same order,
// the dots take their products in index order, and the least ratios and largest magnitudes,
// which do not depend on the order they are taken in, are kept per lane and joined at the end.
// The lanes also divide where a plain loop would not (the ratio of a row that does not shrink);
// those quotients are dropped.
struct DirectionPass {
  std::uint64_t nVar, nEq, nIneq;
  double dt;
  const double *x2, *y2, *z2, *g, *b, *c, *z, *s, *rsz;
  double *x1, *y1, *z1, *ds;
  const std::uint8_t* absent;  // null: no absent rows
  bool dzOnly;
  // results (maxP and maxD as handed in, then with the pass's values added)
  double gdx, bdy, cdz, ratioS, ratioZ;
  stage::MaxAbs maxP, maxD;
};

void directionPass(DirectionPass& d) noexcept;

// One Newton direction of the homogeneous model for the right-hand sides rx, ry, rz, rg, rsz,
// rtk. *reuseFactors == 0 rebuilds zOverS, the stage blocks and the factors, and solves for the
// response (x2, y2, z2) to one unit of dtau (from dw.negG, negB, negC, which directionStart
// formed from the same g, b, c); any other value reuses all of them (x2, y2, z2 as the
// last rebuilding call left them, with the same g, b, c). On return the flag is 1 if it was not 1,
// else 0. Returns false when the factorisation failed (an input block not positive definite); the
// direction is then not written. Rows flagged absent in dw must hold z = 0 and s > 0 (so their
// weight z/s is 0); their dz and ds come back 0. ds may be null: it is then not written (its
// entries are (1/z_i)(rsz_i - s_i dz_i), 0 in the absent rows, formed in this order).
// formed: the caller has formed dw.t1 from this call's z, rz and rsz as the call would form it,
// t1_i = (1/z_i) rsz_i + rz_i and 0 in the absent rows, and in a rebuilding call also the weights
// dw.zOverS (z_i/s_i) and the spread test dw.kept[1] (1 when the largest weight of the rows in
// the LP exceeds kRefineSpread times the least, else 0; WeightSpread) from its z and s; the call
// does not form them again. The driver forms them in its passes: the corrector's t1 in the pass
// that forms its rz and rsz, the predictor's weights in the update and t1 in the residuals.
// dzOnly: the caller uses dz, dtau, dkappa and dw.ratio only (the driver's predictor): dx and dy
// are not written with the direction (they are left holding the first reduced solve); every
// other result has the bits of a call without it.
bool stepDir(double* dx, double* dy, double* dz, double* ds, double* dtau, double* dkappa,
             std::int32_t* reuseFactors, const double* z, const double* s, const double* tau,
             const double* kappa, const double* g, const double* b, const double* c,
             const double* rx, const double* ry, const double* rz, const double* rg,
             const double* rsz, const double* rtk, const double* Abar, const double* Bbar,
             const double* Ebar, const double* Cbar, const double* Ubar, const double* D,
             const double* xbar0, std::uint64_t nVar, std::uint64_t nEq, std::uint64_t nIneq,
             std::uint64_t N, std::uint64_t na, std::uint64_t nu, std::uint64_t nd,
             std::uint64_t ny, const double* UbarT, const double* CbarT,
             const DirectionWork& dw, bool formed = false, bool dzOnly = false) noexcept;

}  // namespace quorvane
