// An unbounded multi-producer, single-consumer channel for passing records by
// value between threads.
//
//   auto [tx, rx] = qel_util::channel<Event>();
//   std::thread worker([tx] { tx.send(Event{...}); });
//   while (std::optional<Event> e = rx.recv()) handle(*e);
//
// Senders are copyable; `same_channel` tells whether two of them feed the
// same receiver. The channel is disconnected for the receiver once the
// last Sender is gone and every queued message has been received. A send
// after the Receiver is gone fails and hands the message back.
//
// Layout: producers append to a shared queue under a mutex; the receiver swaps
// that whole queue into its own buffer when its buffer runs dry, so it takes
// the lock once per batch rather than once per message, and producers contend
// only with each other and with that swap. The queue is a std::deque, which
// allocates per block, not per message. The receiver sleeps on a condition
// variable and producers signal it only when it is asleep.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qel_util {

enum class TryRecvError : uint8_t {
  Empty,         // nothing queued; senders remain
  Disconnected,  // nothing queued and every sender is gone
};

enum class RecvTimeoutError : uint8_t {
  Timeout,       // the deadline passed with nothing queued
  Disconnected,  // nothing queued and every sender is gone
};

namespace channel_detail {
template <class T>
struct Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  size_t senders = 1;
  bool receiver_alive = true;
  bool receiver_waiting = false;
};
}  // namespace channel_detail

template <class T>
class Sender;
template <class T>
class Receiver;

template <class T>
std::pair<Sender<T>, Receiver<T>> channel();

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : shared_(other.shared_) {
    if (shared_) {
      std::lock_guard lock(shared_->mutex);
      ++shared_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    Sender copy(other);
    std::swap(shared_, copy.shared_);
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      disconnect();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Sender() { disconnect(); }

  // Queues the message, or hands it back when the receiver is gone (or this
  // Sender was moved from).
  std::expected<void, T> send(T value) const {
    if (!shared_) return std::unexpected(std::move(value));
    bool wake;
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->receiver_alive) return std::unexpected(std::move(value));
      shared_->queue.push_back(std::move(value));
      wake = shared_->receiver_waiting;
    }
    if (wake) shared_->ready.notify_one();
    return {};
  }

  // Whether both ends send into one channel. A moved-from Sender belongs to
  // no channel, so it is on the same channel as no Sender, itself included.
  bool same_channel(const Sender& other) const { return shared_ != nullptr && shared_ == other.shared_; }

 private:
  friend std::pair<Sender<T>, Receiver<T>> channel<T>();
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  void disconnect() {
    if (!shared_) return;
    bool wake;
    {
      std::lock_guard lock(shared_->mutex);
      wake = --shared_->senders == 0 && shared_->receiver_waiting;
    }
    if (wake) shared_->ready.notify_one();
    shared_.reset();
  }

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
      buffer_ = std::move(other.buffer_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Blocks until a message arrives; empty once the channel is disconnected
  // and drained.
  std::optional<T> recv() {
    if (!buffer_.empty()) return pop();
    if (!shared_) return std::nullopt;
    std::unique_lock lock(shared_->mutex);
    while (shared_->queue.empty()) {
      if (shared_->senders == 0) return std::nullopt;
      shared_->receiver_waiting = true;
      shared_->ready.wait(lock);
      shared_->receiver_waiting = false;
    }
    buffer_.swap(shared_->queue);
    lock.unlock();
    return pop();
  }

  // Blocks until a message arrives or the deadline passes.
  std::expected<T, RecvTimeoutError> recv_until(std::chrono::steady_clock::time_point deadline) {
    if (!buffer_.empty()) return pop();
    if (!shared_) return std::unexpected(RecvTimeoutError::Disconnected);
    std::unique_lock lock(shared_->mutex);
    while (shared_->queue.empty()) {
      if (shared_->senders == 0) return std::unexpected(RecvTimeoutError::Disconnected);
      if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(RecvTimeoutError::Timeout);
      shared_->receiver_waiting = true;
      shared_->ready.wait_until(lock, deadline);
      shared_->receiver_waiting = false;
    }
    buffer_.swap(shared_->queue);
    lock.unlock();
    return pop();
  }

  template <class Rep, class Period>
  std::expected<T, RecvTimeoutError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    // A timeout too long to add to the current time waits as long as it can.
    // (compared in floating point, since converting a long timeout to the
    // clock's ticks could overflow).
    using Seconds = std::chrono::duration<double>;
    if (Seconds(timeout) >= Seconds(Clock::time_point::max() - now)) return recv_until(Clock::time_point::max());
    return recv_until(now + std::chrono::ceil<Clock::duration>(timeout));
  }

  // Takes a queued message without blocking.
  std::expected<T, TryRecvError> try_recv() {
    if (!buffer_.empty()) return pop();
    if (!shared_) return std::unexpected(TryRecvError::Disconnected);
    std::unique_lock lock(shared_->mutex);
    if (shared_->queue.empty()) {
      return std::unexpected(shared_->senders == 0 ? TryRecvError::Disconnected : TryRecvError::Empty);
    }
    buffer_.swap(shared_->queue);
    lock.unlock();
    return pop();
  }

  // Whether no message is queued right now.
  bool is_empty() const {
    if (!buffer_.empty()) return false;
    if (!shared_) return true;
    std::lock_guard lock(shared_->mutex);
    return shared_->queue.empty();
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> channel<T>();
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  T pop() {
    T value = std::move(buffer_.front());
    buffer_.pop_front();
    return value;
  }

  // Refuses further sends and drops what is queued (outside the lock: a
  // message's destructor may itself use a channel).
  void close() {
    if (!shared_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->receiver_alive = false;
      dropped.swap(shared_->queue);
    }
    shared_.reset();
    buffer_.clear();
  }

  std::shared_ptr<channel_detail::Shared<T>> shared_;
  // Messages taken from the shared queue and not yet received.
  std::deque<T> buffer_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto shared = std::make_shared<channel_detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace qel_util
