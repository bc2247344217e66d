// Time as the program reads it: a monotonic Instant for deadlines and
// intervals, and wall-clock SystemTime for what is shown or stored.
//
// Code that measures time takes a `const Clock&` so that tests can hand it a
// ManualClock and move time by hand instead of sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace qel_util {

using Instant = std::chrono::steady_clock::time_point;
using SystemTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time: never goes back.
  virtual Instant now() const = 0;
  // Wall-clock time: may jump when the system clock is set.
  virtual SystemTime system_now() const = 0;
};

// The operating system's clocks.
class RealClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  SystemTime system_now() const override { return std::chrono::system_clock::now(); }
};

// The process's real clock.
const Clock& real_clock();

// A clock that moves only when told to. Any thread may read or move it.
class ManualClock final : public Clock {
 public:
  // Starts at the given times (by default the clocks' epochs).
  explicit ManualClock(Instant start = Instant{}, SystemTime system_start = SystemTime{});

  Instant now() const override;
  SystemTime system_now() const override;

  // Sets the monotonic time; it may not go back, so an earlier time is
  // ignored.
  void set(Instant instant);
  // Sets the wall-clock time (which may go back, like the system clock).
  void set_system(SystemTime time);
  // Moves both clocks forward by `d` (a negative `d` is ignored).
  void advance(std::chrono::nanoseconds d);

 private:
  std::atomic<int64_t> now_ns_;
  std::atomic<int64_t> system_ns_;
};

}  // namespace qel_util
