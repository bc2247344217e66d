/*
 * Drives the calling thread's message queue in two ways: blocking until the quit message, or
 * draining only what is already there. pump_until repeats the drain until a condition holds, and a
 * thread-local flag records whether the blocking loop is active.
 */
#include "qel_platform_windows/run_loop/message_loop.h"

#include <thread>
#include <utility>

#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace qel_platform_windows::run_loop {

namespace w = os::window;

namespace {
thread_local bool t_loop_running = false;
}  // namespace

bool message_loop_running() { return t_loop_running; }

int run_message_loop() {
  struct Running {
    // Restoring the earlier value, not false, keeps the flag true when a loop nested in another
    // one returns.
    bool was = std::exchange(t_loop_running, true);
    ~Running() { t_loop_running = was; }
  } running;
  w::Msg message{};
  for (;;) {
    const int got = w::get_message(message, {}, 0, 0);
    if (got == 0) return static_cast<int>(message.wparam);
    // A failed retrieval leaves no message to dispatch, so this test comes before the dispatch.
    if (got < 0) return -1;
    w::translate_message(message);
    w::dispatch_message(message);
  }
}

void pump_waiting() {
  w::Msg message{};
  while (w::peek_message(message, {}, 0, 0, w::PM_REMOVE)) {
    w::translate_message(message);
    w::dispatch_message(message);
  }
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The limit is checked between drains, so a long handler can overrun it; a limit of 0 still
    // asks `done` once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pump_waiting();
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace qel_platform_windows::run_loop
