// The ticker thread "qel-ticker": one per surface, it waits for the
// compositor's next frame and then posts one MSG_TICK to the surface's main
// window, never more than one queued.
//
// The UI thread switches it on (`active`, then an unpark) while the surface
// has something pending and off otherwise (`active` and `pending` cleared);
// a parked ticker costs nothing. `pending` is set by atomic exchange before
// the post and cleared by the UI thread when it takes the tick, so a busy UI
// thread finds one MSG_TICK however many frames went by.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "os/window/queue.h"
#include "os/window/window.h"

namespace qel_platform_windows::ticker {

inline constexpr std::string_view kThreadName = "qel-ticker";
// After a failed compositor flush (no compositor, display off).
inline constexpr std::chrono::milliseconds kFlushRetry{100};

struct TickerShared {
  explicit TickerShared(os::window::Hwnd window) : hwnd(window) {}
  const os::window::Hwnd hwnd;
  std::atomic<uint8_t> active{1};
  std::atomic<uint8_t> pending{0};
  std::atomic<uint8_t> stop{0};

  // Parks the calling (ticker) thread until an unpark, a stop, or `timeout`.
  // An unpark given while the thread runs is kept for its next park.
  void park(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  void unpark();

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool token_ = false;
};

// A surface's ticker: the shared state and the thread. Releasing it stops
// and joins the thread.
class TickerHandle {
 public:
  TickerHandle() = default;
  TickerHandle(TickerHandle&& other) noexcept;
  TickerHandle& operator=(TickerHandle&& other) noexcept;
  ~TickerHandle();

  // Spawns "qel-ticker" for `window`, active (parked when `active` is false),
  // nothing pending.
  static TickerHandle spawn(os::window::Hwnd window, bool active = true);

  const std::shared_ptr<TickerShared>& shared() const { return shared_; }
  // A thread that ended by itself (its window went away) leaves the handle
  // in place, not alive.
  bool alive() const { return shared_ && running_ && running_->load(); }

 private:
  friend void stop_ticker(TickerHandle& handle);
  std::shared_ptr<TickerShared> shared_;
  std::shared_ptr<std::atomic<bool>> running_;
  std::optional<std::thread> thread_;
};

// The thread's body: returns when stopped or when a post fails.
void run_ticker(std::shared_ptr<TickerShared> shared);

// Sets `stop`, unparks and joins; afterwards the handle is empty.
void stop_ticker(TickerHandle& handle);

}  // namespace qel_platform_windows::ticker
