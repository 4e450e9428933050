// stagePasses: the vector steps of the Riccati recursion and the forward substitution, as plain
// loops over the stage blocks (see operators/smallKernels.h).
#include "stagePasses.h"

#include <atomic>

#include "operators/smallKernels.h"
#include "packedP.h"

namespace quorvane {

namespace {

// y += P x with the stored P of a stage of order na: full, or its packed lower triangle
// (packedP.h); the same bits either way.
template <int W>
QV_BLOCK_INLINE void addPx(std::uint64_t na, bool packed, const double* P, const double* x,
                           double* y, LineCursor* ahead = nullptr) noexcept {
  if (packed)
    small::symLowerAx<W>(na, P, x, y, ahead);
  else
    small::addAxBlocked<W>(na, na, P, na, x, y);
}

// u := -(G x) - h for G nu x na (ld nu): each row sum from zero in the order of the columns. With
// four inputs or more the rows go in lane groups down the columns, else one row sum at a time;
// the same bits either way.
template <int W>
QV_BLOCK_INLINE void gxRows(std::uint64_t na, std::uint64_t nu, const double* G, const double* x,
                            const double* h, double* u) noexcept {
  if (nu >= 4 && nu <= small::kOwnBlocks) {
    double s[small::kOwnBlocks];
    small::setAB<W>(nu, 1, na, G, nu, x, 1, 0, s, nu);
    for (std::uint64_t i = 0; i < nu; ++i) u[i] = -s[i] - h[i];
  } else {
    small::forRowSums(nu, na, G, nu, x, [u, h](std::uint64_t i, double v) { u[i] = -v - h[i]; });
  }
}
// gxRows for two vectors, G's columns read once for both.
template <int W>
QV_BLOCK_INLINE void gxRowsPair(std::uint64_t na, std::uint64_t nu, const double* G,
                                const double* xa, const double* xb, const double* ha,
                                const double* hb, double* ua, double* ub) noexcept {
  if (nu >= 4 && nu <= small::kOwnBlocks) {
    double sa[small::kOwnBlocks], sb[small::kOwnBlocks];
    for (std::uint64_t i = 0; i < nu; ++i) sa[i] = sb[i] = 0.0;
    small::addAxPairBlocked<W>(nu, na, G, nu, xa, xb, sa, sb);
    for (std::uint64_t i = 0; i < nu; ++i) {
      ua[i] = -sa[i] - ha[i];
      ub[i] = -sb[i] - hb[i];
    }
  } else {
    gxRows<W>(na, nu, G, xa, ha, ua);
    gxRows<W>(na, nu, G, xb, hb, ub);
  }
}

template <int W>
QV_BLOCK_INLINE void vectorStep(std::uint64_t na, std::uint64_t nu, std::int32_t k,
                                const double* Abar, const double* Bbar, const double* const* e,
                                const double* const* r, const double* const* q,
                                const double* const* P, double* const* p, double* v,
                                const double* const* G, double* const* h,
                                const double* const* L, bool packed, const double* ABt,
                                const double* Gt, const double* Pn, LineCursor* ahead) noexcept {
  const std::uint64_t nx = na - nu;
  const double* pn = p[k + 1];
  for (std::uint64_t i = 0; i < na; ++i) v[i] = pn[i];
  // P_{k+1} is symmetric: P e runs down its columns, which vectorises where P'e would not.
  if (Pn != nullptr)
    small::addAxBlocked<W>(na, na, Pn, na, e[k], v);
  else
    addPx<W>(na, packed, P[k + 1], e[k], v, ahead);
  if (ahead != nullptr) ahead->rest();
  double* hk = h[k];
  const double* rk = r[k];
  double* pk = p[k];
  const double* qk = q[k];
  if (ABt != nullptr) {
    // The products with A', B' and G_k' as block products down the rows of the transposes: each
    // sum from zero in the order of its terms, as the column dots below form it, then added.
    // Without G_k' at hand the product with it transposes G_k on the way (the same bits).
    double s[small::kOwnBlocks], t[small::kOwnBlocks];
    small::setAB<W>(na, 1, nx, ABt, na, v, 1, 0, s, na);
    for (std::uint64_t i = 0; i < nu; ++i) hk[i] = (rk[i] + v[nx + i]) + s[nx + i];
    small::solveL(nu, L[k], nu, hk);
    if (Gt == nullptr)
      small::setAtxTiles<W>(nu, na, G[k], nu, hk, t);
    else
      small::setAB<W>(na, 1, nu, Gt, na, hk, 1, 0, t, na);
    for (std::uint64_t i = 0; i < nx; ++i) pk[i] = (qk[i] + s[i]) - t[i];
    for (std::uint64_t i = nx; i < na; ++i) pk[i] = qk[i] - t[i];
    return;
  }
  for (std::uint64_t i = 0; i < nu; ++i) hk[i] = rk[i] + v[nx + i];
  small::addAtx(nx, nu, Bbar, na, v, hk);
  small::solveL(nu, L[k], nu, hk);
  for (std::uint64_t i = 0; i < na; ++i) pk[i] = qk[i];
  small::addAtx(nx, nx, Abar, na, v, pk);
  small::subAtx(nu, na, G[k], nu, hk, pk);
}

template <int W>
QV_BLOCK_INLINE void forward(std::uint64_t na, std::uint64_t nu, std::int32_t N,
                             const double* xStart, const double* Abar, const double* Bbar,
                             const double* const* e, const double* const* P,
                             const double* const* p, double* const* x, double* const* u,
                             const double* const* G, const double* const* h,
                             const double* const* L, double* const* lam) noexcept {
  const std::uint64_t nx = na - nu;
  const bool packed = packedP(na, static_cast<std::uint64_t>(N));
  const std::uint64_t nP = storedP(na, packed);
  // lam_k = p_k + P_k x_k, stage by stage as soon as x_k is known, in the same pass over the
  // stores as the substitution. With packed stores the product asks for the factors of stage
  // k - 1 + kAhead (ahead) as it goes.
  const auto multiplier = [na, packed, P, p, x, lam](std::int32_t k,
                                                      LineCursor* ahead) QV_BLOCK_LAMBDA {
    double* lk = lam[k];
    const double* pk = p[k];
    for (std::uint64_t i = 0; i < na; ++i) lk[i] = pk[i];
    addPx<W>(na, packed, P[k], x[k], lk, ahead);
  };
  for (std::uint64_t i = 0; i < na; ++i) x[0][i] = xStart[i];
  multiplier(0, nullptr);
  for (std::int32_t k = 0; k < N; ++k) {
    LineCursor ahead;
    if (k + kAhead < N) {
      ahead = aheadFactors(packed, na, nu, nP, k + kAhead, P, G, L);
      askForwardVectors(na, nu, k + kAhead, e, p, x, u, h, lam);
    }
    // u_k = -L_k^{-T}(G_k x_k + h_k)
    double* uk = u[k];
    const double* hk = h[k];
    gxRows<W>(na, nu, G[k], x[k], hk, uk);
    small::solveLt(nu, L[k], nu, uk);
    // x_{k+1} = e_k + A x_k(0:nx) + B u_k in the first nx entries, e_k + u_k in the last nu
    double* xn = x[k + 1];
    const double* ek = e[k];
    for (std::uint64_t i = 0; i < na; ++i) xn[i] = ek[i];
    small::addAxBlocked<W>(nx, nx, Abar, na, x[k], xn);
    for (std::uint64_t i = 0; i < nu; ++i) xn[nx + i] += uk[i];
    small::addAxBlocked<W>(nx, nu, Bbar, na, uk, xn);
    multiplier(k + 1, &ahead);
  }
}

// forward for two right-hand sides: per stage the operations of forward on each, with the
// products by P_k, A and B taken for both at once.
template <int W>
QV_BLOCK_INLINE void forwardPair(std::uint64_t na, std::uint64_t nu, std::int32_t N,
                                 const double* Abar, const double* Bbar, const double* const* P,
                                 const double* const* G, const double* const* L,
                                 const RiccatiRhs& a, const RiccatiRhs& b) noexcept {
  const std::uint64_t nx = na - nu;
  const bool packed = packedP(na, static_cast<std::uint64_t>(N));
  const std::uint64_t nP = storedP(na, packed);
  const auto multipliers = [na, packed, P, &a, &b](std::int32_t k,
                                                   LineCursor* ahead) QV_BLOCK_LAMBDA {
    double *la = a.lam[k], *lb = b.lam[k];
    const double *pa = a.p[k], *pb = b.p[k];
    for (std::uint64_t i = 0; i < na; ++i) {
      la[i] = pa[i];
      lb[i] = pb[i];
    }
    if (packed) {
      small::symLowerAx<W>(na, P[k], a.x[k], la, ahead);
      small::symLowerAx<W>(na, P[k], b.x[k], lb);
    } else {
      small::addAxPairBlocked<W>(na, na, P[k], na, a.x[k], b.x[k], la, lb);
    }
  };
  for (std::uint64_t i = 0; i < na; ++i) {
    a.x[0][i] = a.xStart[i];
    b.x[0][i] = b.xStart[i];
  }
  multipliers(0, nullptr);
  for (std::int32_t k = 0; k < N; ++k) {
    LineCursor ahead;
    if (k + kAhead < N) {
      ahead = aheadFactors(packed, na, nu, nP, k + kAhead, P, G, L);
      askForwardVectors(na, nu, k + kAhead, a.e, a.p, a.x, a.u, a.h, a.lam);
      askForwardVectors(na, nu, k + kAhead, b.e, b.p, b.x, b.u, b.h, b.lam);
    }
    // u_k = -L_k^{-T}(G_k x_k + h_k) for each
    gxRowsPair<W>(na, nu, G[k], a.x[k], b.x[k], a.h[k], b.h[k], a.u[k], b.u[k]);
    small::solveLt(nu, L[k], nu, a.u[k]);
    small::solveLt(nu, L[k], nu, b.u[k]);
    // x_{k+1} = e_k + A x_k(0:nx) + B u_k in the first nx entries, e_k + u_k in the last nu
    double *xa = a.x[k + 1], *xb = b.x[k + 1];
    const double *ea = a.e[k], *eb = b.e[k], *ua = a.u[k], *ub = b.u[k];
    for (std::uint64_t i = 0; i < na; ++i) {
      xa[i] = ea[i];
      xb[i] = eb[i];
    }
    small::addAxPairBlocked<W>(nx, nx, Abar, na, a.x[k], b.x[k], xa, xb);
    for (std::uint64_t i = 0; i < nu; ++i) {
      xa[nx + i] += ua[i];
      xb[nx + i] += ub[i];
    }
    small::addAxPairBlocked<W>(nx, nu, Bbar, na, ua, ub, xa, xb);
    multipliers(k + 1, &ahead);
  }
}

// The passes come in two builds (AVX2, W = 4, and the baseline, W = 2) and, for the tiny stages
// of kSized below, with the stage order and the input count as constants: the loops of a few
// entries then unroll, and what is left is the arithmetic. The generic build (sizes read at run
// time) serves every other stage. Each entry gets the same operations in the same order in every
// build, so all give the same bits.
#define QV_STEP_ARGS                                                                        \
  std::uint64_t na, std::uint64_t nu, std::int32_t k, const double *Abar, const double *Bbar, \
      const double *const *e, const double *const *r, const double *const *q,               \
      const double *const *P, double *const *p, double *v, const double *const *G,          \
      double *const *h, const double *const *L, bool packed, const double *ABt,              \
      const double *Gt, const double *Pn, LineCursor *ahead
#define QV_FORWARD_ARGS                                                                    \
  std::uint64_t na, std::uint64_t nu, std::int32_t N, const double *xStart,                \
      const double *Abar, const double *Bbar, const double *const *e,                       \
      const double *const *P, const double *const *p, double *const *x, double *const *u,   \
      const double *const *G, const double *const *h, const double *const *L,               \
      double *const *lam
using StepFn = void (*)(QV_STEP_ARGS) noexcept;
using ForwardFn = void (*)(QV_FORWARD_ARGS) noexcept;

// NA = 0 reads the sizes from the arguments. Everything is inlined into these (QV_FLAT), so that
// the constant sizes reach every loop.
template <std::uint64_t NA, std::uint64_t NU>
QV_FLAT QV_WIDE_TARGET void stepWide(QV_STEP_ARGS) noexcept {
  if (NA != 0) na = NA, nu = NU;
  vectorStep<4>(na, nu, k, Abar, Bbar, e, r, q, P, p, v, G, h, L, packed, ABt, Gt, Pn, ahead);
}
template <std::uint64_t NA, std::uint64_t NU>
QV_FLAT void stepNarrow(QV_STEP_ARGS) noexcept {
  if (NA != 0) na = NA, nu = NU;
  vectorStep<2>(na, nu, k, Abar, Bbar, e, r, q, P, p, v, G, h, L, packed, ABt, Gt, Pn, ahead);
}
template <std::uint64_t NA, std::uint64_t NU>
QV_FLAT QV_WIDE_TARGET void forwardWide(QV_FORWARD_ARGS) noexcept {
  if (NA != 0) na = NA, nu = NU;
  forward<4>(na, nu, N, xStart, Abar, Bbar, e, P, p, x, u, G, h, L, lam);
}
template <std::uint64_t NA, std::uint64_t NU>
QV_FLAT void forwardNarrow(QV_FORWARD_ARGS) noexcept {
  if (NA != 0) na = NA, nu = NU;
  forward<2>(na, nu, N, xStart, Abar, Bbar, e, P, p, x, u, G, h, L, lam);
}

// The builds of one stage shape, [0] baseline, [1] AVX2.
struct PassBuilds {
  StepFn step[2];
  ForwardFn forward[2];
};
struct PassKind {
  using Entry = PassBuilds;
  template <std::uint64_t NA, std::uint64_t NU>
  static constexpr PassBuilds make() noexcept {
    return {{stepNarrow<NA, NU>, stepWide<NA, NU>}, {forwardNarrow<NA, NU>, forwardWide<NA, NU>}};
  }
};

// The sized builds (stagePasses.h), about 10 KB of code per stage shape; beyond them the loops
// are long enough for the generic build.
constexpr SizedTable<PassKind> kSized = sizedTable<PassKind>();
constexpr PassBuilds kGeneric = PassKind::make<0, 0>();

std::atomic<bool> genericOnly{false};
static_assert(kModelTransposed == small::kOwnBlocks * small::kOwnBlocks,
              "vectorStep's scratch holds a stage of order kOwnBlocks");

inline const PassBuilds& passBuilds(std::uint64_t na, std::uint64_t nu) noexcept {
  if (sizedBuilds(na, nu)) return kSized.at[na][nu];
  return kGeneric;
}

QV_WIDE_TARGET void forwardPairWide(std::uint64_t na, std::uint64_t nu, std::int32_t N,
                                    const double* Abar, const double* Bbar,
                                    const double* const* P, const double* const* G,
                                    const double* const* L, const RiccatiRhs& a,
                                    const RiccatiRhs& b) noexcept {
  forwardPair<4>(na, nu, N, Abar, Bbar, P, G, L, a, b);
}
void forwardPairNarrow(std::uint64_t na, std::uint64_t nu, std::int32_t N, const double* Abar,
                       const double* Bbar, const double* const* P, const double* const* G,
                       const double* const* L, const RiccatiRhs& a,
                       const RiccatiRhs& b) noexcept {
  forwardPair<2>(na, nu, N, Abar, Bbar, P, G, L, a, b);
}

}  // namespace

std::atomic<bool> packedAtAnyHorizon{false};
void packedPAtAnyHorizon(bool on) noexcept {
  packedAtAnyHorizon.store(on, std::memory_order_relaxed);
}
bool packedPForced() noexcept { return packedAtAnyHorizon.load(std::memory_order_relaxed); }

bool sizedBuilds(std::uint64_t na, std::uint64_t nu) noexcept {
  return sizedPasses(na, nu) && !genericOnly.load(std::memory_order_relaxed);
}

void genericBuildsOnly(bool on) noexcept { genericOnly.store(on, std::memory_order_relaxed); }

void modelTransposed(std::uint64_t na, std::uint64_t nu, const double* Abar, const double* Bbar,
                     double* ABt) noexcept {
  const std::uint64_t nx = na - nu;
  small::transpose(nx, nx, Abar, na, ABt, na);
  small::transpose(nx, nu, Bbar, na, ABt + nx, na);
}

void riccatiVectorStep(std::uint64_t na, std::uint64_t nu, std::int32_t k, const double* Abar,
                       const double* Bbar, const double* const* e, const double* const* r,
                       const double* const* q, const double* const* P, double* const* p,
                       double* v, const double* const* G, double* const* h,
                       const double* const* L, bool packed, const double* ABt,
                       const double* Gt, const double* Pn, LineCursor* ahead) noexcept {
  passBuilds(na, nu).step[small::wideLanes()](na, nu, k, Abar, Bbar, e, r, q, P, p, v, G, h, L,
                                              packed, ABt, Gt, Pn, ahead);
}

void riccatiBackward(std::uint64_t na, std::uint64_t nu, std::int32_t N, const double* Abar,
                     const double* Bbar, const double* const* e, const double* const* r,
                     const double* const* q, const double* const* P, double* const* p,
                     double* v, const double* const* G, double* const* h,
                     const double* const* L) noexcept {
  const StepFn step = passBuilds(na, nu).step[small::wideLanes()];
  double abt[kModelTransposed];
  const double* ABt = transposedModel(na) ? abt : nullptr;
  if (ABt != nullptr) modelTransposed(na, nu, Abar, Bbar, abt);
  const bool packed = packedP(na, static_cast<std::uint64_t>(N));
  const std::uint64_t nP = storedP(na, packed);
  for (std::int32_t k = N - 1; k >= 0; --k) {
    LineCursor ahead;
    if (k >= kAhead) {
      ahead = aheadFactors(packed, na, nu, nP, k - kAhead, P, G, L);
      askStepVectors(na, nu, k - kAhead, e, r, q, p, h);
    }
    step(na, nu, k, Abar, Bbar, e, r, q, P, p, v, G, h, L, packed, ABt, nullptr, nullptr,
         packed ? &ahead : nullptr);
  }
}

void riccatiForward(std::uint64_t na, std::uint64_t nu, std::int32_t N, const double* xStart,
                    const double* Abar, const double* Bbar, const double* const* e,
                    const double* const* P, const double* const* p, double* const* x,
                    double* const* u, const double* const* G, const double* const* h,
                    const double* const* L, double* const* lam) noexcept {
  passBuilds(na, nu).forward[small::wideLanes()](na, nu, N, xStart, Abar, Bbar, e, P, p, x, u, G,
                                                 h, L, lam);
}

void riccatiForwardPair(std::uint64_t na, std::uint64_t nu, std::int32_t N, const double* Abar,
                        const double* Bbar, const double* const* P, const double* const* G,
                        const double* const* L, const RiccatiRhs& a,
                        const RiccatiRhs& b) noexcept {
  if (small::wideLanes())
    forwardPairWide(na, nu, N, Abar, Bbar, P, G, L, a, b);
  else
    forwardPairNarrow(na, nu, N, Abar, Bbar, P, G, L, a, b);
}

}  // namespace quorvane
