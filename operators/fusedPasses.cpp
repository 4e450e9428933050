// fusedPasses: products with F and H together with what their callers do with each row, in one
// pass over the stages. The stages go in chunks small enough to stay in the first-level cache:
// each product fills a chunk as one block product over the chunk's stages (below), then the
// element-wise rest runs over the chunk's rows (contiguous runs of each vector, long enough to
// vectorise). Each element is formed by the operations of the separate steps (a zeroed vector,
// the product, then the element-wise rest) in the same order, and sums run in index order, so
// the results are the same bits as those steps (a zero may differ in sign); the long vectors are
// read and written once instead of once per step.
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

// ---- the same chunks as products over the chunk's stages -------------------------------------
// Within a chunk the stage blocks of a product form one matrix with a column per stage: Bbar u_k
// for k0 <= k < k1 is Bbar times the nu x n matrix of the chunk's inputs (leading dimension st
// in x). So each product of the chunk is one register-blocked product (smallKernels.h) whose
// loop overhead is shared by all its stages, instead of a few loops of two to six entries per
// stage. The transposed products take the chunk's multipliers transposed (a row per stage) on
// the left and give their results transposed, so that the element-wise steps after them run down
// the chunk's stages, one entry at a time, in long loops. Every entry gets the operations of the
// stage steps in the same order (sums from zero in index order, then the element-wise rest), so
// the results are the same bits, apart from the sign of a zero sum.

// Doubles of chunk scratch on the stack; a chunk that needs more takes the stage steps.
constexpr u64 kBlockScratch = 2048;

// Scratch of dualBlock for n stages: the multipliers and z(G3) - z(G4) of n + 1 stages, z(G5) -
// z(G6) of n, and the products Bbar'y, Abar'y and Cbar'(z(G5) - z(G6)) of n stages, all
// transposed (a row per stage).
inline u64 dualBlockScratch(u64 n, u64 na, u64 nu, u64 ny) noexcept {
  return (n + 1) * (na + nu) + n * (ny + nu + 2 * na);
}

// True when the stage matrices have the shape the entry gives them: Cbar = [C 0] (cShaped), and
// also Abar = [A 0; 0 0], Bbar = [B; I] (modelShaped), with nx = na - nu. The products then skip
// the zero terms and take the identity's as the entries they pick: a sum of zero terms and one
// x_j is x_j, so the results are the same numbers, apart from the sign of a zero.
inline bool cShaped(const double* Cbar, u64 na, u64 nu, u64 ny) noexcept {
  if (nu > na) return false;
  for (u64 j = na - nu; j < na; ++j)
    for (u64 i = 0; i < ny; ++i)
      if (Cbar[i + j * ny] != 0.0) return false;
  return true;
}
inline bool modelShaped(const double* Abar, const double* Bbar, const double* Cbar, u64 na,
                        u64 nu, u64 ny) noexcept {
  if (!cShaped(Cbar, na, nu, ny)) return false;
  const u64 nx = na - nu;
  for (u64 j = 0; j < na; ++j)
    for (u64 i = 0; i < na; ++i)
      if ((i >= nx || j >= nx) && Abar[i + j * na] != 0.0) return false;
  for (u64 j = 0; j < nu; ++j)
    for (u64 i = 0; i < nu; ++i)
      if (Bbar[nx + i + j * na] != (i == j ? 1.0 : 0.0)) return false;
  return true;
}

