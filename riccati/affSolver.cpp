// affSolver: backward Riccati recursion with Cholesky factors of the input blocks, then forward
// substitution and the multipliers. The zero blocks of Abar = [A 0; 0 0] and the identity block of
// Bbar = [B; I] are never multiplied: their part enters through the additions after the copies.
#include "operators/operators.h"
#include "operators/smallKernels.h"
#include "packedP.h"
#include "platform/blasCalls.h"
#include "riccati.h"
#include "stagePasses.h"

namespace quorvane {

namespace {

// One backward stage with the loops of smallKernels.h, whose products run down the columns of
// their left operand: the transposes they need (PB', (P_{k+1} Abar)' and G_k') are formed in the
// scratch PA and PB. P_{k+1} is symmetric, so PB' Bbar = Bbar' P_{k+1} Bbar and so on. Only the
// lower triangles of the symmetric blocks are formed (the input block, Abar' P_{k+1} Abar and
// G_k' G_k), and P_k's upper triangle is copied from its lower one: P_k is exactly symmetric.
template <int W>
QV_BLOCK_INLINE bool ownStage(std::uint64_t na, std::uint64_t nu, std::int32_t k, const double* Abar,
              const double* Bbar, const double* const* e, const double* Qk,
              const double* const* S, const double* const* R, const double* const* r,
              const double* const* q, double* PA, double* PB, double* const* P, double* const* p,
              double* v, double* const* G, double* const* h, double* const* L, const double* Pn,
              double* Pk, const double* ABt) noexcept {
  const std::uint64_t nx = na - nu;
  double* Lk = L[k];
  double* Gk = G[k];
  // Q_k is read and P_k written only at the end of the stage: their lines are asked for now, so
  // that on long horizons (stores beyond the caches) they arrive while the stage computes.
  for (std::uint64_t i = 0; i < na * na; i += 8) {
    __builtin_prefetch(Qk + i);
    __builtin_prefetch(Pk + i, 1);
  }
  // PB = P_{k+1} Bbar, and PBt = PB' (nu x na) in PA
  small::addABFrom<W>(na, nu, nx, Pn, na, Bbar, 1, na, Pn + nx * na, na, PB, na);
  double* PBt = PA;
  small::transposeBlocked<W>(na, nu, PB, na, PBt, nu);
  // L_k L_k' = R_k + PB' Bbar (lower triangle)
  copyMat(nu, nu, R[k], Lk);
  for (std::uint64_t j = 0; j < nu; ++j)
    for (std::uint64_t i = j; i < nu; ++i) Lk[i + j * nu] += PBt[i + (nx + j) * nu];
  small::addAB<W>(nu, nu, nx, PBt, nu, Bbar, 1, na, Lk, nu, true);
  if (small::cholLower(nu, Lk, nu) != 0) return false;
  // G_k = L_k^{-1} (S_k + PB' Abar); the last nu columns of Abar are zero. The solve runs on
  // G_k' in PB, which P_k's update reads; the product is stored into it transposed.
  small::addABtFrom<W>(nu, nx, nx, PBt, nu, Abar, 1, na, S[k], nu, PB, na);
  small::transposeBlocked<W>(nu, nu, S[k] + nx * nu, nu, PB + nx, na);
  small::solveLtRightBlocked<W>(na, nu, Lk, nu, PB, na);
  small::transposeBlocked<W>(na, nu, PB, na, Gk, nu);
  riccatiVectorStep(na, nu, k, Abar, Bbar, e, r, q, P, p, v, G, h, L, false, ABt, PB, Pn);
  // P_k = Q_k + (P_{k+1} Abar)' Abar - G_k' G_k (lower triangle), then the upper one. Q_k
  // enters as the first product's start: the leading nx x nx block takes both products, the
  // last nu rows only the second.
  small::setABt<W>(nx, nx, nx, Pn, na, Abar, 1, na, PA, na);
  small::addABFrom<W>(nx, nx, nx, PA, na, Abar, 1, na, Qk, na, Pk, na, true);
  small::subAB<W>(nx, nx, nu, PB, na, Gk, 1, nu, Pk, na, true);
  small::subABFrom<W>(nu, nx, nu, PB + nx, na, Gk, 1, nu, Qk + nx, na, Pk + nx, na);
  small::subABFrom<W>(nu, nu, nu, PB + nx, na, Gk + nx * nu, 1, nu, Qk + nx * (na + 1), na,
                      Pk + nx * (na + 1), na, true);
  small::mirrorLowerBlocked<W>(na, Pk, na);
  return true;
}

// ownStage in the AVX2 (W = 4) and the baseline build, and for the stages of stagePasses.h's
// sized builds with the stage order and input count as constants (NA = 0: read from the
// arguments); the same operations in every build, so the same bits. The sized stages come in the
// AVX2 build only (about 11 KB of code each); the baseline build takes the generic stage.
#define QV_OWN_ARGS                                                                          \
  std::uint64_t na, std::uint64_t nu, std::int32_t k, const double *Abar, const double *Bbar,  \
      const double *const *e, const double *Qk, const double *const *S,                       \
      const double *const *R, const double *const *r, const double *const *q, double *PA,     \
      double *PB, double *const *P, double *const *p, double *v, double *const *G,            \
      double *const *h, double *const *L, const double *Pn, double *Pk, const double *ABt
using OwnFn = bool (*)(QV_OWN_ARGS) noexcept;
template <std::uint64_t NA, std::uint64_t NU>
QV_FLAT QV_WIDE_TARGET bool ownStageWide(QV_OWN_ARGS) noexcept {
  if (NA != 0) na = NA, nu = NU;
  return ownStage<4>(na, nu, k, Abar, Bbar, e, Qk, S, R, r, q, PA, PB, P, p, v, G, h, L, Pn, Pk,
                     ABt);
}
template <std::uint64_t NA, std::uint64_t NU>
QV_FLAT bool ownStageNarrow(QV_OWN_ARGS) noexcept {
  if (NA != 0) na = NA, nu = NU;
  return ownStage<2>(na, nu, k, Abar, Bbar, e, Qk, S, R, r, q, PA, PB, P, p, v, G, h, L, Pn, Pk,
                     ABt);
}
struct OwnBuilds {
  OwnFn at[2];  // [0] baseline, [1] AVX2
};
struct OwnKind {
  using Entry = OwnBuilds;
  template <std::uint64_t NA, std::uint64_t NU>
  static constexpr OwnBuilds make() noexcept {
    return {{ownStageNarrow<0, 0>, ownStageWide<NA, NU>}};
  }
};
constexpr SizedTable<OwnKind> kSizedOwn = sizedTable<OwnKind>();
constexpr OwnBuilds kGenericOwn = OwnKind::make<0, 0>();

// The same stage with the BLAS, for large blocks.
bool blasStage(std::uint64_t na, std::uint64_t nu, std::int32_t k, const double* Abar,
               const double* Bbar, const double* const* e, const double* Qk,
               const double* const* S, const double* const* R, const double* const* r,
               const double* const* q, double* PA, double* PB, double* const* P,
               double* const* p, double* v, double* const* G, double* const* h,
               double* const* L) noexcept {
  const std::uint64_t nx = na - nu;
  const auto i32 = [](std::uint64_t n) { return static_cast<std::int32_t>(n); };
  const double* Pn = P[k + 1];
  // L_k L_k' = R_k + Bbar' P_{k+1} Bbar, with PB = P_{k+1} Bbar. P_{k+1} is symmetric, so
  // its products are taken without transposing it, in the order a BLAS runs fastest.
  copyMat(na, nu, Pn + nx * na, PB);
  blas::gemm("n", "n", na, nu, nx, &kOne, Pn, na, Bbar, na, &kOne, PB, na);
  copyMat(nu, nu, R[k], L[k]);
  addSubmat(i32(nu), i32(nu), PB + nx, i32(na), L[k], i32(nu));
  blas::gemm("t", "n", nu, nu, nx, &kOne, Bbar, na, PB, na, &kOne, L[k], nu);
  // A block that is not positive definite ends the recursion: the factors would be
  // meaningless, and the caller stops the solve.
  if (blas::potrf("l", nu, L[k], nu) != 0) return false;
  // G_k = L_k^{-1} (S_k + Bbar' P_{k+1} Abar)
  copyMat(nu, na, S[k], G[k]);
  blas::gemm("t", "n", nu, nx, nx, &kOne, PB, na, Abar, na, &kOne, G[k], nu);
  blas::trsm("l", "l", "n", "n", nu, na, &kOne, L[k], nu, G[k], nu);
  // h_k and p_k
  riccatiVectorStep(na, nu, k, Abar, Bbar, e, r, q, P, p, v, G, h, L, false);
  // P_k = Q_k + Abar' P_{k+1} Abar - G_k' G_k
  blas::gemm("n", "n", nx, nx, nx, &kOne, Pn, na, Abar, na, &kZero, PA, na);
  copyMat(na, na, Qk, P[k]);
  blas::gemm("t", "n", nx, nx, nx, &kOne, Abar, na, PA, na, &kOne, P[k], na);
  blas::gemm("t", "n", na, na, nu, &kMinusOne, G[k], nu, G[k], nu, &kOne, P[k], na);
  return true;
}

}  // namespace

bool affSolver(std::uint64_t na, std::uint64_t nu, std::int32_t N, const double* xStart,
               const double* Abar, const double* Bbar, const double* const* e,
               const double* const* Q, const double* const* S, const double* const* R,
               const double* const* r, const double* const* q, double* PA, double* PB,
               double* const* P, double* const* p, double* v, double* const* x, double* const* u,
               double* const* G, double* const* h, double* const* L, double* const* lam,
               const RiccatiRhs* second, const StageQ* formQ) noexcept {
  // Packed stores (packedP.h): the full P_{k+1} and P_k alternate in the scratch pair after PA,
  // and each P_k's lower triangle goes to its store when its stage is done.
  const bool packed = packedP(na, static_cast<std::uint64_t>(N));
  double* full[2] = {PA + na * na, PA + 2 * na * na};
  if (packed) {
    packLower(na, Q[N], na, P[N]);
    if (N > 0) copyMat(na, na, Q[N], full[N & 1]);  // without stages the scratch stays as it is
  } else {
    copyMat(na, na, Q[N], P[N]);
  }
  copyMat(na, 1, q[N], p[N]);
  const bool shared = second != nullptr && sharedPasses(na);
  if (shared) copyMat(na, 1, second->q[N], second->p[N]);
  const bool own = na <= small::kOwnBlocks;
  const OwnFn ownFn =
      (sizedBuilds(na, nu) ? kSizedOwn.at[na][nu] : kGenericOwn).at[small::wideLanes()];
  // [A B]' for the vector steps' block products; in the own stages PB holds G_k' after the stage.
  double abt[kModelTransposed];
  const double* ABt = own ? abt : nullptr;
  if (own) modelTransposed(na, nu, Abar, Bbar, abt);
  const std::uint64_t nP = storedP(na, packed);
  for (std::int32_t k = N - 1; k >= 0; --k) {
    if (k >= kAhead) {
      const std::int32_t j = k - kAhead;
      askLines(S[j], nu * na);
      askLines(R[j], nu * nu);
      if (formQ == nullptr || j == 0) askLines(Q[j], na * na);
      askLinesToWrite(G[j], nu * na);
      askLinesToWrite(L[j], nu * nu);
      askLinesToWrite(P[j], nP);
      askStepVectors(na, nu, j, e, r, q, p, h);
      if (shared) askStepVectors(na, nu, j, second->e, second->r, second->q, second->p, second->h);
    }
    const double* Pn = packed ? full[(k + 1) & 1] : P[k + 1];
    double* Pk = packed ? full[k & 1] : P[k];
    const double* Qk = Q[k];
    if (formQ != nullptr && k > 0) {
      formQ->form(formQ->ctx, static_cast<std::uint64_t>(k), formQ->Qk);
      Qk = formQ->Qk;
    }
    // A block that is not positive definite ends the recursion: the factors would be
    // meaningless, and the caller stops the solve.
    const bool ok =
        own ? ownFn(na, nu, k, Abar, Bbar, e, Qk, S, R, r, q, PA, PB, P, p, v, G, h, L, Pn, Pk,
                    ABt)
            : blasStage(na, nu, k, Abar, Bbar, e, Qk, S, R, r, q, PA, PB, P, p, v, G, h, L);
    if (!ok) return false;
    if (packed) packLower(na, Pk, na, P[k]);
    // The second right-hand side's step while P_{k+1}, G_k and L_k are at hand.
    if (shared)
      riccatiVectorStep(na, nu, k, Abar, Bbar, second->e, second->r, second->q, P, second->p,
                        second->v, G, second->h, L, packed, ABt, own ? PB : nullptr,
                        own ? Pn : nullptr);
  }
  if (shared) {
    const RiccatiRhs first{xStart, e, r, q, p, v, x, u, h, lam};
    riccatiForwardPair(na, nu, N, Abar, Bbar, P, G, L, first, *second);
  } else {
    riccatiForward(na, nu, N, xStart, Abar, Bbar, e, P, p, x, u, G, h, L, lam);
    if (second != nullptr)
      corSolver(na, nu, N, second->xStart, Abar, Bbar, second->e, second->r, second->q, P,
                second->p, second->v, second->x, second->u, G, second->h, L, second->lam);
  }
  return true;
}

}  // namespace quorvane
