/*
 * Keeps a process-wide, append-only list of callbacks to run as windows go. A mutex serializes
 * adding, while notifying takes no lock and reads only the slots that the published count covers.
 */
#include "os/window/watchers.h"

#include <array>
#include <atomic>
#include <mutex>

#include "qel_util/panic.h"

namespace os::window {
namespace {

constexpr size_t kMaxWatchers = 8;

// Written under the mutex, read without it: a slot once set never changes.
std::mutex g_watchers_mutex;
std::array<std::atomic<DestroyWatcher>, kMaxWatchers> g_watchers{};
std::atomic<size_t> g_watcher_count{0};

}  // namespace

void watch_window_destruction(DestroyWatcher watcher) {
  std::lock_guard lock(g_watchers_mutex);
  const size_t count = g_watcher_count.load(std::memory_order_relaxed);
  for (size_t i = 0; i < count; ++i) {
    if (g_watchers[i].load(std::memory_order_relaxed) == watcher) return;
  }
  if (count == kMaxWatchers) qel_util::invariant_stop("os::window: too many destruction watchers");
  // The slot is filled before the release store of the count, so a notifier whose acquire load
  // sees the new count also sees the slot.
  g_watchers[count].store(watcher, std::memory_order_relaxed);
  g_watcher_count.store(count + 1, std::memory_order_release);
}

void detail::tell_destruction_watchers(Hwnd hwnd) {
  const size_t count = g_watcher_count.load(std::memory_order_acquire);
  for (size_t i = 0; i < count; ++i) g_watchers[i].load(std::memory_order_relaxed)(hwnd);
}

}  // namespace os::window
