// denseKernels: zero-fill, copies, block accumulation, linear combinations, norms.
#include "operators.h"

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
  double m = 0.0;
  bool nan = false;
  for (std::uint64_t i = 0; i < n; ++i) {
    const double a = v[i] < 0.0 ? 0.0 - v[i] : v[i];
    if (a != a) nan = true;
    if (!(m > a)) m = a;
  }
  return nan ? std::numeric_limits<double>::quiet_NaN() : m;
}

double vMax(const double* v, std::uint64_t n) noexcept {
  double m = -1e16;
  for (std::uint64_t i = 0; i < n; ++i)
    if (v[i] > m) m = v[i];
  return m;
}

}  // namespace quorvane
