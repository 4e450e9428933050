// smallKernels.h: matrix-vector steps on one stage's blocks (a few dozen rows and columns at
// most), written out as plain loops. At these sizes a BLAS call costs more in argument checks and
// dispatch than in arithmetic; the stage-block products (dgemm, dpotrf, dtrsm) stay with the BLAS.
// Matrices are column-major with leading dimension ld; every routine accumulates into its output
// and never reads the output's old value other than to add to it.
#pragma once

#include <cstdint>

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
