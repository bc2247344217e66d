/*
 * Carries a pinch or rotation on one view from its record to its end. pinch_begin decides once
 * whether the view zooms natively or reports the gesture, and the later steps follow the record,
 * even if the view's settings change meanwhile. The caller keeps scale, rotation and focal point
 * current in that record; update_pinch passes them to the scroll code or the animation graph, and
 * pinch_end settles the zoom or sends the end events. Once the record has no view, start, update
 * and end do nothing.
 */
#include "qel_platform_windows/input/pinch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qel_platform_windows/input/press_events.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/surface/frame_updates.h"
#include "qel_platform_windows/surface/tick.h"

namespace qel_platform_windows::input {

namespace vu = qel_core::records;
using vu::EventKind;

namespace {

// A gesture event with its two named numbers.
void send_gesture_event(surface::Surface& surface, view::View& view, EventKind kind, const char* name, double value) {
  // A gesture can be reported because of its settings or its other handler alone, so each kind is
  // checked again here. The velocity sent is always 0.
  if (!view.side->event_flags.has(kind)) return;
  surface::send_engine_event(surface, view.node_id, kind,
                             vu::FieldList{{{name, value}, {"velocity", 0.0}}});
}

}  // namespace

bool zooms_natively(const view::View& view) {
  return view.kind == view::ViewKind::Scroll && view.scroll != nullptr && view.scroll->zooms();
}

PinchGesture pinch_begin(surface::Surface& surface, view::View& view) {
  GestureSettings settings;
  {
    // The settings are copied out so that the borrow of the tables ends with this block.
    auto tables = surface.window_tables.borrow();
    settings = gesture_settings_of(tables->gesture_settings, view);
  }
  const bool native = zooms_natively(view);
  // Settings or either handler suffice: a view with just a PinchEnd handler reports the pinch, and
  // its start event is then dropped in send_gesture_event.
  const bool pinch_off = !settings.takes_pinch() && !view.side->event_flags.has(EventKind::PinchStart) &&
                         !view.side->event_flags.has(EventKind::PinchEnd);
  const bool rotation_off = !settings.takes_rotation() && !view.side->event_flags.has(EventKind::RotationStart) &&
                            !view.side->event_flags.has(EventKind::RotationEnd);
  PinchGesture gesture;
  gesture.view = ViewRef(&view);
  gesture.native = native;
  // Native zoom excludes both reports, so one gesture never zooms the view and drives the script
  // as well.
  gesture.pinch_reported = !native && !pinch_off;
  gesture.rotation_reported = !native && !rotation_off;
  return gesture;
}

void pinch_start(surface::Surface& surface, PinchGesture& gesture) {
  if (!gesture.view) return;
  view::View& v = *gesture.view;
  if (gesture.native) {
    // Settles the scroll before the zoom is read, so the pinch starts from the settled scale.
    scroll::settle_scroll(surface, v);
    if (v.scroll) v.scroll->pinch_start_zoom = v.scroll->zoom_scale;
    return;
  }
  {
    // The graph learns of the gesture first, and its borrow ends before any event is sent.
    auto graph = surface.graph.borrow_mut();
    if (gesture.pinch_reported) graph::gesture_began(*graph, v.node_id, graph::kGesturePinch);
    if (gesture.rotation_reported) graph::gesture_began(*graph, v.node_id, graph::kGestureRotation);
  }
  // Scale 1 and rotation 0 are the neutral values: nothing has changed yet.
  if (gesture.pinch_reported) send_gesture_event(surface, v, EventKind::PinchStart, "scale", 1.0);
  if (gesture.rotation_reported) send_gesture_event(surface, v, EventKind::RotationStart, "rotation", 0.0);
}

void update_pinch(surface::Surface& surface, PinchGesture& gesture) {
  if (!gesture.view) return;
  if (gesture.native) {
    // Only the scale takes part in a native zoom; has_rotation is false although the angle is
    // passed along.
    scroll::pinch(surface, scroll::PinchUpdate{.focus_x = gesture.focal[0],
                                               .focus_y = gesture.focal[1],
                                               .view = gesture.view,
                                               .scale = gesture.scale,
                                               .rotation = gesture.rotation,
                                               .has_scale = true,
                                               .has_rotation = false,
                                               .zoom_view = true});
    return;
  }
  if (!gesture.pinch_reported && !gesture.rotation_reported) return;
  {
    // The borrow is confined to this block, so the graph is free again when the frame updates run.
    auto graph = surface.graph.borrow_mut();
    const NodeId node = gesture.view->node_id;
    if (gesture.pinch_reported) graph::gesture_moved(*graph, node, graph::kGesturePinch, gesture.scale);
    if (gesture.rotation_reported) graph::gesture_moved(*graph, node, graph::kGestureRotation, gesture.rotation);
  }
  surface::run_frame_updates(surface);
  surface::ensure_ticker(surface);
}

void pinch_end(surface::Surface& surface, PinchGesture& gesture) {
  // Ending the gesture releases its view.
  const ViewRef held = std::exchange(gesture.view, ViewRef());
  // `held` keeps the view alive to the end of the function; a second call finds the record empty
  // and returns here.
  if (!held) return;
  view::View& v = *held;
  if (!gesture.native) {
    if (gesture.pinch_reported) send_gesture_event(surface, v, EventKind::PinchEnd, "scale", gesture.scale);
    if (gesture.rotation_reported) {
      send_gesture_event(surface, v, EventKind::RotationEnd, "rotation", gesture.rotation);
    }
    return;
  }
  view::ScrollState* s = v.scroll.get();
  if (s == nullptr) return;
  // The focal point is in window coordinates, while the scroll content is addressed in the view's
  // own.
  const LocalPoint mapped = local_point(v, gesture.focal[0], gesture.focal[1]);
  const Vec2 focal{mapped.x, mapped.y};
  const float current = s->zoom_scale;
  const float minimum = s->config.min_zoom;
  // std::max with a NaN first argument returns NaN, so an unset minimum must be left out. A
  // maximum below the minimum is raised to it.
  const float upper = std::isnan(minimum) ? s->config.max_zoom : std::max(minimum, s->config.max_zoom);
  // With a range of 1 to 3, a zoom of 3.6 goes back to 3 and 0.8 up to 1. Comparisons with a NaN
  // bound are false, so that side sets no limit.
  const float target = current > upper ? upper : current < minimum ? minimum : current;
  // Written as a negation so that a NaN difference also returns, as does a zoom already within
  // 0.0001 of its target.
  if (!(std::fabs(target - current) > 0.0001f)) return;
  // Taken at the current zoom, before the animation changes it, and passed for both points so that
  // the content under the fingers is the same at either end.
  const Vec2 point = scroll::content_point_under(v, current, focal);
  scroll::start_zoom_animation(surface, v, current, target, point, point, focal);
}

}  // namespace qel_platform_windows::input
