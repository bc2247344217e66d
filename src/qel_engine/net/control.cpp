#include "qel_engine/net/control.h"

#include <sys/socket.h>
#include <unistd.h>

namespace qel_engine::net {
namespace {
thread_local std::shared_ptr<Control> t_current_control;
}  // namespace

Socket::~Socket() { close(); }

void Socket::shutdown() {
  std::lock_guard lock(mutex_);
  if (open_) ::shutdown(fd_, SHUT_RDWR);
}

void Socket::close() {
  std::lock_guard lock(mutex_);
  if (!open_) return;
  open_ = false;
  ::close(fd_);
}

bool Socket::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

void Control::notify_all() {
  notify_.fetch_add(1, std::memory_order_acq_rel);
  notify_.notify_all();
}

void Control::set_flow(uint8_t value) {
  {
    std::lock_guard lock(mutex_);
    flow_ = value;
  }
  notify_all();
}

void Control::abort() {
  {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    SocketHandle taken = std::move(socket_);
    socket_.reset();
    if (auto socket = taken.lock()) socket->shutdown();
  }
  notify_all();
}

void Control::register_socket(const std::shared_ptr<Socket>& socket) {
  std::lock_guard lock(mutex_);
  if (aborted_) {
    socket->shutdown();
    return;
  }
  socket_ = socket;
}

void Control::forget_socket(const Socket* socket) {
  std::lock_guard lock(mutex_);
  if (socket == nullptr) {
    socket_.reset();
    return;
  }
  if (auto held = socket_.lock(); held && held.get() == socket) socket_.reset();
}

bool Control::aborted() const {
  std::lock_guard lock(mutex_);
  return aborted_;
}

uint8_t Control::flow() const {
  std::lock_guard lock(mutex_);
  return flow_;
}

bool Control::wait_while_held() {
  for (;;) {
    const uint32_t seen = notify_.load(std::memory_order_acquire);
    {
      std::lock_guard lock(mutex_);
      if (aborted_) return false;
      if (flow_ != 1) return true;
    }
    notify_.wait(seen, std::memory_order_acquire);
  }
}

bool Control::has_socket_for_testing() const {
  std::lock_guard lock(mutex_);
  return !socket_.expired();
}

std::shared_ptr<Control> current_control() { return t_current_control; }
void set_current_control(std::shared_ptr<Control> control) { t_current_control = std::move(control); }

}  // namespace qel_engine::net
