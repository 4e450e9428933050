// riccatiBench: one Riccati factorisation plus one solve with the stored factors (cDir with the
// flag at 0, then at 1, on the same right-hand side) against the horizon N, for three stage
// sizes. The counter "perStage" is the time of the pair divided by N: flat in N when the cost
// grows linearly. factoriseSolvingTwo gets the same two solutions from one factorising call that
// takes both right-hand sides (as the predictor does), for comparison in the same run;
// solveWithStoredFactors times the second call alone.
//
// Run single-threaded, e.g. OPENBLAS_NUM_THREADS=1 ./bench_riccati
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "direction/direction.h"
#include "gateway/stageData.h"
#include "operators/layout.h"
#include "riccati/riccati.h"
#include "tests/support/mpcData.h"
#include "tests/support/random.h"
#include "tests/support/stageBuffers.h"

namespace {

// A packed random model, weights, their stage blocks and the Riccati stores: what cDir sees in
// one interior-point iteration.
struct Setup {
  std::uint64_t nx, nu, ny, N, na, nVar, nEq, nIneq;
  qvtest::StageBuffers stage;
  std::vector<double> zOverS, M, Ddiag, CW, UW;
  const double* W[7];
  std::vector<double> dbl;
  quorvane::RiccatiWork rw{};
  std::vector<double> tx, ty, tz, xr, yr, xr2, yr2;

  Setup(std::uint64_t nx_, std::uint64_t nu_, std::uint64_t ny_, std::uint64_t N_)
      : nx(nx_), nu(nu_), ny(ny_), N(N_), na(nx + nu), nVar(N * (nu + na + ny)), nEq(N * na),
        nIneq(quorvane::inequalityLength(N, nu, ny)), stage(N, nx, nu, 1, ny) {
    qvtest::Rng rnd(static_cast<std::uint32_t>(nx * 1000003 + nu * 1009 + ny * 17 + N));
    const std::uint64_t nd = 1;
    const double a = 0.9 / std::sqrt(static_cast<double>(nx));
    const std::vector<double> A = rnd.vec(nx * nx, -a, a), B = rnd.vec(nx * nu, -1, 1),
                              E = rnd.vec(nx * nd, -1, 1), C = rnd.vec(ny * nx, -1, 1),
                              D = rnd.vec(nd * N, -1, 1), x0 = rnd.vec(nx, -1, 1),
                              uPrev(nu, 0.0), lo(N * (nu + ny), -1.0), hi(N * (nu + ny), 1.0),
                              cost(N * (nu + ny), 1.0);
    const quorvane::StageData sd = stage.stageData();
    quorvane::packStageData(sd, A.data(), B.data(), E.data(), C.data(), D.data(), x0.data(),
                            uPrev.data(), lo.data(), hi.data(), lo.data(), hi.data(), lo.data(),
                            hi.data(), cost.data(), cost.data(), N, nx, nu, nd, ny);

    zOverS = rnd.vec(nIneq, 0.1, 10.0);
    const quorvane::RowGroups rg = quorvane::rowGroups(N, nu, ny);
    for (int j = 0; j < quorvane::kRowGroups; ++j) W[j] = zOverS.data() + rg.start[j];
    quorvane::Carver count(nullptr);
    quorvane::riccatiCarve(rw, count, N, na, nu, ny);
    dbl.assign(count.used(), 0.0);
    quorvane::Carver cv(dbl.data());
    quorvane::riccatiCarve(rw, cv, N, na, nu, ny);
    // R, Q and S are formed in the Riccati stores, as the solver forms them.
    M.assign(N * na * ny, 0.0);
    Ddiag.assign(N * ny, 0.0);
    CW.assign(na * ny, 0.0);
    UW.assign(na * nu, 0.0);
    quorvane::auxMatrices(rw.RStore, rw.QStore + na * na, rw.SStore, M.data(), Ddiag.data(),
                          W[0], W[1], W[2], W[3], W[4], W[5], W[6], stage.UbarT.data(),
                          stage.CbarT.data(), CW.data(), UW.data(), N, na, nu, ny);
    tx = rnd.vec(nVar, -1, 1);
    ty = rnd.vec(nEq, -1, 1);
    tz = rnd.vec(nIneq, -1, 1);
    xr.assign(nVar, 0.0);
    yr.assign(nEq, 0.0);
    xr2.assign(nVar, 0.0);
    yr2.assign(nEq, 0.0);
  }

