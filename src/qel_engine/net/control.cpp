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

void FetchControl::set_paused(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  wake_up_.notify_all();
}

void FetchControl::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_.store(true, std::memory_order_release);
    std::weak_ptr<Tracked> taken = std::exchange(connection_, {});
    if (auto connection = taken.lock()) connection->shutdown();
  }
  wake_up_.notify_all();
}

void FetchControl::register_connection(const std::shared_ptr<Tracked>& connection) {
  std::lock_guard lock(mutex_);
  if (cancelled()) {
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
  {
    std::lock_guard lock(mutex_);
    unread_limit_ = limit;
  }
  wake_up_.notify_all();
}

void FetchControl::delivered(size_t bytes) {
  std::lock_guard lock(mutex_);
  unread_ += bytes;
}

void FetchControl::taken(size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    unread_ -= std::min(bytes, unread_);
  }
  wake_up_.notify_all();
}

size_t FetchControl::unread() const {
  std::lock_guard lock(mutex_);
  return unread_;
}

bool FetchControl::wait_while_paused() {
  std::unique_lock lock(mutex_);
  wake_up_.wait(lock, [&] {
    const bool held_back = unread_limit_ != 0 && unread_ >= unread_limit_;
    return (!paused_ && !held_back) || cancelled();
  });
  return cancelled();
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
  if (auto held = control.connection_.lock(); held && held.get() == connection) control.connection_.reset();
}

std::shared_ptr<FetchControl> current_control() { return t_current_control; }
void set_current_control(std::shared_ptr<FetchControl> control) { t_current_control = std::move(control); }

}  // namespace qel_engine::net
