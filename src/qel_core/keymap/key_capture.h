// The window's key capture list and the key states of its key scopes.
//
// A key press reaches the engine only when the window captures it. The
// capture list is the base keystroke list, the script's key map and, while
// an open overlay listens to onCancel and the focus does not bind Escape
// itself, the Escape binding last; it is built again when the key map
// changes or when Escape starts or stops being wanted. Each window root and
// each placed overlay also tells the platform whether something in its key
// scope handles keys, and which element receives them. Engine thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "qel_core/executor/key_bindings.h"
#include "qel_core/state/core_state.h"

namespace qel_core::keymap {

// A binding's group byte for the global group.
inline constexpr std::uint8_t kGlobalGroup = 1;
// The virtual-key code of the escape key, as key bindings name keys.
inline constexpr std::uint32_t kEscapeKeyCode = 0x1B;

// The Escape binding as the window captures it: a binding the platform
// handles, whose action dismisses the topmost cancelable overlay; none when
// "escape" does not parse as a keystroke.
std::optional<tree::RootKeyBinding> escape_binding();

// A component's key binding as the window captures it: a binding the
// platform handles, whose action names it, with the focus mark when its
// options hold kForFocusOption; none for a key without a virtual-key code.
std::optional<tree::RootKeyBinding> platform_binding(const executor::KeyBinding& binding);

// The base keystroke list (an empty record when none was given).
std::shared_ptr<const tree::KeyCaptureRecord> base_keystrokes(state::CoreState& core);

// Builds the capture record from the script's key map, the base list and
// the Escape flags: the base list's entries outside the global group, the
// key map's outside it, the executor's key bindings, the base list's global
// entries, the key map's global entries, then Escape. Bindings marked for the second list go there, in
// their order. Without bindings and without Escape the base list itself is
// the answer. Clears the key map's changed flag.
std::shared_ptr<const tree::KeyCaptureRecord> build_key_capture(state::CoreState& core);

// Whether the capture list must reach the engine at all: the key map or
// the executor has bindings, the script or a handler listens to key commands, or Escape is
// wanted.
bool capture_needed(const state::CoreState& core);

// Re-decides whether the focused element (or one between it and the
// topmost cancelable overlay) binds Escape itself; a text input never does.
// A change marks the capture list changed. Answers the flag.
bool refresh_focused_binds_escape(state::CoreState& core);

// The root of the key scope `key` lies in: the nearest window root at or
// above it (a modal shown in a window of its own), else the main root.
std::uint32_t scope_root(const state::CoreState& core, std::uint32_t key);

// 1 when the element, or an ancestor up to its scope root (included),
// listens to key-down or key-up, or captures every key, the keys that make
// text, or a non-empty list of keystrokes; 0 otherwise and for an id that
// names no element.
std::uint8_t key_handler_in_scope(const state::CoreState& core, records::NodeId id);

// One window root whose key state changed: its key, its key target and its
// handler byte.
struct ScopeRoot {
  std::uint32_t key = 0;
  records::NodeId id = 0;
  state::KeyStatePair pair;
};

// The main root, then each window root that names a live element, by id;
// only those whose key state differs from the one last told.
std::vector<ScopeRoot> scope_roots(const state::CoreState& core);

// Tells the platform the key states of the window roots that changed.
void refresh_root_key_states(state::CoreState& core);

// Whether the root of a further window (a modal shown in a window of its
// own) captures Escape: an open overlay in that window listens to onCancel
// and the focus does not bind Escape itself.
bool window_wants_escape(const state::CoreState& core, records::NodeId window);

// Hands each further window's root its own capture list when whether it
// captures Escape changed: the Escape binding, or an empty list. The main
// window's list is the root's key map prop (build_key_capture).
void refresh_window_captures(state::CoreState& core);

// After the overlay step moved overlays between windows: tells the
// platform the key state of each placed overlay whose state changed (the
// target is the overlay's parent).
void refresh_overlay_key_states(state::CoreState& core);

}  // namespace qel_core::keymap
