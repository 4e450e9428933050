// largePages.h: asks the kernel to back a large workspace block with 2 MB pages. The stores of a
// long horizon are walked stage by stage, several times an iteration, and at tens of megabytes
// their 4 KB pages are far more than the address-translation caches hold: with 2 MB pages a
// pass takes a translation miss every 2 MB instead of every 4 KB, and a fresh block takes
// a few page faults instead of thousands. Only the aligned 2 MB pieces that lie wholly inside the
// block are named, so no byte of anyone else's memory is touched. The advice may be refused
// (the kernel's setting, an old kernel, another system); the block works the same either way.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvane {

// Below this size a block's pages fit the translation caches anyway, and a short solve should
// not wait for the kernel to find free 2 MB pages.
constexpr std::size_t kLargePageMinBytes = std::size_t{16} << 20;

inline void adviseLargePages(void* block, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (block == nullptr || bytes < kLargePageMinBytes) return;
  constexpr std::uintptr_t page = std::uintptr_t{2} << 20;
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace quorvane
