// The thread timers that the windowless text services of the UI thread's
// text fields ask their hosts for: one per-thread list of entries (the
// thread timer's id, the host that asked, the host's own timer id), kept
// in the order the timers were set. Each entry is a periodic thread timer
// whose procedure looks its entry up here; a host's release kills exactly
// its own timers and leaves the other hosts' in order.
//
// The host is an identity only (the list keeps no reference). The list is
// made on first use in a thread and goes with the thread; once it is gone
// no timer can be set and killing finds nothing. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "os/window/timers.h"

namespace qel_platform_windows::timer {

struct HostTimer {
  uintptr_t os_timer = 0;
  void* host = nullptr;
  uint32_t host_timer_id = 0;
  friend bool operator==(const HostTimer&, const HostTimer&) = default;
};

// Kills the host's earlier timer of `host_timer_id`, then sets a thread
// timer of `ms` with `proc` and appends its entry. False when the timer
// cannot be set, or when the list is gone (the new timer is killed again).
bool set_host_timer(void* host, uint32_t host_timer_id, uint32_t ms, os::window::TimerProc proc);

// Kills the host's timers (only the one of `only` when given) and removes
// their entries; failures to kill are no matter.
void kill_host_timers(const void* host, std::optional<uint32_t> only = std::nullopt);

// The entry of a thread timer, when it is one of the list's.
std::optional<HostTimer> find_host_timer(uintptr_t os_timer);

std::vector<HostTimer> host_timers_for_testing();

}  // namespace qel_platform_windows::timer
