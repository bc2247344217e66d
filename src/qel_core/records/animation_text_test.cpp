/*
 * Checks the diagnostic text of timing curves, transitions and whole layout animations: each value
 * goes through `write_text` into a fresh writer, and the string taken out is compared.
 */
#include "qel_core/records/animation_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qel_core::records {
namespace {

template <class T>
std::string animation_form(const T& value) {
  text_form::Writer w;
  write_text(w, value);
  return w.take();
}

TEST(AnimationText, CurvesAndTransitions) {
  // The pair type turns each kind of curve into a TransitionCurve, so the loop below calls that
  // one overload throughout.
  const std::pair<TransitionCurve, const char*> curves[] = {
      {SimpleCurve::EaseInEaseOut, "EaseInEaseOut"},
      {SimpleCurve::Keyboard, "Keyboard"},
      {SpringCurve{}, "Spring(Spring { stiffness: 170.0, damping: 26.0, mass: 1.0, velocity: None, frame_rate: None })"},
      {SpringCurve{.velocity = 2.0f, .frame_rate = 60.0f},
       "Spring(Spring { stiffness: 170.0, damping: 26.0, mass: 1.0, velocity: Some(2.0), frame_rate: Some(60.0) })"},
      {FittedSpringCurve{0.7f}, "FittedSpring { damping_ratio: 0.7 }"},
      {BezierCurve{0.25f, 0.1f, 0.25f, 1.0f}, "Bezier([0.25, 0.1, 0.25, 1.0])"},
  };
  for (const auto& [curve, expected] : curves) EXPECT_EQ(animation_form(curve), expected);

  LayoutAnimation animation;
  // With only the duration set, the expected text also shows the other fields' defaults, and 300
  // prints as 300.0.
  animation.update = LayoutTransition{.duration_ms = 300};
  EXPECT_EQ(animation_form(animation),
            "LayoutAnimation { create: None, update: Some(LayoutTransition { curve: EaseInEaseOut, property: Opacity, "
            "duration_ms: 300.0, delay_ms: 0.0 }), delete: None }");
  // `update` is still set, so the `delete` part is searched for instead of comparing the whole
  // text.
  animation.remove = LayoutTransition{.curve = SimpleCurve::Linear, .property = LayoutProperty::Scale};
  EXPECT_NE(animation_form(animation).find("delete: Some(LayoutTransition { curve: Linear, property: Scale,"), std::string::npos);
}

}  // namespace
}  // namespace qel_core::records
