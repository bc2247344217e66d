// The UI thread's one-shot thread timers: one timer procedure and one
// per-thread table from timer id to a boxed closure, so that each timer runs
// its closure at most once. The procedure kills the timer first, then takes
// the closure out of the table and runs it.
//
// Timer ids are reused once a timer is killed; a closure still stored under
// an id that a new timer gets (its timer was killed elsewhere) is stale and
// is dropped unrun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "os/status.h"
#include "os/window/window.h"

namespace qel_platform_windows::timer {

// The warning of a thread timer that could not be set, and its log target.
inline constexpr std::string_view kSetTimerFailed = "SetTimer failed";
inline constexpr std::string_view kInputLogTarget = "qel::input";

using TimerClosure = std::move_only_function<void()>;

// Sets a thread timer of `delay_ms` that runs `closure` once; answers its id.
// On failure the closure is dropped and the error answered.
os::Result<uintptr_t> start(uint32_t delay_ms, TimerClosure closure);

// Kills the timer and drops its closure unrun; a timer already fired or
// cancelled is no matter.
void cancel(uintptr_t id);

// The timer procedure of every one-shot thread timer.
void thread_timer_proc(os::window::Hwnd window, uint32_t message, uintptr_t id, uint32_t time);

size_t pending_for_testing();
void reset_for_testing();

}  // namespace qel_platform_windows::timer
