// verify: the check of a status in the LP's own units, before the solve reports it.
//
// The check point's tests are taken in homogeneous units against four norms of the whole data,
// so one huge row (a bound of 1e9 meant as "none") loosens the test of every other row, a small
// tau lets a poor x/tau pass, and the clamps at 1 make the tests absolute for data far below 1.
// The verification measures each kind of row by its own data instead:
//
//   - Rows (columns, for the dual) are sorted into classes: one class per row group and
//     component over all stages (input j of G1..G4 and of the input-copy rows of the dynamics,
//     output j of G5..G7, state l of the dynamics; for the dual: the input, input-copy, state
//     and violation columns of each component). A class holds the largest absolute residual
//     over its rows and its scale, the largest sum of the absolute terms of a row (matrix entry
//     times variable, slack, data).
//   - A class passes when its residual is at most tol * max(scale, floor). The floor is the
//     median of the scales of the classes in the same unit (all rows in units of input j, of
//     output j, of state l), so that a row whose terms all vanish (a bound at 0 that the optimum
//     sits on) is measured by its neighbours and not by nothing, while one huge class (the
//     bound of 1e9) is not the median of its family. For the optimality test the floor is also
//     at least objective / (rows of the class * largest multiplier of the class) (for the dual:
//     objective / (columns * largest |x|)): residuals that no multiplier prices cannot move the
//     objective by more than tol relative.
//   - Optimal (1): x/tau, y/tau, z/tau, s/tau pass the equality, inequality and dual classes,
//     and |g'x + b'y + c'z| <= tolGap (sum_j |g_j x_j| + |b'y + c'z|) (all over tau), the sum
//     floored at tolGap times what the prices make of typical values (pricedSize), so that an
//     optimum of 0 can be recognised; so do the
//     first-order shifts of the objective by the residuals, |y'(F x - b) + z'(H x + s - c)| and
//     |x'(F'y + H'z + g)|. With no prices at all (g = 0) every feasible point is optimal and
//     only the primal classes count.
//   - Primal infeasible (-1): z >= 0, F'y + H'z (formed from y and z) passes the dual classes
//     measured by the terms of y and z alone, and b'y + c'z < 0.
//   - Dual infeasible (-2): F x passes the equality classes and max(H x, 0) the inequality
//     classes, measured by the terms of x alone, and g'x < 0.
// Every measure is invariant under a change of units of states, inputs and outputs and under a
// scaling of the prices, so the decision does not depend on the units the caller picked.
// Rows without a bound (absent in LpData: an infinite bound, c_i held as 0) are left out of every
// measure: they carry no constraint.
#include <algorithm>
#include <cmath>

#include "driver.h"
#include "operators/layout.h"
#include "operators/operators.h"
#include "platform/blasCalls.h"

