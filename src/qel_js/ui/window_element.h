// `<Window>`: the component form of `Window` in `qel/desktop`. While it is
// rendered and open it keeps a top-level window open with its children in
// it; it closes the window when it is no longer rendered or no longer open.
//
// `Window(props)` returns a memo whose value the parent inserts where the
// element stands: the window node while the window is open, null while it
// is closed. Whether it is open comes from `open` (by truthiness), else a
// boolean `defaultOpen`, else true. The options props are read once when
// the window opens; the attribute props are sent again, reactively, by an
// effect of the window's content; the event props (`onFocusChange`,
// `onModeChange`, `onBoundsChange`, `onDisplayChange`, `onClosePress`) are
// read when their event comes. When the window closes itself (the user,
// the platform, `close` on its `WindowRef`) `onOpenChange` hears {open:
// false, reason} and the window stays closed until `open` turns false and
// true again. A second `<Window>` with an id that is open logs a warning
// and renders nothing. Off the desktop the children render in place.
//
// Engine thread only.
#pragma once

#include "quickjs.h"

namespace qel_js::inline ui::window_element {

inline constexpr const char* kLogTarget = "qel_js::window";

// The component function (arity 1).
JSValue window_component(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::ui::window_element
