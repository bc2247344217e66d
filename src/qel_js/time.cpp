/*
 * Reads the monotonic and wall clocks, or the calling thread's manual clock when one is installed,
 * and adds durations with overflow checks.
 */
#include "qel_js/time.h"

#include <chrono>
#include <limits>

namespace qel_js::time {
namespace {
thread_local ManualClock* t_clock = nullptr;
}

std::optional<Instant> checked_add(Instant at, Duration d) {
  uint64_t secs = 0;
  if (__builtin_add_overflow(at.secs, d.secs, &secs)) return std::nullopt;
  // Widened to 64 bits before adding. For example, 1 s 900,000,000 ns plus 200,000,000 ns gives
  // 1,100,000,000 ns, which carries to 2 s 100,000,000 ns. One carry is enough while both parts
  // are below a second.
  uint64_t nanos = uint64_t{at.nanos} + d.nanos;
  if (nanos >= 1'000'000'000) {
    nanos -= 1'000'000'000;
    // The carry itself can overflow the seconds.
    if (secs == std::numeric_limits<uint64_t>::max()) return std::nullopt;
    ++secs;
  }
  return Instant{secs, static_cast<uint32_t>(nanos)};
}

void install_manual_clock(ManualClock* clock) { t_clock = clock; }
bool clock_override_active() { return t_clock != nullptr; }

Instant monotonic_now() {
  if (t_clock != nullptr) return t_clock->monotonic;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  return Instant{static_cast<uint64_t>(ns / 1'000'000'000), static_cast<uint32_t>(ns % 1'000'000'000)};
}

double now() {
  if (t_clock != nullptr) return t_clock->wall_ms;
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace qel_js::time
