// solverBench: whole solves through the plain C++ entry (quorvane::solve) from the cold start, for
// three plant sizes (nx, nu, nd, ny) and horizons N = 10 ... 10000, on the seeded random instances
// of the tests (qvtest::randomMpc).
//
// BM_Solve reports per solve (the fastest of repeated runs, see the registration below): the wall
// time (the Time column), and as counters
//   iters        interior-point iterations of the solve,
//   msPerIter    wall time of one iteration (solve time / iters; the set-up is included),
//   nsPerStage   time of one iteration divided by N: flat in N when the cost is linear in N,
//   flopsPerIter the flops of one iteration (the count below),
//   GFLOPs       floating-point rate of the dense kernels (flop count below / time),
//   ofPeak       GFLOPs as a fraction of this machine's practical peak, measured in the same run
//                by one large dgemm (see main),
//   cpuPerWall   processor time of the whole process / wall time: above 1 means that BLAS threads
//                ran beside the solver.
// BM_Memory runs one solve per size, limited to three iterations, with every heap request counted
// (malloc is interposed below) and reports the peak heap in use during the solve, the block that
// workspaceBytes() announces, and both per stage.
//
// Run single-threaded BLAS: OPENBLAS_NUM_THREADS=1 (the run scripts set it).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "gateway/quorvane.h"
#include "tests/support/mpcData.h"
#include "tests/host/plainCall.h"

#ifndef QV_BENCH_BLAS
#define QV_BENCH_BLAS "unknown"
#endif

// ---------------------------------------------------------------------------------------------
// Heap accounting. The executable's malloc family wins over the C library's for every caller in
// the process; each one forwards to glibc's own entry points and keeps the bytes in use (as
// malloc_usable_size reports them) and their high-water mark.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<std::int64_t> heapInUse{0};
std::atomic<std::int64_t> heapPeak{0};

void noteAlloc(void* p) noexcept {
  if (p == nullptr) return;
  const std::int64_t now =
      heapInUse.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
      static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = heapPeak.load(std::memory_order_relaxed);
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
}
void noteFree(void* p) noexcept {
  if (p != nullptr) heapInUse.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
}
}  // namespace

