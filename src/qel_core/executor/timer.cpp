/*
 * Turns deadlines into wakeups. The first poll of a sleep whose deadline is still ahead puts its
 * waker into the executor's map; firing the map removes the entry and wakes, and the poll that
 * follows reads the clock again and reports ready. Where no executor is current, a timer from the
 * background context takes over for the rest of that sleep's life. Delayed records build on this
 * with a small task that owns a sleep and hands over its record afterwards. The map's mutex covers
 * only the container work, so wakers are woken or destroyed after it is released.
 */
#include "qel_core/executor/timer.h"

#include "qel_core/reactive/reactive.h"
#include "qel_util/panic.h"

namespace qel_core::element::timer {

using task::BackgroundContext;
using task::BackgroundDeadline;
using task::Future;

// The map is used even after a panic elsewhere poisoned nothing: C++
// mutexes carry no poison, so a lock always succeeds or throws, and a throw
// here is a broken invariant.
TimerKey TimerMap::insert(time::Instant deadline, Waker waker) {
  std::optional<Waker> replaced;
  TimerKey key;
  {
    std::lock_guard lock(mutex_);
    // The number is taken under the lock, so two sleeps until 12 s get the keys (12 s, 0) and (12
    // s, 1): distinct, and sorted as they registered.
    key = TimerKey{deadline, next_seq_++};
    auto [it, inserted] = entries_.try_emplace(key, std::move(waker));
    // `try_emplace` leaves its argument unmoved when the key exists, so the waker is still whole
    // here.
    if (!inserted) replaced = std::exchange(it->second, std::move(waker));
  }
  return key;
}

void TimerMap::update(const TimerKey& key, const Waker& waker) {
  // Declared outside the locked block so the old waker is destroyed after unlocking; its
  // destructor could otherwise reach the map again and block on the non-recursive mutex.
  std::optional<Waker> old;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.will_wake(waker)) return;
    old = std::exchange(it->second, waker);
  }
}

void TimerMap::remove(const TimerKey& key) {
  std::optional<Waker> removed;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    removed = std::move(it->second);
    entries_.erase(it);
  }
}

size_t TimerMap::fire_due(time::Instant now) {
  std::vector<Waker> due;
  {
    std::lock_guard lock(mutex_);
    // Deadlines sort first in the key, so the loop can stop at the first entry still ahead. An
    // entry due exactly at `now` fires.
    while (!entries_.empty() && entries_.begin()->first.deadline <= now) {
      due.push_back(std::move(entries_.begin()->second));
      entries_.erase(entries_.begin());
    }
  }
  for (const Waker& w : due) w.wake();
  return due.size();
}

size_t TimerMap::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::optional<time::Instant> TimerMap::next_deadline() const {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  return entries_.begin()->first.deadline;
}

Sleep::~Sleep() { deregister(); }

void Sleep::deregister() {
  // No key means never registered or already deregistered. After firing, the key is still held
  // although the map has dropped its entry; `remove` then finds nothing and returns.
  if (!key_) return;
  if (std::shared_ptr<TimerMap> map = map_.lock()) map->remove(*key_);
  key_.reset();
  map_.reset();
}

Poll timer_driver(Sleep& sleep, const Waker& waker) {
  // This check comes first because a background timer, once made, alone decides; the clock and the
  // map are no longer asked.
  if (sleep.background_timer_) return sleep.background_timer_->poll(waker);
  // A deadline already reached never enters the map. A fired sleep also ends here, at its next
  // poll.
  if (time::monotonic_now() >= sleep.target_) {
    sleep.deregister();
    return Poll::Ready;
  }
  if (sleep.key_) {
    // A map that is gone leaves the sleep pending: its executor is gone, so
    // nothing would poll it again.
    if (std::shared_ptr<TimerMap> map = sleep.map_.lock()) map->update(*sleep.key_, waker);
    return Poll::Pending;
  }
  reactive::ReactiveRuntime* runtime = reactive::try_current_runtime();
  if (runtime && runtime->executor) {
    const std::shared_ptr<TimerMap>& map = runtime->executor->timers();
    // Key and map are stored together, since `deregister` needs both to find the entry.
    sleep.key_ = map->insert(sleep.target_, waker);
    sleep.map_ = map;
    return Poll::Pending;
  }
  BackgroundContext* context = task::current_background_context();
  if (!context) qel_util::invariant_stop(kNoBackgroundContextMessage);
  sleep.background_timer_ = context->make_timer(BackgroundDeadline{sleep.target_.secs, sleep.target_.nanos});
  return sleep.background_timer_->poll(waker);
}

namespace {

// The delayed-request task: sleeps until the deadline, then queues its
// record. Dropped before that (the handle was dropped), it never queues it.
class TimerEntry final : public Future {
 public:
  TimerEntry(time::Instant deadline, TaskRecord record, std::weak_ptr<TaskExecutor> executor)
      : deadline_(deadline), record_(std::move(record)), executor_(std::move(executor)) {}

  Poll poll(const Waker& waker) override {
    switch (state_) {
      case State::Unresumed:
        // Built in place, as a sleep cannot be moved. The deadline was fixed at scheduling, so a
        // late first poll does not lengthen the delay.
        sleep_.emplace(deadline_);
        state_ = State::Waiting;
        [[fallthrough]];
      case State::Waiting: {
        if (timer_driver(*sleep_, waker) == Poll::Pending) return Poll::Pending;
        sleep_.reset();
        // With the executor gone the task still finishes, and the record is dropped along with the
        // entry.
        if (std::shared_ptr<TaskExecutor> executor = executor_.lock()) {
          if (record_) executor->enqueue_and_notify(std::move(*record_));
          record_.reset();
        }
        state_ = State::Finished;
        return Poll::Ready;
      }
      case State::Finished:
        break;
    }
    qel_util::invariant_stop(kTimerPolledAfterDoneMessage);
  }

 private:
  enum class State : uint8_t { Unresumed, Waiting, Finished };
  State state_ = State::Unresumed;
  time::Instant deadline_;
  std::optional<TaskRecord> record_;
  std::weak_ptr<TaskExecutor> executor_;
  std::optional<Sleep> sleep_;
};

}  // namespace

TaskHandle schedule_timer(TaskExecutor& executor, uint32_t owner_tag, time::Duration duration, TaskRecord record) {
  time::Instant deadline = time::add(time::monotonic_now(), duration);
  // The executor owns the entry, so a strong pointer back would be a cycle that frees neither. The
  // executor must itself be held by a `shared_ptr`, or this pointer is empty and the record is
  // never queued.
  std::weak_ptr<TaskExecutor> weak = executor.weak_from_this();
  uint64_t id = executor.insert_task(owner_tag, std::make_unique<TimerEntry>(deadline, std::move(record), weak));
  return TaskHandle(std::move(weak), qel_util::Rc<TaskHandle::DoneCell>::make(), id);
}

}  // namespace qel_core::element::timer
