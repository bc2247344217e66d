/*
 * Implements events and semaphores as one counted object: a wait succeeds by taking from the
 * count, and a signal raises it and wakes the tokens of the linked waiters. A wake hands nothing
 * over; the woken thread must call try_consume again and may find that another was faster. Waiters
 * therefore link their node first, check second and sleep last.
 */
#include "os/sync/waitable.h"

#include <algorithm>

namespace os::sync {

// A manual-reset event keeps its count, so it satisfies every waiter until unsignal; the other
// kinds lose one per successful call.
bool Waitable::try_consume() {
  std::lock_guard lock(mutex_);
  if (count_ == 0) return false;
  if (kind_ != Kind::manual_reset_event) --count_;
  return true;
}

void Waitable::link(WaitNode& node) {
  std::lock_guard lock(mutex_);
  if (node.linked) return;
  node.prev = nullptr;
  node.next = waiters_;
  if (waiters_ != nullptr) waiters_->prev = &node;
  waiters_ = &node;
  node.linked = true;
}

// Must run before the node or its token goes away. Once it returns, no signal can reach the node,
// because wakers walk the list under the same mutex.
void Waitable::unlink(WaitNode& node) {
  std::lock_guard lock(mutex_);
  if (!node.linked) return;
  if (node.prev != nullptr) node.prev->next = node.next;
  else waiters_ = node.next;
  if (node.next != nullptr) node.next->prev = node.prev;
  node.prev = node.next = nullptr;
  node.linked = false;
}

void Waitable::wake_waiters_locked() {
  for (WaitNode* n = waiters_; n != nullptr; n = n->next) n->token->wake();
}

void Waitable::signal() {
  std::lock_guard lock(mutex_);
  // Set, not added: signalling twice before a wait still lets only one wait on an auto-reset event
  // through.
  count_ = 1;
  wake_waiters_locked();
}

void Waitable::unsignal() {
  std::lock_guard lock(mutex_);
  count_ = 0;
}

bool Waitable::add_count(uint32_t n) {
  std::lock_guard lock(mutex_);
  // Compared by subtraction because count_ + n could wrap. With maximum 10 and count 8, n = 3 is
  // refused whole and the count stays 8.
  if (n == 0 || n > maximum_ - count_) return false;
  count_ += n;
  wake_waiters_locked();
  return true;
}

Ref<Waitable> create_event(bool manual_reset, bool initially_set) {
  return make_ref<Waitable>(manual_reset ? Waitable::Kind::manual_reset_event : Waitable::Kind::auto_reset_event,
                            initially_set ? 1u : 0u, 1u);
}

Ref<Waitable> create_semaphore(uint32_t initial, uint32_t maximum) {
  // Clipping the initial count keeps it within the maximum, which the subtraction in add_count
  // relies on.
  return make_ref<Waitable>(Waitable::Kind::semaphore, std::min(initial, maximum), maximum);
}

void set_event(Waitable& event) { event.signal(); }
void reset_event(Waitable& event) { event.unsignal(); }
bool release_semaphore(Waitable& semaphore, uint32_t n) { return semaphore.add_count(n); }

clock::Instant deadline_after(uint32_t timeout_ms) {
  if (timeout_ms == INFINITE) return clock::Instant::max();
  return clock::source().now() + std::chrono::milliseconds(timeout_ms);
}

uint32_t wait_for_single_object(Waitable& object, uint32_t timeout_ms) {
  if (object.try_consume()) return WAIT_OBJECT_0;
  if (timeout_ms == 0) return WAIT_TIMEOUT;
  const clock::Instant deadline = deadline_after(timeout_ms);
  clock::WakeToken token;
  WaitNode node{&token};
  for (;;) {
    // Linked before the check, so a signal between the check and the sleep
    // wakes the token instead of being missed.
    object.link(node);
    if (object.try_consume()) break;
    // Tested after try_consume, so a signal that is there at the deadline still wins.
    if (clock::source().now() >= deadline) {
      object.unlink(node);
      return WAIT_TIMEOUT;
    }
    clock::wait_until_on_installed(deadline, token);
    object.unlink(node);
    // Reset only after unlinking, when no signaller can reach the token; a signal in between is
    // found by the next pass's check.
    token.reset();
  }
  object.unlink(node);
  return WAIT_OBJECT_0;
}

}  // namespace os::sync
