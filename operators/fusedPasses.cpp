// fusedPasses: products with F and H together with what their callers do with each row, in one
// pass over the stages. The stages go in chunks small enough to stay in the first-level cache:
// the product's stage steps fill a chunk, then the element-wise rest runs over the chunk's rows
// (contiguous runs of each vector, long enough to vectorise). Each element is formed by the
// operations of the separate steps (a zeroed vector, the product, then the element-wise rest) in
// the same order, and sums run in index order, so the results are the same bits as those steps;
// the long vectors are read and written once instead of once per step.
#include "layout.h"
#include "operators.h"
#include "stageProducts.h"

namespace quorvane {

namespace {

using stage::u64;

// Stages per chunk: about 4 KB of the primal vector.
inline u64 chunkStages(u64 st) noexcept { return st == 0 || st >= 512 ? 1 : 512 / st; }

// z(G3) - z(G4) and z(G5) - z(G6) of stage k (dy may be null).
QV_STAGE_STEP void zDiffs(u64 k, const double* z, const RowGroups& rg, u64 nu, u64 ny, double* du,
                          double* dy) noexcept {
  const double *z3 = z + rg.start[G3] + k * nu, *z4 = z + rg.start[G4] + k * nu;
  for (u64 i = 0; i < nu; ++i) du[i] = z3[i] - z4[i];
  if (dy != nullptr) {
    const double *z5 = z + rg.start[G5] + k * ny, *z6 = z + rg.start[G6] + k * ny;
    for (u64 i = 0; i < ny; ++i) dy[i] = z5[i] - z6[i];
  }
}

// Stages [k0, k1) of F'y + H'z into out (nVar; the chunk's block zeroed first). du, du1, dy:
// scratch of nu, nu, ny; du holds z(G3) - z(G4) of stage k0 on entry and of stage k1 on return.
QV_STAGE_STEP void dualChunk(u64 k0, u64 k1, double* out, const double* Abar, const double* Bbar,
                             const double* Cbar, const double* Ubar, const double* y,
                             const double* z, const RowGroups& rg, double*& du, double*& du1,
                             double* dy, u64 N, u64 na, u64 nu, u64 ny, bool sel) noexcept {
  const u64 st = stageStride(na, nu, ny);
  for (u64 i = k0 * st; i < k1 * st; ++i) out[i] = 0.0;
  for (u64 k = k0; k < k1; ++k) {
    double* o = out + k * st;
    stage::ftv(k, o, Abar, Bbar, y, N, na, nu);
    if (k + 1 < N) zDiffs(k + 1, z, rg, nu, ny, du1, nullptr);
    zDiffs(k, z, rg, 0, ny, nullptr, dy);
    stage::htv(k, o, stage::stageRows(k, rg, nu, ny), Cbar, Ubar, z, du, du1, dy, N, na, nu, ny,
               sel);
    double* t = du;
    du = du1;
    du1 = t;
  }
}

// Stages [k0, k1) of H x into out (nIneq; the chunk's rows zeroed first).
QV_STAGE_STEP void hvChunk(u64 k0, u64 k1, double* out, const double* Cbar, const double* Ubar,
                           const double* x, const RowGroups& rg, u64 na, u64 nu, u64 ny,
                           bool sel) noexcept {
  for (int j = 0; j < kRowGroups; ++j) {
    const u64 n = isInputGroup(j) ? nu : ny;
    for (u64 i = rg.start[j] + k0 * n; i < rg.start[j] + k1 * n; ++i) out[i] = 0.0;
  }
  for (u64 k = k0; k < k1; ++k)
    stage::hv(k, out, stage::stageRows(k, rg, nu, ny), Cbar, Ubar, x, na, nu, ny, sel);
}

// Stages [k0, k1) of F x into out (nEq; zeroed first).
QV_STAGE_STEP void fvChunk(u64 k0, u64 k1, double* out, const double* Abar, const double* Bbar,
                           const double* x, u64 na, u64 nu, u64 ny) noexcept {
  for (u64 i = k0 * na; i < k1 * na; ++i) out[i] = 0.0;
  for (u64 k = k0; k < k1; ++k) stage::fv(k, out + k * na, Abar, Bbar, x, na, nu, ny);
}

}  // namespace

QV_STAGE_LOOPS
void hvWeighted(double* out, const double* x, const double* t, const double* W,
                const double* Cbar, const double* Ubar, std::uint64_t N, std::uint64_t na,
                std::uint64_t nu, std::uint64_t ny) noexcept {
  const RowGroups rg = rowGroups(N, nu, ny);
  const bool sel = stage::isSelector(Ubar, na, nu);
  const u64 C = chunkStages(stageStride(na, nu, ny));
  for (u64 k0 = 0; k0 < N; k0 += C) {
    const u64 k1 = k0 + C < N ? k0 + C : N;
    hvChunk(k0, k1, out, Cbar, Ubar, x, rg, na, nu, ny, sel);
    for (int j = 0; j < kRowGroups; ++j) {
      const u64 n = isInputGroup(j) ? nu : ny;
      for (u64 i = rg.start[j] + k0 * n; i < rg.start[j] + k1 * n; ++i)
        out[i] = (out[i] + t[i]) * W[i];
    }
  }
}

QV_STAGE_LOOPS
void dualResidual(double* ex, double* ey, double* norms, bool sizes, const double* x,
                  const double* y, const double* wz, const double* tx, const double* ty,
                  const double* Abar, const double* Bbar, const double* Cbar, const double* Ubar,
                  std::uint64_t N, std::uint64_t na, std::uint64_t nu, std::uint64_t ny,
                  double* work) noexcept {
  const RowGroups rg = rowGroups(N, nu, ny);
  const bool sel = stage::isSelector(Ubar, na, nu);
  const u64 st = stageStride(na, nu, ny);
  const u64 C = chunkStages(st);
  double *du = work, *du1 = work + nu, *dy = work + 2 * nu;
  stage::MaxAbs nEx, nEy, nLhs, nFx, nTx, nTy;
  if (N > 0) zDiffs(0, wz, rg, nu, ny, du, nullptr);
  for (u64 k0 = 0; k0 < N; k0 += C) {
    const u64 k1 = k0 + C < N ? k0 + C : N;
    dualChunk(k0, k1, ex, Abar, Bbar, Cbar, Ubar, y, wz, rg, du, du1, dy, N, na, nu, ny, sel);
    const u64 i0 = k0 * st, n = (k1 - k0) * st;
    if (sizes) {
      nLhs.add(vNorm(ex + i0, n));
      nTx.add(vNorm(tx + i0, n));
    }
    for (u64 i = i0; i < i0 + n; ++i) ex[i] = tx[i] - ex[i];
    nEx.add(vNorm(ex + i0, n));
    fvChunk(k0, k1, ey, Abar, Bbar, x, na, nu, ny);
    const u64 e0 = k0 * na, m = (k1 - k0) * na;
    if (sizes) {
      nFx.add(vNorm(ey + e0, m));
      nTy.add(vNorm(ty + e0, m));
    }
    for (u64 i = e0; i < e0 + m; ++i) ey[i] += ty[i];
    nEy.add(vNorm(ey + e0, m));
  }
  norms[0] = nEx.value();
  norms[1] = nEy.value();
  if (!sizes) return;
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
  const bool sel = stage::isSelector(Ubar, na, nu);
  const u64 st = stageStride(na, nu, ny);
  const u64 C = chunkStages(st);
  const double mtau = -tau;
  double *du = work, *du1 = work + nu, *dy = work + 2 * nu;
  double sgx = 0.0, sby = 0.0;
  if (N > 0) zDiffs(0, z, rg, nu, ny, du, nullptr);
  for (u64 k0 = 0; k0 < N; k0 += C) {
    const u64 k1 = k0 + C < N ? k0 + C : N;
    dualChunk(k0, k1, rx, Abar, Bbar, Cbar, Ubar, y, z, rg, du, du1, dy, N, na, nu, ny, sel);
    for (u64 i = k0 * st; i < k1 * st; ++i) {
      rx[i] = (-1.0 * rx[i]) + (mtau * g[i]);
      sgx = sgx + g[i] * x[i];
    }
    fvChunk(k0, k1, ry, Abar, Bbar, x, na, nu, ny);
    for (u64 i = k0 * na; i < k1 * na; ++i) {
      ry[i] = (1.0 * ry[i]) + (mtau * b[i]);
      sby = sby + b[i] * y[i];
    }
    hvChunk(k0, k1, rz, Cbar, Ubar, x, rg, na, nu, ny, sel);
    for (int j = 0; j < kRowGroups; ++j) {
      const u64 n = isInputGroup(j) ? nu : ny;
      const u64 i0 = rg.start[j] + k0 * n, i1 = rg.start[j] + k1 * n;
      for (u64 i = i0; i < i1; ++i) {
        const double v = (1.0 * rz[i]) + (mtau * c[i]);
        rz[i] = (1.0 * v) + (1.0 * s[i]);
      }
      if (nAbsent > 0)
        for (u64 i = i0; i < i1; ++i)
          if (absent[i] != 0) rz[i] = 0.0;
    }
  }
  *gx = sgx;
  *by = sby;
}

}  // namespace quorvane
