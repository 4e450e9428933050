// denseKernels: zero-fill, copies, block accumulation, linear combinations, norms.
#include "operators.h"

#include <cmath>
#include <limits>

namespace quorvane {

void mInit(double* v, std::uint64_t n) noexcept {
  for (std::uint64_t i = 0; i < n; ++i) v[i] = 0.0;
}

void copyMat(std::uint64_t m, std::uint64_t n, const double* src, double* dst) noexcept {
  const std::uint64_t len = m * n;
  for (std::uint64_t i = 0; i < len; ++i) dst[i] = src[i];
}

void addSubmat(std::int32_t m, std::int32_t n, const double* A, std::int32_t lda, double* B,
               std::int32_t ldb) noexcept {
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t i = 0; i < m; ++i) B[i] += A[i];
    A += lda;
    B += ldb;
  }
}

void sumVec(double* v, const double* w, const double* alpha, const double* beta,
            std::uint64_t n) noexcept {
  for (std::uint64_t i = 0; i < n; ++i) v[i] = (*alpha * v[i]) + (*beta * w[i]);
}

void prodVec(double* v, const double* a, const double* b, const double* alpha, const double* beta,
             std::uint64_t n) noexcept {
  for (std::uint64_t i = 0; i < n; ++i) v[i] = ((*alpha * a[i]) * b[i]) + (*beta * v[i]);
}

double vNorm(const double* v, std::uint64_t n) noexcept {
  // Four independent maxima with the sign bit cleared (no branch on the sign, no chain through
  // one running maximum); the maximum does not depend on the order, so neither does the result.
  double m0 = 0.0, m1 = 0.0, m2 = 0.0, m3 = 0.0;
  bool nan = false;
  std::uint64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const double a0 = std::fabs(v[i]), a1 = std::fabs(v[i + 1]), a2 = std::fabs(v[i + 2]),
                 a3 = std::fabs(v[i + 3]);
    nan = nan | (a0 != a0) | (a1 != a1) | (a2 != a2) | (a3 != a3);
    m0 = m0 > a0 ? m0 : a0;
    m1 = m1 > a1 ? m1 : a1;
    m2 = m2 > a2 ? m2 : a2;
    m3 = m3 > a3 ? m3 : a3;
  }
  for (; i < n; ++i) {
    const double a = std::fabs(v[i]);
    nan = nan | (a != a);
    m0 = m0 > a ? m0 : a;
  }
  m0 = m0 > m1 ? m0 : m1;
  m2 = m2 > m3 ? m2 : m3;
  m0 = m0 > m2 ? m0 : m2;
  return nan ? std::numeric_limits<double>::quiet_NaN() : m0;
}

double vMax(const double* v, std::uint64_t n) noexcept {
  double m = -1e16;
  for (std::uint64_t i = 0; i < n; ++i)
    if (v[i] > m) m = v[i];
  return m;
}

}  // namespace quorvane