// Stages [k0, k1) of F x into out (nEq), as the stage steps form it. shaped: modelShaped.
template <int W>
QV_BLOCK_INLINE void fvBlock(u64 k0, u64 k1, double* out, const double* Abar, const double* Bbar,
                             const double* x, u64 na, u64 nu, u64 ny, bool shaped) noexcept {
  const u64 st = stageStride(na, nu, ny), nx = shaped ? na - nu : na;
  // Bbar u_k: with the model's shape B u_k in the first nx rows and u_k in the last nu
  small::setAB<W>(nx, k1 - k0, nu, Bbar, na, x + k0 * st, 1, st, out + k0 * na, na);
  for (u64 i = nx; i < na; ++i) {
    double* v = out + i;
    const double *u = x + (i - nx), *xk1 = x + nu + i;
    for (u64 k = k0; k < k1; ++k) v[k * na] = u[k * st] - xk1[k * st];
  }
  for (u64 i = 0; i < nx; ++i) {
    double* v = out + i;
    const double* xk1 = x + nu + i;
    for (u64 k = k0; k < k1; ++k) v[k * na] -= xk1[k * st];
  }
  const u64 a0 = k0 > 0 ? k0 : 1;  // stage 0 has no Abar term (xbar_0 is data)
  if (a0 < k1)  // with the model's shape A on the first nx entries, into the first nx rows
    small::addAB<W>(nx, k1 - a0, nx, Abar, na, x + (a0 - 1) * st + nu, 1, st, out + a0 * na, na);
}

// Stages [k0, k1) of H x into out (nIneq), as the stage steps form it. The G5 rows of the chunk
// are one ny x n matrix (ld ny), which takes Cbar xbar_{k+1} first; without the selector the G3
// rows take Ubar xbar_k the same way. shaped: cShaped.
template <int W>
QV_BLOCK_INLINE void hvBlock(u64 k0, u64 k1, double* out, const double* Cbar, const double* Ubar,
                             const double* x, const RowGroups& rg, u64 na, u64 nu, u64 ny,
                             bool sel, bool shaped) noexcept {
  const u64 st = stageStride(na, nu, ny), nx = na - nu, nc = shaped ? nx : na;
  double *o1 = out + rg.start[G1], *o2 = out + rg.start[G2], *o3 = out + rg.start[G3],
         *o4 = out + rg.start[G4], *o5 = out + rg.start[G5], *o6 = out + rg.start[G6],
         *o7 = out + rg.start[G7];
  small::setAB<W>(ny, k1 - k0, nc, Cbar, ny, x + k0 * st + nu, 1, st, o5 + k0 * ny, ny);
  const u64 a0 = k0 > 0 ? k0 : 1;
  if (!sel && a0 < k1)
    small::setAB<W>(nu, k1 - a0, na, Ubar, nu, x + (a0 - 1) * st + nu, 1, st, o3 + a0 * nu, nu);
  for (u64 i = 0; i < ny; ++i) {
    const double* w = x + nu + na + i;
    for (u64 k = k0; k < k1; ++k) {
      const u64 t = k * ny + i;
      const double v = o5[t], wk = w[k * st];
      o5[t] = (0.0 + v) - wk;
      o6[t] = (0.0 - v) - wk;
      o7[t] = 0.0 - wk;
    }
  }
  for (u64 i = 0; i < nu; ++i) {
    const double* u = x + i;
    for (u64 k = k0; k < a0; ++k) {  // stage 0: no rate term
      const u64 t = k * nu + i;
      const double uk = u[k * st];
      o1[t] = 0.0 + uk;
      o2[t] = 0.0 - uk;
      o3[t] = 0.0 + uk;
      o4[t] = 0.0 - uk;
    }
    const double* xs = x + nu + nx + i;  // entry nx + i of xbar_{k+1}
    for (u64 k = a0; k < k1; ++k) {
      const u64 t = k * nu + i;
      const double uk = u[k * st], v = sel ? xs[(k - 1) * st] : o3[t];
      o1[t] = 0.0 + uk;
      o2[t] = 0.0 - uk;
      o3[t] = (0.0 - v) + uk;
      o4[t] = (0.0 + v) - uk;
    }
  }
}

