// packedP.h: the stored P_k of stages of order kPackedP..small::kOwnBlocks on long horizons as
// their lower triangle packed by columns, and the product P x from it.
//
// On long horizons the P store leaves the caches; every solve with the stored factors reads all
// P_k twice (P_{k+1} e_k backward, P_k x_k forward). Kept as the lower triangle they are about
// half as many lines. The factorisation keeps the full P_{k+1} and P_k in a scratch pair for its
// own products and writes only the triangle to the store.
#pragma once

#include <cstdint>

#include "operators/smallKernels.h"
#include "platform/prefetch.h"

namespace quorvane {

// Stages of these orders store P_k packed where the horizon's full P_k would take more than
// kPackedFrom doubles (4 MB): below that the stores stay in the caches, where the symmetric
// product costs more than the lines it saves (the full product is about twice as fast there).
// Above it the packed store pays at small orders too: (10,3,2,4), order 13, at N = 10000 took
// 14 % fewer lines from memory for 8 % more instructions (valgrind's cache model, 32 MB last
// level) and solved about 5 % faster, with the same bits.
constexpr std::uint64_t kPackedP = 2, kPackedFrom = std::uint64_t{1} << 19;
// For tests: with on, the stages of orders kPackedP..kOwnBlocks store P_k packed whatever the
// horizon, and cDir forms M_k's entries as on long horizons for every stage order. Not to be
// switched between a workspace's carving and its solves.
void packedPAtAnyHorizon(bool on) noexcept;
bool packedPForced() noexcept;
inline bool packedP(std::uint64_t na, std::uint64_t N) noexcept {
  return na >= kPackedP && na <= small::kOwnBlocks &&
         ((N + 1) * na * na > kPackedFrom || packedPForced());
}
// The entries of a stored P_k: na*na, or with packed (packedP) its lower triangle.
inline std::uint64_t storedP(std::uint64_t na, bool packed) noexcept {
  return packed ? na * (na + 1) / 2 : na * na;
}

// Where cDir forms the entries of M_k = Cbar' diag(W6 - W5) from Cbar and the weights where it
// uses them, the products auxMatrices would store, instead of reading an M store: where the P_k
// are stored packed, and where the M store would exceed kFormedM doubles (2 MB), for stages whose
// Cbar' fits cDir's one-stage copy (na*ny <= kFormedCbarT, ny <= kOwnBlocks). There the M store
// is neither written nor read, and the workspace has none. Measured with callgrind's cache model
// (32 MB last level) at N = 10000: (10,3,2,4), an M store of 4 MB, -10 % lines from memory for
// +4 % instructions while the store was still written; (4,2,1,2), 1 MB, no fewer lines (the
// store stays in the cache there). With packedPAtAnyHorizon every horizon forms them.
constexpr std::uint64_t kFormedM = std::uint64_t{1} << 18;
constexpr std::uint64_t kFormedCbarT = small::kOwnBlocks * small::kOwnBlocks;
inline bool formedM(std::uint64_t N, std::uint64_t na, std::uint64_t ny) noexcept {
  return na * ny <= kFormedCbarT && ny <= small::kOwnBlocks &&
         (packedP(na, N) || N * na * ny > kFormedM || packedPForced());
}

// Start of column j of a packed lower triangle of order n: it holds rows j..n-1.
inline std::uint64_t packedColumn(std::uint64_t n, std::uint64_t j) noexcept {
  return j * n - j * (j - 1) / 2;
}

// Lp := the lower triangle of the n x n matrix F (leading dimension ld), packed by columns.
inline void packLower(std::uint64_t n, const double* F, std::uint64_t ld, double* Lp) noexcept {
  for (std::uint64_t j = 0; j < n; ++j) {
    const double* f = F + j + j * ld;
    double* l = Lp + packedColumn(n, j);
    for (std::uint64_t i = 0; i < n - j; ++i) l[i] = f[i];
  }
}

namespace small {

namespace detail {

// x := W doubles at t (any values, any address), built in registers.
template <int W>
QV_BLOCK_INLINE void lanesOf(typename Lanes<W>::V& x, const double* t) noexcept {
  if constexpr (W == 4)
    x = typename Lanes<W>::V{t[0], t[1], t[2], t[3]};
  else
    x = typename Lanes<W>::V{t[0], t[1]};
}

// p0, p1 := entries j and j + 1 of the W rows q[0..W) (q[r][j] = L(j, i0 + r), above the
// diagonal). W = 4: the pairs of rows 0 and 2 joined, those of rows 1 and 3, then interleaved.
template <int W>
QV_BLOCK_INLINE void upperPair(const double* const* q, std::uint64_t j, typename Lanes<W>::V& p0,
                               typename Lanes<W>::V& p1) noexcept {
  typedef typename Lanes<2>::V H;
  H h0, h1;
  loadLanes<2>(h0, q[0] + j);
  loadLanes<2>(h1, q[1] + j);
  if constexpr (W == 4) {
    H h2, h3;
    loadLanes<2>(h2, q[2] + j);
    loadLanes<2>(h3, q[3] + j);
    const typename Lanes<4>::V a = __builtin_shufflevector(h0, h2, 0, 1, 2, 3);
    const typename Lanes<4>::V b = __builtin_shufflevector(h1, h3, 0, 1, 2, 3);
    p0 = __builtin_shufflevector(a, b, 0, 4, 2, 6);
    p1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
  } else {
    p0 = __builtin_shufflevector(h0, h1, 0, 2);
    p1 = __builtin_shufflevector(h0, h1, 1, 3);
  }
}

// Rows i0..i0+R-1 (R = 4*NB) of y += P x from the packed lower triangle Lp, every row's terms in
// the order of j. Each column asks for one line of ahead.
template <int W, int NB>
QV_BLOCK_INLINE void symRows(std::uint64_t n, const double* Lp, const double* x, double* y,
                             std::uint64_t i0, LineCursor& ahead) noexcept {
  typedef typename Lanes<W>::V V;
  constexpr int R = 4 * NB, MV = R / W;
  V c[MV];
  _Pragma("GCC unroll 24")
  for (int v = 0; v < MV; ++v) loadLanes<W>(c[v], y + i0 + W * v);
  // columns left of the block: P_ij = L_ij, down column j
  std::uint64_t off = 0;  // start of column j
  for (std::uint64_t j = 0; j < i0; off += n - j, ++j) {
    ahead.next();
    const double* a = Lp + off + (i0 - j);
    const double xj = x[j];
    _Pragma("GCC unroll 24")
    for (int v = 0; v < MV; ++v) {
      V av;
      loadLanes<W>(av, a + W * v);
      c[v] += av * xj;
    }
  }
  // q[r][j] = L(j, i0 + r) for j >= i0 + r: row i0 + r right of the diagonal
  const double* q[R];
  _Pragma("GCC unroll 24")
  for (int r = 0; r < R; ++r) q[r] = Lp + packedColumn(n, i0 + r) - (i0 + r);
  // the block's own columns, two at a time: for each group of W rows the pair is below the
  // diagonal (down the columns), above it (across the rows' columns) or crosses it (entry by entry)
  for (std::uint64_t j = i0; j < i0 + R; j += 2) {
    ahead.next();
    ahead.next();
    const double* a0 = Lp + packedColumn(n, j) - j;  // a0[i] = L(i, j) for i >= j
    const double* a1 = Lp + packedColumn(n, j + 1) - (j + 1);
    _Pragma("GCC unroll 24")
    for (int v = 0; v < MV; ++v) {
      const std::uint64_t rv = i0 + W * v;
      if (j + 1 <= rv) {
        V p0, p1;
        loadLanes<W>(p0, a0 + rv);
        loadLanes<W>(p1, a1 + rv);
        c[v] += p0 * x[j];
        c[v] += p1 * x[j + 1];
      } else if (j >= rv + W - 1) {
        V p0, p1;
        upperPair<W>(q + W * v, j, p0, p1);
        c[v] += p0 * x[j];
        c[v] += p1 * x[j + 1];
      } else {
        double t0[W], t1[W];
        _Pragma("GCC unroll 24")
        for (int r = 0; r < W; ++r) {
          t0[r] = rv + r >= j ? a0[rv + r] : q[W * v + r][j];
          t1[r] = rv + r >= j + 1 ? a1[rv + r] : q[W * v + r][j + 1];
        }
        V p0, p1;
        lanesOf<W>(p0, t0);
        lanesOf<W>(p1, t1);
        c[v] += p0 * x[j];
        c[v] += p1 * x[j + 1];
      }
    }
  }
  // columns right of the block: P_ij = L_ji, across the rows' columns, two at a time
  std::uint64_t j = i0 + R;
  for (; j + 2 <= n; j += 2) {
    ahead.next();
    ahead.next();
    _Pragma("GCC unroll 24")
    for (int v = 0; v < MV; ++v) {
      V p0, p1;
      upperPair<W>(q + W * v, j, p0, p1);
      c[v] += p0 * x[j];
      c[v] += p1 * x[j + 1];
    }
  }
  for (; j < n; ++j) {
    double t[R];
    _Pragma("GCC unroll 24")
    for (int r = 0; r < R; ++r) t[r] = q[r][j];
    const double xj = x[j];
    _Pragma("GCC unroll 24")
    for (int v = 0; v < MV; ++v) {
      V pv;
      lanesOf<W>(pv, t + W * v);
      c[v] += pv * xj;
    }
  }
  _Pragma("GCC unroll 24")
  for (int v = 0; v < MV; ++v) storeLanes<W>(y + i0 + W * v, c[v]);
}

}  // namespace detail

// y[0..n) += P x for the symmetric P whose lower triangle Lp holds (packed by columns), with the
// bits small::addAxBlocked gives for the full P: every y_i takes its terms P_ij x_j in the order
// of j, each a product then a sum. Rows go in blocks of twelve, eight or four held in registers;
// the block's entries left of it are read down the columns (P_ij = L_ij), those right of it
// across the rows' columns (P_ij = L_ji), two entries of each row at a time, interleaved in
// registers.
// A non-null ahead is asked for about one line per column of each block of rows (the lines of a
// stage a pass reaches later, spread over this product, which takes most of a stored-factor
// stage's time); what the columns leave over is asked for at the end.
template <int W>
QV_BLOCK_INLINE void symLowerAx(std::uint64_t n, const double* Lp, const double* x, double* y,
                                LineCursor* ahead = nullptr) noexcept {
  LineCursor none;
  LineCursor& lc = ahead != nullptr ? *ahead : none;
  std::uint64_t i0 = 0;
  for (; i0 + 12 <= n; i0 += 12) detail::symRows<W, 3>(n, Lp, x, y, i0, lc);
  if (i0 + 8 <= n) {
    detail::symRows<W, 2>(n, Lp, x, y, i0, lc);
    i0 += 8;
  }
  if (i0 + 4 <= n) {
    detail::symRows<W, 1>(n, Lp, x, y, i0, lc);
    i0 += 4;
  }
  lc.rest();
  for (; i0 < n; ++i0) {
    double s = y[i0];
    for (std::uint64_t j = 0; j < n; ++j)
      s += (j <= i0 ? Lp[packedColumn(n, j) + (i0 - j)] : Lp[packedColumn(n, i0) + (j - i0)]) *
           x[j];
    y[i0] = s;
  }
}

}  // namespace small
}  // namespace quorvane
