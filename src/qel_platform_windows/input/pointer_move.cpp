/*
 * Carries a pressed pointer from its moves to its release, deciding on the way which gesture owns
 * it. Each move takes the pointer's tracker out of the surface's list, reports the touch to the
 * script, lets the gesture candidates decide once the pointer has gone far enough, then feeds the
 * chosen pan, scroll drag, thumb drag or pinch. The tracker goes back into the list at the end of
 * a move, while finish_pointer applies the last position and hands the tracker to release_pointer.
 * Cells are borrowed briefly, because events and frame updates may reach the surface again.
 */
#include "qel_platform_windows/input/pointer_move.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "qel_platform_windows/input/pinch.h"
#include "qel_platform_windows/input/press_events.h"
#include "qel_platform_windows/input/release.h"
#include "qel_platform_windows/input/touch_entries.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/text_input/pointer_target.h"
#include "qel_platform_windows/surface/frame_updates.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_util/log.h"

namespace qel_platform_windows::input {

namespace vu = qel_core::records;
namespace gesture = qel_core::input;
using gesture::Decision;
using gesture::DirectionRecord;
using vu::EventKind;

namespace {

// For these two kinds claim answers Activate or Fail and never Undecided, so a scroll view does
// not hold back the candidates behind it.
bool is_scroll_candidate(const GestureCandidate& c) {
  return c.config.kind == DirectionRecord::kAxisLock || c.config.kind == DirectionRecord::kPreferredAxis;
}

// The claim rule of a candidate, with the axis pan's flags.
Decision claim(const GestureCandidate& c, float dx, float dy) {
  if (c.config.kind == DirectionRecord::kAxisLock) {
    return gesture::candidate_claims(c.config, dx, dy) ? Decision::Activate : Decision::Fail;
  }
  // The flags that count here are the candidate's own, so they are put into a copy of the config
  // before the test and the candidate stays unchanged.
  if (c.config.kind == DirectionRecord::kPreferredAxis) {
    DirectionRecord axes = c.config;
    axes.horizontal = c.horizontal;
    axes.second = c.vertical;
    return gesture::candidate_claims(axes, dx, dy) ? Decision::Activate : Decision::Fail;
  }
  return gesture::decide(c.config, dx, dy);
}

// A view that bounces or zooms can be dragged even when its content fits; any other needs a
// non-empty range along its own axis. A vertical view with min_y 0 and max_y 0 is refused.
bool can_drag(const view::View& v) {
  const view::ScrollState* s = v.scroll.get();
  if (s == nullptr || s->config.enabled == 0) return false;
  if (s->bounces || s->zooms()) return true;
  const scroll::Range r = scroll::scroll_range(v);
  return s->horizontal ? r.max_x > r.min_x : r.max_y > r.min_y;
}

// Touch reporting ends with a Cancel before the drag is tried, so the script loses the touch even
// when can_drag then refuses the view.
void start_scroll_drag(surface::Surface& surface, PointerTracker& tracker, view::View& v, Vec2 d, Vec2 p) {
  if (tracker.touch_reporting) {
    send_touch_event(surface, gesture::Phase::Cancel, tracker, 0, 0);
    tracker.touch_reporting = false;
  }
  tracker.pan_activation.reset();
  if (!can_drag(v)) return;
  scroll::settle_scroll(surface, v);
  view::ScrollState& s = *v.scroll;
  // The offset is read after settle_scroll, so the drag starts from the settled position.
  s.phase_data = view::DragPhase{s.offset, {0, 0}};
  scroll::emit_event(surface, v, EventKind::ScrollDragStart);
  // The distance travelled before the decision is not lost.
  scroll::drag_move(surface, v, d[0], d[1]);
  tracker.gesture = GestureState::ScrollDrag;
  tracker.gesture_view = ViewRef(&v);
  // move_pointer goes on to its ScrollDrag case in the same call; with last_point at p that step
  // is zero, and the distance applied above is not added twice.
  tracker.last_point = p;
}

void start_pan(surface::Surface& surface, PointerTracker& tracker, view::View& v) {
  tracker.pan_activation.reset();
  // The graph has to know of the pan before the payload is built, since pan_payload reads the
  // node's pan values from it.
  graph::pan_began(*surface.graph.borrow_mut(), v.node_id);
  if (v.side->event_flags.has(EventKind::PanStart)) {
    surface::send_engine_event(surface, v.node_id, EventKind::PanStart, pan_payload(surface, v.node_id, tracker, 0, 0, false));
  }
  // PanStart reports no translation; the distance already travelled reaches the graph when
  // move_pointer runs its Pan case right after.
  tracker.gesture = GestureState::Pan;
  tracker.gesture_view = ViewRef(&v);
}

// The candidates test of the decision: the state becomes Free unless an
// undecided pan holds it back.
void decide_state(PointerTracker& tracker, Vec2 d) {
  // While a pan activation is open the state stays Pending, so the next move asks again. Otherwise
  // the first claim, or the failure of all candidates, ends the wait.
  if (tracker.pan_activation) return;
  for (const GestureCandidate& c : tracker.candidates) {
    const Decision r = claim(c, d[0], d[1]);
    if (r == Decision::Activate) break;
    if (r == Decision::Undecided && !is_scroll_candidate(c)) return;
  }
  tracker.gesture = GestureState::Free;
}

// The first candidate that claims takes the pointer.
void take_pointer(surface::Surface& surface, PointerTracker& tracker, Vec2 d, Vec2 p) {
  // Candidates from the pan activation's index on must wait for it, so only those ahead of it may
  // take the pointer now.
  const std::size_t end =
      tracker.pan_activation ? std::min(tracker.pan_activation->index, tracker.candidates.size()) : tracker.candidates.size();
  for (std::size_t i = 0; i < end; ++i) {
    const GestureCandidate& c = tracker.candidates[i];
    const Decision r = claim(c, d[0], d[1]);
    // The order of the candidates is their priority: an undecided one blocks those behind it, a
    // failed one lets the search go on.
    if (r == Decision::Undecided && !is_scroll_candidate(c)) return;
    if (r != Decision::Activate) continue;
    const ViewRef v = c.view;
    // A candidate of this kind that claims ends the search without starting a gesture, so the
    // candidates behind it get nothing.
    if (c.config.kind == DirectionRecord::kNone) return;
    if (c.config.kind == DirectionRecord::kAxisLock) {
      start_scroll_drag(surface, tracker, *v, d, p);
    } else {
      start_pan(surface, tracker, *v);
    }
    return;
  }
}

void update_two_fingers(surface::Surface& surface) {
  PinchGesture pinch;
  {
    // The trackers are matched by pointer kind as well as id, and both fingers must be in the
    // list. That is why move_pointer puts its tracker back before calling here.
    auto gesture_cell = surface.pointer.two_finger.borrow_mut();
    if (!*gesture_cell) return;
    TwoFingerGesture& g = **gesture_cell;
    std::optional<Vec2> first, second;
    {
      auto trackers = surface.pointer.trackers.borrow();
      for (const PointerTracker& t : *trackers) {
        if (t.is(g.first_flag, g.first_id)) first = t.current;
        if (t.is(g.second_flag, g.second_id)) second = t.current;
      }
    }
    if (!first || !second) return;
    const float vx = (*second)[0] - (*first)[0];
    const float vy = (*second)[1] - (*first)[1];
    // Scale and rotation are measured against the start of the gesture, not the last move. Fingers
    // 100 apart at the start and 150 now give a scale of 1.5; a start angle of 0 and a second
    // finger now straight below the first give 90 degrees.
    g.pinch.scale = std::hypot(vx, vy) / g.start_distance;
    g.pinch.rotation = (std::atan2(vy, vx) - g.start_angle) * 57.29578f;
    g.pinch.focal = {((*first)[0] + (*second)[0]) * 0.5f, ((*first)[1] + (*second)[1]) * 0.5f};
    pinch = g.pinch;
  }
  // Applied with the gesture's cell free: the frame updates may reach the
  // surface again.
  update_pinch(surface, pinch);
}

}  // namespace

qel_core::records::EventPayload pan_payload(surface::Surface& surface, NodeId node, const PointerTracker& tracker,
                                            float dx, float dy, bool cancelled) {
  const auto values = graph::pan_values(*surface.graph.borrow(), node);
  const Vec2 v = tracker.velocity();
  vu::PanRecord pan{values[0], values[1], {tracker.start[0], tracker.start[1]}, {dx, dy}, {v[0], v[1]}};
  if (cancelled) return vu::PanCancelledPayload{pan};
  return vu::PanPayload{pan};
}

// The translation comes from the tracker's current point, so that must be up to date first. A
// start at (20, 20) and a current point of (50, 10) report 30 and -10.
void send_pan_end(surface::Surface& surface, const view::View& view, const PointerTracker& tracker, bool cancelled) {
  if (!view.side->event_flags.has(EventKind::PanEnd)) return;
  const float dx = tracker.current[0] - tracker.start[0];
  const float dy = tracker.current[1] - tracker.start[1];
  surface::send_engine_event(surface, view.node_id, EventKind::PanEnd,
                             pan_payload(surface, view.node_id, tracker, dx, dy, cancelled));
}

void send_touch_event(surface::Surface& surface, gesture::Phase phase, const PointerTracker& tracker,
                      std::uint32_t activated, NodeId node) {
  auto record = std::make_shared<gesture::TouchEvent>();
  {
    // The list is released before the event is sent. The changed pointer is added separately and
    // last, because move_pointer has taken its tracker out of the list.
    auto trackers = surface.pointer.trackers.borrow();
    record->points.reserve(trackers->size() + 1);
    for (const PointerTracker& t : *trackers) {
      if (t.touch_reporting) record->points.push_back(touch_entry(t, false, phase));
    }
  }
  record->points.push_back(touch_entry(tracker, true, phase));
  record->flags = activated != 0 ? 1u : 0u;
  record->value = node;
  record->timestamp = tracker.last_sample_time * 1000.0;
  record->detail.phase = phase;
  // The keys held as the event is made.
  const qel_core::records::Modifiers keys = payload_modifiers(keyboard_modifiers());
  record->detail.control = keys.control;
  record->detail.alt = keys.alt;
  record->detail.shift = keys.shift;
  record->detail.platform = keys.platform;
  record->detail.alt_graph = keys.alt_graph;
  // Addressed to the innermost node that takes touches, so that the core
  // hands the record to the script on its way up from there.
  const NodeId target = tracker.touch_nodes.empty() ? vu::kRootNode : tracker.touch_nodes.front();
  surface::send_engine_event(surface, target, EventKind::Touch,
                             vu::TouchPayload{std::move(record), static_cast<std::uint8_t>(phase == gesture::Phase::Move)});
}

// Handles one move of a pointer that has a tracker; a move without one, such as a hover, is
// ignored. Every return after the tracker is taken must call put_back first, or the pointer's
// later moves and its release would find nothing.
void move_pointer(surface::Surface& surface, const PointerInput& input, double time_ms) {
  const std::uint32_t flag = input.is_pointer_record() ? 1 : 0;
  std::optional<PointerTracker> taken = take_tracker(*surface.pointer.trackers.borrow_mut(), flag, input.pointer_id);
  if (!taken) return;
  PointerTracker& tracker = *taken;
  const Vec2 p{input.x, input.y};
  const auto put_back = [&] { surface.pointer.trackers.borrow_mut()->push_back(std::move(tracker)); };
  // A repeated position adds no sample, sends no touch and does not count as the first move.
  if (p == tracker.current) {
    put_back();
    return;
  }
  tracker.current = p;
  tracker.add_sample(time_ms, p);
  if (tracker.text_target) {
    text_input::pointer_event(tracker.text_target, surface, text_input::FieldPointerPhase::Move, p[0], p[1], 1,
                              tracker.modifiers);
    // A target that left the tree lets the pointer go.
    if (!view::root_has_host(*tracker.text_target.view)) tracker.text_target = {};
  }
  // Remembers whether an earlier move was handled, which the gesture decision below depends on.
  const bool moved_before = std::exchange(tracker.moved, true);
  const Vec2 d{p[0] - tracker.start[0], p[1] - tracker.start[1]};
  const float dist = std::hypot(d[0], d[1]);

  std::uint32_t activated = 0;
  NodeId activated_node = 0;
  if (tracker.pan_activation) {
    PanActivation& a = *tracker.pan_activation;
    // The previous translation goes in with the new one, so the step between two moves is judged
    // and not just its end point. It is stored afterwards for the next move.
    const Decision r = gesture::decide_swept(a.config, a.last_translation[0], a.last_translation[1], d[0], d[1]);
    a.last_translation = d;
    if (r == Decision::Activate) {
      // The activated pan outranks the candidates from its index on. With index 1 and three
      // candidates, only the first remains.
      if (a.index < tracker.candidates.size()) tracker.candidates.resize(a.index);
      QEL_DEBUG(kLogTarget, "panActivation of {} activated", a.node);
      activated = 1;
      activated_node = a.node;
      tracker.pan_activation.reset();
      // This also holds for an empty list, so an activation with no candidates left ahead of it
      // frees the pointer at once.
      const bool only_scrolls = std::ranges::all_of(tracker.candidates, is_scroll_candidate);
      if (tracker.gesture == GestureState::Pending && only_scrolls) tracker.gesture = GestureState::Free;
    } else if (r == Decision::Fail) {
      tracker.pan_activation.reset();
    }
  }
  if (tracker.touch_reporting) send_touch_event(surface, gesture::Phase::Move, tracker, activated, activated_node);
  if (tracker.gesture == GestureState::TwoFinger) {
    put_back();
    update_two_fingers(surface);
    return;
  }
  // When touches are reported, the first move only goes to the script. It can thus set
  // script_claim before a built-in gesture takes the pointer on a later move.
  if (tracker.gesture == GestureState::Pending && dist > kDecisionDistance && (!tracker.touch_reporting || moved_before)) {
    decide_state(tracker, d);
    // A script claim keeps the candidates from taking the pointer, though decide_state may already
    // have made the state Free.
    if (surface.pointer.script_claim == 0) take_pointer(surface, tracker, d, p);
  }
  // The press ends once a gesture owns the pointer, however short the distance, or once the
  // pointer has strayed too far from its start.
  if (tracker.gesture == GestureState::Pan || tracker.gesture == GestureState::ScrollDrag || dist > kPressEndDistance) {
    end_press_while_down(tracker);
    clear_pressed_views(surface, tracker);
  }
  switch (tracker.gesture) {
    case GestureState::Pan:
      if (tracker.gesture_view) {
        // A pan is given the whole distance from the start, while the scroll drag below is given
        // just the step since last_point; mixing them up would make the content run away or lag.
        graph::pan_moved(*surface.graph.borrow_mut(), tracker.gesture_view->node_id, d[0], d[1]);
        surface::run_frame_updates(surface);
        surface::ensure_ticker(surface);
      }
      break;
    case GestureState::ScrollDrag:
      if (tracker.gesture_view) scroll::drag_move(surface, *tracker.gesture_view, p[0] - tracker.last_point[0], p[1] - tracker.last_point[1]);
      tracker.last_point = p;
      break;
    case GestureState::ThumbDrag:
      if (tracker.gesture_view) scroll::drag_indicator(surface, *tracker.gesture_view, d[0], d[1]);
      break;
    default: break;
  }
  put_back();
}

// The tracker is taken and not put back, so the pointer is gone from the list before
// release_pointer runs. Without a position the last known point stands.
void finish_pointer(surface::Surface& surface, bool pointer_record, std::uint32_t pointer_id,
                    std::optional<Vec2> position, double time_ms, bool cancelled) {
  std::optional<PointerTracker> taken =
      take_tracker(*surface.pointer.trackers.borrow_mut(), pointer_record ? 1 : 0, pointer_id);
  if (!taken) return;
  PointerTracker& tracker = *taken;
  if (position) {
    const Vec2 p = *position;
    // The release may lie beyond the last move, so the remaining step is applied before the drag
    // ends.
    if (tracker.gesture == GestureState::ScrollDrag && tracker.gesture_view && p != tracker.last_point) {
      scroll::drag_move(surface, *tracker.gesture_view, p[0] - tracker.last_point[0], p[1] - tracker.last_point[1]);
      tracker.last_point = p;
    }
    if (tracker.gesture == GestureState::ThumbDrag && tracker.gesture_view) {
      scroll::drag_indicator(surface, *tracker.gesture_view, p[0] - tracker.start[0], p[1] - tracker.start[1]);
    }
    tracker.current = p;
  }
  // Unlike in move_pointer, a sample is added even when the point has not changed, so the samples
  // reach up to the moment of release.
  tracker.add_sample(time_ms, tracker.current);
  release_pointer(surface, tracker, cancelled);
}

}  // namespace qel_platform_windows::input
