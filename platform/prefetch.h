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

}  // namespace quorvane
