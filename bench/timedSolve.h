// timedSolve.h: one solve through the plain entry with a given iteration limit, timed on the
// steady clock, for the benchmarks that take the cost per iteration as a difference of two such
// solves. A refused input ends the benchmark: its figures would mean nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gateway/quorvane.h"
#include "tests/host/plainCall.h"

namespace qvbench {

inline double timedSolve(qvhost::PlainCall& call, std::int32_t maxIter) {
  call.in.maxIter = maxIter;
  const auto t0 = std::chrono::steady_clock::now();
  if (call.solve() != quorvane::Outcome::ok) {
    std::fprintf(stderr, "solve refused: %s\n", call.message);
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace qvbench
