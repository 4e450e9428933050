// processClock.h: the clock readings of the MEX gateway's `time` result.
// Linux: the processor clock, clock(), at CLOCKS_PER_SEC ticks per second. Windows: the C run
// time's clock() there counts elapsed time since the process started in a 32-bit clock_t and fails
// after about 24.8 days, so the Windows build reads the performance counter instead, a source of
// the same meaning (elapsed time) that does not run out.
#pragma once

#include <cstdint>

namespace quorvane {

[[nodiscard]] std::int64_t readClock() noexcept;
[[nodiscard]] double clockTicksPerSecond() noexcept;

}  // namespace quorvane
