// Timers of the engine thread: the sleep future, the executor's timer map,
// and delayed core requests.
//
// On the engine thread a `Sleep` registers its deadline in the executor's
// timer map, which `TaskExecutor::run_ready` fires at the start of each
// polling step; equal deadlines fire in registration order. On a thread
// without an engine executor (a background runtime's thread) the same
// future falls back to the background runtime's own timer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "qel_core/executor/task.h"
#include "qel_core/records/time.h"

namespace qel_core::element::timer {

using task::BoxedFuture;
using task::Poll;
using task::TaskExecutor;
using task::TaskHandle;
using task::TaskRecord;
using task::Waker;

inline constexpr std::string_view kNoBackgroundContextMessage =
    "a timer needs the engine executor or a background runtime context";
inline constexpr std::string_view kTimerPolledAfterDoneMessage = "a timer entry was polled after it finished";

struct TimerKey {
  time::Instant deadline;
  uint64_t seq = 0;
  friend auto operator<=>(const TimerKey&, const TimerKey&) = default;
};

// The executor's timer map: deadline-ordered wakers. Shared by atomic count;
// sleeps hold weak references.
class TimerMap {
 public:
  // Registers a waker under a fresh key and answers the key.
  TimerKey insert(time::Instant deadline, Waker waker);
  // Replaces the stored waker when it would not wake the same task as
  // `waker`; a key not present does nothing.
  void update(const TimerKey& key, const Waker& waker);
  // Removes the key; its waker is dropped after unlocking.
  void remove(const TimerKey& key);
  // Removes every entry due at `now`, in key order, and wakes them after
  // unlocking. Answers how many fired.
  size_t fire_due(time::Instant now);
  size_t size() const;
  std::optional<time::Instant> next_deadline() const;

 private:
  mutable std::mutex mutex_;
  uint64_t next_seq_ = 0;
  std::map<TimerKey, Waker> entries_;
};

// A sleep until a deadline; dropping it deregisters it. It stays where it
// was made, since the timer map may hold its key.
class Sleep {
 public:
  explicit Sleep(time::Instant target) : target_(target) {}
  Sleep(const Sleep&) = delete;
  Sleep& operator=(const Sleep&) = delete;
  ~Sleep();

  time::Instant target() const { return target_; }
  bool registered() const { return key_.has_value(); }

 private:
  friend Poll timer_driver(Sleep& sleep, const Waker& waker);
  void deregister();

  std::optional<TimerKey> key_;
  std::weak_ptr<TimerMap> map_;
  BoxedFuture background_timer_;
  time::Instant target_;
};

// Polls a sleep (engine path through the executor's timer map, or the
// background runtime's timer on a thread without an engine executor).
Poll timer_driver(Sleep& sleep, const Waker& waker);

// Queues `record` on the executor after `duration`, as a task under
// `owner_tag`. Dropping the handle before the deadline cancels it: the
// record is then never queued.
TaskHandle schedule_timer(TaskExecutor& executor, uint32_t owner_tag, time::Duration duration, TaskRecord record);

}  // namespace qel_core::element::timer
