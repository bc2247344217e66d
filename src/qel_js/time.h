// The engine thread's clocks as the script host reads them.
//
// `monotonic_now` and `now` read the real clocks unless a manual clock is
// installed on the calling thread (tests and deterministic runs install one);
// `clock_override_active` tells which. This is the least the host needs
// until the engine's clock service lands; the thread slot is the seam it
// will replace.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace qel_js::time {

struct Duration {
  uint64_t secs = 0;
  uint32_t nanos = 0;
  uint64_t whole_millis() const { return secs * 1000 + nanos / 1'000'000; }
  friend auto operator<=>(const Duration&, const Duration&) = default;
};

// A monotonic instant: seconds and nanoseconds since an arbitrary origin.
struct Instant {
  uint64_t secs = 0;
  uint32_t nanos = 0;
  friend auto operator<=>(const Instant&, const Instant&) = default;
};

// `at` plus `d`; none when the seconds overflow.
std::optional<Instant> checked_add(Instant at, Duration d);

// A manual clock for one thread: both readings are whatever the owner sets.
struct ManualClock {
  Instant monotonic;
  double wall_ms = 0;
};

// Installs (or, with null, removes) the calling thread's manual clock. The
// clock must outlive its installation.
void install_manual_clock(ManualClock* clock);
bool clock_override_active();

Instant monotonic_now();
// Wall-clock milliseconds since 1970.
double now();

}  // namespace qel_js::time
