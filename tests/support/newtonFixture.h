// newtonFixture: packed stage data, weight blocks and Riccati stores for the tests of the Newton
// system (tests/riccati and tests/direction). Every store the solver should write before it reads
// is handed over full of NaN, so a read before a write shows up in the result.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "direction/direction.h"
#include "gateway/stageData.h"
#include "mpcData.h"
#include "random.h"
#include "operators/carver.h"
#include "operators/layout.h"
#include "operators/operators.h"
#include "riccati/riccati.h"

namespace qvtest {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kEps = std::numeric_limits<double>::epsilon();

inline double maxAbs(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::isnan(x) ? x : std::fmax(m, std::fabs(x));
  return m;
}

inline bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The stage data of one random horizon problem, packed by the gateway's own routine.
struct Packed {
  MpcData m;
  std::uint64_t nx, nu, nd, ny, N, na, nVar, nEq, nIneq;
  std::vector<double> Abar, Bbar, Ebar, Cbar, Ubar, xbar0, UbarT, CbarT, g, b, c, ED, Ax0, Ux0;

  explicit Packed(MpcData data)
      : m(std::move(data)), nx(m.nx), nu(m.nu), nd(m.nd), ny(m.ny), N(m.N), na(nx + nu),
        nVar(quorvane::primalLength(N, na, nu, ny)), nEq(quorvane::equalityLength(N, na)),
        nIneq(quorvane::inequalityLength(N, nu, ny)),
        Abar(na * na), Bbar(na * nu), Ebar(na * nd), Cbar(ny * na), Ubar(nu * na), xbar0(na),
        UbarT(na * nu), CbarT(na * ny), g(nVar), b(nEq), c(nIneq), ED(na * N), Ax0(na),
        Ux0(na) {
    quorvane::StageData sd{Abar.data(), Bbar.data(), Ebar.data(), Cbar.data(),
                           Ubar.data(), xbar0.data(), UbarT.data(), CbarT.data(),
                           g.data(),    b.data(),     c.data(),     ED.data(),
                           Ax0.data(),  Ux0.data()};
    quorvane::packStageData(sd, m.A.data(), m.B.data(), m.E.data(), m.C.data(), m.D.data(),
                            m.x0.data(), m.uPrev.data(), m.uMin.data(), m.uMax.data(),
                            m.duMin.data(), m.duMax.data(), m.yMin.data(), m.yMax.data(),
                            m.uCost.data(), m.wCost.data(), N, nx, nu, nd, ny);
  }

  std::string name() const {
    std::ostringstream os;
    os << "nx=" << nx << " nu=" << nu << " nd=" << nd << " ny=" << ny << " N=" << N;
    return os.str();
  }

  // Bare products with F, F', H and H' through the solver's operators.
  std::vector<double> F(const std::vector<double>& x) const {
    std::vector<double> out(nEq, 0.0);
    quorvane::addFv(out.data(), Abar.data(), Bbar.data(), Ebar.data(), Cbar.data(), Ubar.data(),
                    m.D.data(), xbar0.data(), x.data(), N, na, nu, nd, ny);
    return out;
  }
  std::vector<double> Ft(const std::vector<double>& y) const {
    std::vector<double> out(nVar, 0.0);
    quorvane::addFtv(out.data(), Abar.data(), Bbar.data(), Ebar.data(), Cbar.data(),
                     Ubar.data(), m.D.data(), xbar0.data(), y.data(), N, na, nu, nd, ny);
    return out;
  }
  std::vector<double> H(const std::vector<double>& x) const {
    std::vector<double> out(nIneq, 0.0);
    quorvane::addHv(out.data(), Abar.data(), Bbar.data(), Ebar.data(), Cbar.data(), Ubar.data(),
                    m.D.data(), xbar0.data(), x.data(), N, na, nu, nd, ny);
    return out;
  }
  std::vector<double> Ht(const std::vector<double>& z) const {
    std::vector<double> out(nVar, 0.0);
    std::vector<double> work(quorvane::addHtvWorkSize(N, nu, ny) + 1);
    quorvane::addHtv(out.data(), Abar.data(), Bbar.data(), Ebar.data(), Cbar.data(),
                     Ubar.data(), m.D.data(), xbar0.data(), z.data(), N, na, nu, nd, ny,
                     work.data());
    return out;
  }

  // Starts of the seven row groups G1..G7 inside an inequality vector.
  std::uint64_t group(int j) const { return quorvane::rowGroups(N, nu, ny).start[j]; }
};

// The weights zOverS and the stage blocks auxMatrices builds from them. Holds pointers into its
// own vectors, so it is neither copied nor moved.
struct Blocks {
  std::vector<double> zOverS, R, Q, S, M, Ddiag, CW, UW;
  const double* W[7];

  Blocks(const Packed& p, std::vector<double> weights)
      : zOverS(std::move(weights)), R(p.N * p.nu * p.nu, 0.0), Q(p.N * p.na * p.na, 0.0),
        S(p.N * p.nu * p.na, 0.0), M(p.N * p.na * p.ny, 0.0), Ddiag(p.N * p.ny, 0.0),
        CW(p.na * p.ny, kNaN), UW(p.na * p.nu, kNaN) {
    for (int j = 0; j < 7; ++j) W[j] = zOverS.data() + p.group(j);
    quorvane::auxMatrices(R.data(), Q.data(), S.data(), M.data(), Ddiag.data(), W[0], W[1],
                          W[2], W[3], W[4], W[5], W[6], p.UbarT.data(), p.CbarT.data(),
                          CW.data(), UW.data(), p.N, p.na, p.nu, p.ny);
  }
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;
};

// The stores of the Riccati solver, carved by the solver's own routine, every double NaN.
struct RicStores {
  std::vector<double> dbl;
  quorvane::RiccatiWork rw{};

  RicStores(std::uint64_t N, std::uint64_t na, std::uint64_t nu, std::uint64_t ny) {
    quorvane::Carver count(nullptr);
    quorvane::riccatiCarve(rw, count, N, na, nu, ny);
    dbl.assign(count.used() + 1, kNaN);
    quorvane::Carver cv(dbl.data());
    quorvane::riccatiCarve(rw, cv, N, na, nu, ny);
  }
  RicStores(const RicStores&) = delete;
  RicStores& operator=(const RicStores&) = delete;

  // Every store (not the stage tables behind them) set to v.
  void fillStores(double v) {
    std::fill(dbl.data(), reinterpret_cast<double*>(rw.eT), v);  // the stores come first
  }
  // R, Q and S formed elsewhere, put where a factorising cDir reads them.
  void setBlocks(const std::vector<double>& R, const std::vector<double>& Q,
                 const std::vector<double>& S, std::uint64_t na) {
    std::copy(R.begin(), R.end(), rw.RStore);
    std::copy(Q.begin(), Q.end(), rw.QStore + na * na);
    std::copy(S.begin(), S.end(), rw.SStore);
  }
};

}  // namespace qvtest
