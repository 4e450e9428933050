// threadsBench: throughput of the plain C++ entry (quorvane::solve) with 1, 2, 4 and 8 threads
// calling it at once, each thread on its own instance with its own result arrays.
//
// Instances: the seeded random plants of the tests (qvtest::randomMpc), shape (nx, nu, nd, ny)
// with horizon N, eight of each (seeds 1..8), solved from the cold start with the tests'
// settings; every thread solves them in turn, each thread starting at a different one. Before the benchmarks run, main solves every instance once on its own; that serial
// result is the reference.
//
// BM_Throughput reports, per thread count:
//   solvesPerSec  solves finished per second of wall time, all threads together,
//   perThread     the same divided by the thread count,
//   wrong         solves whose x, y, z, s, tau, kappa, iter or status differ in any bit from the
//                 serial result of that instance (0 for a BLAS that is safe under concurrent
//                 callers; the serial OpenBLAS, whose buffer pool takes no lock, gives wrong
//                 results here).
// The speed-up over one thread is solvesPerSec(T) / solvesPerSec(1); near-linear growth stops at
// the number of cores the process may run on, which main records in the context (cores; run
// under taskset to measure fewer).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <link.h>
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gateway/quorvane.h"
#include "tests/host/plainCall.h"
#include "tests/support/mpcData.h"

#ifndef QV_BENCH_BLAS
#define QV_BENCH_BLAS "unknown"
#endif

namespace {

// The seeds of a shape's instances are set where they are made (1 to kInstances).
using qvtest::Shape;
const Shape kShapes[] = {
    qvtest::unseeded("small").states(4).inputs(2).disturbances(1).outputs(2).horizon(100),
    qvtest::unseeded("medium").states(10).inputs(3).disturbances(2).outputs(4).horizon(100),
    qvtest::unseeded("large").states(30).inputs(10).disturbances(5).outputs(10).horizon(30),
};
constexpr int kShapeCount = sizeof kShapes / sizeof kShapes[0];
constexpr int kInstances = 8;

// One solve's results, for comparison bit by bit.
struct Answer {
  std::vector<double> x, y, z, s;
  double tau, kappa, iter, status;
};

Answer answerOf(const qvhost::PlainCall& c) {
  return Answer{c.x, c.y, c.z, c.s, c.tau, c.kappa, c.iter, c.status};
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameAnswer(const qvhost::PlainCall& c, const Answer& r) {
  return sameBits(c.x, r.x) && sameBits(c.y, r.y) && sameBits(c.z, r.z) && sameBits(c.s, r.s) &&
         sameBits(c.tau, r.tau) && sameBits(c.kappa, r.kappa) && sameBits(c.iter, r.iter) &&
         sameBits(c.status, r.status);
}

// The instances of every shape and their serial results, made by main.
std::vector<qvtest::MpcData> instances[kShapeCount];
std::vector<Answer> serial[kShapeCount];

void prepare() {
  for (int s = 0; s < kShapeCount; ++s)
    for (int i = 0; i < kInstances; ++i) {
      const Shape& sh = kShapes[s];
      instances[s].push_back(
          qvtest::randomMpc(static_cast<std::uint32_t>(i + 1), sh.nx, sh.nu, sh.nd, sh.ny, sh.N));
    }
  for (int s = 0; s < kShapeCount; ++s)
    for (const qvtest::MpcData& m : instances[s]) {
      qvhost::PlainCall c(m);
      if (!c.dimsOk || c.solve() != quorvane::Outcome::ok || c.status != 1.0) {
        std::fprintf(stderr, "instance not solved: %s\n", c.message);
        std::exit(1);
      }
      serial[s].push_back(answerOf(c));
    }
}

void BM_Throughput(benchmark::State& state) {
  const int s = static_cast<int>(state.range(0));
  // Every thread cycles through all eight instances, starting at its own, so that each thread
  // count averages over the same mix of iteration counts.
  std::vector<std::unique_ptr<qvhost::PlainCall>> calls;
  for (const qvtest::MpcData& m : instances[s]) calls.emplace_back(new qvhost::PlainCall(m));
  int next = state.thread_index() % kInstances;
  std::int64_t wrong = 0, solves = 0;
  for (auto _ : state) {
    qvhost::PlainCall& call = *calls[next];
    if (call.solve() != quorvane::Outcome::ok) {
      state.SkipWithError("solve refused the input");
      break;
    }
    if (!sameAnswer(call, serial[s][next])) ++wrong;
    ++solves;
    next = (next + 1) % kInstances;
  }
  state.counters["solvesPerSec"] = benchmark::Counter(double(solves), benchmark::Counter::kIsRate);
  state.counters["perThread"] = benchmark::Counter(
      double(solves), benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
  state.counters["wrong"] = double(wrong);
}

BENCHMARK(BM_Throughput)
    ->ArgName("shape")
    ->DenseRange(0, kShapeCount - 1)
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);

int listBlas(dl_phdr_info* info, std::size_t, void* data) {
  const std::string name = info->dlpi_name ? info->dlpi_name : "";
  if (name.find("blas") != std::string::npos || name.find("lapack") != std::string::npos ||
      name.find("blis") != std::string::npos) {
    std::string& list = *static_cast<std::string*>(data);
    if (!list.empty()) list += " ";
    list += name;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  prepare();
  std::string loaded;
  dl_iterate_phdr(listBlas, &loaded);
  benchmark::AddCustomContext("qv_blas", QV_BENCH_BLAS);
  benchmark::AddCustomContext("qv_blas_loaded", loaded);
  cpu_set_t mask;
  CPU_ZERO(&mask);
  const int cores = sched_getaffinity(0, sizeof mask, &mask) == 0 ? CPU_COUNT(&mask) : 0;
  benchmark::AddCustomContext("cores", std::to_string(cores));
  benchmark::AddCustomContext("cores_online", std::to_string(std::thread::hardware_concurrency()));
  for (int s = 0; s < kShapeCount; ++s) {
    const Shape& sh = kShapes[s];
    char buf[96];
    std::snprintf(buf, sizeof buf, "nx=%llu nu=%llu nd=%llu ny=%llu N=%llu",
                  static_cast<unsigned long long>(sh.nx), static_cast<unsigned long long>(sh.nu),
                  static_cast<unsigned long long>(sh.nd), static_cast<unsigned long long>(sh.ny),
                  static_cast<unsigned long long>(sh.N));
    benchmark::AddCustomContext("shape" + std::to_string(s), buf);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
