#include "qel_platform_windows/input/press.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <limits>

#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/input/gesture_settings.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/input/pinch.h"
#include "qel_platform_windows/input/pointer_move.h"
#include "qel_platform_windows/input/press_events.h"
#include "qel_platform_windows/input/press_focus.h"
#include "qel_platform_windows/input/release.h"
#include "qel_platform_windows/input/span_under.h"
#include "qel_platform_windows/popup/outside_press.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/selectable_view/container_selection.h"
#include "qel_platform_windows/selectable_view/selection_owner.h"
#include "qel_platform_windows/text_input/pointer_target.h"
#include "qel_platform_windows/surface/frame_updates.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/view/hit_testing.h"
#include "qel_platform_windows/view/placement.h"
#include "qel_util/log.h"

namespace qel_platform_windows::input {

namespace vu = qel_core::records;
using qel_core::input::DirectionRecord;
using vu::EventKind;

namespace {

// How close to the window's edge an edge pan must start.
constexpr float kEdgeZone = 20.0f;

bool handles_pan(const view::View& v) {
  return v.side->event_flags.has(EventKind::PanStart) || v.side->event_flags.has(EventKind::PanEnd);
}

bool pressable(const view::EventFlags& f) {
  return f.has(EventKind::Press) || f.has(EventKind::LongPress) || f.has(EventKind::PressDown) ||
         f.has(EventKind::PressUp);
}

bool handles_pinch(const view::View& v) {
  return v.side->event_flags.has(EventKind::PinchStart) || v.side->event_flags.has(EventKind::PinchEnd) ||
         v.side->event_flags.has(EventKind::RotationStart) || v.side->event_flags.has(EventKind::RotationEnd);
}

// A view's pan configuration: its own, or, for a view that wants pans
// (bound pan values or pan handlers) without one, an offset pan that
// activates past 10 DIPs.
DirectionRecord pan_config_of(const view::View& v, const GestureSettings& settings) {
  if (v.side->press->pan) return *v.side->press->pan;
  if (settings.pans_horizontally() || settings.vertical != 0 || handles_pan(v)) return DirectionRecord{.kind = 0};
  return DirectionRecord{.kind = DirectionRecord::kNone};
}

float delay_of(const view::View& v) { return v.side->press->long_press_delay.value_or(kDefaultLongPressMs); }

// A pressable span of the hit view's text under the point takes the press
// itself: the record keeps the text view as its target (its place and
// bounds) and names the span's node, with the span's handlers and the
// view's long-press delay. A disabled text's spans take none.
std::optional<PressRecord> find_span_press_target(const ViewRef& hit, float x, float y) {
  if (hit->side->semantics->disabled) return std::nullopt;
  const qel_core::text::TextSpan* span = span_under(*hit, x, y);
  if (span == nullptr || !qel_core::text::span_takes_press(*span)) return std::nullopt;
  PressRecord r;
  r.state = 0;
  r.target = hit;
  r.node = span->node;
  r.handlers = span_handlers(*span);
  r.long_press_delay = delay_of(*hit);
  return r;
}

bool takes_the_press(const view::EventFlags& f) {
  return f.has(EventKind::Press) || f.has(EventKind::PressDown) || f.has(EventKind::PressUp);
}

// A span with only onLongPress is as a view with only LongPress: it takes
// the long press, and the pressable view around it (the walk's target)
// takes the press; a long press of that walk's gives way to the span's,
// the innermost. Without a view that presses, the span takes it all.
PressRecord with_outer_press(PressRecord span, std::optional<PressRecord> outer) {
  if (!outer || (outer->state != 1 && !takes_the_press(outer->handlers))) return span;
  outer->state = 1;
  outer->long_press_node = span.node;
  outer->handlers.low |= std::uint64_t{1} << static_cast<unsigned>(EventKind::LongPress);
  outer->long_press_delay = span.long_press_delay;
  return *std::move(outer);
}

// The press target on the hit path, innermost first, skipping disabled
// views: a view with Press or PressDown (or PressUp alone) takes the
// press; a view with only LongPress takes the long press and lets an
// outer pressable view take the press.
std::optional<PressRecord> find_press_target(const std::vector<ViewRef>& path, bool hit_view_only) {
  const view::View* long_press = nullptr;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (hit_view_only && i > 0) break;
    const view::View& v = *path[i];
    if (v.side->semantics->disabled || !pressable(v.side->event_flags)) continue;
    const auto& f = v.side->event_flags;
    const bool presses = takes_the_press(f);
    if (long_press == nullptr) {
      if (presses) {
        PressRecord r;
        r.state = 0;
        r.target = path[i];
        r.node = v.node_id;
        r.handlers = f;
        r.long_press_delay = delay_of(v);
        return r;
      }
      long_press = &v;  // only LongPress
      continue;
    }
    if (!presses) continue;
    PressRecord r;
    r.state = 1;
    r.long_press_node = long_press->node_id;
    r.target = path[i];
    r.node = v.node_id;
    r.handlers = f;
    r.handlers.low |= std::uint64_t{1} << static_cast<unsigned>(EventKind::LongPress);
    r.long_press_delay = delay_of(*long_press);
    return r;
  }
  if (long_press == nullptr) return std::nullopt;
  PressRecord r;
  r.state = 0;
  r.target = ViewRef(const_cast<view::View*>(long_press));
  r.node = long_press->node_id;
  r.handlers = long_press->side->event_flags;
  r.long_press_delay = delay_of(*long_press);
  return r;
}

void start_timer(surface::Surface& surface, std::uint32_t delay, const PointerTracker& tracker, bool long_press) {
  const PressTimer timer{surface.key, tracker.pointer_flag, tracker.pointer_id, tracker.serial};
  auto started = timer::start(delay, [timer, long_press] {
    if (long_press) {
      long_press_fired(timer);
    } else {
      press_in_fired(timer);
    }
  });
  if (!started) QEL_WARN(kLogTarget, "{}", timer::kSetTimerFailed);
}

// A second pen or touch pointer beside one that is down: both become a
// pinch of the pinch view. Answers whether they did.
bool start_two_fingers(surface::Surface& surface, PointerTracker& tracker) {
  std::optional<PointerTracker> other;
  {
    auto trackers = surface.pointer.trackers.borrow_mut();
    std::size_t pointers = 0;
    for (const PointerTracker& t : *trackers) pointers += t.pointer_record ? 1 : 0;
    if (pointers != 1) return false;
    for (std::size_t i = 0; i < trackers->size(); ++i) {
      if (!(*trackers)[i].pointer_record) continue;
      const ViewRef pinch_view = tracker.pinch_view ? tracker.pinch_view : (*trackers)[i].pinch_view;
      if (!pinch_view) return false;
      other = take_tracker(*trackers, (*trackers)[i].pointer_flag, (*trackers)[i].pointer_id);
      break;
    }
  }
  if (!other) return false;
  const ViewRef pinch_view = tracker.pinch_view ? tracker.pinch_view : other->pinch_view;
  for (PointerTracker* t : {&tracker, &*other}) {
    flush_pending_press(surface, *t);
    clear_pressed_views(surface, *t);
  }
  if (other->gesture == GestureState::Pan && other->gesture_view) {
    surface::run_frame_updates(surface);
    const ViewRef pan_view = other->gesture_view;
    if (pan_view->side->event_flags.has(EventKind::PanEnd)) {
      const float dx = other->current[0] - other->start[0];
      const float dy = other->current[1] - other->start[1];
      surface::send_engine_event(surface, pan_view->node_id, EventKind::PanEnd,
                                 pan_payload(surface, pan_view->node_id, *other, dx, dy, false));
    }
  } else if (other->gesture == GestureState::ScrollDrag && other->gesture_view) {
    end_scroll_drag(surface, *other->gesture_view, 0, 0);
  }
  other->gesture = GestureState::TwoFinger;
  other->gesture_view = ViewRef();
  tracker.gesture = GestureState::TwoFinger;
  PinchGesture pinch = pinch_begin(surface, *pinch_view);
  pinch_start(surface, pinch);
  const float dx = tracker.current[0] - other->current[0];
  const float dy = tracker.current[1] - other->current[1];
  surface.pointer.two_finger.replace(TwoFingerGesture{other->pointer_flag, other->pointer_id, tracker.pointer_flag,
                                                      tracker.pointer_id, std::move(pinch),
                                                      std::max(std::hypot(dx, dy), 1.0f), std::atan2(dy, dx)});
  auto trackers = surface.pointer.trackers.borrow_mut();
  trackers->push_back(std::move(*other));
  trackers->push_back(std::move(tracker));
  return true;
}

// Whether the view's tree is this surface's.
bool in_surface(surface::Surface& surface, view::View& v) {
  view::View* top = &v;
  while (view::View* up = top->parent()) top = up;
  return top == surface.root_view.get() || top == hit_test_root(surface).get();
}

// Whether the window point, mapped into the view, lies inside its bounds.
bool inside_view(const view::View& v, float x, float y) {
  const std::optional<transform::Mat4> m = view::transform_of(v);
  if (!m) return false;
  const std::optional<LocalPoint> local = map_point_inverse(*m, x, y);
  return local && 0 <= local->x && local->x < v.frame.width && 0 <= local->y && local->y < v.frame.height;
}

}  // namespace

