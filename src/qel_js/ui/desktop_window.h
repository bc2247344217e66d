// `Window` of `qel/desktop` and its `open`: opening a further window of the
// application and rendering a component into it.
//
// `Window.open(component, options)` reads the options the window opens
// with (`id`, `kind`, `parent`, `modal`, `defaultSize`, `defaultPosition`,
// `title`), makes the window's element (a modal element, whose node id is
// the window's number), queues the `OpenWindow` desktop request for it,
// renders the component into it under an owner of its own and inserts it
// under the root node. Opening an id that is open already focuses that
// window instead. The `Window` function itself, the element form, is not
// built: calling it throws.
//
// Engine thread only.
#pragma once

#include <expected>
#include <string>

#include "qel_core/messages/op_record.h"
#include "quickjs.h"

namespace qel_js::inline ui::desktop_window {

inline constexpr const char* kNotAComponent = "Window.open: the first argument is a component";
inline constexpr const char* kNoOptions = "Window.open: options with an id";

// The options of a window to open with its title (the one attribute read
// here); the failure's text names the field.
struct ParsedOptions {
  qel_core::messages::WindowOptions options;
  std::optional<std::string> title;
};
std::expected<ParsedOptions, std::string> parse_window_options(JSContext* ctx, JSValueConst value);

// The value of the `Window` export: a function carrying `open`.
JSValue window_value(JSContext* ctx);

}  // namespace qel_js::ui::desktop_window
