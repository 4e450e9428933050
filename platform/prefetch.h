// prefetch.h: asking for the cache lines a loop will read or write a little later. On long
// horizons the stage stores lie beyond the caches, and a pass that walks many of them at once
// (a dozen to some fifty, each a few entries per stage) is more than the processor's own stream
// prefetching keeps up with: each new line is then a wait. The passes ask for a stretch ahead
// of where they are. The requests change no result; where the data is in the caches they cost
// an instruction a line.
#pragma once

#include <cstdint>

namespace quorvane {

inline void askLines(const double* a, std::uint64_t n) noexcept {
#if defined(__GNUC__)
  for (std::uint64_t i = 0; i < n; i += 8) __builtin_prefetch(a + i);
#else
  (void)a;
  (void)n;
#endif
}
inline void askLinesToWrite(double* a, std::uint64_t n) noexcept {
#if defined(__GNUC__)
  for (std::uint64_t i = 0; i < n; i += 8) __builtin_prefetch(a + i, 1);
#else
  (void)a;
  (void)n;
#endif
}
// Stages [k0, k1) of a store with n entries per stage, stage after stage.
inline void askStages(const double* a, std::uint64_t n, std::uint64_t k0,
                      std::uint64_t k1) noexcept {
  askLines(a + k0 * n, (k1 - k0) * n);
}
inline void askStagesToWrite(double* a, std::uint64_t n, std::uint64_t k0,
                             std::uint64_t k1) noexcept {
  askLinesToWrite(a + k0 * n, (k1 - k0) * n);
}

// The lines of up to three ranges asked one at a time from inside a loop (next), so that the
// requests spread over the work instead of leaving in one burst: a burst of a stage's hundred and
// more lines fills the processor's queue of outstanding misses, and the loop waits on it. With
// the stored-factor passes asking this way (the factors of a stage, 165 lines at stage order 40,
// over its product with P), (30,10,5,10) ran about 10 % faster at N = 1000 and about 5 % at
// N = 10000 than with the burst at the top of each stage. rest asks for what is left.
struct LineCursor {
  const double* at = nullptr;
  const double* end = nullptr;
  const double* from[2] = {nullptr, nullptr};
  std::uint64_t n[2] = {0, 0};
  int left = 0;  // ranges not yet begun

  LineCursor() noexcept = default;
  LineCursor(const double* a, std::uint64_t na, const double* b, std::uint64_t nb,
             const double* c, std::uint64_t nc) noexcept
      : at(a), end(a + na), from{b, c}, n{nb, nc}, left(2) {}

  bool done() const noexcept { return at >= end && left == 0; }
  void next() noexcept {
    if (at >= end) {
      if (left == 0) return;
      const int r = 2 - left--;
      at = from[r];
      end = at + n[r];
      if (at >= end) return;
    }
#if defined(__GNUC__)
    __builtin_prefetch(at);
#endif
    at += 8;
  }
  void rest() noexcept {
    while (!done()) next();
  }
};

}  // namespace quorvane
