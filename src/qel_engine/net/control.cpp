/*
 * Keeps the state that lets other threads hold, resume or cancel a fetch. Changes are made under
 * the control's mutex; a callback that falls due is moved out of its slot there and called only
 * after the unlock, so it runs at most once and may use the control again. Where both locks are
 * needed, the control's is taken before the connection's.
 */
#include "qel_engine/net/control.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace qel_engine::net {
namespace {
thread_local std::shared_ptr<FetchControl> t_current_control;
}  // namespace

Tracked::~Tracked() { close(); }

void Tracked::shutdown() {
  std::lock_guard lock(mutex_);
  // This acts on the socket itself, so a call blocked on the client's duplicate descriptor ends
  // too; the number stays reserved until close.
  if (open_) ::shutdown(fd_, SHUT_RDWR);
}

void Tracked::close() {
  std::lock_guard lock(mutex_);
  if (!open_) return;
  open_ = false;
  ::close(fd_);
}

bool Tracked::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool FetchControl::held_back_locked() const {
  // With a limit of 100, 99 unread bytes still let a read go on and 100 hold it. The chunk read at
  // 99 counts whole, so the total can pass the limit.
  const bool at_bound = unread_limit_ != 0 && unread_ >= unread_limit_;
  return (paused_ || at_bound) && !cancelled();
}

std::function<void()> FetchControl::due_locked() {
  if (!resume_ || held_back_locked()) return {};
  return std::exchange(resume_, {});
}

// Must be called without mutex_: the pool's callbacks take the pool's lock, and the pool calls
// await_body while holding that lock, so calling them under mutex_ could deadlock.
void FetchControl::wake(std::function<void()> due, std::function<void()> body) {
  wake_up_.notify_all();
  if (due) due();
  if (body) body();
}

void FetchControl::set_paused(bool paused) {
  std::function<void()> due;
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
    due = due_locked();
  }
  wake(std::move(due));
}

void FetchControl::cancel_locked() {
  // Set before the shutdown, so a thread whose blocked call returns because of it already finds
  // the request cancelled.
  cancelled_.store(true, std::memory_order_release);
  std::weak_ptr<Tracked> taken = std::exchange(connection_, {});
  if (auto connection = taken.lock()) connection->shutdown();
}

void FetchControl::cancel() {
  std::function<void()> due;
  std::function<void()> body;
  {
    std::lock_guard lock(mutex_);
    cancel_locked();
    due = due_locked();
    body = std::exchange(body_wake_, {});
  }
  wake(std::move(due), std::move(body));
}

void FetchControl::abandon() {
  std::function<void()> due;
  std::function<void()> body;
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    // Has to precede due_locked, which returns nothing while the body is held; the cancel ends the
    // hold and so frees the parked resume.
    if (held_back_locked()) cancel_locked();
    due = due_locked();
    body = std::exchange(body_wake_, {});
  }
  wake(std::move(due), std::move(body));
}

void FetchControl::await_body(std::function<void()> wake) {
  std::function<void()> replaced;  // destroyed outside the lock
  std::lock_guard lock(mutex_);
  replaced = std::exchange(body_wake_, std::move(wake));
}

void FetchControl::body_came() {
  std::function<void()> body;
  {
    std::lock_guard lock(mutex_);
    body = std::exchange(body_wake_, {});
  }
  if (body) body();
}

void FetchControl::register_connection(const std::shared_ptr<Tracked>& connection) {
  std::lock_guard lock(mutex_);
  if (cancelled()) {
    // The cancel has already emptied the slot and will not come back for a later connection, so
    // this one is shut down here.
    connection->shutdown();
    return;
  }
  connection_ = connection;
}

bool FetchControl::paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

void FetchControl::limit_unread(size_t limit) {
  std::function<void()> due;
  {
    std::lock_guard lock(mutex_);
    unread_limit_ = limit;
    due = due_locked();
  }
  wake(std::move(due));
}

void FetchControl::delivered(size_t bytes) {
  std::lock_guard lock(mutex_);
  // Wakes no one, since more unread bytes can start a hold but never lift one.
  unread_ += bytes;
}

void FetchControl::taken(size_t bytes) {
  std::function<void()> due;
  {
    std::lock_guard lock(mutex_);
    // Clamped because the count is unsigned: giving back 10 with 4 unread leaves 0 instead of
    // wrapping round.
    unread_ -= std::min(bytes, unread_);
    due = due_locked();
  }
  wake(std::move(due));
}

size_t FetchControl::unread() const {
  std::lock_guard lock(mutex_);
  return unread_;
}

bool FetchControl::held_back() const {
  std::lock_guard lock(mutex_);
  return held_back_locked();
}

bool FetchControl::wait_while_paused() {
  std::unique_lock lock(mutex_);
  wake_up_.wait(lock, [&] { return !held_back_locked(); });
  return cancelled();
}

bool FetchControl::park(std::function<void()> resume) {
  std::lock_guard lock(mutex_);
  // The check and the store share one lock, so a hold lifted just before makes this answer false,
  // and one lifted just after finds the stored resume.
  if (!held_back_locked()) return false;
  if (abandoned_) {
    cancel_locked();
    return false;
  }
  resume_ = std::move(resume);
  return true;
}

bool FetchControl::has_connection_for_testing() const {
  std::lock_guard lock(mutex_);
  return !connection_.expired();
}

void forget_connection(FetchControl& control, const Tracked* connection) {
  std::lock_guard lock(control.mutex_);
  if (connection == nullptr) {
    control.connection_.reset();
    return;
  }
  // An old socket may close after a newer one has registered; comparing identities keeps the newer
  // one within reach of a cancel.
  if (auto held = control.connection_.lock(); held && held.get() == connection) control.connection_.reset();
}

std::shared_ptr<FetchControl> current_control() { return t_current_control; }
void set_current_control(std::shared_ptr<FetchControl> control) { t_current_control = std::move(control); }

}  // namespace qel_engine::net