// Stages [k0, k1) of F'y + H'z into out (nVar), as dualChunk, with Ubar the selector [0 I].
// shaped: modelShaped. buf: dualBlockScratch(k1 - k0).
template <int W>
QV_BLOCK_INLINE void dualBlock(u64 k0, u64 k1, double* out, const double* Abar,
                               const double* Bbar, const double* Cbar, const double* y,
                               const double* z, const RowGroups& rg, u64 N, u64 na, u64 nu,
                               u64 ny, bool shaped, double* buf) noexcept {
  const u64 st = stageStride(na, nu, ny), nx = na - nu, n = k1 - k0;
  const u64 n1 = k1 < N ? n + 1 : n;  // stages whose multipliers and rate rows the chunk reads
  double* yt = buf;                    // n1 x na, row j: y of stage k0 + j
  double* dut = yt + n1 * na;          // n1 x nu: z(G3) - z(G4)
  double* dyt = dut + n1 * nu;         // n x ny: z(G5) - z(G6)
  double* bt = dyt + n * ny;           // n x nu: Bbar'y_k
  double* at = bt + n * nu;            // n x na: Abar'y_{k+1}, then the state rows
  double* ct = at + n * na;            // n x na: Cbar'(z(G5) - z(G6))
  const double *z1 = z + rg.start[G1], *z2 = z + rg.start[G2], *z3 = z + rg.start[G3],
               *z4 = z + rg.start[G4], *z5 = z + rg.start[G5], *z6 = z + rg.start[G6],
               *z7 = z + rg.start[G7];
  for (u64 i = 0; i < na; ++i) {
    const double* yi = y + k0 * na + i;
    for (u64 j = 0; j < n1; ++j) yt[j + i * n1] = yi[j * na];
  }
  for (u64 i = 0; i < nu; ++i)
    for (u64 j = 0; j < n1; ++j) {
      const u64 t = (k0 + j) * nu + i;
      dut[j + i * n1] = z3[t] - z4[t];
    }
  for (u64 i = 0; i < ny; ++i)
    for (u64 j = 0; j < n; ++j) {
      const u64 t = (k0 + j) * ny + i;
      dyt[j + i * n] = z5[t] - z6[t];
    }
  // With the model's shape Bbar'y is B'y(0:nx) + y(nx:na), Abar'y and Cbar'(.) have nc = nx
  // columns that are not zero.
  const u64 nb = shaped ? nx : na, nc = shaped ? nx : na;
  small::setAB<W>(n, nu, nb, yt, n1, Bbar, 1, na, bt, n);
  if (shaped)
    for (u64 c = 0; c < nu; ++c) {
      double* b = bt + c * n;
      const double* yc = yt + (nx + c) * n1;
      for (u64 j = 0; j < n; ++j) b[j] = b[j] + yc[j];
    }
  small::setAB<W>(n1 - 1, nc, nb, yt + 1, n1, Abar, 1, na, at, n);
  if (n1 == n)  // the last stage: no multipliers of a next stage
    for (u64 c = 0; c < nc; ++c) at[(n - 1) + c * n] = 0.0;
  small::setAB<W>(n, nc, ny, dyt, n, Cbar, 1, ny, ct, n);
  double* o = out + k0 * st;
  for (u64 c = 0; c < nu; ++c) {
    const double *b = bt + c * n, *d = dut + c * n1;
    for (u64 j = 0; j < n; ++j) {
      const u64 t = (k0 + j) * nu + c;
      o[j * st + c] = ((b[j] + z1[t]) - z2[t]) + d[j];
    }
  }
  const u64 rated = n1 - 1;  // stages k with a rate row of stage k + 1
  for (u64 c = 0; c < nc; ++c) {
    double* a = at + c * n;
    const double *yc = yt + c * n1, *cc = ct + c * n;
    double* oc = o + nu + c;
    u64 j = 0;
    if (c >= nx) {
      const double* d = dut + (c - nx) * n1 + 1;  // the next stage's
      for (; j < rated; ++j) oc[j * st] = ((a[j] - yc[j]) - d[j]) + cc[j];
    }
    for (; j < n; ++j) oc[j * st] = (a[j] - yc[j]) + cc[j];
  }
  for (u64 c = nc; c < na; ++c) {  // the zero columns of Abar and Cbar (model's shape)
    const double* yc = yt + c * n1;
    double* oc = o + nu + c;
    const double* d = dut + (c - nx) * n1 + 1;
    u64 j = 0;
    for (; j < rated; ++j) oc[j * st] = (0.0 - yc[j]) - d[j];
    for (; j < n; ++j) oc[j * st] = 0.0 - yc[j];
  }
  for (u64 i = 0; i < ny; ++i)
    for (u64 j = 0; j < n; ++j) {
      const u64 t = (k0 + j) * ny + i;
      o[j * st + nu + na + i] = ((0.0 - z5[t]) - z6[t]) - z7[t];
    }
}

