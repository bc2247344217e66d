/*
 * Maps a transition to its record: the curve code picks the curve type and how many parameters are
 * read, while property, duration and delay are filled the same way for every code.
 */
#include "qel_core/messages/transition_spec.h"

namespace qel_core::messages {

records::LayoutTransition layout_transition(const TransitionSpec& spec) {
  namespace vu = records;
  const auto& p = spec.curve.params;
  vu::LayoutTransition t;
  switch (spec.curve.code) {
    case 0:
    case 1: t.curve = vu::SpringCurve{.stiffness = p[0], .damping = p[1], .mass = p[2]}; break;
    case 2: t.curve = vu::SimpleCurve::Linear; break;
    case 3: t.curve = vu::SimpleCurve::EaseIn; break;
    case 4: t.curve = vu::SimpleCurve::EaseOut; break;
    case 7: t.curve = vu::FittedSpringCurve{p[0]}; break;
    case 8: t.curve = vu::SimpleCurve::Keyboard; break;
    case 9: t.curve = vu::BezierCurve{p[0], p[1], p[2], p[3]}; break;
    // Code 5 has no case of its own and lands here with 6 and unknown codes.
    default: t.curve = vu::SimpleCurve::EaseInEaseOut; break;
  }
  // Any property value other than 1 becomes Opacity.
  t.property = spec.property == 1 ? vu::LayoutProperty::Scale : vu::LayoutProperty::Opacity;
  t.duration_ms = spec.duration;
  t.delay_ms = spec.delay;
  return t;
}

}  // namespace qel_core::messages
