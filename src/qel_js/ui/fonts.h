// The script's font requests: `font(file, value)` of `qel:rt` names a font
// file for the engine to load, and hands `value` back unchanged, so
// compiled code can wrap the value that uses the font in the call.
//
// The names wait, in call order, in the host's shared record
// (`JsHostShared::font_requests`) until the engine's next font loading
// step takes them all. Engine thread only.
#pragma once

#include "quickjs.h"

namespace qel_js::inline ui::fonts {

// `font(file, value)`: converts `file` to a string (its exception goes to
// the caller, and nothing is recorded), records it, and answers `value`
// (undefined when absent).
JSValue js_font(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::ui::fonts
