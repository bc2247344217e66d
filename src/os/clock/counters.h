// The counters callers read for message times and frame statistics, both on
// the installed clock source (os/clock/source.h), so a manual clock moves
// them too.
#pragma once

#include <cstdint>

namespace os::clock {

// Milliseconds since the source's epoch, wrapping at 2^32 (message times and
// GetTickCount-style intervals: callers subtract two readings as uint32_t).
uint32_t tick_count();

// The performance counter in units of 1 / performance_frequency() seconds.
uint64_t performance_counter();
// 10,000,000 ticks per second (100 ns).
inline constexpr uint64_t kPerformanceFrequency = 10'000'000;
inline uint64_t performance_frequency() { return kPerformanceFrequency; }

}  // namespace os::clock
