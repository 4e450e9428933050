// fusedPasses: products with F and H together with what their callers do with each row, in one
// pass over the stages. Each element is formed by the operations of the separate steps (a zeroed
// block, the product's stage step, then the element-wise rest) in the same order, so the results
// are the same bits; the long vectors are read and written once instead of once per step.
#include "layout.h"
#include "operators.h"
#include "stageProducts.h"

namespace quorvane {

namespace {

using stage::u64;

// Zeroes stage k's rows of the seven groups of an inequality vector.
inline void zeroRows(double* v, const stage::StageRows& sr, u64 nu, u64 ny) noexcept {
  for (int j = 0; j < kRowGroups; ++j) {
    const u64 n = isInputGroup(j) ? nu : ny;
    for (u64 i = 0; i < n; ++i) v[sr.r[j] + i] = 0.0;
  }
}

// z(G3) - z(G4) and z(G5) - z(G6) of stage k.
inline void zDiffs(u64 k, const double* z, const RowGroups& rg, u64 nu, u64 ny, double* du,
                   double* dy) noexcept {
  const double *z3 = z + rg.start[G3] + k * nu, *z4 = z + rg.start[G4] + k * nu;
  for (u64 i = 0; i < nu; ++i) du[i] = z3[i] - z4[i];
  if (dy != nullptr) {
    const double *z5 = z + rg.start[G5] + k * ny, *z6 = z + rg.start[G6] + k * ny;
    for (u64 i = 0; i < ny; ++i) dy[i] = z5[i] - z6[i];
  }
}

// Stage k's block of F'y + H'z into o (overwritten). du, du1, dy: scratch of nu, nu, ny holding
// z(G3) - z(G4) of stage k in du on entry; on return du holds that of stage k + 1.
inline void dualStage(u64 k, double* o, const stage::StageRows& sr, const double* Abar,
                      const double* Bbar, const double* Cbar, const double* Ubar, const double* y,
                      const double* z, const RowGroups& rg, double*& du, double*& du1, double* dy,
                      u64 N, u64 na, u64 nu, u64 ny) noexcept {
  const u64 st = stageStride(na, nu, ny);
  for (u64 i = 0; i < st; ++i) o[i] = 0.0;
  stage::ftv(k, o, Abar, Bbar, y, N, na, nu);
  if (k + 1 < N) zDiffs(k + 1, z, rg, nu, ny, du1, nullptr);
  zDiffs(k, z, rg, 0, ny, nullptr, dy);
  stage::htv(k, o, sr, Cbar, Ubar, z, du, du1, dy, N, na, nu, ny);
  double* t = du;
  du = du1;
  du1 = t;
}

}  // namespace

QV_STAGE_LOOPS
void hvWeighted(double* out, const double* x, const double* t, const double* W,
                const double* Cbar, const double* Ubar, std::uint64_t N, std::uint64_t na,
                std::uint64_t nu, std::uint64_t ny) noexcept {
  const RowGroups rg = rowGroups(N, nu, ny);
  for (u64 k = 0; k < N; ++k) {
    const stage::StageRows sr = stage::stageRows(k, rg, nu, ny);
    zeroRows(out, sr, nu, ny);
    stage::hv(k, out, sr, Cbar, Ubar, x, na, nu, ny);
    for (int j = 0; j < kRowGroups; ++j) {
      const u64 n = isInputGroup(j) ? nu : ny, r = sr.r[j];
      for (u64 i = r; i < r + n; ++i) out[i] = (out[i] + t[i]) * W[i];
    }
  }
}

QV_STAGE_LOOPS
void dualResidual(double* ex, double* ey, double* norms, const double* x, const double* y,
                  const double* wz, const double* tx, const double* ty, const double* Abar,
                  const double* Bbar, const double* Cbar, const double* Ubar, std::uint64_t N,
                  std::uint64_t na, std::uint64_t nu, std::uint64_t ny, double* work) noexcept {
  const RowGroups rg = rowGroups(N, nu, ny);
  const u64 st = stageStride(na, nu, ny);
  double *du = work, *du1 = work + nu, *dy = work + 2 * nu;
  stage::MaxAbs nEx, nEy, nLhs, nFx, nTx, nTy;
  if (N > 0) zDiffs(0, wz, rg, nu, ny, du, nullptr);
  for (u64 k = 0; k < N; ++k) {
    double* o = ex + k * st;
    const double* t = tx + k * st;
    dualStage(k, o, stage::stageRows(k, rg, nu, ny), Abar, Bbar, Cbar, Ubar, y, wz, rg, du, du1,
              dy, N, na, nu, ny);
    for (u64 i = 0; i < st; ++i) {
      nLhs.add(o[i]);
      nTx.add(t[i]);
      o[i] = t[i] - o[i];
      nEx.add(o[i]);
    }
    double* v = ey + k * na;
    const double* s = ty + k * na;
    for (u64 i = 0; i < na; ++i) v[i] = 0.0;
    stage::fv(k, v, Abar, Bbar, x, na, nu, ny);
    for (u64 i = 0; i < na; ++i) {
      nFx.add(v[i]);
      nTy.add(s[i]);
      v[i] += s[i];
      nEy.add(v[i]);
    }
  }
  norms[0] = nEx.value();
  norms[1] = nEy.value();
  norms[2] = nLhs.value();
  norms[3] = nFx.value();
  norms[4] = nTx.value();
  norms[5] = nTy.value();
}

QV_STAGE_LOOPS
void homResiduals(double* rx, double* ry, double* rz, double* gx, double* by, const double* x,
                  const double* y, const double* z, const double* s, const double* g,
                  const double* b, const double* c, double tau, const std::uint8_t* absent,
                  std::uint64_t nAbsent, const double* Abar, const double* Bbar,
                  const double* Cbar, const double* Ubar, std::uint64_t N, std::uint64_t na,
                  std::uint64_t nu, std::uint64_t ny, double* work) noexcept {
  const RowGroups rg = rowGroups(N, nu, ny);
  const u64 st = stageStride(na, nu, ny);
  const double mtau = -tau;
  double *du = work, *du1 = work + nu, *dy = work + 2 * nu;
  double sgx = 0.0, sby = 0.0;
  if (N > 0) zDiffs(0, z, rg, nu, ny, du, nullptr);
  for (u64 k = 0; k < N; ++k) {
    const stage::StageRows sr = stage::stageRows(k, rg, nu, ny);
    const u64 o0 = k * st;
    dualStage(k, rx + o0, sr, Abar, Bbar, Cbar, Ubar, y, z, rg, du, du1, dy, N, na, nu, ny);
    for (u64 i = o0; i < o0 + st; ++i) {
      rx[i] = (-1.0 * rx[i]) + (mtau * g[i]);
      sgx = sgx + g[i] * x[i];
    }
    const u64 e0 = k * na;
    for (u64 i = e0; i < e0 + na; ++i) ry[i] = 0.0;
    stage::fv(k, ry + e0, Abar, Bbar, x, na, nu, ny);
    for (u64 i = e0; i < e0 + na; ++i) {
      ry[i] = (1.0 * ry[i]) + (mtau * b[i]);
      sby = sby + b[i] * y[i];
    }
    zeroRows(rz, sr, nu, ny);
    stage::hv(k, rz, sr, Cbar, Ubar, x, na, nu, ny);
    for (int j = 0; j < kRowGroups; ++j) {
      const u64 n = isInputGroup(j) ? nu : ny, r = sr.r[j];
      for (u64 i = r; i < r + n; ++i) {
        const double v = (1.0 * rz[i]) + (mtau * c[i]);
        rz[i] = (1.0 * v) + (1.0 * s[i]);
        if (nAbsent > 0 && absent[i] != 0) rz[i] = 0.0;
      }
    }
  }
  *gx = sgx;
  *by = sby;
}

}  // namespace quorvane
