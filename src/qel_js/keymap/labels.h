// Keystroke texts on the script side: which key "mod" means on the running
// platform, the canonical lower-case text of a parsed keystroke (what action
// events carry back to the script), and the label a menu or tooltip shows
// for it (symbols such as ⌘K on Apple platforms, words such as Ctrl+K
// elsewhere). Parsing itself is `qel_core::input::parse_keystroke`.
//
// The `keymap` object of `qel/keymap` carries `label`. Engine thread only.
#pragma once

#include <cstdint>
#include <string>

#include "qel_core/input/keystroke.h"
#include "quickjs.h"

namespace qel_js::keymap {

using qel_core::input::Keystroke;

// The two keyboard flags of the environment (both clear when no environment
// has been applied).
struct KeyFlags {
  bool mod_is_meta = false;         // on the web: the primary modifier is Meta
  bool meta_shown_as_ctrl = false;  // labels show a Meta-only chord as Ctrl
};

// "mod" is Meta on iOS and macOS, and on the web with the mod-is-Meta flag;
// Ctrl everywhere else. `platform` is the context's platform byte.
bool primary_is_meta(uint8_t platform, bool mod_is_meta);

// "ctrl+", "alt+", "shift+", "cmd+" (each when set, in that order), then the
// key's name ("enter", "f5", "space", or the character). Parses back to an
// equal keystroke.
std::string canonical_keystroke(const Keystroke& stroke);

// The label of the keystroke on `platform`.
std::string keystroke_label(const Keystroke& stroke, uint8_t platform, KeyFlags flags);

// The flags of the context's current environment.
KeyFlags key_flags(JSContext* ctx);

// `keymap.label(keystroke)`: the native function body.
JSValue label(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

// The `keymap` value of `qel/keymap` (a new object).
JSValue keymap_object(JSContext* ctx);

}  // namespace qel_js::keymap
