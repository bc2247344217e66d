/*
 * Resolves a layout transition into a curve, a delay and a duration that need no further lookup.
 * The curve's alternative decides the path: named easings are translated, the other curves are
 * copied, and a physical spring also replaces the duration. Both times pass the same clamp at the
 * end, so it covers computed durations too.
 */
#include "qel_core/frame/transitions/track_timing.h"

#include "qel_core/frame/transitions/timing.h"

namespace qel_core::frame::transitions {

namespace {

namespace vu = records;

float never_negative(float v) { return v > 0 ? v : 0; }  // NaN gives 0

TrackCurve named_easing(vu::SimpleCurve curve) {
  switch (curve) {
    case vu::SimpleCurve::Linear:
      return LinearCurve{};
    case vu::SimpleCurve::EaseIn:
      return vu::BezierCurve{0.42f, 0, 1, 1};
    case vu::SimpleCurve::EaseOut:
      return vu::BezierCurve{0, 0, 0.58f, 1};
    // Both leave the switch for the shared return below, which also covers a value that matches no
    // enumerator.
    case vu::SimpleCurve::EaseInEaseOut:
    case vu::SimpleCurve::Keyboard:
      break;
  }
  return vu::BezierCurve{0.42f, 0, 0.58f, 1};
}

}  // namespace

TrackTiming track_timing(const vu::LayoutTransition& transition) {
  TrackTiming t;
  float duration = transition.duration_ms;
  if (const auto* simple = std::get_if<vu::SimpleCurve>(&transition.curve)) {
    t.curve = named_easing(*simple);
  } else if (const auto* spring = std::get_if<vu::SpringCurve>(&transition.curve)) {
    t.curve = *spring;
    // For example, stiffness 100, damping 20 and mass 1 give 923.3 ms even if the transition says
    // 5000.
    duration = spring_settling_ms(spring->stiffness, spring->damping, spring->mass);
  } else if (const auto* fitted = std::get_if<vu::FittedSpringCurve>(&transition.curve)) {
    t.curve = *fitted;
  } else {
    t.curve = std::get<vu::BezierCurve>(transition.curve);
  }
  t.delay_ms = never_negative(transition.delay_ms);
  t.duration_ms = never_negative(duration);
  return t;
}

}  // namespace qel_core::frame::transitions