namespace quorvane {

namespace {

// Is inequality row i part of the LP (its bound finite)?
inline bool present(const LpData& lp, std::uint64_t i) noexcept {
  return lp.nAbsent == 0 || lp.absent[i] == 0;
}

// Largest residual and largest scale of one class of rows, and the largest multiplier (or
// variable) met in it for the objective floor.
struct Cls {
  double res = 0.0, scale = 0.0, mult = 0.0;
  std::uint64_t rows = 0;
  void add(double r, double sc, double m) noexcept {
    r = std::fabs(r);
    if (!(r <= res)) res = r;  // a NaN residual sticks and fails the class
    if (sc > scale) scale = sc;
    m = std::fabs(m);
    if (m > mult) mult = m;
    ++rows;
  }
};

// Upper median of the scales of up to 5 classes.
double medianScale(const Cls* c, int n) noexcept {
  double v[5];
  for (int i = 0; i < n; ++i) v[i] = c[i].scale;
  std::sort(v, v + n);
  return v[n / 2];
}

// Does every class of one family pass? objective > 0 adds the objective floor.
bool familyPasses(const Cls* c, int n, double tol, double objective, double extraFloor) noexcept {
  const double med = std::max(medianScale(c, n), extraFloor);
  for (int i = 0; i < n; ++i) {
    if (c[i].rows == 0) continue;
    double floor = med;
    if (objective > 0.0) {
      if (c[i].mult == 0.0) continue;  // nothing prices these rows
      floor = std::max(floor, objective / (static_cast<double>(c[i].rows) * c[i].mult));
    }
    if (!(c[i].res <= tol * std::max(c[i].scale, floor))) return false;
  }
  return true;
}

struct View {
  const LpData& lp;
  std::uint64_t N, na, nu, ny, nx, st, o[kRowGroups];  // o: the row-group starts (layout.h)
  explicit View(const LpData& l) noexcept
      : lp(l), N(l.N), na(l.na), nu(l.nu), ny(l.ny), nx(l.na - l.nu), st(stageStride(na, nu, ny)) {
    const RowGroups rg = rowGroups(N, nu, ny);
    for (int g = 0; g < kRowGroups; ++g) o[g] = rg.start[g];
  }
  double A(std::uint64_t r, std::uint64_t c) const noexcept { return lp.Abar[c * na + r]; }
  double B(std::uint64_t r, std::uint64_t c) const noexcept { return lp.Bbar[c * na + r]; }
  double C(std::uint64_t r, std::uint64_t c) const noexcept { return lp.Cbar[c * ny + r]; }
};

// What the primal side measures: the residual of each row (eq: F x - b, ineq: H x + s - c, or
// the ray's F x and max(H x, 0)), the variables x, the slacks s and the data (b, c) that enter
// the scale (data and slacks are null for a ray), and the multipliers (y, z) for the floor.
// A ray's F x and H x are formed here from x itself, row by row. Taking them from the residuals
// (ry + tau b, rz - s + tau c) cancels them away wherever s or tau c is far larger than H x:
// an iterate with x near 0 and s of order 1e-4 then looked like a ray with H x = 0.
struct PrimalSide {
  const double *resEq, *resIneq;  // residual vectors (not used for a ray)
  double resFactor;               // residual entries are multiplied by this
  const double *x, *s, *y, *z;
  double xf;  // x, s, y and z entries are multiplied by this
  bool withData, ray;
};

bool primalPasses(const View& v, const PrimalSide& p, double tolEq, double tolIneq,
                  double objective, double extraFloor) noexcept {
  const LpData& lp = v.lp;
  const double* c = lp.c;
  const auto X = [&](std::uint64_t i) { return p.xf * p.x[i]; };
  const auto S = [&](std::uint64_t i) { return p.ray ? 0.0 : p.xf * p.s[i]; };
  const auto Y = [&](std::uint64_t i) { return p.y != nullptr ? p.xf * p.y[i] : 0.0; };
  const auto Z = [&](std::uint64_t i) { return p.z != nullptr ? p.xf * p.z[i] : 0.0; };
  // hx, fx: the ray's own row of H x or F x.
  const auto ineqRes = [&](std::uint64_t i, double hx) {
    return p.ray ? std::max(hx, 0.0) : p.resFactor * p.resIneq[i];
  };
  const auto eqRes = [&](std::uint64_t e, double fx) {
    return p.ray ? fx : p.resFactor * p.resEq[e];
  };
  const auto dataC = [&](std::uint64_t i) { return p.withData ? std::fabs(c[i]) : 0.0; };

  // Input families: G1..G4 and the input-copy rows of the dynamics.
  for (std::uint64_t j = 0; j < v.nu; ++j) {
    Cls cl[5];
    for (std::uint64_t k = 0; k < v.N; ++k) {
      const double uk = X(k * v.st + j), u = std::fabs(uk);
      const double uPrev = k >= 1 ? X((k - 1) * v.st + v.nu + v.nx + j) : 0.0;
      const double uPrevState = std::fabs(uPrev);
      const double hx[4] = {uk, -uk, uk - uPrev, uPrev - uk};  // G1..G4 of H x
      for (int g = G1; g <= G4; ++g) {
        const std::uint64_t i = v.o[g] + k * v.nu + j;
        if (!present(lp, i)) continue;
        const double terms = u + (g >= G3 ? uPrevState : 0.0) + std::fabs(S(i)) + dataC(i);
        cl[g].add(ineqRes(i, hx[g]), terms, Z(i));
      }
      const std::uint64_t e = k * v.na + v.nx + j;  // xbar_{k+1}(nx + j) - u_kj = b_e
      const double copy = X(k * v.st + v.nu + v.nx + j);
      const double copyTerms = std::fabs(copy) + u + (p.withData ? std::fabs(lp.b[e]) : 0.0);
      cl[4].add(eqRes(e, copy - uk), copyTerms, Y(e));
    }
    if (!familyPasses(cl, 4, tolIneq, objective, extraFloor) ||
        !familyPasses(cl + 4, 1, tolEq, objective, std::max(medianScale(cl, 5), extraFloor)))
      return false;
  }
  // Output families: G5..G7.
  for (std::uint64_t j = 0; j < v.ny; ++j) {
    Cls cl[3];
    for (std::uint64_t k = 0; k < v.N; ++k) {
      double cx = 0.0, cxSigned = 0.0;
      for (std::uint64_t l = 0; l < v.nx; ++l) {
        const double t = v.C(j, l) * X(k * v.st + v.nu + l);
        cx += std::fabs(t);
        cxSigned += t;
      }
      const double wk = X(k * v.st + v.nu + v.na + j), w = std::fabs(wk);
      const double hx[3] = {cxSigned - wk, -cxSigned - wk, -wk};  // G5..G7 of H x
      for (int g = G5; g <= G7; ++g) {
        const std::uint64_t i = v.o[g] + k * v.ny + j;
        if (!present(lp, i)) continue;
        const double terms = (g < G7 ? cx : 0.0) + w + std::fabs(S(i)) + dataC(i);
        cl[g - G5].add(ineqRes(i, hx[g - G5]), terms, Z(i));
      }
    }
    if (!familyPasses(cl, 3, tolIneq, objective, extraFloor)) return false;
  }
  // State families: the first nx rows of every block of the dynamics.
  for (std::uint64_t l = 0; l < v.nx; ++l) {
    Cls cl[1];
    for (std::uint64_t k = 0; k < v.N; ++k) {
      double fx = X(k * v.st + v.nu + l);  // xbar_{k+1} - Abar xbar_k - Bbar u_k, row l
      double terms = std::fabs(fx);
      for (std::uint64_t j = 0; j < v.nu; ++j) {
        const double t = v.B(l, j) * X(k * v.st + j);
        terms += std::fabs(t);
        fx -= t;
      }
      if (k >= 1)
        for (std::uint64_t m = 0; m < v.nx; ++m) {
          const double t = v.A(l, m) * X((k - 1) * v.st + v.nu + m);
          terms += std::fabs(t);
          fx -= t;
        }
      const std::uint64_t e = k * v.na + l;
      if (p.withData) terms += std::fabs(lp.b[e]);
      cl[0].add(eqRes(e, fx), terms, Y(e));
    }
    if (!familyPasses(cl, 1, tolEq, objective, extraFloor)) return false;
  }
  return true;
}

// The dual side: the residual of each column (F'y + H'z + g from the residual vector, or the
// certificate's F'y + H'z), the multipliers y and z, the price g when it enters the scale, and
// x for the floor. A certificate's F'y + H'z is formed here from y and z, column by column, as
// a ray's F x and H x are: taken from the residual (-rx - tau g) it cancels away wherever tau g
// is far larger than F'y + H'z (a price of 1e303 at tau = 1e-149 made F'y + H'z = -3 read 0).
struct DualSide {
  const double* res;              // residual vector (not used for a certificate)
  double resFactor;               // residual entries are multiplied by this
  const double *y, *z, *x;
  double f;
  bool withPrice, certificate;
};

bool dualPasses(const View& v, const DualSide& d, double tol, double objective,
                double extraFloor) noexcept {
  const LpData& lp = v.lp;
  const auto Y = [&](std::uint64_t i) { return std::fabs(d.f * d.y[i]); };
  const auto Z = [&](std::uint64_t i) { return present(lp, i) ? std::fabs(d.f * d.z[i]) : 0.0; };
  const auto X = [&](std::uint64_t i) { return d.x != nullptr ? d.f * d.x[i] : 0.0; };
  const auto G = [&](std::uint64_t i) { return d.withPrice ? std::fabs(lp.g[i]) : 0.0; };
  const auto Ys = [&](std::uint64_t i) { return d.f * d.y[i]; };
  const auto Zs = [&](std::uint64_t i) { return present(lp, i) ? d.f * d.z[i] : 0.0; };
  // fz: the certificate's own F'y + H'z of the column.
  const auto R = [&](std::uint64_t i, double fz) {
    return d.certificate ? fz : d.resFactor * d.res[i];
  };

  // Input families: the u columns and the input-copy columns of xbar.
  for (std::uint64_t j = 0; j < v.nu; ++j) {
    Cls cl[2];
    for (std::uint64_t k = 0; k < v.N; ++k) {
      const std::uint64_t cu = k * v.st + j;
      double terms = G(cu) + Y(k * v.na + v.nx + j);
      // u_kj in F'y + H'z: the copy row, B' the state rows, G1 - G2 + G3 - G4 (the rows of
      // the dynamics are A x_k + B u_k - x_{k+1}, and u_k - copy_{k+1})
      double fz = Ys(k * v.na + v.nx + j);
      for (std::uint64_t r = 0; r < v.nx; ++r) {
        terms += std::fabs(v.B(r, j)) * Y(k * v.na + r);
        fz += v.B(r, j) * Ys(k * v.na + r);
      }
      for (int g = G1; g <= G4; ++g) {
        const std::uint64_t i = v.o[g] + k * v.nu + j;
        terms += Z(i);
        fz += (g == G1 || g == G3) ? Zs(i) : -Zs(i);
      }
      cl[0].add(R(cu, fz), terms, X(cu));
      const std::uint64_t cc = k * v.st + v.nu + v.nx + j;  // xbar_{k+1}(nx + j)
      double ct = Y(k * v.na + v.nx + j);
      double fc = -Ys(k * v.na + v.nx + j);  // - copy row, the previous input of G3, G4 at k + 1
      if (k + 1 < v.N) {
        const std::uint64_t i3 = v.o[G3] + (k + 1) * v.nu + j, i4 = v.o[G4] + (k + 1) * v.nu + j;
        ct += Z(i3) + Z(i4);
        fc += Zs(i4) - Zs(i3);
      }
      cl[1].add(R(cc, fc), ct, X(cc));
    }
    if (!familyPasses(cl, 2, tol, objective, extraFloor)) return false;
  }
  // State families: the first nx entries of every xbar.
  for (std::uint64_t l = 0; l < v.nx; ++l) {
    Cls cl[1];
    for (std::uint64_t k = 0; k < v.N; ++k) {
      const std::uint64_t col = k * v.st + v.nu + l;
      double terms = Y(k * v.na + l);
      double fz = -Ys(k * v.na + l);  // - own row + A' next rows + C'(G5 - G6)
      if (k + 1 < v.N)
        for (std::uint64_t r = 0; r < v.nx; ++r) {
          terms += std::fabs(v.A(r, l)) * Y((k + 1) * v.na + r);
          fz += v.A(r, l) * Ys((k + 1) * v.na + r);
        }
      for (std::uint64_t j = 0; j < v.ny; ++j) {
        const std::uint64_t i5 = v.o[G5] + k * v.ny + j, i6 = v.o[G6] + k * v.ny + j;
        terms += std::fabs(v.C(j, l)) * (Z(i5) + Z(i6));
        fz += v.C(j, l) * (Zs(i5) - Zs(i6));
      }
      cl[0].add(R(col, fz), terms, X(col));
    }
    if (!familyPasses(cl, 1, tol, objective, extraFloor)) return false;
  }
  // Output families: the w columns.
  for (std::uint64_t j = 0; j < v.ny; ++j) {
    Cls cl[1];
    for (std::uint64_t k = 0; k < v.N; ++k) {
      const std::uint64_t col = k * v.st + v.nu + v.na + j;
      const std::uint64_t i5 = v.o[G5] + k * v.ny + j, i6 = v.o[G6] + k * v.ny + j,
                          i7 = v.o[G7] + k * v.ny + j;
      const double terms = G(col) + Z(i5) + Z(i6) + Z(i7);
      cl[0].add(R(col, -Zs(i5) - Zs(i6) - Zs(i7)), terms, X(col));
    }
    if (!familyPasses(cl, 1, tol, objective, extraFloor)) return false;
  }
  return true;
}

// What the prices make of a typical value of every priced variable: sum over the columns of
// |g_j| times the largest magnitude (over the stages) of the quantity column j is in units of:
// |u| for an input and its copy, |x_l| for a state, |C x| + |w| for an output (x scaled by f).
// It does not vanish where the optimum is 0 and every term of the gap does, and it scales like
// the objective under prices x f and under any change of units.
double pricedSize(const View& v, const double* x, double f) noexcept {
  const LpData& lp = v.lp;
  const auto X = [&](std::uint64_t i) { return std::fabs(f * x[i]); };
  double size = 0.0;
  for (std::uint64_t j = 0; j < v.nu; ++j) {
    double typ = 0.0, g = 0.0;
    for (std::uint64_t k = 0; k < v.N; ++k) {
      typ = std::max(typ, std::max(X(k * v.st + j), X(k * v.st + v.nu + v.nx + j)));
      g += std::fabs(lp.g[k * v.st + j]) + std::fabs(lp.g[k * v.st + v.nu + v.nx + j]);
    }
    size += g * typ;
  }
  for (std::uint64_t l = 0; l < v.nx; ++l) {
    double typ = 0.0, g = 0.0;
    for (std::uint64_t k = 0; k < v.N; ++k) {
      typ = std::max(typ, X(k * v.st + v.nu + l));
      g += std::fabs(lp.g[k * v.st + v.nu + l]);
    }
    size += g * typ;
  }
  for (std::uint64_t j = 0; j < v.ny; ++j) {
    double typ = 0.0, g = 0.0;
    for (std::uint64_t k = 0; k < v.N; ++k) {
      double out = X(k * v.st + v.nu + v.na + j);
      for (std::uint64_t l = 0; l < v.nx; ++l) out += std::fabs(v.C(j, l)) * X(k * v.st + v.nu + l);
      typ = std::max(typ, out);
      g += std::fabs(lp.g[k * v.st + v.nu + v.na + j]);
    }
    size += g * typ;
  }
  return size;
}

// c'z over the rows with a bound.
double finiteCz(const LpData& lp, const double* z) noexcept {
  double s = 0.0;
  for (std::uint64_t i = 0; i < lp.nIneq; ++i)
    if (present(lp, i)) s += lp.c[i] * z[i];
  return s;
}

}  // namespace

bool verifyStatus(double status, const Residuals& r, const Iterate& it, const LpData& lp,
                  const Options& opt) noexcept {
  const View v(lp);
  const double tau = *it.tau;
  if (status == 1.0) {
    if (!(tau > 0.0) || !std::isfinite(tau)) return false;
    const double inv = 1.0 / tau;
    // Objective and gap of x/tau, y/tau, z/tau.
    double gAbs = 0.0, gx = 0.0, gMax = 0.0;
    for (std::uint64_t j = 0; j < lp.nVar; ++j) {
      gx += lp.g[j] * it.x[j];
      gAbs += std::fabs(lp.g[j] * it.x[j]);
      gMax = std::max(gMax, std::fabs(lp.g[j]));
    }
    const double dualObj = (blas::dot(lp.nEq, lp.b, it.y) + finiteCz(lp, it.z)) * inv;
    gx *= inv;
    gAbs *= inv;
    // The size the gap is measured against: the terms of both objectives, but at least tolGap of
    // what the prices make of typical values. An optimum of 0 (penalties that nothing needs to
    // incur) has every term of the gap vanish with it, and a purely relative test never passes.
    const double objective =
        std::max(gAbs + std::fabs(dualObj), opt.tolGap * pricedSize(v, it.x, inv));
    const bool priced = gMax > 0.0;
    if (priced && !(std::fabs(gx + dualObj) <= opt.tolGap * objective)) return false;
    // What the residuals move the objective by, to first order: y'(F x - b) + z'(H x + s - c)
    // for the primal and x'(F'y + H'z + g) for the dual (all over tau). Where the multipliers
    // are large, residuals far inside their own tolerance can still shift the objective.
    const double tau2 = tau * tau;
    double zr = 0.0;
    for (std::uint64_t i = 0; i < lp.nIneq; ++i)
      if (present(lp, i)) zr += it.z[i] * r.rz[i];
    const double primalShift = std::fabs(blas::dot(lp.nEq, it.y, r.ry) + zr) / tau2;
    const double dualShift = std::fabs(blas::dot(lp.nVar, it.x, r.rx)) / tau2;
    if (priced && !(primalShift <= opt.tolGap * objective && dualShift <= opt.tolGap * objective))
      return false;
    // rx = -(F'y + H'z) - tau g, ry = F x - tau b, rz = H x + s - tau c: over tau, these are the
    // residuals of x/tau, y/tau, z/tau, s/tau (signs do not matter).
    const PrimalSide p{r.ry, r.rz, inv, it.x, it.s, it.y, it.z, inv, true, false};
    if (!primalPasses(v, p, opt.tolEq, opt.tolIneq, priced ? objective : 0.0, 0.0)) return false;
    if (!priced) return true;
    const DualSide d{r.rx, inv, it.y, it.z, it.x, inv, true, false};
    return dualPasses(v, d, opt.tolDual, objective, gMax);
  }
  if (status == -1.0) {
    // F'y + H'z, formed from y and z and measured by their terms.
    for (std::uint64_t i = 0; i < lp.nIneq; ++i)
      if (present(lp, i) && !(it.z[i] >= 0.0)) return false;
    if (!(blas::dot(lp.nEq, lp.b, it.y) + finiteCz(lp, it.z) < 0.0)) return false;
    const DualSide d{nullptr, 0.0, it.y, it.z, nullptr, 1.0, false, true};
    return dualPasses(v, d, opt.tolDual, 0.0, std::max(vNorm(it.y, lp.nEq), vNorm(it.z, lp.nIneq)));
  }
  if (status == -2.0) {
    // F x and H x, measured by the terms of x. The ray is taken at max |x| = 1: its direction
    // is what counts, and an x of order 1e-300 would leave products below the normal range.
    if (!(blas::dot(lp.nVar, lp.g, it.x) < 0.0)) return false;
    const double xMax = vNorm(it.x, lp.nVar);
    if (!(xMax > 0.0) || !std::isfinite(xMax)) return false;
    const PrimalSide p{nullptr, nullptr, 0.0, it.x, nullptr, nullptr, nullptr, 1.0 / xMax,
                       false, true};
    return primalPasses(v, p, opt.tolEq, opt.tolIneq, 0.0, 1.0);
  }
  return true;
}

}  // namespace quorvane
