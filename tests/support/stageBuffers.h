// stageBuffers: vectors for the packed stage data of one horizon problem, sized as the gateway
// sizes them, and the StageData that points into them (header only: the benchmarks use it too).
#pragma once

#include <cstdint>
#include <vector>

#include "driver/driver.h"
#include "operators/layout.h"

namespace qvtest {

struct StageBuffers {
  std::vector<double> Abar, Bbar, Ebar, Cbar, Ubar, xbar0, UbarT, CbarT, g, b, c, ED, Ax0, Ux0;

  // Every vector sized for (N, nx, nu, nd, ny), zero-filled; ED, Ax0 and Ux0 get one spare
  // element so that their data() is never null, not even at N = 0 or na = 0.
  StageBuffers(std::uint64_t N, std::uint64_t nx, std::uint64_t nu, std::uint64_t nd,
               std::uint64_t ny) {
    const std::uint64_t na = nx + nu;
    Abar.resize(na * na);
    Bbar.resize(na * nu);
    Ebar.resize(na * nd);
    Cbar.resize(ny * na);
    Ubar.resize(nu * na);
    xbar0.resize(na);
    UbarT.resize(na * nu);
    CbarT.resize(na * ny);
    g.resize(quorvane::primalLength(N, na, nu, ny));
    b.resize(quorvane::equalityLength(N, na));
    c.resize(quorvane::inequalityLength(N, nu, ny));
    ED.resize(na * N + 1);
    Ax0.resize(na + 1);
    Ux0.resize(na + 1);
  }
  StageBuffers(const StageBuffers&) = delete;
  StageBuffers& operator=(const StageBuffers&) = delete;

  // What packStageData writes and the solver reads: pointers into these vectors.
  quorvane::StageData stageData() {
    return {Abar.data(), Bbar.data(),  Ebar.data(), Cbar.data(), Ubar.data(),
            xbar0.data(), UbarT.data(), CbarT.data(), g.data(),   b.data(),
            c.data(),     ED.data(),    Ax0.data(),  Ux0.data()};
  }
};

}  // namespace qvtest
