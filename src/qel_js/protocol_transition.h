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

#include "quickjs.h"

namespace qel_js::protocol {

struct TransitionCurve {
  // 0 physical spring (stiffness, damping, mass), 2 linear, 3 ease in,
  // 4 ease out, 5 ease in and out, 7 spring by damping ratio (ratio),
  // 8 keyboard, 9 cubic Bezier (x1, y1, x2, y2).
  uint32_t code = 5;
  std::array<float, 4> params{};
  friend bool operator==(const TransitionCurve&, const TransitionCurve&) = default;
};

struct TransitionSpec {
  TransitionCurve curve;
  float duration = 0;  // ms
  float delay = 0;     // ms
  uint8_t property = 0;  // 0 opacity, 1 scale
  friend bool operator==(const TransitionSpec&, const TransitionSpec&) = default;
};

inline constexpr float kDefaultTransitionDuration = 300;

TransitionSpec decode_transition(JSContext* ctx, JSValueConst value, float default_duration);

}  // namespace qel_js::protocol
