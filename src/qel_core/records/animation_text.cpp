/*
 * Writes layout animations, their transitions and their timing curves as text through a caller's
 * writer. An animation writes its three optional transitions, and a transition writes its curve
 * before its own numbers. Every scope a function opens it also closes, so calls nest and the
 * writer is left at the caller's level.
 */
#include "qel_core/records/animation_text.h"

#include <array>
#include <string_view>

namespace qel_core::records {

namespace {

namespace tf = text_form;

void optional_number(tf::Writer& w, const std::optional<float>& value) {
  if (value) {
    w.some().number(*value).end();
  } else {
    w.none();
  }
}

void optional_transition(tf::Writer& w, const std::optional<LayoutTransition>& transition) {
  if (transition) {
    w.some();
    write_text(w, *transition);
    w.end();
  } else {
    w.none();
  }
}

}  // namespace

void write_text(tf::Writer& w, const TransitionCurve& curve) {
  if (const auto* simple = std::get_if<SimpleCurve>(&curve)) {
    constexpr std::array<std::string_view, 5> kNames = {"Linear", "EaseIn", "EaseOut", "EaseInEaseOut", "Keyboard"};
    const auto index = static_cast<std::size_t>(*simple);
    // A code past the table prints as "EaseInEaseOut": 4 gives "Keyboard", 5 falls back to entry
    // 3.
    w.name(index < kNames.size() ? kNames[index] : kNames[3]);
  } else if (const auto* spring = std::get_if<SpringCurve>(&curve)) {
    // Opens two scopes, a tuple around a record of the same name, hence the two closing calls
    // after `frame_rate`.
    w.tuple("Spring").record("Spring").field("stiffness").number(spring->stiffness);
    w.field("damping").number(spring->damping).field("mass").number(spring->mass).field("velocity");
    optional_number(w, spring->velocity);
    w.field("frame_rate");
    optional_number(w, spring->frame_rate);
    w.end().end();
  } else if (const auto* fitted = std::get_if<FittedSpringCurve>(&curve)) {
    w.record("FittedSpring").field("damping_ratio").number(fitted->damping_ratio).end();
  } else {
    // Last alternative: `std::get` throws if the variant holds anything else.
    const auto& b = std::get<BezierCurve>(curve);
    w.tuple("Bezier").list().number(b.x1).number(b.y1).number(b.x2).number(b.y2).end().end();
  }
}

void write_text(tf::Writer& w, const LayoutTransition& t) {
  w.record("LayoutTransition").field("curve");
  write_text(w, t.curve);
  // Any property other than `Scale` prints as "Opacity".
  w.field("property").name(t.property == LayoutProperty::Scale ? "Scale" : "Opacity");
  w.field("duration_ms").number(t.duration_ms).field("delay_ms").number(t.delay_ms).end();
}

void write_text(tf::Writer& w, const LayoutAnimation& animation) {
  w.record("LayoutAnimation").field("create");
  optional_transition(w, animation.create);
  w.field("update");
  optional_transition(w, animation.update);
  // `delete` is a C++ keyword, so the member behind this field is `remove`.
  w.field("delete");
  optional_transition(w, animation.remove);
  w.end();
}

}  // namespace qel_core::records
