// The `Canvas` component of `qel/canvas`: a canvas element (kind 12) whose
// `draw` prop paints it. `draw(context, size)` runs in a render effect with
// a fresh context whose `canvas` is the laid-out size ({width, height}, the
// same object as the second argument); it runs again when the size really
// changes (the layout handler writes a size signal only then) or when a
// signal it read changes, and each run replaces the canvas's whole list.
//
// After `draw` returns (or throws), the context is frozen: it records
// nothing more, and its cells move into a snapshot its hit tests answer
// from. The snapshot is checked against the host's canvas value limit,
// converted, and queued for the canvas as SetCanvasDisplayList (tag 80)
// with no sizing records (layout sizes the canvas) and the DrawImage
// sources as its images. The script objects the calls named are kept on
// the node under "draw" for as long as it shows that list. Nothing is
// drawn before the first layout. `draw` and `onLayout` are not sent as
// element props; every other prop is.
//
// Faults: a drawing over the limit throws the RangeError
// "a canvas drawing recorded {} values (limit {}) and the app was stopped"
// and stores that text as the host's stop message (the first one stays);
// a list that does not convert throws a TypeError "qel canvas: " with the
// conversion's text; either way nothing is queued and the canvas keeps its
// last list. Calls recorded before `draw` threw are still sent, and the
// exception of `draw` wins over every other. Engine thread only.
#pragma once

#include <string_view>

#include "quickjs.h"

namespace qel_js::canvas {

inline constexpr std::string_view kValueLimitMessage =
    "a canvas drawing recorded {} values (limit {}) and the app was stopped";

// `Canvas(props)`: the canvas element's node object.
JSValue js_canvas(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::canvas
