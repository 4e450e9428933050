// coinLapack: the two dense LU routines Clp's factorisation needs, under private names.
//
// CoinUtils calls dgetrf_ and dgetrs_ with 32-bit integers. A test that also links an
// ILP64 LAPACK (which exports the same names with 64-bit integers) would bind those
// calls to the wrong library. The build therefore links a copy of the static
// CoinUtils whose references are renamed to the functions below, and Clp never
// touches the process's LAPACK. Straightforward unblocked algorithms: the dense
// blocks Clp hands over are small.
#include <cmath>
#include <utility>

extern "C" {

// LU factorisation with partial pivoting, A = P*L*U, as LAPACK's dgetrf: column-major
// m x n with leading dimension lda; ipiv 1-based; info = j > 0 when U(j, j) is zero.
void qvCoinDgetrf(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info) {
    const int M = *m, Nc = *n, ld = *lda;
    const int steps = M < Nc ? M : Nc;
    *info = 0;
    for (int j = 0; j < steps; ++j) {
        int p = j;
        for (int i = j + 1; i < M; ++i)
            if (std::fabs(a[i + j * ld]) > std::fabs(a[p + j * ld])) p = i;
        ipiv[j] = p + 1;
        if (a[p + j * ld] == 0.0) {
            if (*info == 0) *info = j + 1;
            continue;
        }
        if (p != j)
            for (int c = 0; c < Nc; ++c) std::swap(a[j + c * ld], a[p + c * ld]);
        const double pivot = a[j + j * ld];
        for (int i = j + 1; i < M; ++i) a[i + j * ld] /= pivot;
        for (int c = j + 1; c < Nc; ++c) {
            const double f = a[j + c * ld];
            if (f != 0.0)
                for (int i = j + 1; i < M; ++i) a[i + c * ld] -= a[i + j * ld] * f;
        }
    }
}

// Solve A*X = B ("N") or A'*X = B ("T"/"C") with the factors of qvCoinDgetrf; B is
// n x nrhs with leading dimension ldb and is overwritten by X. Any trailing hidden
// string-length argument of the caller is ignored.
void qvCoinDgetrs(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
                  const int* ipiv, double* b, const int* ldb, int* info) {
    const int Nn = *n, ld = *lda, ldB = *ldb;
    const bool transposed = !(*trans == 'N' || *trans == 'n');
    *info = 0;
    for (int r = 0; r < *nrhs; ++r) {
        double* x = b + static_cast<long>(r) * ldB;
        if (!transposed) {
            for (int i = 0; i < Nn; ++i) std::swap(x[i], x[ipiv[i] - 1]);
            for (int j = 0; j < Nn; ++j)  // L, unit diagonal
                for (int i = j + 1; i < Nn; ++i) x[i] -= a[i + j * ld] * x[j];
            for (int j = Nn - 1; j >= 0; --j) {  // U
                x[j] /= a[j + j * ld];
                for (int i = 0; i < j; ++i) x[i] -= a[i + j * ld] * x[j];
            }
        } else {
            for (int j = 0; j < Nn; ++j) {  // U'
                for (int i = 0; i < j; ++i) x[j] -= a[i + j * ld] * x[i];
                x[j] /= a[j + j * ld];
            }
            for (int j = Nn - 1; j >= 0; --j)  // L'
                for (int i = j + 1; i < Nn; ++i) x[j] -= a[i + j * ld] * x[i];
            for (int i = Nn - 1; i >= 0; --i) std::swap(x[i], x[ipiv[i] - 1]);
        }
    }
}

}  // extern "C"
