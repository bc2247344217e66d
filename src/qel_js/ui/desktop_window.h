// `Window` of `qel/desktop` and its `open`: opening a further window of the
// application and rendering a component into it.
//
// `Window.open(component, options)` reads the options the window opens
// with and its attributes, checks the windows grant, makes the window's
// element (a modal element, whose node id is the window's number), adds
// the window to the window table, renders the component into it under an
// owner of its own, queues the `OpenWindow` desktop request and inserts the
// node under the root node; it returns the window's `WindowRef`. Opening an
// id that is open already focuses that window and returns its `WindowRef`.
// `Window.get(id)` finds an open window's `WindowRef` (reactively). The
// `Window` function itself, the element form, is not built: calling it
// throws.
//
// Engine thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qel_core/messages/op_record.h"
#include "qel_core/style/window_attributes.h"
#include "quickjs.h"

namespace qel_js::inline ui::desktop_window {

inline constexpr const char* kNotAComponent = "Window.open: the first argument is a component";
inline constexpr const char* kNoOptions = "Window.open: options with an id";

// The options of a window to open and its attributes.
struct ParsedOptions {
  qel_core::messages::WindowOptions options;
  qel_core::style::WindowAttributes attributes;
};
// Reads the options (desktop windows must exist, the value must be an
// object, the fields in their order, the windows grant last); none with the
// exception pending, its message beginning with `prefix`.
std::optional<ParsedOptions> parse_window_options(JSContext* ctx, std::string_view prefix, JSValueConst value);

// The value of the `Window` export: a function carrying `open`.
JSValue window_value(JSContext* ctx);

}  // namespace qel_js::ui::desktop_window