// max |v| over the runs handed to add, NaN as soon as one entry is NaN (as vNorm): W maxima
// side by side (stage::MaxLanes), the entries after the last group of a run in a MaxAbs.
template <int W>
struct LaneMax {
  typedef typename small::detail::Lanes<W>::V V;
  stage::MaxLanes<W> lanes;
  stage::MaxAbs tail;
  QV_BLOCK_INLINE void add(const double* v, u64 n) noexcept {
    u64 i = 0;
    for (; i + W <= n; i += W) {
      V a;
      __builtin_memcpy(&a, v + i, sizeof(V));
      lanes.add(a);
    }
    for (; i < n; ++i) tail.add(v[i]);
  }
  QV_BLOCK_INLINE double value() const noexcept {
    stage::MaxAbs all = tail;
    lanes.into(all);
    return all.value();
  }
};

template <int W>
QV_BLOCK_INLINE void hvWeightedT(double* out, const double* x, const double* t, const double* Wt,
                                 const double* Cbar, const double* Ubar, u64 N, u64 na, u64 nu,
                                 u64 ny) noexcept {
  const RowGroups rg = rowGroups(N, nu, ny);
  const bool sel = stage::isSelector(Ubar, na, nu);
  const bool shaped = cShaped(Cbar, na, nu, ny);
  const u64 C = chunkStages(stageStride(na, nu, ny));
  for (u64 k0 = 0; k0 < N; k0 += C) {
    const u64 k1 = k0 + C < N ? k0 + C : N;
    hvBlock<W>(k0, k1, out, Cbar, Ubar, x, rg, na, nu, ny, sel, shaped);
    for (int j = 0; j < kRowGroups; ++j) {
      const u64 n = isInputGroup(j) ? nu : ny;
      for (u64 i = rg.start[j] + k0 * n; i < rg.start[j] + k1 * n; ++i)
        out[i] = (out[i] + t[i]) * Wt[i];
    }
  }
}

template <int W>
QV_BLOCK_INLINE void dualResidualT(double* ex, double* ey, double* norms, bool sizes,
                                   const double* x, const double* y, const double* wz,
                                   const double* tx, const double* ty, const double* Abar,
                                   const double* Bbar, const double* Cbar, const double* Ubar,
                                   u64 N, u64 na, u64 nu, u64 ny, double* work) noexcept {
  const RowGroups rg = rowGroups(N, nu, ny);
  const bool sel = stage::isSelector(Ubar, na, nu);
  const bool shaped = modelShaped(Abar, Bbar, Cbar, na, nu, ny);
  const u64 st = stageStride(na, nu, ny);
  const u64 C = chunkStages(st);
  const bool blocks = sel && dualBlockScratch(C, na, nu, ny) <= kBlockScratch;
  double buf[kBlockScratch];
  double *du = work, *du1 = work + nu, *dy = work + 2 * nu;
  LaneMax<W> nEx, nEy, nLhs, nFx, nTx, nTy;
  if (!blocks && N > 0) zDiffs(0, wz, rg, nu, ny, du, nullptr);
  for (u64 k0 = 0; k0 < N; k0 += C) {
    const u64 k1 = k0 + C < N ? k0 + C : N;
    if (blocks)
      dualBlock<W>(k0, k1, ex, Abar, Bbar, Cbar, y, wz, rg, N, na, nu, ny, shaped, buf);
    else
      dualChunk(k0, k1, ex, Abar, Bbar, Cbar, Ubar, y, wz, rg, du, du1, dy, N, na, nu, ny, sel);
    const u64 i0 = k0 * st, n = (k1 - k0) * st;
    if (sizes) {
      nLhs.add(ex + i0, n);
      nTx.add(tx + i0, n);
    }
    for (u64 i = i0; i < i0 + n; ++i) ex[i] = tx[i] - ex[i];
    nEx.add(ex + i0, n);
    fvBlock<W>(k0, k1, ey, Abar, Bbar, x, na, nu, ny, shaped);
    const u64 e0 = k0 * na, m = (k1 - k0) * na;
    if (sizes) {
      nFx.add(ey + e0, m);
      nTy.add(ty + e0, m);
    }
    for (u64 i = e0; i < e0 + m; ++i) ey[i] += ty[i];
    nEy.add(ey + e0, m);
  }
  norms[0] = nEx.value();
  norms[1] = nEy.value();
  if (!sizes) return;
  norms[2] = nLhs.value();
  norms[3] = nFx.value();
  norms[4] = nTx.value();
  norms[5] = nTy.value();
}

