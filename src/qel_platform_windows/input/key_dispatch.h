// The key dispatch: every key record of an app window goes here, and the
// first place that takes the key ends it (the key then counts as handled;
// an unhandled key goes on to the window's default processing).
//
// Any key: a modifier (Shift, Control, Alt, either side, either Windows
// key) pressed or released, not held down, moves the pointer again where it
// rests with the new modifiers, unless a pointer is down, so that hover
// follows them; any other key-down tells the engine the user works with
// the keyboard (once, until the pointer takes over).
//
// A key-up: the key target hears onKeyUp when it or an ancestor in its
// window listens to keys and the window shows no dialog. Only the Alt key's
// release after a handled Alt combination is handled, and the release of a
// lone Alt press while the menu bar is auto-hidden (which shows the bar or
// hides it again).
//
// A key-down other than a modifier first clears the pending press target
// and the context-menu-key and swallow-character marks. Then, in order:
//  1. the surface's key interceptors (the full-screen key);
//  2. an open dialog of the window takes every key-down;
//  3. the window's key map (key_bindings/bound_keys.h): a binding's key
//     command, or the command of the character binding that takes the
//     character the key is about to type; either way the character is
//     removed from the queue, so that nothing is typed. A binding that
//     passes keys through leaves the key to the stages after it;
//  4. the key target hears onKeyDown; a key-down it captures
//     (`captureKeys`) ends there, consumed only when a view on the way up
//     handles onKeyDown (an unconsumed one still types its character);
//  5. Space and Enter without modifiers press the focused pressable view
//     (a held key presses once);
//  6. the context-menu key, or Shift+F10, without Control, Alt and the
//     Windows key, opens the focused field's edit menu or the focused
//     view's context menu, and the WM_CONTEXTMENU that follows is
//     swallowed;
//  7. the menu bar's accelerators;
//  8. the focused text field's editing keys (text_input/edit_keys.h);
//  9. the window's built-in key actions (keys/key_actions.h).
// A handled key-down with Alt held swallows the WM_SYSCHAR it makes and the
// Alt key's release.
//
// The key target of a window is its focused view; with none, no target
// when the window's focused text field takes the keys itself, else the
// window's root view.
#pragma once

#include <cstdint>
#include <functional>

#include "qel_core/records/node_id.h"
#include "qel_platform_windows/keys/key_actions.h"
#include "qel_platform_windows/keys/key_record.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::input {

bool dispatch_key(surface::Surface& surface, qel_core::records::NodeId window, const keys::KeyRecord& record);

// Shift, Control, Alt (each either side) and the two Windows keys.
bool is_modifier_key(std::uint32_t vk);

view::ViewRef key_target(surface::Surface& surface, qel_core::records::NodeId window);

// Runs `walk` with the responder walk's redirects: the key states the
// engine told the surface and the views of its mount table, borrowed for
// the call (none while the table is being written: the parent views alone
// then). Answers what `walk` answers.
bool with_key_scopes(surface::Surface& surface, const std::function<bool(const keys::KeyScopes&)>& walk);

// The key event's time in milliseconds since the surface began: the
// message's age taken off (the tick count now minus its time, at least 0),
// and never earlier than the surface's last key event.
double key_event_time(surface::Surface& surface, const keys::KeyRecord& record);

}  // namespace qel_platform_windows::input
