// blasCalls.h: thin inline forms of the BLAS/LAPACK calls with unit increments. They pass every
// argument by reference as the reference interface wants, raise a zero leading dimension to 1 (a
// BLAS rejects ld = 0 even when the matrix is empty) and otherwise change nothing: one wrapper call
// is exactly one BLAS call with the same operands, so the order of operations stays as written at
// the call sites.
#pragma once

#include <cstdint>

#include "blas.h"

namespace quorvane {
namespace blas {

inline blasint ld(std::uint64_t n) noexcept { return n == 0 ? 1 : static_cast<blasint>(n); }

inline void gemm(const char* ta, const char* tb, std::uint64_t m, std::uint64_t n,
                 std::uint64_t k, const double* alpha, const double* a, std::uint64_t lda,
                 const double* b, std::uint64_t ldb, const double* beta, double* c,
                 std::uint64_t ldc) noexcept {
  if (m == 0 || n == 0) return;
  const blasint mm = static_cast<blasint>(m), nn = static_cast<blasint>(n),
                kk = static_cast<blasint>(k), la = ld(lda), lb = ld(ldb), lc = ld(ldc);
  dgemm_qv(ta, tb, &mm, &nn, &kk, alpha, a, &la, b, &lb, beta, c, &lc);
}

inline void gemv(const char* t, std::uint64_t m, std::uint64_t n, const double* alpha,
                 const double* a, std::uint64_t lda, const double* x, const double* beta,
                 double* y) noexcept {
  if (m == 0 || n == 0) return;
  const blasint mm = static_cast<blasint>(m), nn = static_cast<blasint>(n), la = ld(lda), one = 1;
  dgemv_qv(t, &mm, &nn, alpha, a, &la, x, &one, beta, y, &one);
}

inline void trsm(const char* side, const char* uplo, const char* ta, const char* diag,
                 std::uint64_t m, std::uint64_t n, const double* alpha, const double* a,
                 std::uint64_t lda, double* b, std::uint64_t ldb) noexcept {
  if (m == 0 || n == 0) return;
  const blasint mm = static_cast<blasint>(m), nn = static_cast<blasint>(n), la = ld(lda),
                lb = ld(ldb);
  dtrsm_qv(side, uplo, ta, diag, &mm, &nn, alpha, a, &la, b, &lb);
}

inline void trsv(const char* uplo, const char* t, const char* diag, std::uint64_t n,
                 const double* a, std::uint64_t lda, double* x) noexcept {
  if (n == 0) return;
  const blasint nn = static_cast<blasint>(n), la = ld(lda), one = 1;
  dtrsv_qv(uplo, t, diag, &nn, a, &la, x, &one);
}

inline void axpy(std::uint64_t n, const double* alpha, const double* x, double* y) noexcept {
  if (n == 0) return;
  const blasint nn = static_cast<blasint>(n), one = 1;
  daxpy_qv(&nn, alpha, x, &one, y, &one);
}

[[nodiscard]] inline double dot(std::uint64_t n, const double* x, const double* y) noexcept {
  if (n == 0) return 0.0;
  const blasint nn = static_cast<blasint>(n), one = 1;
  return ddot_qv(&nn, x, &one, y, &one);
}

// Returns dpotrf's info: 0 when the factor was formed, > 0 when the matrix is not positive
// definite (the leading minor of that order failed), and then a holds no usable factor.
inline std::int64_t potrf(const char* uplo, std::uint64_t n, double* a,
                          std::uint64_t lda) noexcept {
  if (n == 0) return 0;
  const blasint nn = static_cast<blasint>(n), la = ld(lda);
  blasint info = 0;
  dpotrf_qv(uplo, &nn, a, &la, &info);
  return static_cast<std::int64_t>(info);
}

}  // namespace blas

// Stored coefficients handed to BLAS and to the kernels by reference.
inline constexpr double kOne = 1.0;
inline constexpr double kMinusOne = -1.0;
inline constexpr double kZero = 0.0;

}  // namespace quorvane