template <int W>
QV_BLOCK_INLINE void homResidualsT(double* rx, double* ry, double* rz, double* gx, double* by,
                                   const double* x, const double* y, const double* z,
                                   const double* s, const double* g, const double* b,
                                   const double* c, double tau, const std::uint8_t* absent,
                                   u64 nAbsent, const double* Abar, const double* Bbar,
                                   const double* Cbar, const double* Ubar, u64 N, u64 na, u64 nu,
                                   u64 ny, double* work, double* norms, double* t1,
                                   const double* rsz) noexcept {
  const RowGroups rg = rowGroups(N, nu, ny);
  const bool sel = stage::isSelector(Ubar, na, nu);
  const bool shaped = modelShaped(Abar, Bbar, Cbar, na, nu, ny);
  const u64 st = stageStride(na, nu, ny);
  const u64 C = chunkStages(st);
  const bool blocks = sel && dualBlockScratch(C, na, nu, ny) <= kBlockScratch;
  double buf[kBlockScratch];
  const double mtau = -tau;
  LaneMax<W> nRx, nRy, nRz;
  double *du = work, *du1 = work + nu, *dy = work + 2 * nu;
  double sgx = 0.0, sby = 0.0;
  if (!blocks && N > 0) zDiffs(0, z, rg, nu, ny, du, nullptr);
  for (u64 k0 = 0; k0 < N; k0 += C) {
    const u64 k1 = k0 + C < N ? k0 + C : N;
    if (blocks)
      dualBlock<W>(k0, k1, rx, Abar, Bbar, Cbar, y, z, rg, N, na, nu, ny, shaped, buf);
    else
      dualChunk(k0, k1, rx, Abar, Bbar, Cbar, Ubar, y, z, rg, du, du1, dy, N, na, nu, ny, sel);
    for (u64 i = k0 * st; i < k1 * st; ++i) {
      rx[i] = (-1.0 * rx[i]) + (mtau * g[i]);
      sgx = sgx + g[i] * x[i];
    }
    if (norms != nullptr) nRx.add(rx + k0 * st, (k1 - k0) * st);
    fvBlock<W>(k0, k1, ry, Abar, Bbar, x, na, nu, ny, shaped);
    for (u64 i = k0 * na; i < k1 * na; ++i) {
      ry[i] = (1.0 * ry[i]) + (mtau * b[i]);
      sby = sby + b[i] * y[i];
    }
    if (norms != nullptr) nRy.add(ry + k0 * na, (k1 - k0) * na);
    hvBlock<W>(k0, k1, rz, Cbar, Ubar, x, rg, na, nu, ny, sel, shaped);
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
      if (norms != nullptr) nRz.add(rz + i0, i1 - i0);
      if (t1 != nullptr) {
        for (u64 i = i0; i < i1; ++i) t1[i] = (1.0 / z[i]) * rsz[i] + rz[i];
        if (nAbsent > 0)
          for (u64 i = i0; i < i1; ++i)
            if (absent[i] != 0) t1[i] = 0.0;
      }
    }
  }
  *gx = sgx;
  *by = sby;
  if (norms == nullptr) return;
  norms[0] = nRx.value();
  norms[1] = nRy.value();
  norms[2] = nRz.value();
}

