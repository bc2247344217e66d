/*
 * Turns the installed source's monotonic time into two unsigned counters, reading the source
 * afresh on each call.
 */
#include "os/clock/counters.h"

#include <chrono>

#include "os/clock/source.h"

namespace os::clock {

uint32_t tick_count() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(source().now().time_since_epoch());
  return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
}

uint64_t performance_counter() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(source().now().time_since_epoch());
  // 1,000,000,000 / 10,000,000 is 100 ns per tick, so 3,000,000 ns gives 30,000.
  return static_cast<uint64_t>(ns.count()) / (1'000'000'000 / kPerformanceFrequency);
}

}  // namespace os::clock
