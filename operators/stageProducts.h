// stageProducts.h: the products with F and H one stage at a time, so that a pass over the stages
// can form a product and use its rows while they are still in the cache. addFv, addFtv, addHv and
// addHtv are loops over these; the fused passes (fusedPasses.cpp) use the same steps, so every
// element is formed by the same operations in the same order either way.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "layout.h"
#include "smallKernels.h"

// The steps are inlined into each pass (and so into both builds of a pass with target clones).
#if defined(__GNUC__)
#define QV_STAGE_STEP inline __attribute__((always_inline))
#else
#define QV_STAGE_STEP inline
#endif

namespace quorvane {
namespace stage {

using u64 = std::uint64_t;

// Block row k of F x into v (na): v += Bbar u_k - xbar_{k+1} (+ Abar xbar_k for k >= 1).
QV_STAGE_STEP void fv(u64 k, double* v, const double* Abar, const double* Bbar, const double* in, u64 na,
               u64 nu, u64 ny) noexcept {
  const u64 st = stageStride(na, nu, ny);
  const double* uk = in + k * st;
  small::addAx(na, nu, Bbar, na, uk, v);
  const double* xk1 = uk + nu;
  for (u64 i = 0; i < na; ++i) v[i] -= xk1[i];
  if (k >= 1) small::addAx(na, na, Abar, na, in + (k - 1) * st + nu, v);
}

// Stage k's block of F' y into o (nu + na + ny, the block of u_k, xbar_{k+1}, w_k).
QV_STAGE_STEP void ftv(u64 k, double* o, const double* Abar, const double* Bbar, const double* y, u64 N,
                u64 na, u64 nu) noexcept {
  const double* yk = y + k * na;
  small::addAtx(na, nu, Bbar, na, yk, o);
  double* ox = o + nu;
  if (k + 1 < N) small::addAtx(na, na, Abar, na, yk + na, ox);
  for (u64 i = 0; i < na; ++i) ox[i] -= yk[i];
}

// True when Ubar = [0 I] (nu x na), the selector of the inputs that the entry builds. Its
// products are then the last nu entries of the state without the zero terms: the same numbers
// (a sum of zero terms and one x_j is x_j), apart from the sign of a zero.
inline bool isSelector(const double* Ubar, u64 na, u64 nu) noexcept {
  if (nu > na) return false;
  const u64 nx = na - nu;
  for (u64 j = 0; j < na; ++j)
    for (u64 i = 0; i < nu; ++i)
      if (Ubar[i + j * nu] != (j == nx + i ? 1.0 : 0.0)) return false;
  return true;
}

// Starts of the seven row blocks of stage k inside an inequality vector.
struct StageRows {
  u64 r[kRowGroups];
};
QV_STAGE_STEP StageRows stageRows(u64 k, const RowGroups& rg, u64 nu, u64 ny) noexcept {
  StageRows s{};
  for (int j = 0; j < kRowGroups; ++j) s.r[j] = rg.start[j] + k * (isInputGroup(j) ? nu : ny);
  return s;
}

// Stage k's rows of H x added into out (nIneq). Ubar xbar_k and Cbar xbar_{k+1} are each formed
// once for the two groups that use them with opposite signs. sel: isSelector(Ubar).
QV_STAGE_STEP void hv(u64 k, double* out, const StageRows& sr, const double* Cbar, const double* Ubar,
               const double* in, u64 na, u64 nu, u64 ny, bool sel) noexcept {
  const u64 st = stageStride(na, nu, ny);
  const double* uk = in + k * st;
  const double* xk1 = uk + nu;
  const double* wk = xk1 + na;
  double *a1 = out + sr.r[G1], *a2 = out + sr.r[G2], *a3 = out + sr.r[G3], *a4 = out + sr.r[G4];
  for (u64 i = 0; i < nu; ++i) {
    a1[i] += uk[i];
    a2[i] -= uk[i];
  }
  if (k >= 1 && sel) {
    const double* xk = in + (k - 1) * st + nu + (na - nu);
    for (u64 i = 0; i < nu; ++i) {
      const double v = xk[i];
      a3[i] = (a3[i] - v) + uk[i];
      a4[i] = (a4[i] + v) - uk[i];
    }
  } else if (k >= 1) {
    small::forRowSums(nu, na, Ubar, nu, in + (k - 1) * st + nu,
                      [a3, a4, uk](u64 i, double v) {
                        a3[i] = (a3[i] - v) + uk[i];
                        a4[i] = (a4[i] + v) - uk[i];
                      });
  } else {
    for (u64 i = 0; i < nu; ++i) {
      a3[i] += uk[i];
      a4[i] -= uk[i];
    }
  }
  double *a5 = out + sr.r[G5], *a6 = out + sr.r[G6], *a7 = out + sr.r[G7];
  small::forRowSums(ny, na, Cbar, ny, xk1, [a5, a6, wk](u64 i, double v) {
    a5[i] = (a5[i] + v) - wk[i];
    a6[i] = (a6[i] - v) - wk[i];
  });
  for (u64 i = 0; i < ny; ++i) a7[i] -= wk[i];
}

// Stage k's block of H' z added into o (nu + na + ny). du: z(G3) - z(G4) of stage k, du1: the
// same of stage k + 1 (not read for the last stage), dy: z(G5) - z(G6) of stage k.
// sel: isSelector(Ubar).
QV_STAGE_STEP void htv(u64 k, double* o, const StageRows& sr, const double* Cbar, const double* Ubar,
                const double* z, const double* du, const double* du1, const double* dy, u64 N,
                u64 na, u64 nu, u64 ny, bool sel) noexcept {
  const double *a1 = z + sr.r[G1], *a2 = z + sr.r[G2];
  for (u64 i = 0; i < nu; ++i) o[i] = ((o[i] + a1[i]) - a2[i]) + du[i];
  double* ox = o + nu;
  if (k + 1 < N && sel) {
    double* oxu = ox + (na - nu);
    for (u64 i = 0; i < nu; ++i) oxu[i] -= du1[i];
  } else if (k + 1 < N) {
    small::subAtx(nu, na, Ubar, nu, du1, ox);
  }
  small::addAtx(ny, na, Cbar, ny, dy, ox);
  double* ow = ox + na;
  const double *a5 = z + sr.r[G5], *a6 = z + sr.r[G6], *a7 = z + sr.r[G7];
  for (u64 i = 0; i < ny; ++i) ow[i] = ((ow[i] - a5[i]) - a6[i]) - a7[i];
}

// max |v| over the values handed to add, NaN as soon as one of them is NaN (as vNorm).
struct MaxAbs {
  double m = 0.0;
  bool nan = false;
  QV_STAGE_STEP void add(double v) noexcept {
    const double a = std::fabs(v);
    nan = nan | (a != a);
    m = m > a ? m : a;
  }
  double value() const noexcept { return nan ? std::numeric_limits<double>::quiet_NaN() : m; }
};

// Lane masks and bit patterns of small::detail::Lanes<W>::V.
template <int W>
struct Bits {
  typedef long long I __attribute__((vector_size(8 * W)));
};
// MaxAbs over groups of W lanes, a maximum per lane (the order in which values are taken does
// not change the maximum), joined into a MaxAbs by into(). Groups come in by reference, as
// everywhere (smallKernels.h's Lanes).
template <int W>
struct MaxLanes {
  typedef typename small::detail::Lanes<W>::V V;
  typedef typename Bits<W>::I I;
  V m{};
  I nan{};
  QV_BLOCK_INLINE void add(const V& v) noexcept {
    const V a = (V)((I)v & (I{} + std::numeric_limits<long long>::max()));
    nan |= a != a;
    m = m > a ? m : a;
  }
  QV_BLOCK_INLINE void into(stage::MaxAbs& t) const noexcept {
    for (int l = 0; l < W; ++l) {
      t.nan = t.nan | (nan[l] != 0);
      t.m = t.m > m[l] ? t.m : m[l];
    }
  }
};

}  // namespace stage
}  // namespace quorvane
