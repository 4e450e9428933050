// blas.h: our prototypes of the BLAS and LAPACK routines the solver calls, in the reference calling
// convention (every argument by reference). The integer width and the symbol naming are build
// settings: QV_BLAS_INT32 selects 32-bit integers (hosts with an LP64 BLAS), QV_BLAS_NO_UNDERSCORE
// drops the trailing underscore (the Windows host's libraries).
#pragma once

#include <cstdint>

namespace quorvane {
#if defined(QV_BLAS_INT32)
using blasint = std::int32_t;
#else
using blasint = std::int64_t;
#endif
}  // namespace quorvane

#if defined(QV_BLAS_NO_UNDERSCORE)
#define QV_BLAS(name) name
#else
#define QV_BLAS(name) name##_
#endif

#define dgemm_qv QV_BLAS(dgemm)
#define dgemv_qv QV_BLAS(dgemv)
#define dtrsm_qv QV_BLAS(dtrsm)
#define dtrsv_qv QV_BLAS(dtrsv)
#define daxpy_qv QV_BLAS(daxpy)
#define ddot_qv QV_BLAS(ddot)
#define dpotrf_qv QV_BLAS(dpotrf)

extern "C" {
// Character arguments are single letters; the hidden Fortran string lengths are not passed, which
// every BLAS we link tolerates for one-letter options.
void dgemm_qv(const char* transa, const char* transb, const quorvane::blasint* m,
              const quorvane::blasint* n, const quorvane::blasint* k, const double* alpha,
              const double* a, const quorvane::blasint* lda, const double* b,
              const quorvane::blasint* ldb, const double* beta, double* c,
              const quorvane::blasint* ldc);
void dgemv_qv(const char* trans, const quorvane::blasint* m, const quorvane::blasint* n,
              const double* alpha, const double* a, const quorvane::blasint* lda, const double* x,
              const quorvane::blasint* incx, const double* beta, double* y,
              const quorvane::blasint* incy);
void dtrsm_qv(const char* side, const char* uplo, const char* transa, const char* diag,
              const quorvane::blasint* m, const quorvane::blasint* n, const double* alpha,
              const double* a, const quorvane::blasint* lda, double* b,
              const quorvane::blasint* ldb);
void dtrsv_qv(const char* uplo, const char* trans, const char* diag, const quorvane::blasint* n,
              const double* a, const quorvane::blasint* lda, double* x,
              const quorvane::blasint* incx);
void daxpy_qv(const quorvane::blasint* n, const double* alpha, const double* x,
              const quorvane::blasint* incx, double* y, const quorvane::blasint* incy);
double ddot_qv(const quorvane::blasint* n, const double* x, const quorvane::blasint* incx,
               const double* y, const quorvane::blasint* incy);
void dpotrf_qv(const char* uplo, const quorvane::blasint* n, double* a,
               const quorvane::blasint* lda, quorvane::blasint* info);
}
