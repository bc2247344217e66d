#include "os/window/timers.h"
#include "qel_platform_windows/timer/thread_timer.h"

#include <unordered_map>
#include <utility>

#include "qel_js/context/borrow.h"

namespace qel_platform_windows::timer {
namespace {

using Table = std::unordered_map<uintptr_t, TimerClosure>;

qel_js::borrow::BorrowCell<Table>& table() {
  thread_local qel_js::borrow::BorrowCell<Table> cell;
  return cell;
}

}  // namespace

os::Result<uintptr_t> start(uint32_t delay_ms, TimerClosure closure) {
  auto id = os::window::set_timer({}, 0, delay_ms, &thread_timer_proc);
  if (!id) return id;
  TimerClosure stale;
  {
    auto entries = table().borrow_mut();
    stale = std::exchange((*entries)[*id], std::move(closure));
  }
  // `stale` is destroyed here, unrun, outside the borrow.
  return id;
}

namespace {

// The timer's closure, taken out of the table (empty when none is stored).
TimerClosure take_entry(uintptr_t id) {
  auto entries = table().borrow_mut();
  auto it = entries->find(id);
  if (it == entries->end()) return {};
  TimerClosure closure = std::move(it->second);
  entries->erase(it);
  return closure;
}

}  // namespace

void cancel(uintptr_t id) {
  (void)os::window::kill_timer({}, id);
  // Destroyed here, unrun, outside the borrow.
  TimerClosure dropped = take_entry(id);
}

void thread_timer_proc(os::window::Hwnd, uint32_t, uintptr_t id, uint32_t) {
  (void)os::window::kill_timer({}, id);
  if (TimerClosure closure = take_entry(id)) closure();
}

size_t pending_for_testing() { return table().borrow()->size(); }

void reset_for_testing() { Table old = table().take(); }

}  // namespace qel_platform_windows::timer
