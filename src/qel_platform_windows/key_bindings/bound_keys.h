// The window's key capture list and its key scopes' states, as the engine
// tells them (node events 20 and 21), and the keys that the list binds.
//
// Node event 20 carries the root's capture list for its window (the main
// window for the main root): the bindings the platform handles itself
// (kind 2), in capture order. A key-down that a binding of its window names
// (its virtual-key code and exactly its modifiers) is taken: the engine
// hears the binding's action as a key command on the root. An event without
// bindings empties the window's list.
//
// Node event 21 carries a window root's or a placed overlay's key state:
// whether something in its key scope handles keys (the low word) and which
// element takes them (the high word). It is kept per node, the last one
// told standing, and redirects the responder walk (keys/key_actions.h).
//
// Modifier bits of a binding: 1 Control, 2 Alt, 4 Shift, 8 the platform key.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "qel_core/records/node_id.h"
#include "qel_core/tree/node_events.h"

namespace qel_platform_windows::keys {
struct KeyRecord;
}

namespace qel_platform_windows::key_bindings {

inline constexpr std::uint8_t kPlatformBinding = 2;
inline constexpr std::uint8_t kBindingControl = 1;
inline constexpr std::uint8_t kBindingAlt = 2;
inline constexpr std::uint8_t kBindingShift = 4;
inline constexpr std::uint8_t kBindingPlatform = 8;

struct KeyState {
  std::uint8_t handler = 0;
  qel_core::records::NodeId target = 0;
  friend bool operator==(const KeyState&, const KeyState&) = default;
};

struct KeyCaptureTables {
  // By window id: the capture list its root sent last, with its mode byte.
  std::unordered_map<qel_core::records::NodeId, std::shared_ptr<const qel_core::tree::KeyBindingsRecord>> lists;
  // By node id: the key state each scope root or placed overlay sent last.
  std::unordered_map<qel_core::records::NodeId, KeyState> states;
};

// Keeps what a kind 20 or 21 event says; other kinds change nothing.
// Answers whether the event was one of the two.
bool apply_key_event(KeyCaptureTables& tables, const qel_core::tree::NodeEvent& event);

// The modifier bits of a key record, as bindings name them.
std::uint8_t binding_modifiers(const keys::KeyRecord& record);

// What the key's window has focused, as the binding choice reads it.
struct FocusContext {
  // A text field has the focus.
  bool field = false;
  // A pressable element has the focus and the key could activate it
  // (Space or a named key, without modifiers).
  bool activates_pressable = false;
};

// The binding of the window's list that takes the key-down; none for a
// key-up, a window without a list, or a key no binding takes.
//
// The key is matched by its virtual-key code and exactly its modifiers; the
// keypad's multiply key counts as Shift+8 and its add key as Shift+=, so
// that bindings written with those characters match them. A candidate is a
// platform binding that is switched on, names the key and, when limited to
// a window, is limited to this one, and, while a text field has the focus,
// is live while editing. Bindings are tried from the last to the
// first: the last candidate applies, except when a pressable element that
// the key could activate has the focus (and no text field does): then
// only a candidate with the focus mark applies, or, when the list's
// priority flag is set, first a candidate of priority 2. The search does not
// allocate.
std::optional<qel_core::tree::RootKeyBinding> bound_key(const KeyCaptureTables& tables,
                                                        qel_core::records::NodeId window,
                                                        const keys::KeyRecord& record, const FocusContext& focus = {});

// The id of the window's character binding that takes `text`, typed with
// `modifiers` (binding bits); none when the window's list has no character
// bindings or none takes it. Typed text goes to no binding when it is a
// lone space (Space is a key: it presses the focused element), holds a
// control character (below U+0020, U+007F to U+009F), or was typed as a
// shortcut: with exactly one of Control and Alt, or with the platform key.
// Control with Alt together is AltGr, whose characters are text.
std::optional<std::uint32_t> bound_character(const KeyCaptureTables& tables, qel_core::records::NodeId window,
                                             std::string_view text, std::uint8_t modifiers);

}  // namespace qel_platform_windows::key_bindings
