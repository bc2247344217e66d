/*
 * Keeps a hand-moved clock as two atomic nanosecond counts, one monotonic and one wall-clock, and
 * hands out one shared real clock. Time points become counts on the way in and time points again
 * on the way out, so threads can move and read the clock without a lock.
 */
#include "qel_util/clock.h"

namespace qel_util {
namespace {

int64_t to_ns(Instant t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
int64_t to_ns(SystemTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

const Clock& real_clock() {
  static const RealClock clock;
  return clock;
}

ManualClock::ManualClock(Instant start, SystemTime system_start)
    : now_ns_(to_ns(start)), system_ns_(to_ns(system_start)) {}

Instant ManualClock::now() const {
  return Instant(std::chrono::duration_cast<Instant::duration>(
      std::chrono::nanoseconds(now_ns_.load(std::memory_order_acquire))));
}

SystemTime ManualClock::system_now() const {
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(
      std::chrono::nanoseconds(system_ns_.load(std::memory_order_acquire))));
}

// A failed exchange reloads `current`, so when another thread has already moved past the target
// the loop ends and the later time stands.
void ManualClock::set(Instant instant) {
  int64_t target = to_ns(instant);
  int64_t current = now_ns_.load(std::memory_order_relaxed);
  while (current < target &&
         !now_ns_.compare_exchange_weak(current, target, std::memory_order_acq_rel)) {
  }
}

void ManualClock::set_system(SystemTime time) { system_ns_.store(to_ns(time), std::memory_order_release); }

void ManualClock::advance(std::chrono::nanoseconds d) {
  if (d.count() <= 0) return;
  now_ns_.fetch_add(d.count(), std::memory_order_acq_rel);
  system_ns_.fetch_add(d.count(), std::memory_order_acq_rel);
}

}  // namespace qel_util
