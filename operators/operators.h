// operators.h: the structured products with the LP's constraint matrices F and H, the scale norms
// of the stopping tests and the dense kernels the whole solver uses. Nothing here allocates or
// fails; routines that need scratch take it from the caller's workspace.
#pragma once

#include <cstdint>

namespace quorvane {

// ---- dense kernels -------------------------------------------------------------------------

// v[i] := 0 for i < n.
void mInit(double* v, std::uint64_t n) noexcept;
// dst[i] := src[i] for i < m*n (source first, then destination).
void copyMat(std::uint64_t m, std::uint64_t n, const double* src, double* dst) noexcept;
// B(i, j) += A(i, j) for i < m, j < n with leading dimensions lda and ldb.
void addSubmat(std::int32_t m, std::int32_t n, const double* A, std::int32_t lda, double* B,
               std::int32_t ldb) noexcept;
// v[i] := (alpha*v[i]) + (beta*w[i]); w may be v. alpha, beta are read on every element.
void sumVec(double* v, const double* w, const double* alpha, const double* beta,
            std::uint64_t n) noexcept;
// v[i] := ((alpha*a[i])*b[i]) + (beta*v[i]).
void prodVec(double* v, const double* a, const double* b, const double* alpha, const double* beta,
             std::uint64_t n) noexcept;
// max |v[i]|, 0 for n = 0; NaN as soon as one element is NaN, so a broken residual can never
// look small.
[[nodiscard]] double vNorm(const double* v, std::uint64_t n) noexcept;
// Largest element, starting from -1e16; NaN elements never win.
[[nodiscard]] double vMax(const double* v, std::uint64_t n) noexcept;

// ---- products with F and H ---------------------------------------------------------------------
// All four take the same list: out, the stage data (Abar, Bbar, Ebar, Cbar, Ubar, D, xbar0), in,
// and the dimensions N, na, nu, nd, ny. They add the product into out.

// out (nEq) += F*in (in: nVar).
void addFv(double* out, const double* Abar, const double* Bbar, const double* Ebar,
           const double* Cbar, const double* Ubar, const double* D, const double* xbar0,
           const double* in, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
           std::uint64_t nd, std::uint64_t ny) noexcept;
// out (nVar) += F'*in (in: nEq).
void addFtv(double* out, const double* Abar, const double* Bbar, const double* Ebar,
            const double* Cbar, const double* Ubar, const double* D, const double* xbar0,
            const double* in, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
            std::uint64_t nd, std::uint64_t ny) noexcept;
// out (nIneq) += H*in (in: nVar).
void addHv(double* out, const double* Abar, const double* Bbar, const double* Ebar,
           const double* Cbar, const double* Ubar, const double* D, const double* xbar0,
           const double* in, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
           std::uint64_t nd, std::uint64_t ny) noexcept;
// out (nVar) += H'*in (in: nIneq). work: addHtvWorkSize doubles of scratch, no meaning on return
// (enough for the fused passes below as well).
void addHtv(double* out, const double* Abar, const double* Bbar, const double* Ebar,
            const double* Cbar, const double* Ubar, const double* D, const double* xbar0,
            const double* in, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
            std::uint64_t nd, std::uint64_t ny, double* work) noexcept;
[[nodiscard]] std::uint64_t addHtvWorkSize(std::uint64_t N, std::uint64_t nu,
                                           std::uint64_t ny) noexcept;

// ---- fused passes ------------------------------------------------------------------------------
// One pass over the stages each, giving the same bits as the separate products and element-wise
// steps named. work: addHtvWorkSize doubles of scratch, no meaning on return.

// out (nIneq) := (H x + t) .* W, as mInit, addHv, then out[i] = (out[i] + t[i]) * W[i].
void hvWeighted(double* out, const double* x, const double* t, const double* W,
                const double* Cbar, const double* Ubar, std::uint64_t N, std::uint64_t na,
                std::uint64_t nu, std::uint64_t ny) noexcept;
// The residuals of F'y + H'wz = tx, F x = -ty:  ex (nVar) := tx - (F'y + H'wz) and ey (nEq) :=
// F x + ty, with the max norms (NaN if an element is NaN) norms[0..2) = |ex|, |ey| and, when
// sizes is true, norms[2..6) = |F'y + H'wz|, |F x|, |tx|, |ty| (otherwise these four are not
// formed and norms[2..6) is left as it is).
void dualResidual(double* ex, double* ey, double* norms, bool sizes, const double* x,
                  const double* y, const double* wz, const double* tx, const double* ty,
                  const double* Abar, const double* Bbar, const double* Cbar, const double* Ubar,
                  std::uint64_t N, std::uint64_t na, std::uint64_t nu, std::uint64_t ny,
                  double* work) noexcept;
// The residuals of the homogeneous model without the gap and complementarity rows:
//   rx := -(F'y + H'z) - tau g,  ry := F x - tau b,  rz := H x - tau c + s (0 in the rows flagged
// absent), each as mInit, the products, then sumVec; *gx := g'x and *by := b'y summed in index
// order from 0. In the same pass, where not null: norms[0..3) := vNorm of rx, ry and rz (the
// same numbers), and t1 := (1/z) rsz + rz (nIneq, 0 in the absent rows), with the rsz given.
void homResiduals(double* rx, double* ry, double* rz, double* gx, double* by, const double* x,
                  const double* y, const double* z, const double* s, const double* g,
                  const double* b, const double* c, double tau, const std::uint8_t* absent,
                  std::uint64_t nAbsent, const double* Abar, const double* Bbar,
                  const double* Cbar, const double* Ubar, std::uint64_t N, std::uint64_t na,
                  std::uint64_t nu, std::uint64_t ny, double* work, double* norms = nullptr,
                  double* t1 = nullptr, const double* rsz = nullptr) noexcept;

// ---- scale norms -------------------------------------------------------------------------------
// *out := the infinity norm of [F b], [H I c], [H' F' g] and max |(g, b, c)| respectively, built
// from the stage data and the raw bound and price inputs. An infinite bound stands for a row that
// is not in the LP; such rows are left out of every norm. work: normWorkSize doubles of scratch.
#define QV_NORM_ARGS                                                                            \
  double *out, const double *Abar, const double *Bbar, const double *Ebar, const double *Cbar,  \
      const double *Ubar, const double *D, const double *xbar0, const double *uMin,             \
      const double *uMax, const double *duMin, const double *duMax, const double *yMin,         \
      const double *yMax, const double *uCost, const double *wCost, std::uint64_t N,            \
      std::uint64_t na, std::uint64_t nu, std::uint64_t nd, std::uint64_t ny, double *work
void Inorm_Fb(QV_NORM_ARGS) noexcept;
void Inorm_HIc(QV_NORM_ARGS) noexcept;
void Inorm_HtFtg(QV_NORM_ARGS) noexcept;
void Inorm_gtbtct(QV_NORM_ARGS) noexcept;
#undef QV_NORM_ARGS
[[nodiscard]] std::uint64_t normWorkSize(std::uint64_t N, std::uint64_t na, std::uint64_t nu,
                                         std::uint64_t ny) noexcept;

}  // namespace quorvane
