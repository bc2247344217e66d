// Time on the engine thread: monotonic instants for timers, frames and
// animations, wall-clock milliseconds for the script's dates, and the
// validation of time-zone names.
//
// Each thread has a clock setting. While it holds a manual clock, both
// `monotonic_now` and `now` follow that clock instead of the operating
// system, so that a run can be driven frame by frame and tested without
// sleeping.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_util/clock.h"

namespace qel_core::records {

inline constexpr std::string_view kInstantOverflowMessage = "overflow when adding duration to instant";
inline constexpr uint32_t kNanosPerSecond = 1'000'000'000;
// The nanosecond value that never occurs in an instant: it marks an optional
// instant that is absent where one is stored.
inline constexpr uint32_t kNoneNanos = 0xFFFFFFFF;

// A span of time: whole seconds and nanoseconds below one second.
struct Duration {
  uint64_t secs = 0;
  uint32_t nanos = 0;

  static Duration from_nanos(uint64_t ns) { return {ns / kNanosPerSecond, static_cast<uint32_t>(ns % kNanosPerSecond)}; }
  static Duration from_millis(uint64_t ms) { return from_nanos(ms * 1'000'000); }
  double as_secs_f64() const { return static_cast<double>(secs) + static_cast<double>(nanos) / 1e9; }
  friend auto operator<=>(const Duration&, const Duration&) = default;
};

// A monotonic reading: seconds and nanoseconds (below 1,000,000,000).
struct Instant {
  uint64_t secs = 0;
  uint32_t nanos = 0;
  friend auto operator<=>(const Instant&, const Instant&) = default;
};

// `at + d`, or none when the seconds overflow. Nanoseconds of `d` above
// 999,999,999 carry into the seconds.
std::optional<Instant> checked_add(Instant at, Duration d);
// `at + d`; an overflow stops the thread with kInstantOverflowMessage.
Instant add(Instant at, Duration d);
// `at + d` as a deadline: none when the sum overflows or lies past the
// latest reading the steady clock holds (its nanosecond count), which the
// engine's wait converts every timer deadline into.
std::optional<Instant> checked_deadline(Instant at, Duration d);
// `later - earlier`, or zero when `later` is before `earlier`.
Duration saturating_sub(Instant later, Instant earlier);

// The one manual clock of the program (qel_util's, which the engine's
// driver and the UI side move too). A thread that has it installed reads
// both of its times from it.
using ManualClock = qel_util::ManualClock;

// The instant of a steady-clock reading (the epoch of both is the
// monotonic clock's), and back.
Instant from_steady(qel_util::Instant at);
qel_util::Instant to_steady(Instant at);

// A thread's clock setting: a manual clock, or none for the system clocks.
struct ClockSetting {
  bool set = false;
  std::shared_ptr<ManualClock> manual;
};

// Monotonic now: the manual clock's reading when this thread has one,
// otherwise the operating system's monotonic counter.
Instant monotonic_now();
// Milliseconds since the Unix epoch: the manual clock's wall-clock time
// (with its fraction) when this thread has one, otherwise the system time in
// whole milliseconds (0 for a time before 1970).
double now();
bool has_manual_clock();
// Replaces this thread's setting, answering the previous one so that the
// caller can put it back.
ClockSetting set_thread_clock(ClockSetting setting);

// A time-zone id of at most 63 bytes, held inline without allocation.
struct ZoneName {
  static constexpr size_t kCapacity = 63;
  uint8_t present = 0;
  char text[kCapacity] = {};
  uint8_t length = 0;
};

// Validates a zone id: trimmed of Unicode White_Space; the part after the
// last "zoneinfo/" when there is one, else the text without a leading ":";
// 1 to 63 bytes of ASCII letters, digits and "+-/:_"; "/"-separated
// components that are non-empty and neither "." nor "..". None when any of
// that fails.
std::optional<ZoneName> parse_zone_name(std::string_view text);
// The stored text, or "UTC" when its bytes are not valid UTF-8.
std::string zone_name_text(const ZoneName& zone);

}  // namespace qel_core::records
