// The unbounded channel between a child's threads and the engine: any
// number of senders, one receiver. The receiver either waits on its own
// thread with a bound (the supervisor, the stdin writer) or, on the engine
// thread, asks without blocking and leaves a waker to be woken by the next
// send (the run collector and the event pump).
//
// The channel closes for the receiver once every sender is gone and the
// queue is empty; a send fails once the receiver is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "qel_core/executor/task.h"

namespace qel_core::process {

enum class Received { value, closed, pending };

namespace detail {
template <class T>
struct ChannelState {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<T> queue;                   // under `lock`
  size_t senders = 0;                    // under `lock`
  bool receiver_gone = false;            // under `lock`
  std::optional<executor::Waker> waker;  // under `lock`

  void wake_receiver(std::unique_lock<std::mutex>& held) {
    std::optional<executor::Waker> woken = std::exchange(waker, std::nullopt);
    held.unlock();
    arrived.notify_all();
    if (woken) woken->wake();
  }
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    std::lock_guard<std::mutex> hold(state_->lock);
    ++state_->senders;
  }
  Sender(const Sender& other) : Sender(other.state_ ? Sender(other.state_) : Sender()) {}
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { reset(); }

  // False when the receiver is gone (the value is dropped).
  bool send(T value) const {
    if (!state_) return false;
    std::unique_lock<std::mutex> held(state_->lock);
    if (state_->receiver_gone) return false;
    state_->queue.push_back(std::move(value));
    state_->wake_receiver(held);
    return true;
  }
  void reset() {
    if (!state_) return;
    std::unique_lock<std::mutex> held(state_->lock);
    const bool last = --state_->senders == 0;
    if (last) {
      state_->wake_receiver(held);
    } else {
      held.unlock();
    }
    state_.reset();
  }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  ~Receiver() { close(); }

  // Waits at most `wait` for a value.
  Received receive_for(std::chrono::milliseconds wait, T* out) {
    std::unique_lock<std::mutex> held(state_->lock);
    state_->arrived.wait_for(held, wait, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(out);
  }
  // Never blocks: a value, closed, or pending with the waker kept for the
  // next send.
  Received try_receive(const executor::Waker& waker, T* out) {
    std::unique_lock<std::mutex> held(state_->lock);
    const Received got = take(out);
    if (got == Received::pending) state_->waker = waker;
    return got;
  }
  Received try_receive(T* out) {
    std::unique_lock<std::mutex> held(state_->lock);
    return take(out);
  }
  void close() {
    if (!state_) return;
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->receiver_gone = true;
    state_->queue.clear();
    state_->waker.reset();
    state_.reset();
  }

 private:
  Received take(T* out) {  // under the lock
    if (!state_->queue.empty()) {
      *out = std::move(state_->queue.front());
      state_->queue.pop_front();
      return Received::value;
    }
    return state_->senders == 0 ? Received::closed : Received::pending;
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace qel_core::process
