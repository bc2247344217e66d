// The application events the core raises from window events.
//
// The platform's quit request (window event 5 on node 1: the app menu's
// quit role or the session's end, held for the app to answer): every
// "quitRequest" hook runs once, with the core's reactive runtime current,
// in the order they were added; a hook that fails is logged under "js" as
// "a quit request listener failed: " and its text, and the next still
// runs. The core tasks the hooks queued (a `quit` or `cancelQuitRequest`
// among them) run once after the last, so they reach the platform at once.
//
// The main window's close request (window event 2 on node 1) while it
// closes on a press: the main window goes, and every other window with it,
// so the "lastWindowClosed" hooks run, once per run (a failing one logged
// as "a last window closed listener failed: " and its text), then the
// queued core tasks. The event goes on to the script as before.
#pragma once

#include <string_view>

#include "qel_core/records/element_event.h"

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::events {

inline constexpr std::string_view kQuitRequestListenerFailed = "a quit request listener failed: ";
inline constexpr std::string_view kLastWindowListenerFailed = "a last window closed listener failed: ";

// Whether `event` is the platform's quit request.
bool is_quit_request(const records::ElementEvent& event);

void run_quit_request_listeners(state::CoreState& core);

// The "lastWindowClosed" hooks with the core's runtime current, then the
// queued core tasks.
void run_last_window_hooks(state::CoreState& core);

// Runs the "lastWindowClosed" hooks when `event` closes the main window
// and they have not run for it yet.
void note_main_window_close(state::CoreState& core, const records::ElementEvent& event);

}  // namespace qel_core::events
