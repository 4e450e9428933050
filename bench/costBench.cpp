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

#ifndef QV_BENCH_BLAS
#define QV_BENCH_BLAS "unknown"
#endif

namespace {

struct Shape {
  std::uint64_t nx, nu, nd, ny, N;
  bool fullSolve;
};
const Shape kShapes[] = {
    {2, 1, 1, 1, 2000, true},     {4, 2, 1, 2, 1000, true},      {10, 3, 2, 4, 500, true},
    {10, 10, 2, 10, 200, true},   {30, 10, 5, 10, 100, true},    {50, 10, 5, 20, 40, false},
    {100, 10, 5, 20, 20, false},  {100, 30, 10, 30, 10, false},  {200, 20, 10, 40, 4, false},
};

double seconds(qvhost::PlainCall& call, std::int32_t maxIter) {
  call.in.maxIter = maxIter;
  const auto t0 = std::chrono::steady_clock::now();
  if (call.solve() != quorvane::Outcome::ok) {
    std::fprintf(stderr, "solve refused: %s\n", call.message);
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Cost(benchmark::State& state) {
  const Shape& sh = kShapes[state.range(0)];
  const qvtest::MpcData m = qvtest::randomMpc(7, sh.nx, sh.nu, sh.nd, sh.ny, sh.N);
  qvhost::PlainCall call(m);
  double best1 = 1e30, best3 = 1e30;
  for (auto _ : state) {
    const double t1 = seconds(call, 1);
    const double t3 = seconds(call, 3);
    best1 = std::min(best1, t1);
    best3 = std::min(best3, t3);
    state.SetIterationTime(std::max(0.0, (t3 - t1) / 2.0 / double(sh.N)));
  }
  const double N = double(sh.N);
  const double iter = std::max(0.0, (best3 - best1) / 2.0);
  state.counters["usPerStageIter"] = iter / N * 1e6;
  state.counters["usPerStageSetup"] = std::max(0.0, best1 - iter) / N * 1e6;
  if (sh.fullSolve) {
    seconds(call, 200);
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
    const Shape& sh = kShapes[s];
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
