// stageFixture: random and packed stage data; dense F, H, b, c, g from the block patterns.
#include "stageFixture.h"

#include <random>

#include "gateway/stageData.h"

namespace qvtest {

// Supplies inputs and expected values for tests of structured stage operators. A StageSet comes
// from randomStages or packedStages, can be cut or extended by withHorizon, and is expanded by
// denseFromBlocks into plain column-major matrices, which denseProduct multiplies without using
// their block structure. Nothing here keeps state between calls. Equality of two sets is exact,
// with no tolerance, so it suits checks that data came through unchanged.
bool operator==(const StageSet& a, const StageSet& b) {
  return a.N == b.N && a.na == b.na && a.nu == b.nu && a.nd == b.nd && a.ny == b.ny &&
         a.Abar == b.Abar && a.Bbar == b.Bbar && a.Ebar == b.Ebar && a.Cbar == b.Cbar &&
         a.Ubar == b.Ubar && a.D == b.D && a.xbar0 == b.xbar0 && a.uMin == b.uMin &&
         a.uMax == b.uMax && a.duMin == b.duMin && a.duMax == b.duMax && a.yMin == b.yMin &&
         a.yMax == b.yMax && a.uCost == b.uCost && a.wCost == b.wCost;
}

// The generator is seeded afresh on each call, so two arrays drawn with the same seed and range
// share their leading values; callers need a distinct seed per array.
std::vector<double> randomVector(std::uint32_t seed, std::uint64_t n, double lo, double hi) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(lo, hi);
  std::vector<double> v(n);
  for (double& e : v) e = dist(gen);
  return v;
}

StageSet randomStages(std::uint32_t seed, std::uint64_t na, std::uint64_t nu, std::uint64_t nd,
                      std::uint64_t ny, std::uint64_t N) {
  StageSet s;
  s.N = N;
  s.na = na;
  s.nu = nu;
  s.nd = nd;
  s.ny = ny;
  // Each array takes the next seed: seed 3 uses 301 to 315, clear of seed 4, which starts at 401.
  // A draw inserted in the middle changes all arrays after it.
  std::uint32_t k = seed * 100;
  s.Abar = randomVector(++k, na * na, -2, 2);
  s.Bbar = randomVector(++k, na * nu, -2, 2);
  s.Ebar = randomVector(++k, na * nd, -2, 2);
  s.Cbar = randomVector(++k, ny * na, -2, 2);
  s.Ubar = randomVector(++k, nu * na, -2, 2);
  s.D = randomVector(++k, nd * N, -2, 2);
  s.xbar0 = randomVector(++k, na, -2, 2);
  // Lower and upper bounds are drawn independently, so uMin may exceed uMax; the set suits checks
  // of products, not solving.
  s.uMin = randomVector(++k, nu * N, -3, 3);
  s.uMax = randomVector(++k, nu * N, -3, 3);
  s.duMin = randomVector(++k, nu * N, -3, 3);
  s.duMax = randomVector(++k, nu * N, -3, 3);
  s.yMin = randomVector(++k, ny * N, -3, 3);
  s.yMax = randomVector(++k, ny * N, -3, 3);
  s.uCost = randomVector(++k, nu * N, -6, 6);
  s.wCost = randomVector(++k, ny * N, -4, 4);
  return s;
}

