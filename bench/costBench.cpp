// costBench: what one call costs, against the plant's size, for predicting a call before making
// it. For each shape (nx, nu, nd, ny) and horizon N, on the seeded random instances of the tests,
// from the cold start with the tests' settings:
//   usPerStageIter  wall time of one interior-point iteration divided by N, in microseconds,
//                   taken as (t(3 iterations) - t(1 iteration)) / 2 so that the set-up drops out
//                   (the Time column shows the same in ns),
//   usPerStageSetup the set-up (checks, packing, starting residuals) per stage: t(1) minus one
//                   iteration,
//   iters           iterations of the full solve to the tolerances 1e-8 (only where a full solve
//                   takes under about a second),
//   wsPerStage      bytes of workspace per stage, workspaceBytes() / N,
//   resultsPerStage bytes of the result arrays x, y, z and s per stage (the host's),
//   inputsPerStage  bytes of the stage-wise inputs per stage (D, bounds, prices, starting point).
// A call then takes about iters * N * usPerStageIter + N * usPerStageSetup and holds
// N * (wsPerStage + resultsPerStage) bytes beyond its inputs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gateway/quorvane.h"
#include "tests/host/plainCall.h"
#include "tests/support/mpcData.h"
#include "timedSolve.h"

#ifndef QV_BENCH_BLAS
#define QV_BENCH_BLAS "unknown"
#endif

namespace {

using qvtest::named;

struct Row {
  qvtest::Shape shape;
  bool fullSolve;  // also run to the end and count the iterations
};
const Row kShapes[] = {
    {named("tiny", 7).states(2).inputs(1).disturbances(1).outputs(1).horizon(2000), true},
    {named("small", 7).states(4).inputs(2).disturbances(1).outputs(2).horizon(1000), true},
    {named("medium", 7).states(10).inputs(3).disturbances(2).outputs(4).horizon(500), true},
    {named("tenInputs", 7).states(10).inputs(10).disturbances(2).outputs(10).horizon(200), true},
    {named("large", 7).states(30).inputs(10).disturbances(5).outputs(10).horizon(100), true},
    {named("fiftyStates", 7).states(50).inputs(10).disturbances(5).outputs(20).horizon(40), false},
    {named("hundredStates", 7).states(100).inputs(10).disturbances(5).outputs(20).horizon(20),
     false},
    {named("thirtyInputs", 7).states(100).inputs(30).disturbances(10).outputs(30).horizon(10),
     false},
    {named("twoHundredStates", 7).states(200).inputs(20).disturbances(10).outputs(40).horizon(4),
     false},
};

void BM_Cost(benchmark::State& state) {
  const qvtest::Shape& sh = kShapes[state.range(0)].shape;
  const qvtest::MpcData m = qvtest::randomMpc(sh);
  qvhost::PlainCall call(m);
  double best1 = 1e30, best3 = 1e30;
  for (auto _ : state) {
    const double t1 = qvbench::timedSolve(call, 1);
    const double t3 = qvbench::timedSolve(call, 3);
    best1 = std::min(best1, t1);
    best3 = std::min(best3, t3);
    state.SetIterationTime(std::max(0.0, (t3 - t1) / 2.0 / double(sh.N)));
  }
  const double N = double(sh.N);
  const double iter = std::max(0.0, (best3 - best1) / 2.0);
  state.counters["usPerStageIter"] = iter / N * 1e6;
  state.counters["usPerStageSetup"] = std::max(0.0, best1 - iter) / N * 1e6;
  if (kShapes[state.range(0)].fullSolve) {
    qvbench::timedSolve(call, 200);
    state.counters["iters"] = call.iter;
  }
  const quorvane::Dims& d = call.d;
  state.counters["wsPerStage"] = double(quorvane::workspaceBytes(d)) / N;
  state.counters["resultsPerStage"] = double(d.nVar + d.nEq + 2 * d.nIneq) * 8.0 / N;
  state.counters["inputsPerStage"] =
      double(sh.nd + 5 * sh.nu + 3 * sh.ny) * 8.0 + double(d.nVar + d.nEq + 2 * d.nIneq) * 8.0 / N;
}

void shapeArgs(benchmark::internal::Benchmark* b) {
  for (std::int64_t s = 0; s < std::int64_t(sizeof kShapes / sizeof kShapes[0]); ++s) b->Arg(s);
  b->ArgName("shape");
}

BENCHMARK(BM_Cost)->Apply(shapeArgs)->UseManualTime()->Iterations(5)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("qv_blas", QV_BENCH_BLAS);
  for (std::size_t s = 0; s < sizeof kShapes / sizeof kShapes[0]; ++s) {
    const qvtest::Shape& sh = kShapes[s].shape;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%llu %llu %llu %llu %llu",
                  static_cast<unsigned long long>(sh.nx), static_cast<unsigned long long>(sh.nu),
                  static_cast<unsigned long long>(sh.nd), static_cast<unsigned long long>(sh.ny),
                  static_cast<unsigned long long>(sh.N));
    benchmark::AddCustomContext("shape" + std::to_string(s), buf);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
