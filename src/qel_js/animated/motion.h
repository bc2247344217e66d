// Motions: a bundle of nine animated values (opacity, the translations, the
// rotations and the scales) with the style and transform objects that bind
// them to an element, and methods that play named or custom motions on all
// nine at once. A played motion is a composite animation of type "motion"
// that carries the nine node ids and whether the user's reduce-motion
// setting applies.
//
// Engine thread only, inside script calls.
#pragma once

#include "qel_js/dom/dom.h"
#include "qel_js/context/handles.h"
#include "quickjs.h"

namespace qel_js::animated {

// The rest value of each motion property, in property order.
inline constexpr float kMotionRest[9] = {1, 0, 0, 0, 0, 0, 1, 1, 1};

// `createMotion(options)`.
JSValue create_motion(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept;

// The motion composite of a motion object, an animation (a preset name or
// a motion description) and options, not started.
dom::JsResult<handles::Value> motion_composite(JSContext* ctx, JSValueConst motion, JSValueConst animation,
                                               JSValueConst options);

}  // namespace qel_js::animated
