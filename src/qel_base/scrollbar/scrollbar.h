// Scrollbar: a bar that follows a scroll view (its `scroll` prop) along one
// axis and scrolls it. The thumb's length is the visible share of the
// content (never below `minThumbLength` unless the track is shorter) and
// its place the scroll offset. Dragging the thumb scrolls the view; a press
// beside the thumb centres the thumb under the pointer and drags from
// there. The axis is the one the bar was built with.
//
// The bar hears the view's scroll state through a scroll watch: the core
// reports the view's offsets, content and viewport, and the bar keeps a
// copy. Its own scrolls go out as the view's ScrollTo command and move the
// copy at once; while a drag is on, reports keep the dragged offset.
//
// When it shows: while the view is scrolled, the bar hovered or the thumb
// dragged, and for `motion.idle` milliseconds after (one hide task per bar,
// which sleeps on while reveals move the deadline); in the mode "always"
// whenever the view overflows; never when there is nothing to scroll. It
// fades in (linear) and out (cubic ease-in) on the UI thread over
// `motion.enter` / `motion.exit`; the slide progress of the entrance
// "slideAndFade" runs beside the fade (cubic ease-out in, ease-in out), so a
// hide that interrupts a show starts from where both are. The slide moves
// the track across the axis, out by the bar's thickness (as its layout
// gives it) at 0 and in place at 1, the bar clipping it; the translation is
// computed by the UI thread's animation graph from the slide and the
// thickness. Reduced motion
// and the mode "always" apply changes at once. A hidden bar takes no pointer events, except in
// the mode "hover" on the desktop over an overflowing view, so that
// moving the pointer onto it shows it.
//
// The bar grows along its parent's main axis and stretches across it; a
// class or style given to its element (a view's bar look) comes after its
// own. In the terminal idiom the bar is an element that displays nothing.
// Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/executor/watch_registry.h"
#include "qel_core/messages/prop_values.h"
#include "qel_core/records/time.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::scrollbar {

inline constexpr std::string_view kTypeName = "qel_base::scrollbar::Scrollbar";

// The bar's copy of its view's scroll state; no metrics until the first
// report. Equal when both are missing, or both present with equal fields
// (a NaN field never equal).
struct Metrics {
  bool valid = false;
  qel_core::executor::ScrollMetrics m;
  friend bool operator==(const Metrics& a, const Metrics& b) {
    return a.valid == b.valid && (!a.valid || a.m == b.m);
  }
};

// A thumb drag: where the thumb was when it began and where it is now.
struct ThumbDrag {
  bool dragging = false;
  float start = 0;
  float current = 0;
  friend bool operator==(const ThumbDrag&, const ThumbDrag&) = default;
};

// The thumb's geometry along the bar's axis: the track's length, the
// view's content, viewport and offset along the axis (when the metrics are
// valid) and the shortest thumb.
struct Geometry {
  float track = 0;
  bool valid = false;
  float content = 0;
  float viewport = 0;
  float offset = 0;
  float min_thumb = 48;

  static Geometry of(float track, const Metrics& metrics, float min_thumb, qel_core::messages::Axis axis);
  float range() const;
  float thumb_length() const;
  float travel() const;
  float thumb_offset() const;
  // The scroll offset that puts the thumb at `thumb`.
  float scroll_offset_for(float thumb) const;
  // More than one point to scroll.
  bool scrollable() const { return valid && range() > 1; }
};

// The bar's last show or hide animation: when it began, where the fade and
// the slide started, its target, duration (ms) and entrance.
struct MotionState {
  qel_core::records::Instant start;
  float fade = 0;
  float slide = 0;
  float target = 0;
  float duration = 0;
  uint8_t entrance = 0;
};

// What one run of the motion step does: set the fade and the slide at once,
// or animate them to `target` over `duration` ms (the slide first set to
// `slide_from` when `jump_slide`), and the state it leaves.
struct MotionPlan {
  bool at_once = false;
  bool nothing = false;
  bool jump_slide = false;
  float slide_from = 0;
  float target = 0;
  float duration = 0;
  MotionState next;
};

// One run of the motion step: `shown` the bar's new display state,
// `duration` the show or hide time it takes (0 on the first run, in the
// mode "always" and under reduced motion), `entrance` the entrance used.
MotionPlan plan_motion(const MotionState& last, bool shown, double duration, uint8_t entrance,
                       qel_core::records::Instant now);
// Where the last animation has the slide at `now` (its eased progress).
float slide_at(const MotionState& last, qel_core::records::Instant now);

// The hide delay of an idle time in milliseconds: negative and NaN give 0;
// none (never hide) for a time beyond 2,147,483,647 ms, infinity included.
std::optional<qel_core::records::Duration> idle_delay(double idle_ms);

std::optional<qel_core::components::ElementBuilder> view(registry::TableComponent& component);

}  // namespace qel_base::scrollbar