  // One right-hand side (into xr, yr), or with both set the same one twice (into xr2, yr2 too).
  void solve(std::int32_t flag, bool both = false) {
    const quorvane::ReducedRhs second{xr2.data(), yr2.data(), tx.data(), ty.data(), tz.data()};
    quorvane::cDir(xr.data(), yr.data(), tx.data(), ty.data(), tz.data(), stage.Abar.data(),
                   stage.Bbar.data(), stage.Cbar.data(), stage.Ubar.data(), N, na, nu, ny, W,
                   M.data(), Ddiag.data(), rw, &flag, both ? &second : nullptr);
  }
};

void perStage(benchmark::State& state, const Setup& s) {
  state.counters["perStage"] = benchmark::Counter(
      static_cast<double>(s.N),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void factoriseAndSolve(benchmark::State& state) {
  const auto arg = [&state](int i) { return static_cast<std::uint64_t>(state.range(i)); };
  Setup s(arg(0), arg(1), arg(2), arg(3));
  for (auto _ : state) {
    s.solve(0);
    s.solve(1);
    benchmark::DoNotOptimize(s.xr.data());
    benchmark::DoNotOptimize(s.yr.data());
    benchmark::ClobberMemory();
  }
  perStage(state, s);
}

void factoriseSolvingTwo(benchmark::State& state) {
  const auto arg = [&state](int i) { return static_cast<std::uint64_t>(state.range(i)); };
  Setup s(arg(0), arg(1), arg(2), arg(3));
  for (auto _ : state) {
    s.solve(0, true);
    benchmark::DoNotOptimize(s.xr2.data());
    benchmark::DoNotOptimize(s.yr2.data());
    benchmark::ClobberMemory();
  }
  perStage(state, s);
}


// The stored-factor call alone (the corrector's and the refinement's solves): it reads each
// stage's P, G and L once backward and once forward.
void solveWithStoredFactors(benchmark::State& state) {
  const auto arg = [&state](int i) { return static_cast<std::uint64_t>(state.range(i)); };
  Setup s(arg(0), arg(1), arg(2), arg(3));
  s.solve(0);
  for (auto _ : state) {
    s.solve(1);
    benchmark::DoNotOptimize(s.xr.data());
    benchmark::DoNotOptimize(s.yr.data());
    benchmark::ClobberMemory();
  }
  perStage(state, s);
}

void shapes(benchmark::internal::Benchmark* b) {
  // Plants only (one disturbance, seeded from the dimensions by Setup).
  const qvtest::Shape plants[] = {
      qvtest::unseeded("small").states(4).inputs(2).outputs(2),
      qvtest::unseeded("medium").states(10).inputs(3).outputs(4),
      qvtest::unseeded("large").states(30).inputs(10).outputs(10),
  };
  for (const qvtest::Shape& p : plants)
    for (std::int64_t N : {10, 30, 100, 300, 1000, 3000, 10000})
      b->Args({std::int64_t(p.nx), std::int64_t(p.nu), std::int64_t(p.ny), N});
}

BENCHMARK(factoriseAndSolve)->ArgNames({"nx", "nu", "ny", "N"})->Apply(shapes)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(factoriseSolvingTwo)->ArgNames({"nx", "nu", "ny", "N"})->Apply(shapes)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(solveWithStoredFactors)->ArgNames({"nx", "nu", "ny", "N"})->Apply(shapes)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
