// The frame update's status-bar and orientation phase (phase 27). Screens
// and other elements with a root state may ask for a status-bar setting and
// for supported orientations; several can be mounted at once, and the
// platform gets one configuration of each.
//
// Status bar: the elements with a setting (`Dispatcher::pending_status_bars`,
// in the order they got one) are registered on a stack while they are
// connected to the root, each with a new registration number, and leave it
// when they are not; a changed setting replaces its entry in place. When the
// stack or the application's base setting (`Dispatcher::appearance`, set by
// `SetStatusBar` on node 1) changed, the stack is folded over the base, the
// newest entry winning for each field it sets, unset fields completed as
// default, not hidden, not animated; a result that differs from what was
// sent last (or the first one) goes to node 1 as a `StatusBar` request.
//
// Orientations: the topmost shown element of `Dispatcher::orientations`
// (walked from the newest request) decides; none shown asks for none (0).
// The value goes to node 1 as an `Orientations` request when it changed.
//
// Engine thread only.
#pragma once

#include <string_view>

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::frame::windows {

inline constexpr std::string_view kLogTarget = "qel_core::frame::windows";

void update_status_bar(state::CoreState& core);
void update_orientations(state::CoreState& core);

}  // namespace qel_core::frame::windows
