/*
 * Finishes what a pointer was doing when it lifts, is cancelled or loses its target span, and
 * handles the press timers that fire before that. `release_pointer` settles text input, touch
 * reporting, pressed styles and a held PressUp first, then branches on the tracker's gesture
 * state. State is mostly taken out with `std::exchange` before it is acted on, so each step
 * happens once. The tracker must already be out of the surface's list, because some paths borrow
 * that list themselves.
 */
#include "qel_platform_windows/input/release.h"

#include <vector>

#include "qel_core/text/text_runs.h"
#include "qel_platform_windows/input/pinch.h"
#include "qel_platform_windows/input/pointer_move.h"
#include "qel_platform_windows/input/press_events.h"
#include "qel_platform_windows/popup/outside_press.h"
#include "qel_platform_windows/scroll/scroll.h"
#include "qel_platform_windows/text_input/pointer_target.h"
#include "qel_platform_windows/surface/frame_updates.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/view/text_content.h"

namespace qel_platform_windows::input {

namespace vu = qel_core::records;
using vu::EventKind;

namespace {

// The pull a list needs before its release refreshes, without its own.
constexpr float kDefaultRefreshThreshold = 64.0f;
// How far outside its view a release still presses it.
constexpr float kPressSlop = 8.0f;

// The fixed slop adds to the view's own on each side. For a view 100 wide with a right slop of 10
// and a left slop of 0, local x from -8 to 118 counts as inside.
bool inside_with_slop(const view::View& target, LocalPoint local) {
  const auto& slop = target.side->semantics->hit_slop;  // top, right, bottom, left
  return local.x >= -kPressSlop - slop[3] && local.y >= -kPressSlop - slop[0] &&
         local.x <= target.frame.width + slop[1] + kPressSlop && local.y <= target.frame.height + slop[2] + kPressSlop;
}

// Sends what is left of a press in the order PressDown (if still due), PressUp, Press. PressUp
// goes out even when the pointer lifts outside the view; Press also needs the point inside and
// `moved_out` unset.
void release_press(surface::Surface& surface, PointerTracker& tracker, bool cancelled) {
  std::optional<PressRecord> press = std::exchange(tracker.press, std::nullopt);
  if (!press) return;
  const float x = tracker.current[0];
  const float y = tracker.current[1];
  if (cancelled) {
    // A cancelled press sends PressUp only to close a PressDown phase that had begun; if the delay
    // had not yet run out, the element hears nothing.
    if (std::exchange(press->press_in_sent, false) && press->handlers.has(EventKind::PressUp)) {
      send_press_event(surface, *press, EventKind::PressUp, x, y);
    }
    return;
  }
  // A quick tap can lift before the delayed PressDown timer fires. PressDown is then sent here, so
  // that PressUp never comes without it for an element that handles both.
  if (!std::exchange(press->press_in_sent, true) && press->handlers.has(EventKind::PressDown)) {
    send_press_event(surface, *press, EventKind::PressDown, x, y);
  }
  const bool inside = press->target && inside_with_slop(*press->target, local_point(*press->target, x, y));
  if (press->handlers.has(EventKind::PressUp)) send_press_event(surface, *press, EventKind::PressUp, x, y);
  if (press->handlers.has(EventKind::Press) && inside && !press->moved_out) {
    send_press_event(surface, *press, EventKind::Press, x, y);
  }
}

void release_pan(surface::Surface& surface, PointerTracker& tracker, bool cancelled) {
  const ViewRef view = std::exchange(tracker.gesture_view, ViewRef());
  if (!view) return;
  const float dx = tracker.current[0] - tracker.start[0];
  const float dy = tracker.current[1] - tracker.start[1];
  // The pan's final displacement from its start goes into the graph, and frame updates run, before
  // PanEnd is sent. A pan from x 10 to x 35 ends with dx 25.
  graph::pan_moved(*surface.graph.borrow_mut(), view->node_id, dx, dy);
  surface::run_frame_updates(surface);
  surface::ensure_ticker(surface);
  surface::run_frame_updates(surface);
  send_pan_end(surface, *view, tracker, cancelled);
}

void release_thumb(surface::Surface& surface, PointerTracker& tracker) {
  const ViewRef view = std::exchange(tracker.gesture_view, ViewRef());
  // If the view has left the thumb-drag phase in the meantime, there is no drag to end and no
  // ScrollDragEnd is sent.
  if (!view || !view->scroll || view->scroll->phase() != view::phase::kDraggingIndicator) return;
  view::ScrollState& s = *view->scroll;
  s.phase_data = view::IdlePhase{};
  s.indicator_activity = scroll::now_ms(surface);
  // The indicator fades from here on the view's frame step.
  if (!std::exchange(s.tick_queued, true)) scroll::schedule_tick(surface, *view);
  scroll::emit_event(surface, *view, EventKind::ScrollDragEnd);
  // A thumb drag passes zero velocity, unlike a touch drag, which passes on the pointer's speed.
  scroll::release(surface, *view, 0, 0, 0);
}

void release_two_fingers(surface::Surface& surface) {
  // Taking the gesture makes the first finger to lift end the pinch; when the second lifts, there
  // is nothing left to end.
  std::optional<TwoFingerGesture> gesture = surface.pointer.two_finger.take();
  if (!gesture) return;
  {
    auto trackers = surface.pointer.trackers.borrow_mut();
    for (PointerTracker& t : *trackers) {
      if (t.is(gesture->first_flag, gesture->first_id) || t.is(gesture->second_flag, gesture->second_id)) {
        // The finger still in the list goes back to Free, so its own later release takes the plain
        // press path. The borrow of the list closes before `pinch_end` is called.
        t.gesture = GestureState::Free;
        t.gesture_view = ViewRef();
      }
    }
  }
  pinch_end(surface, gesture->pinch);
}

}  // namespace

void end_scroll_drag(surface::Surface& surface, view::View& scroll_view, float vx, float vy) {
  view::ScrollState* s = scroll_view.scroll.get();
  if (s == nullptr || s->phase() != view::phase::kDragging) return;
  // Velocity changes from DIPs per second to DIPs per millisecond, and its sign flips because the
  // offset grows as the finger moves up or left. A vy of -1500 gives 1.5. A mirrored horizontal
  // list keeps the sign of vx.
  Vec2 content{0, -vy / 1000.0f};
  if (s->zooms()) {
    content = {-vx / 1000.0f, -vy / 1000.0f};
  } else if (s->horizontal) {
    content = {s->mirrored ? vx / 1000.0f : -vx / 1000.0f, 0};
  }
  s->phase_data = view::IdlePhase{};
  scroll::emit_event(surface, scroll_view, EventKind::ScrollDragEnd);
  if (!s->horizontal && !s->refreshing && scroll_view.side->event_flags.has(EventKind::Refresh)) {
    // The refresh distance the element gave (where its content rests while
    // refreshing) is also how far it must be pulled.
    const float threshold = s->config.refresh_offset.value_or(kDefaultRefreshThreshold);
    // The pull is how far the content stands below its leading inset.
    const float pulled = s->inset_top() - s->offset[1];
    // With a leading inset of 20 and an offset of -50 the pull is 70, which passes the default
    // threshold of 64. While `refreshing` stays set, further pulls send no Refresh.
    if (pulled >= threshold) {
      s->refreshing = true;
      surface::send_engine_event(surface, scroll_view.node_id, EventKind::Refresh, vu::NoPayload{});
    }
  }
  scroll::release(surface, scroll_view, content[0], content[1], 0);
}

namespace {

// Whether a press is aimed at a span of the text view that no longer
// listens for presses: its node is not the view's own, and no span of that
// node in the view's present text takes presses.
bool stale_span_press(const PressRecord& press, const view::View& text_view) {
  // A press in state 2, on another view or on the text view's own node does not depend on a span,
  // so new text cannot make it stale.
  if (press.state == 2 || press.target.get() != &text_view || press.node == text_view.node_id) return false;
  if (!text_view.text || !text_view.text->params) return true;
  for (const qel_core::text::TextSpan& span : text_view.text->params->styled.spans) {
    if (span.node == press.node && qel_core::text::span_takes_press(span)) return false;
  }
  return true;
}

}  // namespace

// Works in two passes: stale trackers are moved out under the borrow, then finished once it has
// ended, because `release_pointer` can borrow the same list.
void refresh_text_regions(surface::Surface& surface, const view::View& text_view) {
  std::vector<PointerTracker> taken;
  {
    auto trackers = surface.pointer.trackers.borrow_mut();
    for (auto it = trackers->begin(); it != trackers->end();) {
      if ((it->press && stale_span_press(*it->press, text_view)) ||
          (it->held_press_up && stale_span_press(*it->held_press_up, text_view))) {
        taken.push_back(std::move(*it));
        it = trackers->erase(it);
      } else {
        ++it;
      }
    }
  }
  for (PointerTracker& tracker : taken) {
    // The flush empties `press` and `held_press_up`, so the cancelled release that follows sends
    // no second PressUp and only ends the rest, such as the gesture and the pressed styles.
    flush_pending_press(surface, tracker);
    release_pointer(surface, tracker, true);
  }
}

void release_pointer(surface::Surface& surface, PointerTracker& tracker, bool cancelled) {
  if (text_input::PointerTarget target = std::exchange(tracker.text_target, {})) {
    text_input::pointer_event(target, surface,
                              cancelled ? text_input::FieldPointerPhase::Cancel : text_input::FieldPointerPhase::Up,
                              tracker.current[0], tracker.current[1], 1, tracker.modifiers);
  }
  if (tracker.touch_reporting) {
    send_touch_event(surface, cancelled ? qel_core::input::Phase::Cancel : qel_core::input::Phase::End, tracker, 0, 0);
  }
  clear_pressed_views(surface, tracker);
  // Set when a gesture took the press while the pointer was down; its PressUp comes before the
  // gesture's own end events.
  send_held_press_up(surface, tracker);
  const GestureState state = std::exchange(tracker.gesture, GestureState::Free);
  switch (state) {
    // Pending means no gesture has taken the pointer yet, so it ends as a press just like Free.
    case GestureState::Pending:
    case GestureState::Free: release_press(surface, tracker, cancelled); break;
    case GestureState::Pan: release_pan(surface, tracker, cancelled); break;
    case GestureState::ScrollDrag: {
      const ViewRef view = std::exchange(tracker.gesture_view, ViewRef());
      const Vec2 v = tracker.velocity();
      if (view) end_scroll_drag(surface, *view, v[0], v[1]);
      break;
    }
    case GestureState::ThumbDrag: release_thumb(surface, tracker); break;
    case GestureState::TwoFinger: release_two_fingers(surface); break;
  }
  if (const std::optional<NodeId> node = std::exchange(tracker.reported_node, std::nullopt)) {
    popup::report_press_end(surface, *node);
  }
}

namespace {

// Runs `act` on the timer's tracker when it still carries the timer's
// press; the tracker goes back to the list in every case.
template <class Act>
void with_timed_press(const PressTimer& timer, Act act) {
  const surface::SurfaceRef surface = surface::surface_for_window(timer.surface_key);
  if (!surface) return;
  // The tracker is out of the list while `act` runs, so no borrow of the list is held while events
  // are sent.
  std::optional<PointerTracker> tracker =
      take_tracker(*surface->pointer.trackers.borrow_mut(), timer.pointer_flag, timer.pointer_id);
  if (!tracker) return;
  // The serial tells presses of the same pointer apart: a timer started for press 4 does nothing
  // once the pointer carries press 5.
  if (tracker->press && tracker->press->serial == timer.serial) act(*surface, *tracker, *tracker->press);
  surface->pointer.trackers.borrow_mut()->push_back(std::move(*tracker));
}

}  // namespace

void long_press_fired(const PressTimer& timer) {
  with_timed_press(timer, [](surface::Surface& surface, PointerTracker& tracker, PressRecord& press) {
    if (!press.handlers.has(EventKind::LongPress)) return;
    // If the long press fires before the delayed PressDown, PressDown is sent first so that the
    // element hears them in order.
    if (!std::exchange(press.press_in_sent, true) && press.handlers.has(EventKind::PressDown)) {
      send_press_event(surface, press, EventKind::PressDown, tracker.current[0], tracker.current[1]);
    }
    // Marking the press as moved out makes `release_press` skip Press, so a long press does not
    // also count as a tap. PressUp still follows on release.
    press.moved_out = true;
    send_press_event(surface, press, EventKind::LongPress, tracker.current[0], tracker.current[1]);
  });
}

void press_in_fired(const PressTimer& timer) {
  with_timed_press(timer, [](surface::Surface& surface, PointerTracker& tracker, PressRecord& press) {
    // The flag is set even without a PressDown handler, since it records that the delay has
    // passed; a later cancel then still sends PressUp to an element that handles it.
    if (!std::exchange(press.press_in_sent, true) && press.handlers.has(EventKind::PressDown)) {
      send_press_event(surface, press, EventKind::PressDown, tracker.current[0], tracker.current[1]);
    }
  });
}

}  // namespace qel_platform_windows::input
