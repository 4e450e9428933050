// kernelBench: the stage-block products of the Riccati recursion, the loops of
// operators/smallKernels.h against the BLAS in use, on square blocks of order n (m = n = k):
// C += A B, C += A' B, C -= A A' (the loops form its lower triangle, the BLAS the whole of it, as
// the recursion used to) and the Cholesky factor. Where the
// BLAS starts to win is where the recursion hands its stage blocks to the BLAS
// (small::kOwnBlocks). Run single-threaded, e.g. OPENBLAS_NUM_THREADS=1 ./bench_kernels
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "operators/smallKernels.h"
#include "platform/blasCalls.h"
#include "tests/support/random.h"

namespace {

using quorvane::kOne;
using quorvane::kMinusOne;
using u64 = std::uint64_t;

// Built like the recursion's own passes: in the AVX2 build where the processor has it, else in
// the baseline one, with the same lane width.
template <int W>
QV_BLOCK_INLINE void own(int op, u64 n, const double* A, const double* B, double* C, double* T) {
  using namespace quorvane::small;
  if (op == 0) addAB<W>(n, n, n, A, n, B, 1, n, C, n);
  if (op == 1) {  // A' B as the recursion forms it: the transpose first, then down its columns
    transpose(n, n, A, n, T, n);
    addAB<W>(n, n, n, T, n, B, 1, n, C, n);
  }
  if (op == 2) subAB<W>(n, n, n, A, n, A, n, 1, C, n, true);
  if (op == 3) benchmark::DoNotOptimize(cholLower(n, T, n));
}
QV_WIDE_TARGET void ownWide(int op, u64 n, const double* A, const double* B, double* C,
                            double* T) {
  own<4>(op, n, A, B, C, T);
}
void ownNarrow(int op, u64 n, const double* A, const double* B, double* C, double* T) {
  own<2>(op, n, A, B, C, T);
}
void ownOp(int op, u64 n, const double* A, const double* B, double* C, double* T) {
  if (quorvane::small::wideLanes())
    ownWide(op, n, A, B, C, T);
  else
    ownNarrow(op, n, A, B, C, T);
}

struct Blocks {
  std::vector<double> A, B, C, S;  // S: symmetric positive definite
  explicit Blocks(u64 n) {
    qvtest::Rng rnd(static_cast<std::uint32_t>(n));
    A = rnd.vec(n * n, -1, 1);
    B = rnd.vec(n * n, -1, 1);
    C = rnd.vec(n * n, -1, 1);
    S.assign(n * n, 0.0);
    for (u64 j = 0; j < n; ++j)
      for (u64 i = 0; i < n; ++i) {
        double s = i == j ? static_cast<double>(n) : 0.0;
        for (u64 p = 0; p < n; ++p) s += A[i + p * n] * A[j + p * n];
        S[i + j * n] = s;
      }
  }
};

enum Op { kNN, kTN, kSyrk, kChol };

template <Op op, bool own>
void block(benchmark::State& state) {
  const u64 n = static_cast<u64>(state.range(0));
  Blocks b(n);
  std::vector<double> work = b.S;
  for (auto _ : state) {
    switch (op) {
      case kNN:
        if (own)
          ownOp(0, n, b.A.data(), b.B.data(), b.C.data(), work.data());
        else
          quorvane::blas::gemm("n", "n", n, n, n, &kOne, b.A.data(), n, b.B.data(), n, &kOne,
                               b.C.data(), n);
        break;
      case kTN:
        if (own)
          ownOp(1, n, b.A.data(), b.B.data(), b.C.data(), work.data());
        else
          quorvane::blas::gemm("t", "n", n, n, n, &kOne, b.A.data(), n, b.B.data(), n, &kOne,
                               b.C.data(), n);
        break;
      case kSyrk:
        if (own)
          ownOp(2, n, b.A.data(), b.A.data(), b.C.data(), work.data());
        else
          quorvane::blas::gemm("n", "t", n, n, n, &kMinusOne, b.A.data(), n, b.A.data(), n,
                               &kOne, b.C.data(), n);
        break;
      case kChol:
        state.PauseTiming();
        work = b.S;
        state.ResumeTiming();
        if (own)
          ownOp(3, n, b.A.data(), b.B.data(), b.C.data(), work.data());
        else
          benchmark::DoNotOptimize(quorvane::blas::potrf("l", n, work.data(), n));
        break;
    }
    benchmark::DoNotOptimize(b.C.data());
    benchmark::ClobberMemory();
  }
  state.counters["flops"] = benchmark::Counter(
      static_cast<double>(op == kChol ? n * n * n / 3 : 2 * n * n * n),
      benchmark::Counter::kIsIterationInvariantRate);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : {4, 8, 12, 16, 24, 32, 40, 48, 64, 96, 128}) b->Arg(n);
}

BENCHMARK_TEMPLATE(block, kNN, true)->Name("AB/own")->Apply(sizes);
BENCHMARK_TEMPLATE(block, kNN, false)->Name("AB/blas")->Apply(sizes);
BENCHMARK_TEMPLATE(block, kTN, true)->Name("AtB/own")->Apply(sizes);
BENCHMARK_TEMPLATE(block, kTN, false)->Name("AtB/blas")->Apply(sizes);
BENCHMARK_TEMPLATE(block, kSyrk, true)->Name("AAtLower/own")->Apply(sizes);
BENCHMARK_TEMPLATE(block, kSyrk, false)->Name("AAtLower/blas")->Apply(sizes);
BENCHMARK_TEMPLATE(block, kChol, true)->Name("chol/own")->Apply(sizes);
BENCHMARK_TEMPLATE(block, kChol, false)->Name("chol/blas")->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
