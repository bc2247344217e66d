/*
 * Keeps the thread's host timers in one thread-local list, which setting, killing and finding all
 * reach through `host_timer_list`. That gives null once the list is destroyed, and callers then do
 * nothing or report failure. The list is held in a borrow cell, and system timers are killed
 * outside the borrow.
 */
#include "qel_platform_windows/timer/host_timers.h"

#include <algorithm>

#include "qel_js/context/borrow.h"

namespace qel_platform_windows::timer {
namespace {

struct HostTimerList {
  qel_js::borrow::BorrowCell<std::vector<HostTimer>> entries;
  bool alive = true;
  ~HostTimerList() { alive = false; }
};

HostTimerList* host_timer_list() {
  thread_local HostTimerList list;
  return list.alive ? &list : nullptr;
}

}  // namespace

bool set_host_timer(void* host, uint32_t host_timer_id, uint32_t ms, os::window::TimerProc proc) {
  // The earlier timer goes even if the new one then cannot be set, so false leaves the host with
  // no timer of this id.
  kill_host_timers(host, host_timer_id);
  auto made = os::window::set_timer({}, 0, ms, proc);
  if (!made) return false;
  HostTimerList* list = host_timer_list();
  if (list == nullptr) {
    (void)os::window::kill_timer({}, *made);
    return false;
  }
  list->entries.borrow_mut()->push_back({*made, host, host_timer_id});
  return true;
}

void kill_host_timers(const void* host, std::optional<uint32_t> only) {
  HostTimerList* list = host_timer_list();
  if (list == nullptr) return;
  // Ids are gathered under the borrow and killed after it ends.
  std::vector<uintptr_t> killed;
  {
    auto entries = list->entries.borrow_mut();
    std::erase_if(*entries, [&](const HostTimer& t) {
      // With `only` 7, a host's timer 8 stays, as does another host's 7.
      if (t.host != host || (only && t.host_timer_id != *only)) return false;
      killed.push_back(t.os_timer);
      return true;
    });
  }
  for (const uintptr_t id : killed) (void)os::window::kill_timer({}, id);
}

std::optional<HostTimer> find_host_timer(uintptr_t os_timer) {
  HostTimerList* list = host_timer_list();
  if (list == nullptr) return std::nullopt;
  auto entries = list->entries.borrow();
  auto it = std::ranges::find(*entries, os_timer, &HostTimer::os_timer);
  if (it == entries->end()) return std::nullopt;
  // A copy, so the result outlives the borrow and later changes to the list.
  return *it;
}

std::vector<HostTimer> host_timers_for_testing() {
  HostTimerList* list = host_timer_list();
  if (list == nullptr) return {};
  return *list->entries.borrow();
}

}  // namespace qel_platform_windows::timer
