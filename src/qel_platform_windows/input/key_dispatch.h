// The key dispatch: every key record of an app window goes here, and the
// first place that takes the key ends it (the key then counts as handled;
// an unhandled key goes on to the window's default processing).
//
// In order: the key target hears onKeyDown / onKeyUp when it or an
// ancestor in its window listens to keys; a key-down it captures
// (`captureKeys`) ends there, consumed only when a view on the way up
// handles onKeyDown (an unconsumed one still types its character); a
// key-down the window's capture list binds goes to the engine as that
// binding's key command and ends there; Space and Enter press the focused
// pressable view; then the window's built-in key actions
// (keys/key_actions.h); then, in the main window, the focused text field's
// edit menu key; then the application menu's accelerators
// (chrome/menu_commands.h); then, in the main window, the field's editing
// keys. Key-ups are never handled.
//
// The key target of a window is its focused view; with none, no target
// when the window's focused text field takes the keys itself, else the
// window's root view.
#pragma once

#include "qel_core/records/node_id.h"
#include "qel_platform_windows/keys/key_record.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::input {

bool dispatch_key(surface::Surface& surface, qel_core::records::NodeId window, const keys::KeyRecord& record);

view::ViewRef key_target(surface::Surface& surface, qel_core::records::NodeId window);

// The key event's time in milliseconds since the surface began: the
// message's age taken off (the tick count now minus its time, at least 0),
// and never earlier than the surface's last key event.
double key_event_time(surface::Surface& surface, const keys::KeyRecord& record);

}  // namespace qel_platform_windows::input
