// Waitable objects: events and semaphores.
//
// A wait is satisfied by the object's kind: an auto-reset event and a
// semaphore are consumed by the wait that sees them signalled (a zero-time
// wait included); a manual-reset event stays set until reset. Time-outs are
// measured on the installed clock source, so under a ManualClock a wait times
// out when the test moves the clock past its deadline.
//
// Objects are shared (os::Ref): the wait service keeps a registered object
// alive while the registration lasts.
#pragma once

#include <cstdint>
#include <mutex>

#include "os/clock/source.h"
#include "os/ref.h"
#include "os/sync/sync_values.h"

namespace os::sync {

class Waitable;

// A sleeper linked into an object while it waits for it; signalling the
// object wakes the sleeper's token. Lives on the sleeper's stack (or in its
// registration), so waiting allocates nothing.
struct WaitNode {
  clock::WakeToken* token = nullptr;
  WaitNode* prev = nullptr;
  WaitNode* next = nullptr;
  bool linked = false;
};

class Waitable final : public RefCounted {
 public:
  enum class Kind { manual_reset_event, auto_reset_event, semaphore };

  Waitable(Kind kind, uint32_t count, uint32_t maximum) : kind_(kind), count_(count), maximum_(maximum) {}

  Kind kind() const { return kind_; }

  // Consumes the signal when the object is signalled (a manual-reset event
  // is not consumed); false when it is not signalled.
  bool try_consume();
  void link(WaitNode& node);
  void unlink(WaitNode& node);

  void signal();
  void unsignal();
  bool add_count(uint32_t n);

 private:
  void wake_waiters_locked();

  const Kind kind_;
  std::mutex mutex_;
  uint32_t count_;  // guarded by mutex_; events: 0 or 1
  const uint32_t maximum_;
  WaitNode* waiters_ = nullptr;  // guarded by mutex_
};

Ref<Waitable> create_event(bool manual_reset, bool initially_set);
// Fails nothing: an initial count above the maximum is lowered to it.
Ref<Waitable> create_semaphore(uint32_t initial, uint32_t maximum);

void set_event(Waitable& event);
void reset_event(Waitable& event);
// Adds n to the count; a release that would pass the maximum changes nothing
// and answers false (ERROR_TOO_MANY_POSTS on Windows).
bool release_semaphore(Waitable& semaphore, uint32_t n = 1);

// WAIT_OBJECT_0 when the object was signalled (and consumed, by its kind)
// within the time-out, WAIT_TIMEOUT otherwise; INFINITE never times out.
uint32_t wait_for_single_object(Waitable& object, uint32_t timeout_ms);

// The deadline of a wait of timeout_ms from now on the installed source.
clock::Instant deadline_after(uint32_t timeout_ms);

}  // namespace os::sync
