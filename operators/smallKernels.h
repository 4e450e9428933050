// smallKernels.h: matrix-vector steps on one stage's blocks (a few dozen rows and columns at
// most), written out as plain loops. At these sizes a BLAS call costs more in argument checks and
// dispatch than in arithmetic; the stage-block products (dgemm, dpotrf, dtrsm) stay with the BLAS.
// Matrices are column-major with leading dimension ld; every routine accumulates into its output
// and never reads the output's old value other than to add to it.
#pragma once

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

// Column dot products s_j = A(:, j)' x for four columns at once (independent sums).
namespace detail {
template <bool Sub>
inline void addAtxImpl(u64 m, u64 n, const double* A, u64 ld, const double* x,
                       double* y) noexcept {
  u64 j = 0;
  for (; j + 4 <= n; j += 4) {
    const double* a0 = A + j * ld;
    const double* a1 = a0 + ld;
    const double* a2 = a1 + ld;
    const double* a3 = a2 + ld;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (u64 i = 0; i < m; ++i) {
      const double xi = x[i];
      s0 += a0[i] * xi;
      s1 += a1[i] * xi;
      s2 += a2[i] * xi;
      s3 += a3[i] * xi;
    }
    if (Sub) {
      y[j] -= s0;
      y[j + 1] -= s1;
      y[j + 2] -= s2;
      y[j + 3] -= s3;
    } else {
      y[j] += s0;
      y[j + 1] += s1;
      y[j + 2] += s2;
      y[j + 3] += s3;
    }
  }
  for (; j < n; ++j) {
    const double* a = A + j * ld;
    double s = 0.0;
    for (u64 i = 0; i < m; ++i) s += a[i] * x[i];
    if (Sub)
      y[j] -= s;
    else
      y[j] += s;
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
// above: the row sums s_i = A(i, :) x four rows at a time, each handed to f(i, s_i).
template <class F>
inline void forRowSums(u64 m, u64 n, const double* A, u64 ld, const double* x, F&& f) noexcept {
  u64 i = 0;
  for (; i + 4 <= m; i += 4) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    const double* a = A + i;
    for (u64 j = 0; j < n; ++j, a += ld) {
      const double xj = x[j];
      s0 += a[0] * xj;
      s1 += a[1] * xj;
      s2 += a[2] * xj;
      s3 += a[3] * xj;
    }
    f(i, s0);
    f(i + 1, s1);
    f(i + 2, s2);
    f(i + 3, s3);
  }
  for (; i < m; ++i) {
    double s = 0.0;
    const double* a = A + i;
    for (u64 j = 0; j < n; ++j, a += ld) s += a[0] * x[j];
    f(i, s);
  }
}

// x := L^{-1} x with L n x n lower triangular (non-unit diagonal).
inline void solveL(u64 n, const double* L, u64 ld, double* x) noexcept {
  for (u64 j = 0; j < n; ++j) {
    const double* l = L + j * ld;
    const double xj = x[j] / l[j];
    x[j] = xj;
    for (u64 i = j + 1; i < n; ++i) x[i] -= l[i] * xj;
  }
}

// x := L^{-T} x with L n x n lower triangular (non-unit diagonal).
inline void solveLt(u64 n, const double* L, u64 ld, double* x) noexcept {
  for (u64 j = n; j-- > 0;) {
    const double* l = L + j * ld;
    double s = x[j];
    for (u64 i = j + 1; i < n; ++i) s -= l[i] * x[i];
    x[j] = s / l[j];
  }
}

}  // namespace small
}  // namespace quorvane
