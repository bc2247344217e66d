// `OffscreenCanvas` of `qel/canvas`: a canvas of fixed size that is never
// shown. `getContext("2d")` gives its one context (its `canvas` a plain
// {width, height}), which records as an on-screen one does but is never
// frozen, and tracks full clears (tracker.h) so a canvas drawn again and
// again does not grow. `convertToBlob({scale})` converts everything
// recorded so far and queues EncodeOffscreenCanvas (tag 79) with a new
// request id; the core's offscreen render settles the promise with the
// encoded image, or rejects it.
//
// Faults: a width or height that is NaN, infinite or negative throws
// "OffscreenCanvas: {} must be a finite number not below 0"; `getContext`
// on another object throws "Illegal invocation", and any type but "2d"
// gives null. `convertToBlob` never throws a catchable error: another
// object, a throwing option, a recording over the host's canvas value
// limit ("an offscreen canvas recorded {} values (limit {})", no stop
// message), a conversion error ("qel canvas: ...") and the op list's batch
// cap each give a rejected promise. Engine thread only.
#pragma once

#include <string_view>

#include "quickjs.h"

namespace qel_js::canvas {

inline constexpr std::string_view kOffscreenLimitMessage = "an offscreen canvas recorded {} values (limit {})";
inline constexpr std::string_view kBadDimension = "OffscreenCanvas: {} must be a finite number not below 0";
inline constexpr const char* kIllegalInvocation = "Illegal invocation";

// The constructor that `qel/canvas` exports.
JSValue offscreen_canvas_value(JSContext* ctx);

}  // namespace qel_js::canvas