StageSet packedStages(const qvtest::MpcData& m) {
  const std::uint64_t nx = m.nx, nu = m.nu, nd = m.nd, ny = m.ny, N = m.N, na = nx + nu;
  StageSet s;
  s.N = N;
  s.na = na;
  s.nu = nu;
  s.nd = nd;
  s.ny = ny;
  s.Abar.assign(na * na, 0.0);
  s.Bbar.assign(na * nu, 0.0);
  s.Ebar.assign(na * nd, 0.0);
  s.Cbar.assign(ny * na, 0.0);
  s.Ubar.assign(nu * na, 0.0);
  s.xbar0.assign(na, 0.0);
  // Scratch outputs, dropped on return: denseFromBlocks derives its own b, c and g from s instead
  // of reading these.
  std::vector<double> UbarT(na * nu), CbarT(na * ny), g(N * (nu + na + ny)), b(N * na),
      c(N * (4 * nu + 3 * ny)), ED(na * N + 1), Ax0(na + 1), Ux0(na + 1);
  // Holds raw pointers into s and the scratch vectors, so they must have their final sizes before
  // this line and must not be resized until packStageData returns.
  quorvane::StageData sd{s.Abar.data(),  s.Bbar.data(), s.Ebar.data(), s.Cbar.data(), s.Ubar.data(),
                         s.xbar0.data(), UbarT.data(),  CbarT.data(),  g.data(),      b.data(),
                         c.data(),       ED.data(),     Ax0.data(),    Ux0.data()};
  quorvane::packStageData(sd, m.A.data(), m.B.data(), m.E.data(), m.C.data(), m.D.data(),
                          m.x0.data(), m.uPrev.data(), m.uMin.data(), m.uMax.data(), m.duMin.data(),
                          m.duMax.data(), m.yMin.data(), m.yMax.data(), m.uCost.data(),
                          m.wCost.data(), N, nx, nu, nd, ny);
  s.D = m.D;
  s.uMin = m.uMin;
  s.uMax = m.uMax;
  s.duMin = m.duMin;
  s.duMax = m.duMax;
  s.yMin = m.yMin;
  s.yMax = m.yMax;
  s.uCost = m.uCost;
  s.wCost = m.wCost;
  return s;
}

StageSet withHorizon(const StageSet& s, std::uint64_t N) {
  StageSet t = s;
  t.N = N;
  // The stage index varies slowest, so a resize drops or appends whole stages at the end: with nu
  // = 2, going from N = 3 to 5 grows uMin from 6 to 10 entries and leaves the first 6 in place.
  t.D.resize(s.nd * N, 0.0);
  for (auto* v : {&t.uMin, &t.uMax, &t.duMin, &t.duMax, &t.uCost}) v->resize(s.nu * N, 0.0);
  for (auto* v : {&t.yMin, &t.yMax, &t.wCost}) v->resize(s.ny * N, 0.0);
  return t;
}

