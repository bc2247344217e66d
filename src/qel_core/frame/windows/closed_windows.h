// The frame update's closed-window phase (phase 28). A window is the
// subtree of its root element; the core keeps a `WindowRecord` per window
// by the root's NodeId (the main window is node 1). A window whose root is
// gone, or detached (another window than the main one), is forgotten here
// with its desktop-module entry, its reported anchors and its kept state
// (the scope of the component shown in it is disposed). When the last window opened through the
// desktop module goes in a frame and the main window does not show (its
// last report says hidden, it never reported, or it was closed), the app's
// last window has closed: the last-window-closed listeners run (the
// core's reactive runtime installed; a failing one is logged under "js" as
// "a last window closed listener failed: " and its message, and the next
// runs), then the queued core tasks, and the quit decision: the run-time
// quit mode when one was set, else `lastWindowClosed` when a closed window
// quits when closed, else the manifest's; `lastWindowClosed` quits, and
// `platform` quits on Windows and Linux. Quitting queues one `Desktop`
// request `Quit` for node 1.
//
// Engine thread only.
#pragma once

#include <string_view>

#include "qel_core/events/quit_requests.h"

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::frame::windows {

using events::kLastWindowListenerFailed;

// Answers false when the core keeps no window at all (the attribute sync
// is then skipped too).
bool close_removed_windows(state::CoreState& core);

}  // namespace qel_core::frame::windows
