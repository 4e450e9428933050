// auxMatrices: stage blocks of H'WH. R = diag(W1+W2+W3+W4), S = -diag(W3+W4) Ubar,
// M = Cbar' diag(W6-W5) (where cDir does not form it itself), Ddiag = W5+W6+W7, and Q the Schur
// complement of the slack block: Cbar'(W5+W6)Cbar - M diag(1/Ddiag) M' + Ubar'(W3+W4)_{k+1} Ubar.
// The first two terms share the factor Cbar, so they are formed as one product
// Cbar' diag(delta) Cbar; with the Ubar term that is two products per stage, whose right operands
// are CbarT and UbarT themselves and whose weighted left operands CW and UW hold for the stage at
// hand.
#include "direction.h"
#include "operators/operators.h"
#include "operators/smallKernels.h"
#include "riccati/packedP.h"
#include "platform/blasCalls.h"

namespace quorvane {

namespace {
// An input none of whose four rows is in the LP (every bound infinite) has weight 0 in R. Its
// only curvature then comes through the model and the outputs, and there may be none (no output
// rows either): a small fixed weight keeps the stage factorisation positive definite. It only
// ever replaces an exact zero, which finite bounds never give.
constexpr double kFreeInput = 1e-8;

// Q_k = CW_k Cbar, symmetric: the lower triangle, then its mirror. Rows m..na of CbarT (and so
// of CW_k) are zero, as the entry's Cbar = [C 0] has them with m = nx (else m = na): those rows
// and columns of Q_k are sums of zero terms from zero, i.e. +0, and are written as such. With
// lower (m < na only) the mirror and the zero block above the trailing one are left out: the
// factorisation's stage loops read nothing above the diagonal outside the diagonal blocks of
// this product (their own products run over the same blocks).
template <int W>
QV_BLOCK_INLINE void schur(std::uint64_t na, std::uint64_t m, std::uint64_t ny, const double* CW,
                           const double* CbarT, double* Qk, bool lower) noexcept {
  small::setAB<W>(m, m, ny, CW, na, CbarT, na, 1, Qk, na, true);
  if (!lower) small::mirrorLowerBlocked<W>(m, Qk, na);
  small::zeroBlock<W>(na - m, m, Qk + m, na);
  if (lower)
    small::zeroBlock<W>(na - m, na - m, Qk + m * (na + 1), na);
  else
    small::zeroBlock<W>(na * (na - m), 1, Qk + m * na, 0);
}
QV_WIDE_TARGET void schurWide(std::uint64_t na, std::uint64_t m, std::uint64_t ny,
                              const double* CW, const double* CbarT, double* Qk,
                              bool lower) noexcept {
  schur<4>(na, m, ny, CW, CbarT, Qk, lower);
}
void schurNarrow(std::uint64_t na, std::uint64_t m, std::uint64_t ny, const double* CW,
                 const double* CbarT, double* Qk, bool lower) noexcept {
  schur<2>(na, m, ny, CW, CbarT, Qk, lower);
}
}  // namespace

AuxQ auxQ(const double* W3, const double* W4, const double* W5, const double* W6,
          const double* W7, const double* Ddiag, const double* UbarT, const double* CbarT,
          double* CW, double* UW, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
          std::uint64_t ny) noexcept {
  const std::uint64_t nx = na - nu;
  bool selector = true;  // UbarT = [0; I]
  for (std::uint64_t l = 0; l < nu; ++l)
    for (std::uint64_t i = 0; i < na; ++i)
      selector = selector && UbarT[i + l * na] == (i == nx + l ? 1.0 : 0.0);
  bool stateOutputs = true;  // CbarT = [C'; 0]: the outputs read the states only
  for (std::uint64_t l = 0; l < ny; ++l)
    for (std::uint64_t i = nx; i < na; ++i) stateOutputs = stateOutputs && CbarT[i + l * na] == 0.0;
  return {W3, W4, W5, W6, W7, Ddiag, UbarT, CbarT, CW, UW, N, na, nu, ny,
          stateOutputs ? nx : na, selector};
}

namespace {

// Q_k of auxMatrices' stage k (Ddiag_k formed): in CW_k the weights of the Schur complement
// Cbar' diag(W5 + W6 - (W6 - W5)^2 / Ddiag) Cbar, written as (4 W5 W6 + W7 (W5 + W6)) / Ddiag,
// which has no cancellation; then the product and the rate rows' term.
QV_STAGE_LOOPS
void formQ(const AuxQ& a, std::uint64_t k, double* Qk) noexcept {
  const std::uint64_t N = a.N, na = a.na, nu = a.nu, ny = a.ny, m = a.m, nx = na - nu;
  const double *W3 = a.W3, *W4 = a.W4, *CbarT = a.CbarT;
  double* CWk = a.CW;
  for (std::uint64_t j = 0; j < ny; ++j) {
    const std::uint64_t t = k * ny + j;
    const double w5 = a.W5[t], w6 = a.W6[t], w7 = a.W7[t];
    const double schur = (4.0 * w5 * w6 + w7 * (w5 + w6)) / a.Ddiag[t];
    const double* c = CbarT + j * na;
    for (std::uint64_t i = 0; i < na; ++i) CWk[i + j * na] = schur * c[i];
  }
  if (na <= small::kOwnBlocks) {
    // The last stage's Q_k starts the recursion as P_N, which is read whole.
    const bool lower = m < na && k + 1 < N;
    if (small::wideLanes())
      schurWide(na, m, ny, CWk, CbarT, Qk, lower);
    else
      schurNarrow(na, m, ny, CWk, CbarT, Qk, lower);
  } else {
    if (ny == 0) mInit(Qk, na * na);
    blas::gemm("n", "t", na, na, ny, &kOne, CWk, na, CbarT, na, ny == 0 ? &kOne : &kZero, Qk,
               na);
  }
  // The rate rows of stage k+1 couple u_{k+1} with the state of stage k; the last state is in
  // no rate row. With the entry's selector Ubar = [0 I] the term is diag(W3 + W4)_{k+1} on the
  // trailing block.
  if (k + 1 < N && a.selector) {
    for (std::uint64_t l = 0; l < nu; ++l)
      Qk[(nx + l) * (na + 1)] += W3[(k + 1) * nu + l] + W4[(k + 1) * nu + l];
  } else if (k + 1 < N) {
    double* UWk = a.UW;
    for (std::uint64_t l = 0; l < nu; ++l) {
      const double w = W3[(k + 1) * nu + l] + W4[(k + 1) * nu + l];
      const double* ut = a.UbarT + l * na;
      for (std::uint64_t i = 0; i < na; ++i) UWk[i + l * na] = w * ut[i];
    }
    blas::gemm("n", "t", na, na, nu, &kOne, UWk, na, a.UbarT, na, &kOne, Qk, na);
  }
}
}  // namespace

void auxFormQ(const void* ctx, std::uint64_t k, double* Qk) noexcept {
  formQ(*static_cast<const AuxQ*>(ctx), k - 1, Qk);
}

QV_STAGE_LOOPS
void auxMatrices(double* R, double* Q, double* S, double* M, double* Ddiag, const double* W1,
                 const double* W2, const double* W3, const double* W4, const double* W5,
                 const double* W6, const double* W7, const double* UbarT, const double* CbarT,
                 double* CW, double* UW, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
                 std::uint64_t ny, bool lastQOnly) noexcept {
  const std::uint64_t nx = na - nu, by = na * ny;
  const AuxQ a = auxQ(W3, W4, W5, W6, W7, Ddiag, UbarT, CbarT, CW, UW, N, na, nu, ny);
  const bool formed = formedM(N, na, ny);  // cDir forms M_k where it uses it
  for (std::uint64_t k = 0; k < N; ++k) {
    // R_k = diag(W1 + W2 + W4 + W3), S_k = -diag(W3 + W4) on its trailing block, zero elsewhere
    // (the zeros are the stores' own: directionStart writes them once per solve)
    double* Rk = R + k * nu * nu;
    double* Sk = S + k * nu * na;
    for (std::uint64_t i = 0; i < nu; ++i) {
      const std::uint64_t t = k * nu + i;
      const double r = ((W1[t] + W2[t]) + W4[t]) + W3[t];
      Rk[i + i * nu] = r == 0.0 ? kFreeInput : r;
      Sk[i + (nx + i) * nu] = (-W4[t]) - W3[t];
    }
    // Ddiag_k = W5 + W6 + W7, M_k = Cbar' diag(W6 - W5)
    double* Mk = formed ? nullptr : M + k * by;
    for (std::uint64_t j = 0; j < ny; ++j) {
      const std::uint64_t t = k * ny + j;
      const double w5 = W5[t], w6 = W6[t], w7 = W7[t];
      Ddiag[t] = (w6 + w7) + w5;
      if (Mk != nullptr) {
        const double diff = w6 - w5;
        const double* c = CbarT + j * na;
        for (std::uint64_t i = 0; i < na; ++i) Mk[i + j * na] = diff * c[i];
      }
    }
    if (!lastQOnly)
      formQ(a, k, Q + k * na * na);
    else if (k + 1 == N)
      formQ(a, k, Q);
  }
}

}  // namespace quorvane
