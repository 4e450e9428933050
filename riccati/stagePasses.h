// stagePasses.h: the vector steps shared by the factorising and the stored-factor solves, so that
// both perform exactly the same operations for the same right-hand side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/prefetch.h"
#include "riccati.h"

namespace quorvane {

// P is symmetric, and its products are taken as P x; with packed (packedP(na, N) of the
// horizon) each stored P_k is the lower triangle packed by columns (packedP.h), with the same
// bits.
// Vector part of backward stage k: v := p_{k+1} + P_{k+1} e_k;
// h_k := L_k^{-1}(r_k + v(nx:na) + B'v(0:nx)); p_k := q_k + A'v(0:nx) - G_k'h_k.
// ABt is modelTransposed's [A B]' or null; with it the products with A', B' and G_k' run as block
// products down the rows of the transposes (G_k' is Gt, na x nu with ld na, or when Gt is null
// read from G_k, transposed on the way in registers), else as column dot products of A, B and
// G_k. Pn, when not null, is P_{k+1} in full (ld na), read in place of the stored one (the
// factorisation's scratch copy of a packed store). Each choice gives the same bits.
// A non-null ahead (lines of a stage the pass reaches later) is asked for during the product with
// a packed stored P_{k+1} (symLowerAx), and what is left of it at the end of the step.
void riccatiVectorStep(std::uint64_t na, std::uint64_t nu, std::int32_t k, const double* Abar,
                       const double* Bbar, const double* const* e, const double* const* r,
                       const double* const* q, const double* const* P, double* const* p,
                       double* v, const double* const* G, double* const* h,
                       const double* const* L, bool packed, const double* ABt = nullptr,
                       const double* Gt = nullptr, const double* Pn = nullptr,
                       LineCursor* ahead = nullptr) noexcept;

// [A B]' (na x nx, ld na) from the leading nx rows of Abar and Bbar, for stages of order
// transposedModel(na) (the caller's scratch holds kModelTransposed doubles).
constexpr std::uint64_t kModelTransposed = 48 * 48;
inline bool transposedModel(std::uint64_t na) noexcept { return na * na <= kModelTransposed; }
void modelTransposed(std::uint64_t na, std::uint64_t nu, const double* Abar, const double* Bbar,
                     double* ABt) noexcept;

// The vector steps of stages N-1 down to 0 in turn (p_N set by the caller).
void riccatiBackward(std::uint64_t na, std::uint64_t nu, std::int32_t N, const double* Abar,
                     const double* Bbar, const double* const* e, const double* const* r,
                     const double* const* q, const double* const* P, double* const* p,
                     double* v, const double* const* G, double* const* h,
                     const double* const* L) noexcept;

// Forward substitution u_k = -L_k^{-T}(G_k x_k + h_k), x_{k+1} = Abar x_k + Bbar u_k + e_k from
// x_0 = xStart, with the multipliers lam_k = p_k + P_k x_k of every stage.
void riccatiForward(std::uint64_t na, std::uint64_t nu, std::int32_t N, const double* xStart,
                    const double* Abar, const double* Bbar, const double* const* e,
                    const double* const* P, const double* const* p, double* const* x,
                    double* const* u, const double* const* G, const double* const* h,
                    const double* const* L, double* const* lam) noexcept;

// Stages of order na <= kSizedOrder with 1 <= nu <= kSizedInputs inputs (nu < na) take builds
// of riccatiVectorStep, riccatiBackward and riccatiForward (and of affSolver's stage and cDir's
// stage loops) with their sizes as constants (the short loops unrolled); larger or other stages
// the generic build. Both give the same bits.
// QV_SIZED_ORDER lowers the largest sized order: the sanitizer builds set it, since their
// instrumented compiles of every sized build take many minutes.
#ifndef QV_SIZED_ORDER
#define QV_SIZED_ORDER 13
#endif
constexpr std::uint64_t kSizedOrder = QV_SIZED_ORDER, kSizedInputs = 3;
static_assert(kSizedOrder >= 2, "QV_SIZED_ORDER must be at least 2");
inline bool sizedPasses(std::uint64_t na, std::uint64_t nu) noexcept {
  return na <= kSizedOrder && nu >= 1 && nu <= kSizedInputs && nu < na;
}
// The table of a routine's sized builds, at[na][nu] for every stage shape sizedPasses admits
// (the other entries value-initialised): Kind names the builds of one shape, Kind::Entry, and
// makes them, Kind::make<NA, NU>() for stage order NA with NU inputs.
template <class Kind>
struct SizedTable {
  typename Kind::Entry at[kSizedOrder + 1][kSizedInputs + 1];
};
namespace sizedDetail {
template <class Kind, std::uint64_t NA, std::size_t... I>
constexpr void fillRow(SizedTable<Kind>& t, std::index_sequence<I...>) noexcept {
  ((t.at[NA][I + 1] = Kind::template make<NA, I + 1>()), ...);
}
// Row NA = A + 2 holds nu = 1 .. min(NA - 1, kSizedInputs).
template <class Kind, std::size_t... A>
constexpr SizedTable<Kind> fill(std::index_sequence<A...>) noexcept {
  SizedTable<Kind> t{};
  (fillRow<Kind, A + 2>(t,
                        std::make_index_sequence<(A + 1 < kSizedInputs ? A + 1 : kSizedInputs)>{}),
   ...);
  return t;
}
}  // namespace sizedDetail
template <class Kind>
constexpr SizedTable<Kind> sizedTable() noexcept {
  return sizedDetail::fill<Kind>(std::make_index_sequence<kSizedOrder - 1>{});
}
// The sized builds inline everything into themselves, so that the constant sizes reach every
// loop.
#if defined(__GNUC__)
#define QV_FLAT __attribute__((flatten))
#else
#define QV_FLAT
#endif

// Whether a stage of order na with nu inputs takes the sized builds: sizedPasses, unless the
// tests have switched them off (genericBuildsOnly).
bool sizedBuilds(std::uint64_t na, std::uint64_t nu) noexcept;
// For tests: with on, every routine with sized builds (the vector step, the passes, ownStage in
// affSolver, cDir's stage loops) takes its generic build whatever the stage shape. Not to be
// switched while solves run.
void genericBuildsOnly(bool on) noexcept;

// Whether two right-hand sides share the stage passes (the second's backward step in the
// factorisation's stage loop, one forward pass for both) at stage order na, or go through passes
// of their own. Shared passes read each P_k, G_k and L_k once for both, which pays where those
// blocks dominate the traffic; with small stages the per-stage vectors of both sides do, and at
// long horizons (N = 10000, na = 6) shared passes ran up to a fifth slower than separate ones.
// Either way each side gets the same bits.
constexpr std::uint64_t kSharedPasses = 32;
inline bool sharedPasses(std::uint64_t na) noexcept { return na >= kSharedPasses; }

// The stage loops ask, at stage k, for the lines of the stage they reach kAhead stages later
// (platform/prefetch.h): each stage reads a few lines from each of a dozen stores.
constexpr std::int32_t kAhead = 2;
// What the vector step of stage j reads besides its factors (e_j, r_j, q_j) and writes (h_j, p_j).
inline void askStepVectors(std::uint64_t na, std::uint64_t nu, std::int32_t j,
                           const double* const* e, const double* const* r,
                           const double* const* q, double* const* p, double* const* h) noexcept {
  askLines(e[j], na);
  askLines(r[j], nu);
  askLines(q[j], na);
  askLinesToWrite(h[j], nu);
  askLinesToWrite(p[j], na);
}
// The stored factors a pass over stage j reads: P_{j+1} (nP entries), G_j, L_j.
inline void askFactors(std::uint64_t na, std::uint64_t nu, std::uint64_t nP, std::int32_t j,
                       const double* const* P, const double* const* G,
                       const double* const* L) noexcept {
  askLines(P[j + 1], nP);
  askLines(G[j], nu * na);
  askLines(L[j], nu * nu);
}
// The same lines for a pass over packed P stores as a cursor, which the product with P_k hands
// out one column at a time (symLowerAx); over full stores they are asked for at once, and the
// cursor is empty.
inline LineCursor aheadFactors(bool packed, std::uint64_t na, std::uint64_t nu, std::uint64_t nP,
                               std::int32_t j, const double* const* P, const double* const* G,
                               const double* const* L) noexcept {
  if (!packed) {
    askFactors(na, nu, nP, j, P, G, L);
    return LineCursor();
  }
  return LineCursor(G[j], nu * na, L[j], nu * nu, P[j + 1], nP);
}
// What forward stage j reads besides its factors (h_j, e_j, p_{j+1}) and writes (u_j, x_{j+1},
// lam_{j+1}).
inline void askForwardVectors(std::uint64_t na, std::uint64_t nu, std::int32_t j,
                              const double* const* e, const double* const* p,
                              double* const* x, double* const* u, const double* const* h,
                              double* const* lam) noexcept {
  askLines(h[j], nu);
  askLines(e[j], na);
  askLines(p[j + 1], na);
  askLinesToWrite(u[j], nu);
  askLinesToWrite(x[j + 1], na);
  askLinesToWrite(lam[j + 1], na);
}

// riccatiForward for two right-hand sides in one pass, each P_k, G_k and L_k read once for both;
// each gets the bits riccatiForward gives it.
void riccatiForwardPair(std::uint64_t na, std::uint64_t nu, std::int32_t N, const double* Abar,
                        const double* Bbar, const double* const* P, const double* const* G,
                        const double* const* L, const RiccatiRhs& a,
                        const RiccatiRhs& b) noexcept;

}  // namespace quorvane
