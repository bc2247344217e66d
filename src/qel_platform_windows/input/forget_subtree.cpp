#include "qel_platform_windows/input/forget_subtree.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "qel_platform_windows/input/hover.h"
#include "qel_platform_windows/input/pinch.h"
#include "qel_platform_windows/input/pointer_move.h"
#include "qel_platform_windows/input/press.h"
#include "qel_platform_windows/input/press_events.h"
#include "qel_platform_windows/input/release.h"
#include "qel_platform_windows/input/wheel_state.h"
#include "qel_platform_windows/scroll/end_now.h"
#include "qel_platform_windows/surface/tick.h"

namespace qel_platform_windows::view {

bool node_in_subtree(const mount::ViewTable& views, const View& root, NodeId node) {
  if (node == root.node_id) return true;
  const auto it = views.find(node);
  return it != views.end() && it->second && is_ancestor_or_self(*it->second, root);
}

}  // namespace qel_platform_windows::view

namespace qel_platform_windows::input {

namespace vu = qel_core::records;
using vu::EventKind;

namespace {

// The CSS cursor values whose view leaving asks the window to set its
// cursor again.
constexpr std::uint8_t kRefreshingCursors[] = {9, 10};

// What links into the removed subtree: its views, and nodes found through
// the view table. The table is borrowed for each lookup only: the closing
// steps may reach it again.
struct SubtreeLinks {
  view::View& removed;
  const ViewTableCell& views;

