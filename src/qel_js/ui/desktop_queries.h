// The window queries of `qel/desktop`: whether desktop windows exist
// (`isAvailable`), the displays, and the application's windows as the
// window table holds them: `currentWindow`, `windows`, `focusedWindow`,
// `windowState` and `titleBar`. Each query reads the windows version or a
// window's signals, so a computation that asked re-runs when windows come
// and go or their state changes.
//
// The current window of a query is the `WindowRef` that the nearest owner
// up the context chain provides (a component rendered in a window), else the
// main window. Engine thread only.
#pragma once

#include "quickjs.h"

namespace qel_js::inline ui::desktop_queries {

inline constexpr const char* kNoOwner =
    "currentWindow() reads the window a component renders in: call it while rendering and keep the WindowRef it "
    "returns";

JSValue is_available(JSContext* ctx);
JSValue displays(JSContext* ctx);

JSValue current_window(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue windows(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue focused_window(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue window_state(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue title_bar(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

// The main window's `WindowRef`: the table's "main" entry's, or the kept
// one (id "main", window number 1) made on first use. A new reference.
JSValue main_window_ref(JSContext* ctx);

}  // namespace qel_js::ui::desktop_queries
