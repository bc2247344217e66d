// `keymap.bind`: keyboard shortcuts tied to script functions.
//
// `bind(keystroke, handler, options)` or `bind({keystroke: handler, ...},
// options)` checks every keystroke (its parse, the platform's reserved
// keystrokes, a function for each) before it stores any, and answers one
// unbind function for the call, also a cleanup of the owner current then.
// Inside a `<Window>`'s content a binding is limited to that window (scope
// "window" requires one, "app" drops it). Every change sends the whole set
// to the platform as the root's key map (prop kind 103): one platform
// binding per keystroke whose action is the binding's id. The platform's
// key command (event kind 49 on the root, {action, window}) reaches
// "onKeyCommand", which calls the binding's handler with {keystroke}.
//
// Binding ids stop below 0x40000000, where the key commands of actions
// begin. Engine thread only.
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

// Whether a binding is live while a text input is edited: `when` "always"
// yes, "notEditing" no; by default F1 to F24, and a character held with
// Ctrl or Meta unless it is a, c, v, x, y or z (which text inputs keep).
bool while_editing(const state::KeyBinding& binding);

// The platform binding of one key binding; none for a key without a
// virtual-key code.
std::optional<qel_core::tree::RootKeyBinding> root_binding(const state::KeyBinding& binding);

// Sends the whole set of bindings as the root's key map. False with the
// exception pending when the command could not be queued.
bool sync_key_commands(JSContext* ctx);

JSValue bind(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::keymap