DenseLp denseFromBlocks(const StageSet& s) {
  const std::uint64_t N = s.N, na = s.na, nu = s.nu, nd = s.nd, ny = s.ny;
  const std::uint64_t st = nu + na + ny;
  DenseLp d;
  d.nVar = s.nVar();
  d.nEq = s.nEq();
  d.nIneq = s.nIneq();
  d.F.assign(d.nEq * d.nVar, 0.0);
  d.H.assign(d.nIneq * d.nVar, 0.0);
  auto F = [&](std::uint64_t r, std::uint64_t c) -> double& { return d.F[r + c * d.nEq]; };
  auto H = [&](std::uint64_t r, std::uint64_t c) -> double& { return d.H[r + c * d.nIneq]; };
  auto u = [&](std::uint64_t k) { return k * st; };
  // xbar_k is stored in the block of stage k - 1. With nu = 2, na = 4, ny = 3 the stride is 9, so
  // xbar(1) = 2 and xbar(2) = 11. At k = 0 the unsigned subtraction would wrap; xbar_0 is data and
  // has no column.
  auto xbar = [&](std::uint64_t k) { return (k - 1) * st + nu; };  // k >= 1
  auto w = [&](std::uint64_t k) { return k * st + nu + na; };

  for (std::uint64_t k = 0; k < N; ++k) {
    const std::uint64_t r0 = k * na;
    for (std::uint64_t i = 0; i < na; ++i) {
      for (std::uint64_t j = 0; j < nu; ++j) F(r0 + i, u(k) + j) = s.Bbar[i + j * na];
      F(r0 + i, xbar(k + 1) + i) = -1.0;
      if (k >= 1)
        for (std::uint64_t j = 0; j < na; ++j) F(r0 + i, xbar(k) + j) = s.Abar[i + j * na];
    }
  }

  // Rows per input group and per output group. For nu = 2, ny = 3, N = 4 they are 8 and 12, so G5
  // starts at row 32, G6 at 44 and G7 at 56, for 68 rows.
  const std::uint64_t gU = N * nu, gY = N * ny;
  for (std::uint64_t k = 0; k < N; ++k) {
    for (std::uint64_t i = 0; i < nu; ++i) {
      const std::uint64_t r = k * nu + i;
      H(r, u(k) + i) = 1.0;
      H(gU + r, u(k) + i) = -1.0;
      H(2 * gU + r, u(k) + i) = 1.0;
      H(3 * gU + r, u(k) + i) = -1.0;
      if (k >= 1)
        for (std::uint64_t j = 0; j < na; ++j) {
          H(2 * gU + r, xbar(k) + j) = -s.Ubar[i + j * nu];
          H(3 * gU + r, xbar(k) + j) = s.Ubar[i + j * nu];
        }
    }
    for (std::uint64_t i = 0; i < ny; ++i) {
      // r already includes the four input groups, so adding gY or 2 * gY reaches the same stage
      // and output in G6 or G7.
      const std::uint64_t r = 4 * gU + k * ny + i;
      for (std::uint64_t j = 0; j < na; ++j) {
        H(r, xbar(k + 1) + j) = s.Cbar[i + j * ny];
        H(gY + r, xbar(k + 1) + j) = -s.Cbar[i + j * ny];
      }
      H(r, w(k) + i) = -1.0;
      H(gY + r, w(k) + i) = -1.0;
      H(2 * gY + r, w(k) + i) = -1.0;
    }
  }

  // b from Abar*xbar0 and Ebar*d_k.
  d.b.assign(d.nEq, 0.0);
  for (std::uint64_t k = 0; k < N; ++k)
    for (std::uint64_t i = 0; i < na; ++i) {
      double v = 0.0;
      for (std::uint64_t j = 0; j < nd; ++j) v += s.Ebar[i + j * na] * s.D[j + k * nd];
      if (k == 0)
        for (std::uint64_t j = 0; j < na; ++j) v += s.Abar[i + j * na] * s.xbar0[j];
      // The known terms move to the right-hand side, hence the sign: Abar = 0.5, xbar0 = 11, Ebar
      // = 3, d_0 = 17 give v = 56.5 and b = -56.5.
      d.b[k * na + i] = -v;
    }

  // The last gY entries stay zero, which makes G7 read -w <= 0.
  d.c.assign(d.nIneq, 0.0);
  std::vector<double> ux0(nu, 0.0);
  for (std::uint64_t i = 0; i < nu; ++i)
    for (std::uint64_t j = 0; j < na; ++j) ux0[i] += s.Ubar[i + j * nu] * s.xbar0[j];
  for (std::uint64_t i = 0; i < gU; ++i) {
    d.c[i] = s.uMax[i];
    d.c[gU + i] = -s.uMin[i];
    // i < nu selects stage 0, where Ubar*xbar0 is a constant and not a column of H. With duMin =
    // -5, duMax = 8 and ux0 = 13 the two rows give u <= 21 and -u <= -8.
    d.c[2 * gU + i] = s.duMax[i] + (i < nu ? ux0[i] : 0.0);
    d.c[3 * gU + i] = -s.duMin[i] - (i < nu ? ux0[i] : 0.0);
  }
  for (std::uint64_t i = 0; i < gY; ++i) {
    d.c[4 * gU + i] = s.yMax[i];
    d.c[4 * gU + gY + i] = -s.yMin[i];
  }

  d.g.assign(d.nVar, 0.0);
  for (std::uint64_t k = 0; k < N; ++k) {
    for (std::uint64_t i = 0; i < nu; ++i) d.g[u(k) + i] = s.uCost[k * nu + i];
    for (std::uint64_t i = 0; i < ny; ++i) d.g[w(k) + i] = s.wCost[k * ny + i];
  }
  return d;
}

std::vector<double> denseProduct(const std::vector<double>& M, std::uint64_t rows,
                                 std::uint64_t cols, const std::vector<double>& v,
                                 const std::vector<double>& y0, bool transpose) {
  // y0 sets the result length: rows entries, or cols when transposed, with v having the other
  // length.
  std::vector<double> y = y0;
  for (std::uint64_t j = 0; j < cols; ++j)
    for (std::uint64_t i = 0; i < rows; ++i) {
      const double m = M[i + j * rows];
      if (transpose)
        y[j] += m * v[i];
      else
        y[i] += m * v[j];
    }
  return y;
}

}  // namespace qvtest
