// `PanResponder` of `qel/gesture`: `create(config)` turns pan-gesture
// callbacks into `panHandlers`, twelve responder props to spread onto an
// element. The handlers keep a gesture state (position, start, displacement,
// velocity, touch count) that every callback gets as its second argument,
// ask the callbacks for the responder's decisions and report the gesture.
// Velocities are in pixels per second, smoothed over the samples.
//
// Engine thread only, inside the responder events' calls; nothing here
// queues operations.
#pragma once

#include "quickjs.h"

namespace qel_js::animated {

// The `PanResponder` object.
JSValue pan_responder_object(JSContext* ctx);

}  // namespace qel_js::animated