extern "C" {
void* malloc(std::size_t n) {
  void* p = __libc_malloc(n);
  noteAlloc(p);
  return p;
}
void* calloc(std::size_t n, std::size_t size) {
  void* p = __libc_calloc(n, size);
  noteAlloc(p);
  return p;
}
void* realloc(void* old, std::size_t n) {
  noteFree(old);
  void* p = __libc_realloc(old, n);
  if (p != nullptr)
    noteAlloc(p);
  else if (old != nullptr && n != 0)
    noteAlloc(old);  // the old block stays
  return p;
}
void free(void* p) {
  noteFree(p);
  __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t n) {
  void* p = __libc_memalign(alignment, n);
  noteAlloc(p);
  return p;
}
void* aligned_alloc(std::size_t alignment, std::size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
  void* p = memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(std::size_t n) { return memalign(4096, n); }
}

namespace {

// ---------------------------------------------------------------------------------------------
// Problem sizes.
// Plants only: the seed and the horizon of an instance are set where it is made (seed 1000 + N).
using qvtest::Shape;
const Shape kShapes[] = {
    qvtest::unseeded("small").states(4).inputs(2).disturbances(1).outputs(2),
    qvtest::unseeded("medium").states(10).inputs(3).disturbances(2).outputs(4),
    qvtest::unseeded("large").states(30).inputs(10).disturbances(5).outputs(10),
};
const std::int64_t kHorizons[] = {10, 30, 100, 300, 1000, 3000, 10000};

// ---------------------------------------------------------------------------------------------
// Flops of one interior-point iteration.
//
// Counted are the dense kernels the iteration hands to BLAS and LAPACK, each with the sizes it is
// called with (zero and identity blocks inside Abar, Bbar, Cbar and Ubar are multiplied like any
// other entry, since the kernels do so): dgemm m*n*k -> 2mnk, dgemv m*n -> 2mn, dtrsm with an
// m x m triangle and n columns -> n*m^2, dtrsv of order n -> n^2, daxpy and ddot of length n -> 2n,
// dpotrf of order n -> n^3/3. The element-wise loops written in C++ (weights, right-hand-side
// assembly, copies, step lengths) are not counted: they are a few passes over vectors of length
// nVar, nEq and nIneq per iteration. (Checked against a count taken by wrapping the seven BLAS and
// LAPACK routines: the same number for every shape.)
//
// One iteration is: the residuals (F'y, H'z, F x, H x and three dot products), two search
// directions, the trial step and the update (axpys and two complementarity dot products), and the
// check point's two dot products. The
// predictor direction forms the stage blocks of H'WH (auxMatrices: per stage two na x na products
// of inner dimension ny and one of inner dimension nu) and factorises (affSolver); each direction
// makes two reduced solves (cDir: two N-column products with Cbar' and Ubar', two na x ny
// products per stage for the output slacks) and two products with H, and nine dot products. Of
// the four reduced solves one factorises and three reuse the factors (corSolver).
double gemm(double m, double n, double k) { return 2 * m * n * k; }
double gemv(double m, double n) { return 2 * m * n; }
double axpy(double n) { return 2 * n; }

double flopsPerIteration(const Shape& s, std::uint64_t horizon) {
  const double nx = double(s.nx), nu = double(s.nu), ny = double(s.ny), na = nx + nu;
  const double N = double(horizon);
  const double nVar = N * (nu + na + ny), nEq = N * na, nIneq = N * (4 * nu + 3 * ny);
  const double dots3 = axpy(nVar) + axpy(nEq) + axpy(nIneq);

  // H*x: four nu-axpys, two Ubar products from stage 1 on, two Cbar products, three ny-axpys.
  const double Hv = N * (4 * axpy(nu) + 2 * gemv(ny, na) + 3 * axpy(ny)) + (N - 1) * 2 * gemv(nu, na);
  // H'*z: three nu-axpys, the Ubar' product up to stage N-2, one Cbar' product, three ny-axpys.
  const double Htv = N * (3 * axpy(nu) + gemv(ny, na) + 3 * axpy(ny)) + (N - 1) * gemv(nu, na);
  // F*x and F'*y: Bbar, -I, and Abar for all stages but one.
  const double Fv = N * (gemv(na, nu) + axpy(na)) + (N - 1) * gemv(na, na);
  const double residuals = Fv + Fv + Hv + Htv + dots3;

  const double aux = N * (2 * gemm(na, na, ny) + gemm(na, na, nu));
  const double vecStep = gemv(na, na) + gemv(nx, nu) + nu * nu + gemv(nx, nx) + gemv(nu, na);
  const double forward = gemv(nu, na) + nu * nu + gemv(nx, nx) + gemv(nx, nu);
  const double multipliers = (N + 1) * gemv(na, na);
  const double factor = gemm(na, nu, nx) + gemm(nu, nu, nx) + nu * nu * nu / 3 +
                        gemm(nu, nx, nx) + na * nu * nu + 2 * gemm(nx, nx, nx) + gemm(na, na, nu);
  const double affSolve = N * (factor + vecStep + forward) + multipliers;
  const double corSolve = N * (vecStep + forward) + multipliers;
  const double cDirOwn = gemm(na, N, ny) + gemm(na, N, nu) + 2 * N * gemv(na, ny);

  const double directions = aux + affSolve + 3 * corSolve + 4 * cDirOwn + 4 * Hv + 2 * 3 * dots3;
  // Trial step, update, two complementarity products, and the check point's b'y and c'z.
  const double driver = 2 * axpy(nIneq) + axpy(nVar) + 2 * axpy(nIneq) + axpy(nEq) + 8 +
                        2 * axpy(nIneq) + axpy(nEq) + axpy(nIneq);
  return residuals + directions + driver;
}

// ---------------------------------------------------------------------------------------------
// One instance with its inputs and result arrays, solved from the cold start with the tolerances
// the tests use.
struct Instance {
  qvtest::MpcData m;
  qvhost::PlainCall call;

  Instance(const Shape& sh, std::uint64_t N)
      : m(qvtest::randomMpc(static_cast<std::uint32_t>(1000 + N), sh.nx, sh.nu, sh.nd, sh.ny, N)),
        call(m) {
    if (!call.dimsOk) {
      std::fprintf(stderr, "makeDims: %s\n", call.message);
      std::abort();
    }
  }

  bool run() { return call.solve() == quorvane::Outcome::ok; }
};

double machinePeak = 0.0;  // GFLOP/s of one core, measured in main

void BM_Solve(benchmark::State& state) {
  const Shape& sh = kShapes[state.range(0)];
  const std::uint64_t N = static_cast<std::uint64_t>(state.range(1));
  Instance inst(sh, N);
  double wall = 0.0, iters = 0.0;
  std::int64_t solves = 0;
  const std::clock_t c0 = std::clock();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!inst.run()) {
      state.SkipWithError("solve refused the input");
      return;
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    iters += inst.call.iter;
    ++solves;
  }
  const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
  if (inst.call.status != 1.0) state.SkipWithError("not solved to optimality");
  const double perIter = wall / iters;
  const double rate = flopsPerIteration(sh, N) / perIter * 1e-9;
  state.counters["iters"] = iters / double(solves);
  state.counters["msPerIter"] = perIter * 1e3;
  state.counters["nsPerStage"] = perIter / double(N) * 1e9;
  state.counters["flopsPerIter"] = flopsPerIteration(sh, N);
  state.counters["GFLOPs"] = rate;
  state.counters["ofPeak"] = rate / machinePeak;
  state.counters["cpuPerWall"] = cpu / wall;
}

void BM_Memory(benchmark::State& state) {
  const Shape& sh = kShapes[state.range(0)];
  const std::uint64_t N = static_cast<std::uint64_t>(state.range(1));
  Instance inst(sh, N);
  inst.call.in.maxIter = 3;  // the iterations allocate nothing; three of them show it
  std::int64_t peak = 0;
  for (auto _ : state) {
    const std::int64_t base = heapInUse.load();
    heapPeak.store(base);
    if (!inst.run()) {
      state.SkipWithError("solve refused the input");
      return;
    }
    peak = heapPeak.load() - base;
  }
  const double ws = double(quorvane::workspaceBytes(inst.call.d));
  state.counters["peakBytes"] = double(peak);
  state.counters["peakPerStage"] = double(peak) / double(N);
  state.counters["workspace"] = ws;
  state.counters["wsPerStage"] = ws / double(N);
}

// The peak again, as a benchmark: once before the solves and once after them, so that the note can
// take the better of the two when the machine's speed wanders during the run (see main).
double onePeak();
void BM_PeakDgemm(benchmark::State& state, int /*when*/) {
  double rate = 0.0;
  for (auto _ : state) rate = onePeak();
  state.counters["GFLOPs"] = rate;
}
BENCHMARK_CAPTURE(BM_PeakDgemm, before, 0)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every size, or only those whose solve takes longer (the two largest horizons of the largest
// shape, some ten seconds and more per solve) or shorter than that.
void solveArgs(benchmark::internal::Benchmark* b, int which) {
  for (std::int64_t s = 0; s < 3; ++s)
    for (std::int64_t N : kHorizons) {
      const bool large = s == 2 && N >= 3000;
      if (which == 0 || (which == 1) == large) b->Args({s, N});
    }
  b->ArgNames({"shape", "N"});
}
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The machine is shared and its speed wanders from run to run, so each size is repeated and the
// fastest repetition ("_min") is the one reported: three times below ten seconds a solve, twice
// above.
BENCHMARK(BM_Solve)
    ->Apply([](benchmark::internal::Benchmark* b) { solveArgs(b, 2); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.3)
    ->Repetitions(3)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Solve)
    ->Apply([](benchmark::internal::Benchmark* b) { solveArgs(b, 1); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(2)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Memory)
    ->Apply([](benchmark::internal::Benchmark* b) { solveArgs(b, 0); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_PeakDgemm, after, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// The practical peak of one core: the best of a few n x n dgemm calls (n = 1200) through the
// linked BLAS and through the serial OpenBLAS loaded privately (RTLD_LOCAL | RTLD_DEEPBIND), so
// that a slow linked BLAS does not lower the yardstick. The larger of the two is the peak; the
// linked BLAS counts only when it ran on one thread (a threaded BLAS left to its pool measures
// the whole machine, which the single-threaded solver cannot use).
using Dgemm = void (*)(const char*, const char*, const std::int64_t*, const std::int64_t*,
                       const std::int64_t*, const double*, const double*, const std::int64_t*,
                       const double*, const std::int64_t*, const double*, double*,
                       const std::int64_t*);

extern "C" void dgemm_(const char*, const char*, const std::int64_t*, const std::int64_t*,
                       const std::int64_t*, const double*, const double*, const std::int64_t*,
                       const double*, const std::int64_t*, const double*, double*,
                       const std::int64_t*);

// GFLOP/s of the best call; cpuPerWall gets the process's processor time over the wall time of
// the timed calls (above 1 when the BLAS used threads).
double dgemmRate(Dgemm f, double& cpuPerWall) {
  const std::int64_t n = 1200;
  std::vector<double> a(n * n), b(n * n), c(n * n, 0.0);
  for (std::int64_t i = 0; i < n * n; ++i) {
    a[i] = double((i * 7) % 13) / 13.0 - 0.5;
    b[i] = double((i * 5) % 11) / 11.0 - 0.5;
  }
  const double one = 1.0, zero = 0.0;
  double best = 1e30, total = 0.0, wall = 0.0, cpu = 0.0;
  for (int r = 0; r < 4 && (r < 2 || total < 3.0); ++r) {
    const std::clock_t c0 = std::clock();
    const auto t0 = std::chrono::steady_clock::now();
    f("n", "n", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r > 0) {  // the first call warms up
      best = std::min(best, t);
      wall += t;
      cpu += double(std::clock() - c0) / CLOCKS_PER_SEC;
    }
    total += t;
  }
  cpuPerWall = cpu / wall;
  return 2.0 * double(n) * double(n) * double(n) / best * 1e-9;
}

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

std::string threadCount() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("Threads:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 8));
  return "?";
}

void* tunedBlas() {
  static void* h = dlopen("/usr/lib/x86_64-linux-gnu/openblas64-serial/libopenblas64.so.0",
                          RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  return h;
}

// The one-core peak: the serial OpenBLAS, or the linked BLAS when that one is faster on one
// thread.
double onePeak() {
  double linkedCpu = 1.0, tunedCpu = 1.0, tuned = 0.0;
  const double linked = dgemmRate(&dgemm_, linkedCpu);
  if (void* h = tunedBlas())
    if (void* f = dlsym(h, "dgemm_")) tuned = dgemmRate(reinterpret_cast<Dgemm>(f), tunedCpu);
  return std::max(linkedCpu < 1.5 ? linked : 0.0, tuned);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::string loaded;
  dl_iterate_phdr(listBlas, &loaded);
  // QV_BENCH_NO_PEAK=1 skips the dgemm runs (for profiling the solves alone).
  const bool measurePeak = std::getenv("QV_BENCH_NO_PEAK") == nullptr;
  double linkedCpu = 1.0, tunedCpu = 1.0;
  const double linkedRate = measurePeak ? dgemmRate(&dgemm_, linkedCpu) : 0.0;
  double tunedRate = 0.0;
  if (!measurePeak) {
  } else if (void* h = tunedBlas()) {
    if (void* f = dlsym(h, "dgemm_")) tunedRate = dgemmRate(reinterpret_cast<Dgemm>(f), tunedCpu);
  }
  machinePeak = std::max(linkedCpu < 1.5 ? linkedRate : 0.0, tunedRate);

  char buf[64];
  benchmark::AddCustomContext("qv_blas", QV_BENCH_BLAS);
  benchmark::AddCustomContext("qv_blas_loaded", loaded);
  std::snprintf(buf, sizeof buf, "%.2f", linkedRate);
  benchmark::AddCustomContext("dgemm1200_linked_GFLOPs", buf);
  std::snprintf(buf, sizeof buf, "%.2f", linkedCpu);
  benchmark::AddCustomContext("dgemm1200_linked_cpuPerWall", buf);
  std::snprintf(buf, sizeof buf, "%.2f", tunedRate);
  benchmark::AddCustomContext("dgemm1200_openblas_serial_GFLOPs", buf);
  std::snprintf(buf, sizeof buf, "%.2f", machinePeak);
  benchmark::AddCustomContext("peak_GFLOPs", buf);
  {
    Instance warm(kShapes[1], 100);  // starts any BLAS threads before they are counted
    warm.run();
  }
  benchmark::AddCustomContext("threads_after_a_solve", threadCount());

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
