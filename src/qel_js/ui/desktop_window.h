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
// `Window` function itself is the element form (window_element.h).
//
// Engine thread only.
#pragma once

#include <array>
#include <cstdint>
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

// Opens the window a `Window.open` or `<Window>` asks for: creates the
// window element and finds its number, and makes the `WindowRef` (its
// parent the open window the options name, else null) and the dismiss
// handler that runs the close flow as a close press. False with the
// exception pending.
struct NewWindow {
  JSValue node = JS_UNDEFINED;
  JSValue ref = JS_UNDEFINED;
  uint32_t number = 0;
};
bool make_window(JSContext* ctx, const ParsedOptions& parsed, NewWindow& out);
// Queues the open request with the options, the attributes and the scope
// of the window's content. False with the exception pending.
bool queue_open(JSContext* ctx, uint32_t number, ParsedOptions parsed,
                std::optional<std::array<uint32_t, 2>> scope);

// The value of the `Window` export: a function carrying `open`.
JSValue window_value(JSContext* ctx);

}  // namespace qel_js::ui::desktop_window
