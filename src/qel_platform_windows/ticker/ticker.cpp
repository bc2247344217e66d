/*
 * Waits on the compositor in a thread of its own and turns a successful flush into a MSG_TICK
 * post, unless the ticker is off or a tick is still pending. `spawn` lets the handle and the
 * thread share one state, whose atomics steer the loop. Stopping sets the flag, wakes the thread
 * and joins it, in that order; destroying a handle or moving over it takes the same path.
 */
#include "qel_platform_windows/ticker/ticker.h"

#include <utility>

#include "os/clock/compositor.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_util/thread.h"

namespace qel_platform_windows::ticker {

void TickerShared::park(std::optional<std::chrono::milliseconds> timeout) {
  std::unique_lock lock(mutex_);
  // The token makes an unpark given before the wait count, and the test sends a spurious wakeup
  // back to waiting.
  const auto ready = [this] { return token_ || stop.load() != 0; };
  if (timeout) {
    woken_.wait_for(lock, *timeout, ready);
  } else {
    woken_.wait(lock, ready);
  }
  // Several unparks before a park merge into one wakeup.
  token_ = false;
}

void TickerShared::unpark() {
  {
    std::lock_guard lock(mutex_);
    token_ = true;
  }
  woken_.notify_one();
}

void run_ticker(std::shared_ptr<TickerShared> shared) {
  while (shared->stop.load() == 0) {
    if (shared->active.load() == 0) {
      shared->park();
      continue;
    }
    if (!os::clock::Compositor::get().flush()) {
      shared->park(kFlushRetry);
      continue;
    }
    // Switched off during the wait: nothing to tick for.
    if (shared->active.load() == 0) continue;
    // A tick not taken yet: the UI thread is busy; post nothing.
    if (shared->pending.exchange(1) != 0) continue;
    if (!os::window::post_message(shared->hwnd, window::MSG_TICK, 0, 0)) break;  // the window is gone
  }
}

TickerHandle TickerHandle::spawn(os::window::Hwnd window, bool active) {
  TickerHandle handle;
  handle.shared_ = std::make_shared<TickerShared>(window);
  handle.shared_->active.store(active ? 1 : 0);
  handle.running_ = std::make_shared<std::atomic<bool>>(true);
  handle.thread_.emplace([shared = handle.shared_, running = handle.running_] {
    qel_util::thread::set_current_name(kThreadName);
    run_ticker(shared);
    running->store(false);
  });
  return handle;
}

void stop_ticker(TickerHandle& handle) {
  // `stop` is stored without the mutex, so a ticker between its test and its wait could miss it;
  // the token that `unpark` sets under the mutex closes that gap.
  if (handle.shared_) handle.shared_->stop.store(1);
  if (handle.thread_) {
    if (handle.shared_) handle.shared_->unpark();
    if (handle.thread_->joinable()) handle.thread_->join();
    handle.thread_.reset();
  }
  handle.shared_.reset();
  handle.running_.reset();
}

// A moved-from optional still holds a value, so `exchange` empties the source's `thread_`
// explicitly.
TickerHandle::TickerHandle(TickerHandle&& other) noexcept
    : shared_(std::move(other.shared_)), running_(std::move(other.running_)), thread_(std::exchange(other.thread_, {})) {}

TickerHandle& TickerHandle::operator=(TickerHandle&& other) noexcept {
  if (this != &other) {
    // Joined first, because assigning over a joinable std::thread terminates the program.
    stop_ticker(*this);
    shared_ = std::move(other.shared_);
    running_ = std::move(other.running_);
    thread_ = std::exchange(other.thread_, {});
  }
  return *this;
}

TickerHandle::~TickerHandle() { stop_ticker(*this); }

}  // namespace qel_platform_windows::ticker
