// `qel/keymap`'s bindings: keyboard shortcuts tied to script functions or
// to named actions.
//
// `bind(keystroke, handler, options)` or `bind({keystroke: handler, ...},
// options)` checks every keystroke (its parse, the platform's reserved
// keystrokes, a function for each) before it stores any, and answers one
// unbind function for the call, also a cleanup of the owner current then.
// Inside a `<Window>`'s content a binding is limited to that window (scope
// "window" requires one, "app" drops it).
//
// `bind(keystroke, "namespace::Name" or null, {context})` adds a binding to
// the action keymap instead (made from the platform's default keymap on
// first use; `load` appends a keymap text to it); `onAction(name, handler)`
// registers the handler of an action. A chord of the action keymap is
// announced only while a handler for the action its binding without a
// context names exists; bindings with a context are never announced.
//
// Every change sends the whole key-command set to the platform as the
// root's key map (prop kind 103): the announced action chords first
// (command numbers 0x40000000 + i), then one command per handler binding
// (its id). The platform's key command (event kind 49 on the root,
// {action, window}) reaches "onKeyCommand", which calls the binding's
// handler with {keystroke}, or the action's most recent handler with
// {action, args, keystroke}.
//
// Binding ids stop below 0x40000000, where the action commands begin.
// Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "qel_core/tree/node_events.h"
#include "qel_js/context/state.h"
#include "quickjs.h"

namespace qel_js::keymap {

inline constexpr uint32_t kFirstActionCommand = 0x40000000;
inline constexpr std::string_view kNoKeystroke =
    R"(keymap.bind: expected a keystroke ("mod+k") or an object of keystrokes and handlers)";
inline constexpr std::string_view kBadOptions = "keymap.bind: options must be an object";
inline constexpr std::string_view kNoWindow =
    R"(keymap.bind: scope "window" needs a window: bind it in a component inside <Window>, or use scope "app")";
inline constexpr std::string_view kTooManyBindings =
    "keymap.bind: the app made more than 1073741823 key bindings";

inline constexpr std::string_view kNoActionHandler = "keymap.onAction: the handler is not a function";

// One entry of the key-command set: the window it is limited to, its
// chord, its number (a binding id, or 0x40000000 + the action chord's
// position) and how the platform matches it.
struct KeyCommand {
  std::optional<uint32_t> window;
  qel_core::input::Keystroke chord;
  uint32_t number = 0;
  bool while_editing = false;
  bool repeat = false;
  bool pass_through = false;
  bool for_focus = false;
  uint8_t over_focused = 0;
};

// The default of whether a keystroke is live while a text input is
// edited: F1 to F24, and a character held with Ctrl or Meta unless it is
// a, c, v, x, y or z (which text inputs keep); no other keystroke.
bool default_while_editing(const qel_core::input::Keystroke& chord);

// A binding's: `when` "always" yes, "notEditing" no, else the default.
bool while_editing(const state::KeyBinding& binding);

// The command of one handler binding.
KeyCommand command_of(const state::KeyBinding& binding);

// The platform binding of one key command; none for a key without a
// virtual-key code.
std::optional<qel_core::tree::RootKeyBinding> root_binding(const KeyCommand& command);

// Sends the whole set of bindings as the root's key map. False with the
// exception pending when the command could not be queued.
bool sync_key_commands(JSContext* ctx);

JSValue bind(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;
JSValue load(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;
JSValue on_action(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::keymap
