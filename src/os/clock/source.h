// The clock sources: where the layer, the engine and the UI side read time.
//
// One Source is installed process-wide (the real one unless a test installs a
// ManualClock). Everything that waits for a time in the layer (queue timers,
// wait time-outs, the compositor's blanks) reads now() from the installed
// source and sleeps with its wait_until(), so a manual clock makes all of
// them deterministic: they wake when the test moves the clock.
//
// Instant is a steady_clock time point. The real source's epoch is
// CLOCK_MONOTONIC's; a ManualClock's is wherever the test starts it (by
// default the epoch itself).
//
// This file is the bottom of the library graph (library os_clock_source, no
// dependencies beyond the standard library), so that qel_util's Clock, which
// is an alias of Source, needs nothing of the rest of os/.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace os::clock {

using Instant = std::chrono::steady_clock::time_point;
using SystemTime = std::chrono::system_clock::time_point;

// Wakes one sleeper early. A waiter owns the token while it sleeps; wake()
// may come from any thread, also before the sleep starts (the sleep then
// returns at once). reset() re-arms it.
class WakeToken {
 public:
  void wake();
  bool woken() const;
  void reset();

 private:
  friend class RealSource;
  friend class ManualClock;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  // Set before the mutex is taken to notify, and read by sleepers under it,
  // so a wake of a token already woken costs one atomic exchange.
  std::atomic<bool> woken_{false};
  WakeToken* next_waiter_ = nullptr;  // a ManualClock's list of sleepers
};

class Source {
 public:
  virtual ~Source() = default;
  // Monotonic time: never goes back.
  virtual Instant now() const = 0;
  // Wall-clock time: may jump when the system clock is set.
  virtual SystemTime system_now() const = 0;
  // Sleeps until now() >= deadline or the token is woken, whichever is first
  // (Instant::max() sleeps until woken). Answers at once when either holds
  // already.
  virtual void wait_until(Instant deadline, WakeToken& token) const = 0;
};

// CLOCK_MONOTONIC and the system clock.
class RealSource final : public Source {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  SystemTime system_now() const override { return std::chrono::system_clock::now(); }
  void wait_until(Instant deadline, WakeToken& token) const override;
};

// A clock that moves only when told to. Any thread may read or move it;
// moving it wakes every sleeper whose deadline it reaches.
class ManualClock final : public Source {
 public:
  explicit ManualClock(Instant start = Instant{}, SystemTime system_start = SystemTime{});
  ~ManualClock() override;

  Instant now() const override;
  SystemTime system_now() const override;
  void wait_until(Instant deadline, WakeToken& token) const override;

  // Sets the monotonic time; it may not go back, so an earlier time is
  // ignored.
  void set(Instant instant);
  // Sets the wall-clock time (which may go back, like the system clock).
  void set_system(SystemTime time);
  // Moves both clocks forward by `d` (a negative `d` is ignored).
  void advance(std::chrono::nanoseconds d);

  // The number of threads asleep in wait_until for a finite deadline, so a
  // test can move the clock once the thread it drives is waiting.
  size_t sleepers_for_testing() const;

 private:
  void wake_sleepers() const;

  std::atomic<int64_t> now_ns_;
  std::atomic<int64_t> system_ns_;
  mutable std::mutex sleepers_mutex_;
  mutable WakeToken* sleepers_ = nullptr;  // guarded by sleepers_mutex_
  mutable size_t sleeper_count_ = 0;       // guarded by sleepers_mutex_
};

// The process's real source (never destroyed).
const RealSource& real_source();

// Installs the process-wide source; nullptr puts the real one back. Waits in
// progress on the old source are woken so that they re-read the new one.
void install(std::shared_ptr<Source> source);
// The installed source. The reference stays valid while it is installed;
// holders across an install() take source_shared().
const Source& source();
std::shared_ptr<const Source> source_shared();
// Whether the real source is installed (address waits use the kernel's
// time-out then).
bool real_source_installed();

// Sleeps on the installed source and comes back early when another source
// is installed meanwhile (the caller re-reads source() and decides again).
void wait_until_on_installed(Instant deadline, WakeToken& token);

}  // namespace os::clock