  bool holds(const view::View* v) const { return v != nullptr && view::is_ancestor_or_self(*v, removed); }
  bool holds(const view::ViewRef& v) const { return holds(v.get()); }
  // The view of a node, when the view table still has it.
  view::ViewRef view_of(NodeId node) const {
    const auto table = views.borrow();
    const auto it = table->views.find(node);
    return it != table->views.end() ? it->second : view::ViewRef();
  }
  bool holds_node(NodeId node) const { return view::node_in_subtree(views.borrow()->views, removed, node); }
  bool holds_target(const text_input::PointerTarget& t) const {
    return t && (holds(t.view) || (t.kind == text_input::PointerTargetKind::SelectionContainer && holds(t.container)));
  }
};

struct Subtree : SubtreeLinks {
  surface::Surface& surface;
};

bool touches(const SubtreeLinks& sub, const PointerTracker& t) {
  if (sub.holds(t.target)) return true;
  if (t.press && (sub.holds(t.press->target) || (t.press->state == 1 && sub.holds_node(t.press->long_press_node)))) {
    return true;
  }
  if (t.held_press_up && sub.holds(t.held_press_up->target)) return true;
  if (sub.holds_target(t.text_target) || sub.holds(t.gesture_view) || sub.holds(t.pinch_view)) return true;
  if (std::ranges::any_of(t.pressed_views, [&](const view::ViewRef& v) { return sub.holds(v); })) return true;
  if (std::ranges::any_of(t.candidates, [&](const GestureCandidate& c) { return sub.holds(c.view); })) return true;
  return t.touch_reporting && std::ranges::any_of(t.touch_nodes, [&](NodeId n) { return sub.holds_node(n); });
}

// The closing step of a tracker whose gesture view leaves: a pan hears
// PanEnd, a scroll or thumb drag stops where it is; then the pointer is
// released as cancelled, which presses nothing.
void end_gesture_of(surface::Surface& surface, PointerTracker& tracker) {
  const GestureState state = std::exchange(tracker.gesture, GestureState::Free);
  const view::ViewRef gesture_view = std::exchange(tracker.gesture_view, view::ViewRef());
  if (state == GestureState::Pan) {
    send_pan_end(surface, *gesture_view, tracker, false);
  } else {
    scroll::end_scroll_gesture(surface, *gesture_view);
  }
  release_pointer(surface, tracker, true);
}

// The view that still drives a tracker whose hit view left: its gesture's
// view, its press's, the first view on its path, the first it pressed, its
// pinch view; touch entries are located in it from then on.
view::ViewRef driving_view(const PointerTracker& tracker) {
  if (tracker.gesture_view) return tracker.gesture_view;
  if (tracker.press && tracker.press->target) return tracker.press->target;
  if (!tracker.candidates.empty()) return tracker.candidates.front().view;
  if (!tracker.pressed_views.empty()) return tracker.pressed_views.front();
  return tracker.pinch_view;
}

// Takes out of the tracker what lies in the subtree. Answers whether the
// tracker still has something to drive.
bool trim(surface::Surface& surface, const Subtree& sub, PointerTracker& tracker) {
  if (tracker.touch_reporting &&
      (sub.holds(tracker.target) || std::ranges::any_of(tracker.touch_nodes, [&](NodeId n) { return sub.holds_node(n); }))) {
    send_touch_event(surface, qel_core::input::Phase::Cancel, tracker, 0, 0);
    tracker.touch_reporting = false;
    tracker.touch_nodes.clear();
  }
  if (tracker.held_press_up && sub.holds(tracker.held_press_up->target)) send_held_press_up(surface, tracker);
  if (tracker.press) {
    if (sub.holds(tracker.press->target)) {
      flush_pending_press(surface, tracker);
    } else if (tracker.press->state == 1 && sub.holds_node(tracker.press->long_press_node)) {
      // The long press's own target left: no long press fires.
      tracker.press->state = 0;
      tracker.press->long_press_node = 0;
      tracker.press->handlers.low &= ~(std::uint64_t{1} << static_cast<unsigned>(EventKind::LongPress));
    }
  }
  if (sub.holds_target(tracker.text_target)) {
    text_input::PointerTarget target = std::exchange(tracker.text_target, {});
    (void)text_input::pointer_event(target, surface, text_input::FieldPointerPhase::Cancel, tracker.current[0],
                                    tracker.current[1], 0, tracker.modifiers);
  }
  const std::size_t candidates = tracker.candidates.size();
  std::erase_if(tracker.candidates, [&](const GestureCandidate& c) { return sub.holds(c.view); });
  std::erase_if(tracker.pressed_views, [&](const view::ViewRef& v) {
    if (!sub.holds(v)) return false;
    set_interaction_bit(surface, *v, view::kStatePressed, false);
    return true;
  });
  if (sub.holds(tracker.pinch_view)) tracker.pinch_view = view::ViewRef();
  const bool target_left = sub.holds(tracker.target);
  // The pan that decides first counts candidates that may be gone.
  if (tracker.candidates.size() != candidates || target_left) tracker.pan_activation.reset();
  const bool drives = tracker.gesture_view || tracker.press || tracker.held_press_up || tracker.text_target || !tracker.candidates.empty() ||
                      !tracker.pressed_views.empty() || tracker.pinch_view;
  if (!drives && !tracker.touch_reporting) return false;
  if (target_left) tracker.target = driving_view(tracker);
  return true;
}

void forget_trackers(surface::Surface& surface, const Subtree& sub) {
  const std::vector<PointerIds> ids =
      subtree_record_ids(*surface.pointer.trackers.borrow(), sub.removed, surface.mount_table);
  if (ids.empty()) return;
  std::vector<PointerTracker> touching;
  {
    auto trackers = surface.pointer.trackers.borrow_mut();
    for (const auto& [flag, id] : ids) {
      if (std::optional<PointerTracker> t = take_tracker(*trackers, flag, id)) touching.push_back(std::move(*t));
    }
  }
  for (PointerTracker& tracker : touching) {
    const bool drags = tracker.gesture == GestureState::Pan || tracker.gesture == GestureState::ScrollDrag ||
                       tracker.gesture == GestureState::ThumbDrag;
    if (drags && sub.holds(tracker.gesture_view)) {
      end_gesture_of(surface, tracker);
      continue;
    }
    if (trim(surface, sub, tracker)) push_tracker(surface, std::move(tracker));
  }
}

void forget_two_fingers(surface::Surface& surface, const Subtree& sub) {
  std::optional<TwoFingerGesture> gesture;
  {
    auto cell = surface.pointer.two_finger.borrow_mut();
    if (!*cell || !sub.holds((*cell)->pinch.view)) return;
    gesture = std::exchange(*cell, std::nullopt);
  }
  {
    auto trackers = surface.pointer.trackers.borrow_mut();
    for (PointerTracker& t : *trackers) {
      if (t.is(gesture->first_flag, gesture->first_id) || t.is(gesture->second_flag, gesture->second_id)) {
        t.gesture = GestureState::Free;
        t.gesture_view = view::ViewRef();
      }
    }
  }
  if (gesture->pinch.native) {
    scroll::end_scroll_gesture(surface, *gesture->pinch.view);
  } else {
    pinch_end(surface, gesture->pinch);
  }
}

void forget_grabs(surface::Surface& surface, const Subtree& sub) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pointers;
  {
    const auto grabs = surface.pointer.hover.grabs.borrow();
    for (const PointerGrab& g : *grabs) {
      if (sub.holds(g.view)) pointers.emplace_back(g.pointer_flag, g.pointer_id);
    }
  }
  const Vec2 at = surface.pointer.last_pointer.value_or(Vec2{0, 0});
  for (const auto& [flag, id] : pointers) {
    PointerInput cancel{.time = surface::surface_now(surface),
                        .x = at[0],
                        .y = at[1],
                        .pointer_id = flag == 0 ? kMousePointerId : id,
                        .clicks = 0,
                        .phase = PointerPhase::Cancel,
                        .touch = static_cast<std::uint8_t>(flag != 0 ? 1 : 0)};
    (void)route_to_grab(surface, cancel);
  }
}

// The view under a file drag leaves: the drag has no target, and the view
// hears FileDragLeave (a destroyed one is answered by its last handlers).
void forget_file_drag(const Subtree& sub) {
  std::optional<NodeId> target;
  {
    auto tables = sub.surface.window_tables.borrow_mut();
    target = tables->drop_targets.drag_over;
    if (!target || !sub.holds_node(*target)) return;
    tables->drop_targets.drag_over.reset();
  }
  const view::ViewRef found = sub.view_of(*target);
  const view::View& v = found ? *found : sub.removed;
  if (v.side->event_flags.has(EventKind::FileDragLeave)) {
    surface::send_engine_event(sub.surface, *target, EventKind::FileDragLeave, vu::NoPayload{});
  }
}

// A wheel zoom, a touchpad scroll or a wheel latch on a view that leaves
// ends with it: the zoom hears PinchEnd (a native one stops where it is),
// the touchpad's scroll view stops at once, the latches let go.
void forget_wheel(surface::Surface& surface, const Subtree& sub) {
  WheelState& wheel = surface.wheel;
  if (wheel.zoom && sub.holds(wheel.zoom->gesture.view)) {
    WheelZoom zoom = std::move(*wheel.zoom);
    wheel.zoom.reset();
    if (zoom.gesture.native) {
      scroll::end_scroll_gesture(surface, *zoom.gesture.view);
    } else {
      pinch_end(surface, zoom.gesture);
    }
  }
  if (wheel.sequence && sub.holds(wheel.sequence->view)) {
    const view::ViewRef scrolled = std::move(wheel.sequence->view);
    wheel.sequence.reset();
    scroll::end_scroll_gesture(surface, *scrolled);
  }
  if (wheel.scroll_latch && sub.holds(wheel.scroll_latch->view)) wheel.scroll_latch.reset();
  if (wheel.event_latch && sub.holds(wheel.event_latch->view)) wheel.event_latch.reset();
}

// A view that leaves the window takes its chrome role with it; a subtree
// that is back in a window (moved within one batch) keeps its roles.
void forget_chrome_views(const Subtree& sub) {
  if (view::root_has_host(sub.removed)) return;
  const auto views = sub.surface.mount_table.borrow();
  auto tables = sub.surface.window_tables.borrow_mut();
  if (tables->chrome_views.empty()) return;
  // A node the table no longer has is gone as well.
  std::erase_if(tables->chrome_views, [&](NodeId node) {
    return !views->views.contains(node) || view::node_in_subtree(views->views, sub.removed, node);
  });
}

void forget_hover(surface::Surface& surface, const Subtree& sub) {
  {
    const bool leaves = sub.holds_target(*surface.pointer.hover.host_hover.borrow());
    if (leaves) {
      const Vec2 at = surface.pointer.last_pointer.value_or(Vec2{0, 0});
      set_host_hover(surface, {}, at[0], at[1], {});
    }
  }
  std::vector<view::ViewRef> unhovered;
  {
    auto tables = surface.window_tables.borrow_mut();
    std::erase_if(tables->pointer_interest.hover_chain, [&](view::ViewRef& v) {
      if (!sub.holds(v)) return false;
      unhovered.push_back(std::move(v));
      return true;
    });
  }
  for (const view::ViewRef& v : unhovered) set_interaction_bit(surface, *v, view::kStateHovered, false);
  auto target = surface.pointer.hover.mouse_target.borrow_mut();
  if (*target && sub.holds((*target)->view)) target->reset();
}

}  // namespace

