// The UI thread's message loop: retrieves, translates and dispatches until
// WM_QUIT, whose exit code it answers (-1 when retrieval fails).
#pragma once

#include <chrono>
#include <functional>

namespace qel_platform_windows::run_loop {

int run_message_loop();
// Whether this thread is inside run_message_loop.
bool message_loop_running();

// Dispatches every message that is waiting, then answers at once.
void pump_waiting();

// Dispatches messages until `done` answers true or `limit` has passed;
// answers `done()`. For tests and waits that must keep the thread's
// windows served.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace qel_platform_windows::run_loop
