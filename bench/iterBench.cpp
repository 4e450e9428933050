// iterBench: the cost of one interior-point iteration per stage against the horizon N, for the
// three plant sizes of the side-by-side table, on the same seeded instances (randomMpc, seed
// 1000 + N) from the cold start with the tests' settings. Whole calls through the plain entry are
// timed with maxIter capped, and differences of such calls give:
//   usPerStageIter   (t(all) - t(0)) / (iters * N): the mean iteration of the full solve, set-up
//                    and the starting check point left out,
//   usPerStageEarly  (t(3) - t(1)) / (2 N): iterations 2 and 3 (the weights are still close
//                    together, nothing is refined),
//   usPerStageLate   (t(all) - t(all - 2)) / (2 N): the last two iterations (wide weights, the
//                    reduced solves refined where their residual asks for it),
//   usPerStageSetup  t(0) / N: checks, workspace, packing, scale norms, starting residuals,
//   iters            iterations of the full solve.
// Each time is the least of repeated calls (at least --qv_min_time seconds per cap, default 0.3,
// and at least once). A cost linear in N shows as flat columns over N.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gateway/quorvane.h"
#include "tests/host/plainCall.h"
#include "tests/support/mpcData.h"
#include "timedSolve.h"

#ifndef QV_BENCH_BLAS
#define QV_BENCH_BLAS "unknown"
#endif

namespace {

// Plants only: the seed and the horizon of an instance are set where it is made (seed 1000 + N).
using qvtest::Shape;
const Shape kShapes[] = {
    qvtest::unseeded("small").states(4).inputs(2).disturbances(1).outputs(2),
    qvtest::unseeded("medium").states(10).inputs(3).disturbances(2).outputs(4),
    qvtest::unseeded("large").states(30).inputs(10).disturbances(5).outputs(10),
};
double gMinTime = 0.3;

double best(qvhost::PlainCall& call, std::int32_t maxIter) {
  double b = 1e300, spent = 0.0;
  do {
    const double t = qvbench::timedSolve(call, maxIter);
    b = std::min(b, t);
    spent += t;
  } while (spent < gMinTime);
  return b;
}

void BM_Iter(benchmark::State& state) {
  const Shape& sh = kShapes[state.range(0)];
  const std::uint64_t N = static_cast<std::uint64_t>(state.range(1));
  const qvtest::MpcData m = qvtest::randomMpc(1000 + N, sh.nx, sh.nu, sh.nd, sh.ny, N);
  qvhost::PlainCall call(m);
  qvbench::timedSolve(call, 200);
  const std::int32_t iters = static_cast<std::int32_t>(call.iter);
  const double n = static_cast<double>(N);
  for (auto _ : state) {
    const double t0 = best(call, 0), t1 = best(call, 1), t3 = best(call, 3);
    const double tAll = best(call, iters), tLate = best(call, std::max(0, iters - 2));
    state.SetIterationTime((tAll - t0) / iters / n);
    state.counters["usPerStageIter"] = (tAll - t0) / iters / n * 1e6;
    state.counters["usPerStageEarly"] = (t3 - t1) / 2.0 / n * 1e6;
    state.counters["usPerStageLate"] = (tAll - tLate) / 2.0 / n * 1e6;
    state.counters["usPerStageSetup"] = t0 / n * 1e6;
  }
  state.counters["iters"] = iters;
}

void args(benchmark::internal::Benchmark* b) {
  for (std::int64_t s = 0; s < 3; ++s)
    for (std::int64_t N : {100, 1000, 10000}) b->Args({s, N});
  b->ArgNames({"shape", "N"});
}

BENCHMARK(BM_Iter)->Apply(args)->UseManualTime()->Iterations(1)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--qv_min_time=", 14) == 0) {
      gMinTime = std::atof(argv[i] + 14);
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("qv_blas", QV_BENCH_BLAS);
  for (std::size_t s = 0; s < sizeof kShapes / sizeof kShapes[0]; ++s) {
    const Shape& sh = kShapes[s];
    char buf[64];
    std::snprintf(buf, sizeof buf, "%llu %llu %llu %llu", static_cast<unsigned long long>(sh.nx),
                  static_cast<unsigned long long>(sh.nu), static_cast<unsigned long long>(sh.nd),
                  static_cast<unsigned long long>(sh.ny));
    benchmark::AddCustomContext("shape" + std::to_string(s), buf);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
