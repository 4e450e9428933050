// processClock: see processClock.h.
#include "processClock.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <ctime>
#endif

namespace quorvane {

#if defined(_WIN32)
// Ticks count from an arbitrary origin, so only the difference of two readings, divided by
// clockTicksPerSecond(), gives seconds.
std::int64_t readClock() noexcept {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<std::int64_t>(t.QuadPart);
}
double clockTicksPerSecond() noexcept {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(f.QuadPart);
}
#else
// Sums processor time over all threads of the process, so parallel work can exceed elapsed time;
// clock()'s failure value of -1 is passed on unchecked.
std::int64_t readClock() noexcept { return static_cast<std::int64_t>(std::clock()); }
double clockTicksPerSecond() noexcept { return static_cast<double>(CLOCKS_PER_SEC); }
#endif

}  // namespace quorvane