std::uint32_t timer_delay(float ms) {
  if (!(ms > 0)) return 0;
  if (ms >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(ms);
}

view::ViewRef hit_test_root(surface::Surface& surface) {
  return surface.pointer.hit_test_root ? surface.pointer.hit_test_root : surface.root_view;
}

void end_selection_outside(surface::Surface& surface, float x, float y) {
  const view::ViewRef owner = selectable_view::selection_owner();
  if (!owner || !in_surface(surface, *owner) || inside_view(*owner, x, y)) return;
  selectable_view::set_selection(*owner, std::nullopt);
}

void continue_selection_gesture(surface::Surface& surface, float x, float y) {
  std::optional<selectable_view::SelectionGesture> g = selectable_view::take_selection_gesture();
  if (!g) return;
  const bool ends = g->surface_key == surface.key && !(g->container && inside_view(*g->container, x, y));
  selectable_view::put_selection_gesture(std::move(*g));
  if (ends) selectable_view::end_selection_gesture();
}

void push_tracker(surface::Surface& surface, PointerTracker tracker) {
  surface.pointer.trackers.borrow_mut()->push_back(std::move(tracker));
}

void begin_press(surface::Surface& surface, bool pointer_record, std::uint32_t pointer_id, float x, float y,
                 double time_ms, std::uint32_t clicks, const std::array<std::uint8_t, 4>& modifiers) {
  const std::uint32_t flag = pointer_record ? 1 : 0;
  // 1. A tracker of this pointer still down lost its release.
  if (std::optional<PointerTracker> stale = take_tracker(*surface.pointer.trackers.borrow_mut(), flag, pointer_id)) {
    release_pointer(surface, *stale, true);
  }
  const bool list_empty = surface.pointer.trackers.borrow()->empty();
  // 2. What was hit.
  const ViewRef root = hit_test_root(surface);
  if (!root) return;
  const view::HitResult hit = view::hit_test(*root, x, y, true);
  if (!hit) return;
  const std::vector<ViewRef> path = view::ancestor_chain(*hit.view);
  // The popups of the window hear of the press before its own events.
  const bool reported = popup::report_press_on_node(surface, *path.back(), *hit.view, x, y);
  const Vec2 p{x, y};
  PointerTracker tracker;
  if (reported) tracker.reported_node = hit.view->node_id;
  tracker.target = hit.view;
  tracker.pointer_flag = flag;
  tracker.pointer_id = pointer_id;
  tracker.pointer_record = pointer_record;
  tracker.start = p;
  tracker.current = p;
  tracker.start_time = time_ms;
  tracker.clicks = std::max<std::uint32_t>(clicks, 1);
  tracker.modifiers = modifiers;
  tracker.add_sample(time_ms, p);
  // 3. A mouse press on a scroll bar's thumb drags the thumb.
  if (!pointer_record) {
    for (const ViewRef& v : path) {
      if (v->kind != view::ViewKind::Scroll || !v->scroll) continue;
      const LocalPoint local = local_point(*v, x, y);
      if (!scroll::begin_thumb_drag(surface, *v, {local.x, local.y})) continue;
      if (list_empty) surface.pointer.script_claim = 0;
      tracker.gesture = GestureState::ThumbDrag;
      tracker.gesture_view = v;
      push_tracker(surface, std::move(tracker));
      return;
    }
  }
  // 4. A text field under the press takes it (its focus and caret) and
  // keeps the pointer; it alone can then be the press target. Content
  // hosted by the view that claimed the point, and selectable text, keep
  // the pointer too.
  const bool on_text_field = hit.view->kind == view::ViewKind::Input;
  {
    using text_input::PointerTargetKind;
    text_input::PointerTarget target;
    target.view = hit.view;
    if (on_text_field && hit.view->text_field) {
      target.kind = PointerTargetKind::TextField;
    } else if (hit.content && hit.content->content) {
      target.kind = PointerTargetKind::Host;
      target.content = hit.content->content;
      target.origin_x = hit.content->rect.x;
      target.origin_y = hit.content->rect.y;
    } else if (view::View* container = selectable_view::selectable_container(*hit.view)) {
      // Selectable text inside a selectable container is one of its pieces:
      // the container selects across them.
      target.kind = PointerTargetKind::SelectionContainer;
      target.container = view::ViewRef(container);
    } else if (text_input::is_selectable_text(*hit.view)) {
      target.kind = PointerTargetKind::SelectableText;
    } else {
      target = {};
    }
    // Selectable text and a selectable container keep the pointer whatever
    // they answer: a press on pressable text is the press handlers' as
    // well, and its drag may still select.
    const bool selects =
        target.kind == PointerTargetKind::SelectableText || target.kind == PointerTargetKind::SelectionContainer;
    if (target && (text_input::pointer_event(target, surface, text_input::FieldPointerPhase::Down, x, y,
                                             tracker.clicks, modifiers) ||
                   selects)) {
      tracker.text_target = std::move(target);
    }
  }
  // Any other press moves the keyboard focus: to the nearest view on the
  // path that can take it, else away from the window's focused field.
  if (!on_text_field) press_focus_step(surface, path);
  // 5. The walk up the hit path.
  if (list_empty) surface.pointer.script_claim = 0;
  const auto [width, height] = app_window::window_root_size(surface, *root);
  const bool edge[4] = {x <= kEdgeZone, x >= width - kEdgeZone, y <= kEdgeZone, y >= height - kEdgeZone};
  bool inside_scroll = false;
  ViewRef pinch_owner;
  {
    const auto tables = surface.window_tables.borrow();
    for (const ViewRef& v : path) {
      const GestureSettings settings = gesture_settings_of(tables->gesture_settings, *v);
      if (v->side->event_flags.has(EventKind::Touch)) tracker.touch_nodes.push_back(v->node_id);
      if ((v->reported_states & view::kStatePressed) != 0) {
        tracker.pressed_views.push_back(v);
      }
      const DirectionRecord config = pan_config_of(*v, settings);
      const bool in_edge = config.kind == DirectionRecord::kPreferredAxis || v->side->press->pan_edge > 3 || edge[v->side->press->pan_edge];
      if (!on_text_field && in_edge) {
        using Axes = std::pair<std::uint8_t, std::uint8_t>;  // horizontal, vertical
        std::optional<Axes> axes;
        if (settings.pans_horizontally()) {
          axes = Axes{1, settings.vertical != 0 ? 1 : 0};
        } else if (settings.vertical != 0) {
          axes = Axes{0, 1};
        } else if (handles_pan(*v)) {
          axes = Axes{1, 1};
        }
        if (axes && config.kind != DirectionRecord::kNone) {
          tracker.candidates.push_back(
              GestureCandidate{v, config, v->side->press->pan_edge, v->side->press->pan_extra, axes->first, axes->second});
        }
      }
      if (v->kind == view::ViewKind::Scroll && v->scroll) {
        inside_scroll = true;
        if (pointer_record && !on_text_field) {
          DirectionRecord scroll_config{.kind = DirectionRecord::kAxisLock};
          scroll_config.horizontal = v->scroll->horizontal ? 1 : 0;
          tracker.candidates.push_back(GestureCandidate{v, scroll_config, 255, {0, 0}, 0, 0});
        }
      }
      if (!pinch_owner && (settings.takes_pinch() || settings.takes_rotation() || handles_pinch(*v))) pinch_owner = v;
      if (!tracker.pan_activation && config.kind != DirectionRecord::kPreferredAxis && in_edge && !on_text_field &&
          list_empty &&
          (v->side->event_flags.has(EventKind::Touch) || settings.pans_horizontally() || handles_pan(*v) ||
           settings.vertical != 0)) {
        tracker.pan_activation = PanActivation{tracker.candidates.size(), config, v->side->press->pan_edge, v->side->press->pan_extra,
                                               v->node_id, {0, 0}};
      }
    }
  }
  // 6. The view a second finger would pinch.
  for (const ViewRef& v : path) {
    if (zooms_natively(*v)) {
      tracker.pinch_view = v;
      break;
    }
    if (v == pinch_owner) break;
  }
  if (!tracker.pinch_view) tracker.pinch_view = pinch_owner;
  // 7. The press target: a pressable span under the point, else the walk
  // up the hit path.
  std::optional<PressRecord> press = find_span_press_target(hit.view, x, y);
  if (!press) {
    press = find_press_target(path, on_text_field);
  } else if (!takes_the_press(press->handlers)) {
    press = with_outer_press(std::move(*press), find_press_target(path, on_text_field));
  }
  if (press) {
    press->serial = surface.pointer.press_serial++;
    press->clicks = tracker.clicks;
    press->modifiers = payload_modifiers(modifiers);
    press->pointer_type = pointer_record ? 2 : 0;
    tracker.press = std::move(press);
  }
  // 8. The tracker.
  tracker.serial = tracker.press ? tracker.press->serial : surface.pointer.press_serial;
  tracker.touch_reporting = !tracker.touch_nodes.empty();
  // 9, 10. The script's touch stream and the pressed styles.
  if (tracker.touch_reporting) send_touch_event(surface, qel_core::input::Phase::Start, tracker, 0, 0);
  for (const ViewRef& v : tracker.pressed_views) set_interaction_bit(surface, *v, view::kStatePressed, true);
  // 11. A second finger.
  if (pointer_record && start_two_fingers(surface, tracker)) return;
  // 12. The press timers.
  if (tracker.press) {
    PressRecord& press = *tracker.press;
    if (pointer_record && inside_scroll) {
      start_timer(surface, kPressInDelayMs, tracker, false);
    } else if (!press.press_in_sent) {
      press.press_in_sent = true;
      if (press.handlers.has(EventKind::PressDown)) send_press_event(surface, press, EventKind::PressDown, x, y);
    }
    if (press.handlers.has(EventKind::LongPress)) start_timer(surface, timer_delay(press.long_press_delay), tracker, true);
  }
  // 13.
  push_tracker(surface, std::move(tracker));
}

}  // namespace qel_platform_windows::input
