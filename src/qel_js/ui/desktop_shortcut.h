// `GlobalShortcut` of `qel/desktop`: system-wide keyboard shortcuts.
//
// `register(keystroke, callback)` reads one keystroke ("mod+shift+k") with
// the key map's keystroke parser, files the callback under a new callback
// id beside the keystroke, and asks the platform to register it
// (`RegisterGlobalShortcut`). It answers a promise that the platform's
// answer settles: true once the shortcut is taken; false when the platform
// refused it (the entry is then withdrawn), when the keystroke was
// registered again or unregistered first, or at once off the desktop
// platforms. Registering a keystroke that is already registered withdraws
// the earlier registration first. Each press calls the callback with no
// argument (the root node's `onMenu` event, see desktop_events.h).
//
// `unregister(keystroke)` withdraws the keystroke's registrations and
// `unregisterAll()` every one; each asks the platform to let go
// (`UnregisterGlobalShortcut`) and settles a pending promise with false.
// Engine thread only.
#pragma once

#include "quickjs.h"

namespace qel_js::inline ui::desktop_shortcut {

inline constexpr const char* kNeedsKeystroke = "qel/desktop: GlobalShortcut.{} takes a keystroke such as \"mod+shift+k\"";
inline constexpr const char* kBadKeystroke = "qel/desktop: GlobalShortcut.{}: {}";
inline constexpr const char* kNeedsFunction =
    "qel/desktop: GlobalShortcut.register takes a function to call at each press";

// The value of the `GlobalShortcut` export.
JSValue global_shortcut_value(JSContext* ctx);

}  // namespace qel_js::ui::desktop_shortcut
