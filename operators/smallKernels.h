// smallKernels.h: matrix-vector steps on one stage's blocks (a few dozen rows and columns at
// most), written out as plain loops. At these sizes a BLAS call costs more in argument checks and
// dispatch than in arithmetic; the stage-block products (dgemm, dpotrf, dtrsm) stay with the BLAS.
// Matrices are column-major with leading dimension ld; every routine accumulates into its output
// and never reads the output's old value other than to add to it.
#pragma once

#include <cmath>
#include <cstdint>

// The stage passes that use these loops are built twice on x86-64 Linux, for AVX2 and for the
// baseline, and the loader picks the one the processor runs. Both give the same bits: every output
// element is summed in the same order whatever the vector width, and nothing is contracted into
// fused multiply-adds.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(QV_NO_TARGET_CLONES)
#define QV_STAGE_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define QV_STAGE_LOOPS
#endif

namespace quorvane {
namespace small {

using u64 = std::uint64_t;

// y[0..m) += A x with A m x n: column by column, so the inner loop runs down a column.
inline void addAx(u64 m, u64 n, const double* A, u64 ld, const double* x, double* y) noexcept {
  for (u64 j = 0; j < n; ++j) {
    const double xj = x[j];
    const double* a = A + j * ld;
    for (u64 i = 0; i < m; ++i) y[i] += a[i] * xj;
  }
}

// y[0..m) -= A x.
inline void subAx(u64 m, u64 n, const double* A, u64 ld, const double* x, double* y) noexcept {
  for (u64 j = 0; j < n; ++j) {
    const double xj = x[j];
    const double* a = A + j * ld;
    for (u64 i = 0; i < m; ++i) y[i] -= a[i] * xj;
  }
}

// Column dot products s_j = A(:, j)' x for C columns at once (independent sums, each in the order
// of the rows): groups of four, then the two or three columns left together.
namespace detail {
template <int C, bool Sub>
inline void dotColumns(u64 m, const double* A, u64 ld, const double* x, double* y) noexcept {
  double s[C];
  for (int c = 0; c < C; ++c) s[c] = 0.0;
  for (u64 i = 0; i < m; ++i) {
    const double xi = x[i];
    for (int c = 0; c < C; ++c) s[c] += A[c * ld + i] * xi;
  }
  for (int c = 0; c < C; ++c) {
    if (Sub)
      y[c] -= s[c];
    else
      y[c] += s[c];
  }
}

template <bool Sub>
inline void addAtxImpl(u64 m, u64 n, const double* A, u64 ld, const double* x,
                       double* y) noexcept {
  u64 j = 0;
  for (; j + 4 <= n; j += 4) dotColumns<4, Sub>(m, A + j * ld, ld, x, y + j);
  switch (n - j) {
    case 3:
      dotColumns<3, Sub>(m, A + j * ld, ld, x, y + j);
      break;
    case 2:
      dotColumns<2, Sub>(m, A + j * ld, ld, x, y + j);
      break;
    case 1:
      dotColumns<1, Sub>(m, A + j * ld, ld, x, y + j);
      break;
    default:
      break;
  }
}
}  // namespace detail

// y[0..n) += A' x with A m x n.
inline void addAtx(u64 m, u64 n, const double* A, u64 ld, const double* x, double* y) noexcept {
  detail::addAtxImpl<false>(m, n, A, ld, x, y);
}
// y[0..n) -= A' x.
inline void subAtx(u64 m, u64 n, const double* A, u64 ld, const double* x, double* y) noexcept {
  detail::addAtxImpl<true>(m, n, A, ld, x, y);
}

// For matrices of a few rows (m below about eight), whose columns are too short for the loops
// above: the row sums s_i = A(i, :) x four rows at a time (then the rows left together), each
// handed to f(i, s_i).
namespace detail {
template <int R, class F>
inline void rowSums(u64 i0, u64 n, const double* A, u64 ld, const double* x, F& f) noexcept {
  double s[R];
  for (int r = 0; r < R; ++r) s[r] = 0.0;
  const double* a = A + i0;
  for (u64 j = 0; j < n; ++j, a += ld) {
    const double xj = x[j];
    for (int r = 0; r < R; ++r) s[r] += a[r] * xj;
  }
  for (int r = 0; r < R; ++r) f(i0 + r, s[r]);
}
}  // namespace detail

template <class F>
inline void forRowSums(u64 m, u64 n, const double* A, u64 ld, const double* x, F&& f) noexcept {
  u64 i = 0;
  for (; i + 4 <= m; i += 4) detail::rowSums<4>(i, n, A, ld, x, f);
  switch (m - i) {
    case 3:
      detail::rowSums<3>(i, n, A, ld, x, f);
      break;
    case 2:
      detail::rowSums<2>(i, n, A, ld, x, f);
      break;
    case 1:
      detail::rowSums<1>(i, n, A, ld, x, f);
      break;
    default:
      break;
  }
}

// x := L^{-1} x with L n x n lower triangular (non-unit diagonal), column by column. The entry
// the next column divides is carried in a register: its update by the entry just found is the one
// link of the chain of dependent operations that would otherwise go through memory. The same
// operations in the same order as the plain column loop.
inline void solveL(u64 n, const double* L, u64 ld, double* x) noexcept {
  if (n == 0) return;
  double next = x[0];
  for (u64 j = 0; j < n; ++j) {
    const double* l = L + j * ld;
    const double xj = next / l[j];
    x[j] = xj;
    if (j + 1 < n) next = x[j + 1] - l[j + 1] * xj;
    for (u64 i = j + 2; i < n; ++i) x[i] -= l[i] * xj;
  }
}

// x := L^{-T} x with L n x n lower triangular (non-unit diagonal): x_j = (x_j - L(j+1, j) x_{j+1}
// - ... - L(n-1, j) x_{n-1}) / L(j, j) from the last entry up, the entry just found carried in a
// register.
inline void solveLt(u64 n, const double* L, u64 ld, double* x) noexcept {
  double last = 0.0;  // x_{j+1}, once found
  for (u64 j = n; j-- > 0;) {
    const double* l = L + j * ld;
    double s = x[j];
    if (j + 1 < n) {
      s -= l[j + 1] * last;
      for (u64 i = j + 2; i < n; ++i) s -= l[i] * x[i];
    }
    last = s / l[j];
    x[j] = last;
  }
}

// ---- stage-block products -----------------------------------------------------------------
// The block products of the recursion for stages small enough that a BLAS call costs more in
// its checks and packing than in arithmetic (na = nx + nu up to kOwnBlocks; a benchmark,
// bench_kernels, puts the limit where a tuned BLAS starts to win). The products are register
// blocked over groups of W doubles (GCC's vector extension): W = 4 in the passes built for AVX2,
// W = 2 (one SSE2 register) in the baseline ones, where a group of four would live on the stack.
// Each entry gets the same multiplications and additions in the same order whatever W, so both
// give the same bits.
constexpr u64 kOwnBlocks = 48;

// Passes that use the block loops come in two builds chosen at run time, as the stage loops do:
// QV_WIDE_TARGET marks the AVX2 build (W = 4), and wideLanes() says whether it may run.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(QV_NO_TARGET_CLONES)
#define QV_WIDE_TARGET __attribute__((target("avx2")))
inline bool wideLanes() noexcept { return __builtin_cpu_supports("avx2"); }
#else
#define QV_WIDE_TARGET
inline bool wideLanes() noexcept { return false; }
#endif

// Always inlined, so that the loops are built for the target of the pass that uses them (an
// out-of-line copy would be built for the baseline alone). QV_BLOCK_LAMBDA does the same for a
// lambda (after its parameter list).
#if defined(__GNUC__)
#define QV_BLOCK_INLINE inline __attribute__((always_inline))
#define QV_BLOCK_LAMBDA __attribute__((always_inline))
#else
#define QV_BLOCK_INLINE inline
#define QV_BLOCK_LAMBDA
#endif

namespace detail {
// Groups of W doubles (W = 4, or 2 for the rows a group of four leaves over). They are never
// passed to or returned from a function that is not inlined (that would tie the baseline build
// to an AVX calling convention).
// U is the same group at any address of a double, for the loads and stores: read and written
// through it, the groups stay in registers (a memcpy into the array of groups made GCC copy
// them through the stack first).
template <int W>
struct Lanes {
  typedef double V __attribute__((vector_size(8 * W)));
  typedef double U __attribute__((vector_size(8 * W), aligned(8), may_alias));
};
template <int W>
QV_BLOCK_INLINE void loadLanes(typename Lanes<W>::V& x, const double* p) noexcept {
  x = *reinterpret_cast<const typename Lanes<W>::U*>(p);
}
template <int W>
QV_BLOCK_INLINE void storeLanes(double* p, const typename Lanes<W>::V& x) noexcept {
  *reinterpret_cast<typename Lanes<W>::U*>(p) = x;
}
// r[i][l] = c[l][i] for the W x W tile c (W = 2 or 4): exact copies through the shuffle units.
template <int W>
QV_BLOCK_INLINE void transposeLanes(const typename Lanes<W>::V* c,
                                    typename Lanes<W>::V* r) noexcept {
  typedef typename Lanes<W>::V V;
  if constexpr (W == 4) {
    const V t0 = __builtin_shufflevector(c[0], c[1], 0, 4, 2, 6);
    const V t1 = __builtin_shufflevector(c[0], c[1], 1, 5, 3, 7);
    const V t2 = __builtin_shufflevector(c[2], c[3], 0, 4, 2, 6);
    const V t3 = __builtin_shufflevector(c[2], c[3], 1, 5, 3, 7);
    r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    r[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    r[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
  } else {
    static_assert(W == 2, "tiles of 2 or 4");
    r[0] = __builtin_shufflevector(c[0], c[1], 0, 2);
    r[1] = __builtin_shufflevector(c[0], c[1], 1, 3);
  }
}

// C(i, j) for MV groups of W rows i and NC columns j: C ±= A(:, 0:k) B(0:k, cols), where
// B(p, j) = B[p * bs + j * bt]. Init starts from zero instead of C, Src from S (ld lds) instead
// of C; T stores C(i, j) at C[j + i * ldc] (the transpose, only with Init or Src).
template <int W, int MV, int NC, bool Sub, bool Init, bool T, bool Src = false>
QV_BLOCK_INLINE void nnBlock(u64 k, const double* A, u64 lda, const double* B, u64 bs, u64 bt,
                             double* C, u64 ldc, const double* S = nullptr,
                             u64 lds = 0) noexcept {
  typedef typename Lanes<W>::V V;
  V c[MV][NC];
  for (int j = 0; j < NC; ++j)
    for (int v = 0; v < MV; ++v) {
      if (Init)
        c[v][j] = V{};
      else if (Src)
        loadLanes<W>(c[v][j], S + j * lds + W * v);
      else
        loadLanes<W>(c[v][j], C + j * ldc + W * v);
    }
  const auto term = [&c, A, lda, B, bs, bt](u64 p) QV_BLOCK_LAMBDA {
    V a[MV];
    for (int v = 0; v < MV; ++v) loadLanes<W>(a[v], A + p * lda + W * v);
    for (int j = 0; j < NC; ++j) {
      const double bj = B[p * bs + j * bt];  // broadcast to every lane
      for (int v = 0; v < MV; ++v) {
        if (Sub)
          c[v][j] -= a[v] * bj;
        else
          c[v][j] += a[v] * bj;
      }
    }
  };
  // A length known when built (the sized builds) is left to the compiler, which unrolls such
  // short loops completely; one read at run time takes two terms per turn.
  if (__builtin_constant_p(k)) {
    for (u64 p = 0; p < k; ++p) term(p);
  } else {
    _Pragma("GCC unroll 2")
    for (u64 p = 0; p < k; ++p) term(p);
  }
  if (T) {
    // W columns at a time as a W x W tile transposed in registers, then the columns left over
    constexpr int NT = NC - NC % W;
    for (int v = 0; v < MV; ++v) {
      for (int j = 0; j < NT; j += W) {
        V r[W];
        transposeLanes<W>(&c[v][j], r);
        for (int l = 0; l < W; ++l) storeLanes<W>(C + j + (W * v + l) * ldc, r[l]);
      }
      for (int j = NT; j < NC; ++j)
        for (int l = 0; l < W; ++l) C[j + (W * v + l) * ldc] = c[v][j][l];
    }
  } else {
    for (int j = 0; j < NC; ++j)
      for (int v = 0; v < MV; ++v) storeLanes<W>(C + j * ldc + W * v, c[v][j]);
  }
}

// One row, NC columns, in scalars.
template <int NC, bool Sub, bool Init, bool T, bool Src = false>
QV_BLOCK_INLINE void nnRow(u64 k, const double* A, u64 lda, const double* B, u64 bs, u64 bt,
                           double* C, u64 ldc, const double* S = nullptr, u64 lds = 0) noexcept {
  double c[NC];
  for (int j = 0; j < NC; ++j) c[j] = Init ? 0.0 : Src ? S[j * lds] : C[j * ldc];
  for (u64 p = 0; p < k; ++p) {
    const double a = A[p * lda];
    for (int j = 0; j < NC; ++j) {
      if (Sub)
        c[j] -= a * B[p * bs + j * bt];
      else
        c[j] += a * B[p * bs + j * bt];
    }
  }
  for (int j = 0; j < NC; ++j) C[T ? j : j * ldc] = c[j];
}

// One column (NC = 1) of G groups of W rows and, with Two, a group of two rows after them, in one
// loop over the terms, so that the chains of additions of the groups run side by side: the rows
// a single column's tall groups leave over (the operations of nnBlock on each group).
template <int W, int G, bool Two, bool Sub, bool Init, bool T, bool Src>
QV_BLOCK_INLINE void nnTail(u64 k, const double* A, u64 lda, const double* B, u64 bs, double* C,
                            u64 ldc, const double* S) noexcept {
  typedef typename Lanes<W>::V V;
  typedef typename Lanes<2>::V H;
  constexpr int NG = G > 0 ? G : 1;
  constexpr int r2 = W * G;  // first row of the group of two
  V c[NG];
  H c2;
  const auto first = [C, S](int r) { return Init ? nullptr : Src ? S + r : C + r; };
  for (int v = 0; v < G; ++v) {
    if (Init)
      c[v] = V{};
    else
      loadLanes<W>(c[v], first(W * v));
  }
  if (Two) {
    if (Init)
      c2 = H{};
    else
      loadLanes<2>(c2, first(r2));
  }
  const auto term = [&c, &c2, A, lda, B, bs](u64 p) QV_BLOCK_LAMBDA {
    const double bj = B[p * bs];  // broadcast to every lane
    for (int v = 0; v < G; ++v) {
      V a;
      loadLanes<W>(a, A + p * lda + W * v);
      if (Sub)
        c[v] -= a * bj;
      else
        c[v] += a * bj;
    }
    if (Two) {
      const H a = *reinterpret_cast<const typename Lanes<2>::U*>(A + p * lda + r2);
      if (Sub)
        c2 -= a * bj;
      else
        c2 += a * bj;
    }
  };
  if (__builtin_constant_p(k)) {
    for (u64 p = 0; p < k; ++p) term(p);
  } else {
    _Pragma("GCC unroll 2")
    for (u64 p = 0; p < k; ++p) term(p);
  }
  for (int v = 0; v < G; ++v) {
    if (T)
      for (int l = 0; l < W; ++l) C[(W * v + l) * ldc] = c[v][l];
    else
      storeLanes<W>(C + W * v, c[v]);
  }
  if (Two) {
    if (T) {
      C[r2 * ldc] = c2[0];
      C[(r2 + 1) * ldc] = c2[1];
    } else {
      storeLanes<2>(C + r2, c2);
    }
  }
}

// nnBlock of one column for g lane groups, 4 <= g <= G, with g as a constant.
template <int W, int G, bool Sub, bool Init, bool T, bool Src>
QV_BLOCK_INLINE void tallBlock(u64 g, u64 k, const double* A, u64 lda, const double* B, u64 bs,
                               u64 bt, double* C, u64 ldc, const double* S, u64 lds) noexcept {
  if constexpr (G >= 4) {
    if (g == G)
      nnBlock<W, G, 1, Sub, Init, T, Src>(k, A, lda, B, bs, bt, C, ldc, S, lds);
    else
      tallBlock<W, G - 1, Sub, Init, T, Src>(g, k, A, lda, B, bs, bt, C, ldc, S, lds);
  }
}

// Rows i0..m of NC columns; C points at C(0, j). Groups of 2W rows, then W, then 2, then one.
template <int W, int NC, bool Sub, bool Init, bool T, bool Src = false>
QV_BLOCK_INLINE void nnColumns(u64 i0, u64 m, u64 k, const double* A, u64 lda, const double* B,
                               u64 bs, u64 bt, double* C, u64 ldc, const double* S = nullptr,
                               u64 lds = 0) noexcept {
  const auto at = [C, ldc](u64 i) { return T ? C + i * ldc : C + i; };
  const auto from = [S](u64 i) { return Src ? S + i : S; };
  u64 i = i0;
  if constexpr (NC == 1) {
    // A single column (a matrix-vector product) of four lane groups or more: each group's sum is
    // a chain of dependent additions, so several groups of rows run side by side to hide their
    // latency. Blocks of six, and up to ten groups in one block at the end: the 40 rows of a
    // stage of order 40 in one block of ten ran about 1 % faster at (30,10,5,10), N = 100, than
    // in blocks of six and four, whose shorter one waits on its chains.
    if (m >= i + 4 * W) {
      for (; i + 11 * W <= m; i += 6 * W)
        nnBlock<W, 6, 1, Sub, Init, T, Src>(k, A + i, lda, B, bs, bt, at(i), ldc, from(i), lds);
      const u64 tall = (m - i) / W;  // 4 to 10 groups
      tallBlock<W, 10, Sub, Init, T, Src>(tall, k, A + i, lda, B, bs, bt, at(i), ldc, from(i),
                                          lds);
      i += tall * W;
    }
    // what is left, up to 4W - 1 rows: its groups of W and a group of two in one block
    const u64 g = (m - i) / W;
    const bool two = W > 2 && (m - i) % W >= 2;
    const double* Ai = A + i;
    double* Ci = at(i);
    const double* Si = from(i);
    switch (g * 2 + (two ? 1 : 0)) {
      case 1: nnTail<W, 0, true, Sub, Init, T, Src>(k, Ai, lda, B, bs, Ci, ldc, Si); break;
      case 2: nnTail<W, 1, false, Sub, Init, T, Src>(k, Ai, lda, B, bs, Ci, ldc, Si); break;
      case 3: nnTail<W, 1, true, Sub, Init, T, Src>(k, Ai, lda, B, bs, Ci, ldc, Si); break;
      case 4: nnTail<W, 2, false, Sub, Init, T, Src>(k, Ai, lda, B, bs, Ci, ldc, Si); break;
      case 5: nnTail<W, 2, true, Sub, Init, T, Src>(k, Ai, lda, B, bs, Ci, ldc, Si); break;
      case 6: nnTail<W, 3, false, Sub, Init, T, Src>(k, Ai, lda, B, bs, Ci, ldc, Si); break;
      case 7: nnTail<W, 3, true, Sub, Init, T, Src>(k, Ai, lda, B, bs, Ci, ldc, Si); break;
      default: break;
    }
    i += g * W + (two ? 2 : 0);
  }
  for (; i + 2 * W <= m; i += 2 * W)
    nnBlock<W, 2, NC, Sub, Init, T, Src>(k, A + i, lda, B, bs, bt, at(i), ldc, from(i), lds);
  if (W > 2 && i + W <= m) {
    nnBlock<W, 1, NC, Sub, Init, T, Src>(k, A + i, lda, B, bs, bt, at(i), ldc, from(i), lds);
    i += W;
  }
  if (i + 2 <= m) {
    nnBlock<2, 1, NC, Sub, Init, T, Src>(k, A + i, lda, B, bs, bt, at(i), ldc, from(i), lds);
    i += 2;
  }
  if (i < m) nnRow<NC, Sub, Init, T, Src>(k, A + i, lda, B, bs, bt, at(i), ldc, from(i), lds);
}

template <int W, bool Sub, bool Init, bool T, bool Src = false>
QV_BLOCK_INLINE void gemmNN(u64 m, u64 n, u64 k, const double* A, u64 lda, const double* B,
                            u64 bs, u64 bt, double* C, u64 ldc, bool lower,
                            const double* S = nullptr, u64 lds = 0) noexcept {
  const auto from = [S, lds](u64 j) { return Src ? S + j * lds : S; };
  u64 j = 0;
  for (; j + 6 <= n; j += 6)
    nnColumns<W, 6, Sub, Init, T, Src>(lower ? j : 0, m, k, A, lda, B + j * bt, bs, bt,
                                       T ? C + j : C + j * ldc, ldc, from(j), lds);
  if (j + 4 <= n) {
    nnColumns<W, 4, Sub, Init, T, Src>(lower ? j : 0, m, k, A, lda, B + j * bt, bs, bt,
                                       T ? C + j : C + j * ldc, ldc, from(j), lds);
    j += 4;
  }
  if (j + 2 <= n) {
    nnColumns<W, 2, Sub, Init, T, Src>(lower ? j : 0, m, k, A, lda, B + j * bt, bs, bt,
                                       T ? C + j : C + j * ldc, ldc, from(j), lds);
    j += 2;
  }
  if (j < n)
    nnColumns<W, 1, Sub, Init, T, Src>(lower ? j : 0, m, k, A, lda, B + j * bt, bs, bt,
                                       T ? C + j : C + j * ldc, ldc, from(j), lds);
}
}  // namespace detail

// C (m x n, ld ldc) += A B, A m x k with leading dimension lda, B(p, j) = B[p * bs + j * bt]
// (bs = 1, bt = ldb for B itself; bs = ldb, bt = 1 for the transpose of a stored matrix).
// The loops run down the columns of A and C. With lower set only the entries on and below the
// diagonal are meant (m = n): the blocks above it are skipped, and entries above the diagonal in
// the blocks that cross it come out as well.
template <int W>
QV_BLOCK_INLINE void addAB(u64 m, u64 n, u64 k, const double* A, u64 lda, const double* B, u64 bs,
                           u64 bt, double* C, u64 ldc, bool lower = false) noexcept {
  detail::gemmNN<W, false, false, false>(m, n, k, A, lda, B, bs, bt, C, ldc, lower);
}
// C -= A B.
template <int W>
QV_BLOCK_INLINE void subAB(u64 m, u64 n, u64 k, const double* A, u64 lda, const double* B, u64 bs,
                           u64 bt, double* C, u64 ldc, bool lower = false) noexcept {
  detail::gemmNN<W, true, false, false>(m, n, k, A, lda, B, bs, bt, C, ldc, lower);
}
// C = A B.
template <int W>
QV_BLOCK_INLINE void setAB(u64 m, u64 n, u64 k, const double* A, u64 lda, const double* B, u64 bs,
                           u64 bt, double* C, u64 ldc, bool lower = false) noexcept {
  detail::gemmNN<W, false, true, false>(m, n, k, A, lda, B, bs, bt, C, ldc, lower);
}
// C = (A B)' (n x m, ld ldc): the product as setAB forms it, stored transposed.
template <int W>
QV_BLOCK_INLINE void setABt(u64 m, u64 n, u64 k, const double* A, u64 lda, const double* B,
                            u64 bs, u64 bt, double* C, u64 ldc) noexcept {
  detail::gemmNN<W, false, true, true>(m, n, k, A, lda, B, bs, bt, C, ldc, false);
}

// C = S + A B and C = S - A B, with S (ld lds) in place of C's old value: the same operations
// as copying S into C and then addAB / subAB, without the copy. S may be C itself.
template <int W>
QV_BLOCK_INLINE void addABFrom(u64 m, u64 n, u64 k, const double* A, u64 lda, const double* B,
                               u64 bs, u64 bt, const double* S, u64 lds, double* C, u64 ldc,
                               bool lower = false) noexcept {
  detail::gemmNN<W, false, false, false, true>(m, n, k, A, lda, B, bs, bt, C, ldc, lower, S, lds);
}
template <int W>
QV_BLOCK_INLINE void subABFrom(u64 m, u64 n, u64 k, const double* A, u64 lda, const double* B,
                               u64 bs, u64 bt, const double* S, u64 lds, double* C, u64 ldc,
                               bool lower = false) noexcept {
  detail::gemmNN<W, true, false, false, true>(m, n, k, A, lda, B, bs, bt, C, ldc, lower, S, lds);
}
// C = (S + A B)' (n x m, ld ldc), S m x n (ld lds): addABFrom's numbers, stored transposed.
template <int W>
QV_BLOCK_INLINE void addABtFrom(u64 m, u64 n, u64 k, const double* A, u64 lda, const double* B,
                                u64 bs, u64 bt, const double* S, u64 lds, double* C,
                                u64 ldc) noexcept {
  detail::gemmNN<W, false, false, true, true>(m, n, k, A, lda, B, bs, bt, C, ldc, false, S, lds);
}

// y[0..m) += A x as addAx computes it (y_i gets its terms in the order of the columns), with the
// rows in registers.
template <int W>
QV_BLOCK_INLINE void addAxBlocked(u64 m, u64 n, const double* A, u64 ld, const double* x,
                                  double* y) noexcept {
  detail::gemmNN<W, false, false, false>(m, 1, n, A, ld, x, 1, 0, y, m, false);
}

namespace detail {
// y1 += A x1 and y2 += A x2 for MV groups of W rows and, with Two, a group of two rows after them,
// each column of A loaded once for both.
template <int W, int MV, bool Two = false>
QV_BLOCK_INLINE void axPairBlock(u64 n, const double* A, u64 lda, const double* x1,
                                 const double* x2, double* y1, double* y2) noexcept {
  typedef typename Lanes<W>::V V;
  typedef typename Lanes<2>::V H;
  constexpr int NV = MV > 0 ? MV : 1;
  constexpr int r2 = W * MV;
  V c1[NV], c2[NV];
  H d1, d2;
  for (int v = 0; v < MV; ++v) {
    loadLanes<W>(c1[v], y1 + W * v);
    loadLanes<W>(c2[v], y2 + W * v);
  }
  if (Two) {
    loadLanes<2>(d1, y1 + r2);
    loadLanes<2>(d2, y2 + r2);
  }
  for (u64 p = 0; p < n; ++p) {
    V a[NV];
    for (int v = 0; v < MV; ++v) loadLanes<W>(a[v], A + p * lda + W * v);
    const double b1 = x1[p], b2 = x2[p];
    for (int v = 0; v < MV; ++v) {
      c1[v] += a[v] * b1;
      c2[v] += a[v] * b2;
    }
    if (Two) {
      H t;
      loadLanes<2>(t, A + p * lda + r2);
      d1 += t * b1;
      d2 += t * b2;
    }
  }
  for (int v = 0; v < MV; ++v) {
    storeLanes<W>(y1 + W * v, c1[v]);
    storeLanes<W>(y2 + W * v, c2[v]);
  }
  if (Two) {
    storeLanes<2>(y1 + r2, d1);
    storeLanes<2>(y2 + r2, d2);
  }
}
}  // namespace detail

// y1 += A x1 and y2 += A x2 (A m x n), each as addAxBlocked computes it (the same row groups and
// the same order of terms: the same bits), with every column of A read once for both.
template <int W>
QV_BLOCK_INLINE void addAxPairBlocked(u64 m, u64 n, const double* A, u64 ld, const double* x1,
                                      const double* x2, double* y1, double* y2) noexcept {
  u64 i = 0;
  // up to four groups of rows for each side at once: eight chains of additions side by side
  for (; i + 4 * W <= m; i += 4 * W)
    detail::axPairBlock<W, 4>(n, A + i, ld, x1, x2, y1 + i, y2 + i);
  // what is left, up to 4W - 1 rows: its groups of W and a group of two in one block, so that
  // their chains run side by side
  const u64 g = (m - i) / W;
  const bool two = W > 2 && (m - i) % W >= 2;
  const double* Ai = A + i;
  double *y1i = y1 + i, *y2i = y2 + i;
  switch (g * 2 + (two ? 1 : 0)) {
    case 1: detail::axPairBlock<W, 0, true>(n, Ai, ld, x1, x2, y1i, y2i); break;
    case 2: detail::axPairBlock<W, 1>(n, Ai, ld, x1, x2, y1i, y2i); break;
    case 3: detail::axPairBlock<W, 1, true>(n, Ai, ld, x1, x2, y1i, y2i); break;
    case 4: detail::axPairBlock<W, 2>(n, Ai, ld, x1, x2, y1i, y2i); break;
    case 5: detail::axPairBlock<W, 2, true>(n, Ai, ld, x1, x2, y1i, y2i); break;
    case 6: detail::axPairBlock<W, 3>(n, Ai, ld, x1, x2, y1i, y2i); break;
    case 7: detail::axPairBlock<W, 3, true>(n, Ai, ld, x1, x2, y1i, y2i); break;
    default: break;
  }
  i += g * W + (two ? 2 : 0);
  if (i < m) {
    double s1 = y1[i], s2 = y2[i];
    const double* a = A + i;
    for (u64 p = 0; p < n; ++p, a += ld) {
      s1 += a[0] * x1[p];
      s2 += a[0] * x2[p];
    }
    y1[i] = s1;
    y2[i] = s2;
  }
}

// B (n x m, ld ldb) = A' with A m x n.
QV_BLOCK_INLINE void transpose(u64 m, u64 n, const double* A, u64 lda, double* B,
                               u64 ldb) noexcept {
  for (u64 j = 0; j < n; ++j)
    for (u64 i = 0; i < m; ++i) B[j + i * ldb] = A[i + j * lda];
}

// B (n x m, ld ldb) = A' with A m x n, as transpose, in tiles of W x W held in registers (the
// copies are exact, so the result is the same whatever W).
namespace detail {
template <int W>
QV_BLOCK_INLINE void tile(const double* A, u64 lda, double* B, u64 ldb) noexcept {
  typedef typename Lanes<W>::V V;
  V c[W], r[W];
  for (int j = 0; j < W; ++j) loadLanes<W>(c[j], A + j * lda);
  transposeLanes<W>(c, r);
  for (int i = 0; i < W; ++i) storeLanes<W>(B + i * ldb, r[i]);
}
}  // namespace detail

template <int W>
QV_BLOCK_INLINE void transposeBlocked(u64 m, u64 n, const double* A, u64 lda, double* B,
                                      u64 ldb) noexcept {
  const u64 mt = m - m % W, nt = n - n % W;
  for (u64 j = 0; j < nt; j += W) {
    for (u64 i = 0; i < mt; i += W) detail::tile<W>(A + i + j * lda, lda, B + j + i * ldb, ldb);
    for (u64 i = mt; i < m; ++i)
      for (u64 c = j; c < j + W; ++c) B[c + i * ldb] = A[i + c * lda];
  }
  for (u64 j = nt; j < n; ++j)
    for (u64 i = 0; i < m; ++i) B[j + i * ldb] = A[i + j * lda];
}

// y[0..n) = A' x with A m x n: each y_j summed from zero in the order of the rows, as setAB forms
// the product of the transpose (the same bits). The transpose is formed on the way, W x W tiles
// in registers, lanes over W columns of A, so that nothing is stored and read back.
template <int W>
QV_BLOCK_INLINE void setAtxTiles(u64 m, u64 n, const double* A, u64 lda, const double* x,
                                 double* y) noexcept {
  typedef typename detail::Lanes<W>::V V;
  const u64 mt = m - m % W, nt = n - n % W;
  for (u64 j = 0; j < nt; j += W) {
    V c{};
    for (u64 i = 0; i < mt; i += W) {
      V t[W], r[W];
      for (int l = 0; l < W; ++l) detail::loadLanes<W>(t[l], A + i + (j + l) * lda);
      detail::transposeLanes<W>(t, r);  // r[l]: row i + l, columns j..j+W-1
      for (int l = 0; l < W; ++l) c += r[l] * x[i + l];
    }
    for (u64 i = mt; i < m; ++i) {
      V a;
      for (int l = 0; l < W; ++l) a[l] = A[i + (j + l) * lda];
      c += a * x[i];
    }
    detail::storeLanes<W>(y + j, c);
  }
  for (u64 j = nt; j < n; ++j) {
    double c = 0.0;
    for (u64 i = 0; i < m; ++i) c += A[i + j * lda] * x[i];
    y[j] = c;
  }
}

// mirrorLower in tiles of W x W: the tiles below the diagonal are transposed in registers, the
// ones on it copied entry by entry.
template <int W>
QV_BLOCK_INLINE void mirrorLowerBlocked(u64 n, double* C, u64 ldc) noexcept {
  const u64 nt = n - n % W;
  for (u64 j = 0; j < nt; j += W) {
    for (u64 c = j; c < j + W; ++c)
      for (u64 i = c + 1; i < j + W; ++i) C[c + i * ldc] = C[i + c * ldc];
    for (u64 i = j + W; i < nt; i += W) detail::tile<W>(C + i + j * ldc, ldc, C + j + i * ldc, ldc);
    for (u64 i = nt; i < n; ++i)
      for (u64 c = j; c < j + W; ++c) C[c + i * ldc] = C[i + c * ldc];
  }
  for (u64 j = nt; j < n; ++j)
    for (u64 i = j + 1; i < n; ++i) C[j + i * ldc] = C[i + j * ldc];
}

// C (m x n, ld ldc) := 0 with stores of W lanes. The zero passes through an empty asm, so
// that the compiler does not turn the short columns into library calls. Clang checks the
// register constraint against the target of the template itself, not of the wide caller, and
// refuses four lanes in an SSE register: there the zero goes through memory instead.
template <int W>
QV_BLOCK_INLINE void zeroBlock(u64 m, u64 n, double* C, u64 ldc) noexcept {
  typename detail::Lanes<W>::V z{};
#if defined(__clang__)
  __asm__("" : "+m"(z));
#else
  __asm__("" : "+x"(z));
#endif
  for (u64 j = 0; j < n; ++j) {
    double* c = C + j * ldc;
    u64 i = 0;
    for (; i + W <= m; i += W) detail::storeLanes<W>(c + i, z);
    for (; i < m; ++i) c[i] = 0.0;
  }
}

// The strict upper triangle of the n x n matrix C from its lower one.
QV_BLOCK_INLINE void mirrorLower(u64 n, double* C, u64 ldc) noexcept {
  for (u64 j = 0; j < n; ++j)
    for (u64 i = j + 1; i < n; ++i) C[j + i * ldc] = C[i + j * ldc];
}

// Lower Cholesky factor of the n x n matrix in the lower triangle of A, in place (the strict
// upper triangle is neither read nor written). Returns 0, or j + 1 when the pivot of column j is
// not positive (or not a number): the factor is then incomplete.
QV_BLOCK_INLINE std::int64_t cholLower(u64 n, double* A, u64 lda) noexcept {
  for (u64 j = 0; j < n; ++j) {
    double* a = A + j * lda;
    const double d = a[j];
    if (!(d > 0.0)) return static_cast<std::int64_t>(j) + 1;
    const double l = std::sqrt(d), rl = 1.0 / l;
    a[j] = l;
    for (u64 i = j + 1; i < n; ++i) a[i] = rl * a[i];
    for (u64 c = j + 1; c < n; ++c) {
      double* ac = A + c * lda;
      const double f = a[c];
      for (u64 i = c; i < n; ++i) ac[i] -= a[i] * f;
    }
  }
  return 0;
}

// X := X L^{-T} for X n x m (ld ldx), L m x m lower triangular: the solve L^{-1} X' on the
// transpose, column after column of X so that the loops run down its n rows. Each entry (r, i)
// takes X(r, i) - L(i, 0) X(r, 0) - ... - L(i, i-1) X(r, i-1), the subtractions in that order,
// then the division by L(i, i): solveL's operations on its column of X'. The plain loops, which
// solveLtRightBlocked's test takes as the reference.
QV_BLOCK_INLINE void solveLtRight(u64 n, u64 m, const double* L, u64 ldl, double* X,
                                  u64 ldx) noexcept {
  for (u64 j = 0; j < m; ++j) {
    double* xj = X + j * ldx;
    const double d = L[j + j * ldl];
    for (u64 r = 0; r < n; ++r) xj[r] = xj[r] / d;
    for (u64 i = j + 1; i < m; ++i) {
      double* xi = X + i * ldx;
      const double l = L[i + j * ldl];
      for (u64 r = 0; r < n; ++r) xi[r] -= l * xj[r];
    }
  }
}

namespace detail {
// solveLtRight on G groups of W rows and, with Two, a group of two after them: column by column,
// each entry's subtractions summed in a register (the columns before it are final by then), so
// that the groups' chains run side by side and X is written once per column.
template <int W, int G, bool Two>
QV_BLOCK_INLINE void ltRightRows(u64 m, const double* L, u64 ldl, double* X, u64 ldx) noexcept {
  typedef typename Lanes<W>::V V;
  typedef typename Lanes<2>::V H;
  constexpr int NG = G > 0 ? G : 1;
  constexpr int r2 = W * G;  // first row of the group of two
  for (u64 i = 0; i < m; ++i) {
    double* xi = X + i * ldx;
    V c[NG];
    H c2;
    for (int v = 0; v < G; ++v) loadLanes<W>(c[v], xi + W * v);
    if (Two) loadLanes<2>(c2, xi + r2);
    for (u64 j = 0; j < i; ++j) {
      const double l = L[i + j * ldl];  // broadcast to every lane
      const double* xj = X + j * ldx;
      for (int v = 0; v < G; ++v) {
        V a;
        loadLanes<W>(a, xj + W * v);
        c[v] -= l * a;
      }
      if (Two) {
        H a;
        loadLanes<2>(a, xj + r2);
        c2 -= l * a;
      }
    }
    const double d = L[i + i * ldl];
    for (int v = 0; v < G; ++v) storeLanes<W>(xi + W * v, c[v] / d);
    if (Two) storeLanes<2>(xi + r2, c2 / d);
  }
}
// One row.
QV_BLOCK_INLINE void ltRightRow(u64 m, const double* L, u64 ldl, double* X, u64 ldx) noexcept {
  for (u64 i = 0; i < m; ++i) {
    double c = X[i * ldx];
    for (u64 j = 0; j < i; ++j) c -= L[i + j * ldl] * X[j * ldx];
    X[i * ldx] = c / L[i + i * ldl];
  }
}
}  // namespace detail

// solveLtRight with the rows in lane groups, up to six side by side: the same operations on each
// entry in the same order, so the same bits.
template <int W>
QV_BLOCK_INLINE void solveLtRightBlocked(u64 n, u64 m, const double* L, u64 ldl, double* X,
                                         u64 ldx) noexcept {
  u64 r = 0;
  for (; r + 6 * W <= n; r += 6 * W) detail::ltRightRows<W, 6, false>(m, L, ldl, X + r, ldx);
  // what is left, up to 6W - 1 rows: its groups of W and a group of two in one block
  const u64 g = (n - r) / W;
  const bool two = W > 2 && (n - r) % W >= 2;
  double* Xr = X + r;
  switch (g * 2 + (two ? 1 : 0)) {
    case 1: detail::ltRightRows<W, 0, true>(m, L, ldl, Xr, ldx); break;
    case 2: detail::ltRightRows<W, 1, false>(m, L, ldl, Xr, ldx); break;
    case 3: detail::ltRightRows<W, 1, true>(m, L, ldl, Xr, ldx); break;
    case 4: detail::ltRightRows<W, 2, false>(m, L, ldl, Xr, ldx); break;
    case 5: detail::ltRightRows<W, 2, true>(m, L, ldl, Xr, ldx); break;
    case 6: detail::ltRightRows<W, 3, false>(m, L, ldl, Xr, ldx); break;
    case 7: detail::ltRightRows<W, 3, true>(m, L, ldl, Xr, ldx); break;
    case 8: detail::ltRightRows<W, 4, false>(m, L, ldl, Xr, ldx); break;
    case 9: detail::ltRightRows<W, 4, true>(m, L, ldl, Xr, ldx); break;
    case 10: detail::ltRightRows<W, 5, false>(m, L, ldl, Xr, ldx); break;
    case 11: detail::ltRightRows<W, 5, true>(m, L, ldl, Xr, ldx); break;
    default: break;
  }
  r += g * W + (two ? 2 : 0);
  for (; r < n; ++r) detail::ltRightRow(m, L, ldl, X + r, ldx);
}

}  // namespace small
}  // namespace quorvane
