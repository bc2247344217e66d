/*
 * Keeps one process-wide list of event hooks and carries each raised event to the hook's thread as
 * an internal message. raise_win_event allocates a record for each matching hook and posts its
 * address in lParam; deliver_win_event calls the procedure and frees the record. Ownership passes
 * with the message, and ThreadQueue's destructor frees the records of messages still queued.
 */
#include "os/window/win_events.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

#include "os/clock/counters.h"
#include "os/window/state.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::window {

using namespace detail;

namespace {

// No hook gets handle 0, the value an empty WinHook carries.
std::atomic<uint64_t> g_next_hook{1};

struct WinHook {
  uint64_t handle = 0;
  uint32_t min = 0, max = 0;
  WinEventProc proc = nullptr;
  ThreadQueue* queue = nullptr;
};

// Guarded by the desktop's mutex, so a queue is never freed while an event
// is queued on it.
std::vector<WinHook>& hooks() {
  static std::vector<WinHook> h;
  return h;
}

}  // namespace

namespace detail {

// Runs first in ThreadQueue's destructor: after it, raise_win_event can no longer reach the queue
// through a hook.
void drop_thread_win_event_hooks(ThreadQueue& q) {
  std::lock_guard lock(desktop().mutex);
  std::erase_if(hooks(), [&q](const WinHook& h) { return h.queue == &q; });
}

bool deliver_win_event(const Msg& msg) {
  if (msg.message != kWinEventMessage) return false;
  // Taking ownership before the call frees the record however the procedure is left.
  std::unique_ptr<WinEventRecord> record(reinterpret_cast<WinEventRecord*>(static_cast<uintptr_t>(msg.lparam)));
  if (record) {
    record->proc(Hwineventhook{record->hook}, record->event, record->hwnd, record->id_object, record->id_child,
                 record->thread, record->time);
  }
  return true;
}

}  // namespace detail

Result<Hwineventhook> set_win_event_hook(uint32_t min_event, uint32_t max_event, WinEventProc proc, uint32_t process,
                                         uint32_t thread, uint32_t flags) {
  if (auto code = os::testing::take_fault(kFaultSetWinEventHook, {})) return std::unexpected(Win32Error{*code});
  if (proc == nullptr || min_event > max_event || flags != WINEVENT_OUTOFCONTEXT ||
      (process != 0 && process != static_cast<uint32_t>(getpid()))) {
    return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  }
  (void)thread;
  const Hwineventhook hook{g_next_hook.fetch_add(1)};
  ThreadQueue& q = current_queue();
  std::lock_guard lock(desktop().mutex);
  hooks().push_back({hook.value, min_event, max_event, proc, &q});
  return hook;
}

bool unhook_win_event(Hwineventhook hook) {
  std::lock_guard lock(desktop().mutex);
  return std::erase_if(hooks(), [hook](const WinHook& h) { return h.handle == hook.value; }) > 0;
}

void raise_win_event(uint32_t event, Hwnd hwnd, int32_t id_object, int32_t id_child) {
  // get_window_thread_id locks the desktop mutex itself, so it runs before the lock below.
  const uint32_t thread = hwnd ? get_window_thread_id(hwnd) : 0;
  std::lock_guard lock(desktop().mutex);
  for (const WinHook& h : hooks()) {
    if (event < h.min || event > h.max) continue;
    auto record = std::make_unique<WinEventRecord>(
        WinEventRecord{h.proc, h.handle, event, hwnd, id_object, id_child, thread, clock::tick_count()});
    const Msg msg{Hwnd{}, kWinEventMessage, 0, static_cast<LParam>(reinterpret_cast<uintptr_t>(record.get())),
                  clock::tick_count(), Point{}};
    // An accepted message owns the record from here; after a refused post the unique_ptr still
    // frees it.
    if (post_internal_locked(*h.queue, msg)) (void)record.release();
  }
}

}  // namespace os::window
