// Transition specs: how a shared-element transition or a layout change is
// animated, read from a small script object such as
// { type: "spring", damping: 20 } or { type: "bezier", bezier: [...] }.
//
// The decoder never fails: every ill-typed property takes its default. A
// physical spring's duration is its settling time, so its "duration"
// property is ignored.
#pragma once

#include <array>
#include <cstdint>

#include "qel_core/messages/prop_value.h"
#include "quickjs.h"

namespace qel_js::protocol {

using TransitionCurve = qel_core::prop_value::TransitionCurve;
using TransitionSpec = qel_core::prop_value::TransitionSpec;

inline constexpr float kDefaultTransitionDuration = 300;

TransitionSpec decode_transition(JSContext* ctx, JSValueConst value, float default_duration);

}  // namespace qel_js::protocol