// Each pass in two builds, as the recursion's block loops: four lanes with AVX2, two without.
#define QV_HV_ARGS                                                                              \
  double *out, const double *x, const double *t, const double *Wt, const double *Cbar,         \
      const double *Ubar, u64 N, u64 na, u64 nu, u64 ny
#define QV_HV_PASS out, x, t, Wt, Cbar, Ubar, N, na, nu, ny
#define QV_DUAL_ARGS                                                                            \
  double *ex, double *ey, double *norms, bool sizes, const double *x, const double *y,         \
      const double *wz, const double *tx, const double *ty, const double *Abar,                \
      const double *Bbar, const double *Cbar, const double *Ubar, u64 N, u64 na, u64 nu,       \
      u64 ny, double *work
#define QV_DUAL_PASS ex, ey, norms, sizes, x, y, wz, tx, ty, Abar, Bbar, Cbar, Ubar, N, na, nu, \
                     ny, work
#define QV_HOM_ARGS                                                                             \
  double *rx, double *ry, double *rz, double *gx, double *by, const double *x, const double *y, \
      const double *z, const double *s, const double *g, const double *b, const double *c,     \
      double tau, const std::uint8_t *absent, u64 nAbsent, const double *Abar,                 \
      const double *Bbar, const double *Cbar, const double *Ubar, u64 N, u64 na, u64 nu,       \
      u64 ny, double *work, double *norms, double *t1, const double *rsz
#define QV_HOM_PASS rx, ry, rz, gx, by, x, y, z, s, g, b, c, tau, absent, nAbsent, Abar, Bbar, \
                    Cbar, Ubar, N, na, nu, ny, work, norms, t1, rsz

QV_WIDE_TARGET void hvWeightedWide(QV_HV_ARGS) noexcept { hvWeightedT<4>(QV_HV_PASS); }
void hvWeightedNarrow(QV_HV_ARGS) noexcept { hvWeightedT<2>(QV_HV_PASS); }
QV_WIDE_TARGET void dualResidualWide(QV_DUAL_ARGS) noexcept { dualResidualT<4>(QV_DUAL_PASS); }
void dualResidualNarrow(QV_DUAL_ARGS) noexcept { dualResidualT<2>(QV_DUAL_PASS); }
QV_WIDE_TARGET void homResidualsWide(QV_HOM_ARGS) noexcept { homResidualsT<4>(QV_HOM_PASS); }
void homResidualsNarrow(QV_HOM_ARGS) noexcept { homResidualsT<2>(QV_HOM_PASS); }

}  // namespace

void hvWeighted(QV_HV_ARGS) noexcept {
  if (small::wideLanes())
    hvWeightedWide(QV_HV_PASS);
  else
    hvWeightedNarrow(QV_HV_PASS);
}

void dualResidual(QV_DUAL_ARGS) noexcept {
  if (small::wideLanes())
    dualResidualWide(QV_DUAL_PASS);
  else
    dualResidualNarrow(QV_DUAL_PASS);
}

void homResiduals(QV_HOM_ARGS) noexcept {
  if (small::wideLanes())
    homResidualsWide(QV_HOM_PASS);
  else
    homResidualsNarrow(QV_HOM_PASS);
}

#undef QV_HV_ARGS
#undef QV_HV_PASS
#undef QV_DUAL_ARGS
#undef QV_DUAL_PASS
#undef QV_HOM_ARGS
#undef QV_HOM_PASS

}  // namespace quorvane
