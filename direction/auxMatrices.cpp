// auxMatrices: stage blocks of H'WH. R = diag(W1+W2+W3+W4), S = -diag(W3+W4) Ubar,
// M = Cbar' diag(W6-W5), Ddiag = W5+W6+W7, and Q the Schur complement of the slack block:
// Cbar'(W5+W6)Cbar - M diag(1/Ddiag) M' + Ubar'(W3+W4)_{k+1} Ubar. The right operands of the three
// products are CbarT, M_k and UbarT themselves; CW, UW and MD hold the weighted left operands.
#include "direction.h"
#include "operators/operators.h"
#include "platform/blasCalls.h"

namespace quorvane {

void auxMatrices(double* R, double* Q, double* S, double* M, double* Ddiag, const double* W1,
                 const double* W2, const double* W3, const double* W4, const double* W5,
                 const double* W6, const double* W7, const double* UbarT, const double* CbarT,
                 double* CW, double* UW, double* MD,
                 std::uint64_t N, std::uint64_t na, std::uint64_t nu, std::uint64_t ny) noexcept {
  const std::uint64_t nx = na - nu, by = na * ny, bu = na * nu;
  // The last state is in no rate row: its UW block stays zero.
  if (N >= 1) mInit(UW + (N - 1) * bu, bu);

  for (std::uint64_t k = 0; k < N; ++k)
    for (std::uint64_t j = 0; j < ny; ++j) {
      const std::uint64_t t = k * ny + j;
      Ddiag[t] = (W6[t] + W7[t]) + W5[t];
    }
  for (std::uint64_t k = 0; k < N; ++k)
    for (std::uint64_t i = 0; i < nu; ++i) {
      const std::uint64_t t = k * nu + i;
      R[k * nu * nu + i + i * nu] = ((W1[t] + W2[t]) + W4[t]) + W3[t];
    }
  for (std::uint64_t k = 0; k < N; ++k)
    for (std::uint64_t j = 0; j < ny; ++j)
      for (std::uint64_t i = 0; i < na; ++i)
        M[k * by + i + j * na] = (W6[k * ny + j] - W5[k * ny + j]) * CbarT[i + j * na];
  for (std::uint64_t k = 0; k < N; ++k)
    for (std::uint64_t i = 0; i < nu; ++i)
      S[k * nu * na + i + (nx + i) * nu] = (-W4[k * nu + i]) - W3[k * nu + i];
  for (std::uint64_t k = 0; k < N; ++k)
    for (std::uint64_t j = 0; j < ny; ++j)
      for (std::uint64_t i = 0; i < na; ++i)
        CW[k * by + i + j * na] = (W6[k * ny + j] + W5[k * ny + j]) * CbarT[i + j * na];
  for (std::uint64_t k = 0; k + 1 < N; ++k)
    for (std::uint64_t l = 0; l < nu; ++l)
      for (std::uint64_t i = 0; i < na; ++i) {
        UW[k * bu + i + l * na] = (W3[(k + 1) * nu + l] + W4[(k + 1) * nu + l]) * UbarT[i + l * na];
      }
  for (std::uint64_t k = 0; k < N; ++k)
    for (std::uint64_t j = 0; j < ny; ++j)
      for (std::uint64_t i = 0; i < na; ++i) {
        const std::uint64_t t = k * by + i + j * na;
        MD[t] = (1.0 / Ddiag[k * ny + j]) * M[t];
      }
  for (std::uint64_t k = 0; k < N; ++k) {
    double* Qk = Q + k * na * na;
    blas::gemm("n", "t", na, na, ny, &kOne, CW + k * by, na, CbarT, na, &kOne, Qk, na);
    blas::gemm("n", "t", na, na, ny, &kMinusOne, MD + k * by, na, M + k * by, na, &kOne, Qk,
               na);
    blas::gemm("n", "t", na, na, nu, &kOne, UW + k * bu, na, UbarT, na, &kOne, Qk, na);
  }
}

}  // namespace quorvane
