// The desktop requests that the window elements and the desktop module
// record for the core (the dispatcher's window list): a window the
// application opens, attribute changes, the quit mode and a placement
// request. `apply_desktop_request` carries out one of them before any of it
// reaches the platform:
// - OpenWindow (of a window other than the main one): counted against the
//   app's other open windows (their registered elements still live, builtin
//   ones not counted) and checked against `capabilities.windows` unless
//   the window is builtin or the framework opened it by itself; a refusal
//   ("qel/desktop: {}: the window does not open") drops it. Its
//   attributes are sanitised and laid over those of its kind; its parent id
//   names a registered window; with `restoreBounds` its saved placement
//   ("qel.window:" and its id) is read back, fitted to the displays and
//   sent with it. The window's record and its id's registration point to
//   the new element.
// - SetAttributes (and a window element's attributes): on the main window
//   only with the `application` grant (or from the manifest); the level and
//   pointer events that `capabilities.windows` refuses are left unset; the
//   rest joins the window's pending attributes, which the frame update
//   sends.
// - SetQuitMode: kept in the core, with the `application` grant.
// - SetPlacement: on the main window only with the `application` grant,
//   fitted to the displays.
// Refusals are logged once each. Engine thread only.
#pragma once

#include <string_view>

#include "qel_core/messages/op_record.h"
#include "qel_core/style/window_attributes.h"

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::frame::windows {

inline constexpr std::string_view kWindowDoesNotOpen = "qel/desktop: {}: the window does not open";

// Carries out one recorded desktop request; what goes on to the platform
// joins the view commands. `trusted`: the manifest's own attributes.
void apply_desktop_request(state::CoreState& core, messages::ViewCommand command, bool trusted = false);

// The attributes a window of `kind` (0 normal ... 4 overlay) starts with.
style::WindowAttributes kind_attributes(std::uint8_t kind);

}  // namespace qel_core::frame::windows