std::vector<PointerIds> subtree_record_ids(std::span<const PointerTracker> records, view::View& removed,
                                           const ViewTableCell& views) {
  const SubtreeLinks sub{removed, views};
  std::vector<PointerIds> ids;
  for (const PointerTracker& t : records) {
    if (touches(sub, t)) ids.emplace_back(t.pointer_flag, t.pointer_id);
  }
  return ids;
}

void forget_subtree(surface::Surface& surface, view::View& removed) {
  const view::ViewRef keep(&removed);
  const Subtree sub{{removed, surface.mount_table}, surface};
  if (std::ranges::find(kRefreshingCursors, removed.paint_props->cursor) != std::end(kRefreshingCursors)) {
    surface.window_tables.borrow_mut()->cursor_changed = true;
  }
  forget_file_drag(sub);
  forget_two_fingers(surface, sub);
  forget_trackers(surface, sub);
  forget_grabs(surface, sub);
  forget_wheel(surface, sub);
  forget_hover(surface, sub);
  forget_chrome_views(sub);
}

void forget_left_views(surface::Surface& surface) {
  std::vector<view::ViewRef> left = std::exchange(surface.window_tables.borrow_mut()->left_tree, {});
  for (const view::ViewRef& v : left) forget_subtree(surface, *v);
}

}  // namespace qel_platform_windows::input
