/*
 * Keeps timers in a list on the calling thread's queue, so set_timer and kill_timer reach only
 * that thread's own. set_timer adds or restarts an entry, take_due_timer turns the earliest due
 * one into a WM_TIMER message, and next_timer_due gives the nearest deadline. No message is stored
 * for a due timer: it is built from the entry on request, so erasing the entry also withdraws a
 * pending message.
 */
#include "os/window/timers.h"

#include <algorithm>

#include "os/clock/counters.h"
#include "os/window/state.h"
#include "os/window/window_values.h"

namespace os::window {

using namespace detail;

namespace {

Timer* find_timer(ThreadQueue& q, Hwnd hwnd, uintptr_t id) {
  for (Timer& t : q.timers) {
    if (t.hwnd == hwnd && t.id == id) return &t;
  }
  return nullptr;
}

// Thread timers share the null window, so an id must be unique only among those of this queue.
uintptr_t new_thread_timer_id(ThreadQueue& q) {
  if (desktop().monotonic_timer_ids.load(std::memory_order_relaxed)) {
    while (find_timer(q, Hwnd{}, q.next_monotonic_timer_id) != nullptr) ++q.next_monotonic_timer_id;
    return q.next_monotonic_timer_id++;
  }
  uintptr_t id = 1;
  while (find_timer(q, Hwnd{}, id) != nullptr) ++id;
  return id;
}

}  // namespace

Result<uintptr_t> set_timer(Hwnd hwnd, uintptr_t id, uint32_t elapse_ms, TimerProc proc) {
  if (auto code = os::testing::take_fault(kFaultSetTimer, {})) return std::unexpected(Win32Error{*code});
  ThreadQueue& q = current_queue();
  if (hwnd && own(hwnd) == nullptr) return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
  const uint32_t elapse = std::clamp(elapse_ms, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  const clock::Instant due = clock::source().now() + std::chrono::milliseconds(elapse);
  // A null window with id 0 asks for a new timer, so nothing is looked up.
  Timer* existing = (hwnd || id != 0) ? find_timer(q, hwnd, id) : nullptr;
  if (existing != nullptr) {
    existing->elapse_ms = elapse;
    existing->due = due;
    existing->proc = proc;
    return id;
  }
  if (!hwnd) {
    id = new_thread_timer_id(q);
    // Monotonic ids continue after every id handed out in either mode.
    q.next_monotonic_timer_id = std::max(q.next_monotonic_timer_id, id + 1);
  }
  q.timers.push_back(Timer{hwnd, id, elapse, due, proc});
  q.token.wake();
  return id;
}

bool kill_timer(Hwnd hwnd, uintptr_t id) {
  ThreadQueue& q = current_queue();
  return std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }) != 0;
}

namespace detail {

void kill_window_timers(ThreadQueue& q, Hwnd hwnd) {
  std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

// A range of 0 to 0 admits every message. Without remove the due time stays put, so the next call
// finds the same timer again.
bool take_due_timer(ThreadQueue& q, Hwnd filter, uint32_t first, uint32_t last, bool remove, Msg& out) {
  if (q.timers.empty()) return false;
  if (!((first == 0 && last == 0) || (WM_TIMER >= first && WM_TIMER <= last))) return false;
  const clock::Instant now = clock::source().now();
  Timer* due = nullptr;
  for (Timer& t : q.timers) {
    if (filter && t.hwnd != filter) continue;
    // The strict comparison keeps the first entry in list order when two share a due time.
    if (t.due <= now && (due == nullptr || t.due < due->due)) due = &t;
  }
  if (due == nullptr) return false;
  out = Msg{due->hwnd, WM_TIMER, due->id, static_cast<LParam>(reinterpret_cast<uintptr_t>(due->proc)),
            clock::tick_count(), q.message_pos};
  // One message however late: the next is a period after this retrieval.
  if (remove) due->due = now + std::chrono::milliseconds(due->elapse_ms);
  return true;
}

// With no timers the answer is Instant::max(), which is later than any real due time.
clock::Instant next_timer_due(const ThreadQueue& q) {
  clock::Instant next = clock::Instant::max();
  for (const Timer& t : q.timers) next = std::min(next, t.due);
  return next;
}

}  // namespace detail
}  // namespace os::window
