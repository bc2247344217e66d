// Thread and window timers.
//
// A due timer yields one WM_TIMER (wParam the id, lParam the procedure or 0)
// when the queue has nothing of higher priority; at most one is pending per
// timer, a late timer yields no burst, and the next due time is the
// retrieval time plus the period. Elapse below USER_TIMER_MINIMUM (10 ms)
// counts as 10, above 0x7FFFFFFF as 0x7FFFFFFF. Time is the installed clock
// source's, so a ManualClock drives timers.
//
// set_timer(null, 0, ...) makes a thread timer with the lowest free id from
// 1 (or always increasing ids, a test switch); with a null window and the id
// of a live thread timer it restarts that timer, with any other id it makes
// a new one. With a window it makes or restarts the timer of that id and
// answers the id. kill_timer removes a pending WM_TIMER of the timer, not one
// already retrieved.
#pragma once

#include <cstdint>

#include "os/status.h"
#include "os/testing/fault.h"
#include "os/window/types.h"

namespace os::window {

inline constexpr os::testing::FaultPoint kFaultSetTimer{"os::window::set_timer"};

Result<uintptr_t> set_timer(Hwnd hwnd, uintptr_t id, uint32_t elapse_ms, TimerProc proc);
bool kill_timer(Hwnd hwnd, uintptr_t id);

}  // namespace os::window
