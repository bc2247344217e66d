// Component timers: a closure run on the engine thread once a delay has
// passed, cancelled when its handle is dropped or cancelled first.
//
// The timer is a task of the engine's executor waiting on a `Sleep`; the
// handle keeps the task. Dropping the handle removes the task while the
// executor lives, which drops the sleep and with it its entry in the
// executor's timer map, so a cancelled closure never runs.
#pragma once

#include <functional>
#include <optional>

#include "qel_core/executor/task.h"
#include "qel_core/records/time.h"

namespace qel_base::time {

class ComponentTimer {
 public:
  ComponentTimer() = default;
  explicit ComponentTimer(qel_core::executor::TaskHandle task) : task_(std::move(task)) {}

  // The task's id (0 for a timer never started).
  uint64_t id() const { return task_.id(); }
  // True once the closure has run.
  bool fired() const { return task_.done(); }

 private:
  qel_core::executor::TaskHandle task_;
};

// Starts a timer on `executor`: `closure` runs on its polling step once
// `delay` has passed.
ComponentTimer start_timer(qel_core::executor::TaskExecutor& executor, qel_core::records::Duration delay,
                           std::move_only_function<void()> closure);

// Cancels and releases the timer, if any; a timer that already fired is
// only released.
void cancel_timer_handle(std::optional<ComponentTimer>& timer);

}  // namespace qel_base::time
