/*
 * Opens and closes overlays as the pointer enters, leaves, presses or touches the elements they
 * are anchored to. Pointer events come in through HoverSteps, which takes the anchor's overlays
 * from the `timed` list and either opens them at once or starts a timer whose task record comes
 * back through run_hover_record. The state is kept in the tree's overlay state: a hover record per
 * overlay, the `tracked` list, the time of the last close and a generation that outdates cached
 * reachability. No overlay is shown directly: the hover record changes first, then a Show or
 * Dismiss event is queued for the script.
 */
#include "qel_core/overlay/hover.h"

#include <algorithm>
#include <string>

#include "qel_core/executor/timer.h"
#include "qel_core/state/overlay_anchor.h"
#include "qel_core/tree/overlay.h"

namespace qel_core::overlay {

namespace {

using records::EventKind;
using records::NodeId;

// Indexed by the kReason codes, so the order here must match their values.
constexpr std::string_view kReasonNames[] = {"pointer", "focus", "escape", "view", "instant"};

tree::OverlayState& overlays(state::CoreState& core) { return core.tree().overlays(); }
const tree::OverlayState& overlays(const state::CoreState& core) { return core.tree().overlays(); }

const tree::OverlayRecord* record_of(const state::CoreState& core, std::uint32_t key) {
  const auto& records = overlays(core).records;
  const auto found = records.find(key);
  return found == records.end() ? nullptr : &found->second;
}

// Creates an empty hover record when the overlay has none, so callers can write to it straight
// away. Use find_hover where a lookup must not add one.
tree::OverlayHover& hover_of(state::CoreState& core, std::uint32_t key) { return overlays(core).hover.records[key]; }

const tree::OverlayHover* find_hover(const state::CoreState& core, std::uint32_t key) {
  const auto& records = overlays(core).hover.records;
  const auto found = records.find(key);
  return found == records.end() ? nullptr : &found->second;
}

bool shown(const state::CoreState& core, std::uint32_t key) {
  const tree::OverlayRecord* record = record_of(core, key);
  return record && record->shown;
}

// The key must be in the tree, since the element is looked up without a check.
bool listens(const state::CoreState& core, std::uint32_t key, EventKind kind) {
  return core.tree().element(key).listeners().has(records::to_byte(kind));
}

// A text span inside a text block, without a layout node of its own.
bool inline_span(const tree::ElementNode& node) {
  return node.node_kind == tree::NodeKind::Text && !node.layout && node.inline_text;
}

// Decides whether an entered overlay skips its delay: a hover overlay closed a moment ago, or
// another one is open now, so moving along a row of anchors waits only once. A delay equal to
// kNeverAtOnce or longer always waits, whatever else is open.
bool at_once(const state::CoreState& core, std::uint32_t key, const tree::OverlayRecord& record) {
  const records::Duration delay{record.option10.seconds, record.option10.nanoseconds};
  if (delay.secs > kNeverAtOnce.secs || (delay.secs == kNeverAtOnce.secs && delay.nanos >= kNeverAtOnce.nanos)) {
    return false;
  }
  const tree::HoverTracking& hover = overlays(core).hover;
  if (hover.last_close) {
    const records::Duration since = records::saturating_sub(records::monotonic_now(), *hover.last_close);
    if (since < kReopenWindow) return true;
  }
  // Both tests are needed: `opened_by_hover` is set as soon as the core asks for the overlay,
  // `shown` tells whether it really is on view.
  for (std::uint32_t other : overlays(core).stack) {
    if (other == key || !is_hover_overlay(core, other)) continue;
    const tree::OverlayHover* state = find_hover(core, other);
    if (state && state->opened_by_hover && shown(core, other)) return true;
  }
  return false;
}

// Shared by the immediate path and the timer path. Dropping the timer first means a task that
// still arrives finds no handle and is ignored.
void open_by_hover(state::CoreState& core, std::uint32_t key, std::uint8_t reason) {
  tree::OverlayHover& hover = hover_of(core, key);
  hover.open_timer.reset();
  // Hover overlays nested in this one may have become reachable, so their cached answers must be
  // outdated.
  if (!hover.opened_by_hover) ++overlays(core).hover.generation;
  hover.opened_by_hover = true;
  const bool pinned = hover.pinned;
  update_hover_tracking(core, key);
  // A pinned overlay already counts as open, so the script is not asked to show it a second time.
  if (!pinned) request_visibility(core, key, true, reason);
}

void pointer_entered(state::CoreState& core, std::uint32_t anchor, const records::EventPayload& payload,
                     std::vector<std::uint32_t>& found) {
  hover_overlays_of_anchor(core, anchor, found);
  const bool span = inline_span(core.tree().element(anchor));
  const auto* mouse = std::get_if<records::Mouse>(&payload);
  for (std::uint32_t key : found) {
    const tree::OverlayRecord& record = *record_of(core, key);
    tree::OverlayHover& hover = hover_of(core, key);
    // A span has no layout box to stand the overlay against, so the pointer's place is stored for
    // it. An overlay that is already open keeps the point it was opened with.
    if (span && !hover.opened_by_hover && !hover.pinned) {
      hover.pointer_anchor = true;
      hover.pointer_event = mouse != nullptr;
      if (mouse) {
        hover.pointer_x = mouse->page_position.x;
        hover.pointer_y = mouse->page_position.y;
      }
    }
    // An overlay that is open or already waiting is not started again, so a repeated enter does
    // not lengthen the delay. After a press it stays closed until pointer_left sees the pointer
    // really leave the anchor.
    if (hover.opened_by_hover || hover.open_timer || hover.closed_by_press) continue;
    if (at_once(core, key, record)) {
      open_by_hover(core, key, kReasonInstant);
      continue;
    }
    // Without an executor there is no timer, so an overlay that has to wait does not open at all.
    if (!core.executor) continue;
    executor::TaskRecord open;
    open.kind = executor::TaskRecord::Kind::HoverOpen;
    // The task carries the element's id, not its key, and run_hover_record looks the id up again
    // when the delay is over.
    open.id = core.tree().element(key).id;
    const records::Duration delay{record.option10.seconds, record.option10.nanoseconds};
    hover.open_timer = std::make_shared<executor::TaskHandle>(
        executor::schedule_timer(*core.executor, open.id, delay, std::move(open)));
    update_hover_tracking(core, key);
  }
}

// Whether a leave reported at the mouse's point left the overlay's anchor:
// a window taking the pointer over (a popup opening under it) reports a
// leave while the pointer still lies on the anchor.
bool left_anchor(const state::CoreState& core, std::uint32_t key, const records::EventPayload& payload) {
  const auto* mouse = std::get_if<records::Mouse>(&payload);
  const std::optional<tree::PlacedAnchor> placed = state::anchor_rect(core, key);
  // With no mouse position or no placed anchor there is nothing to compare, so the leave is
  // believed.
  if (mouse == nullptr || !placed) return true;
  const auto& [x, y, width, height] = placed->rect;
  const float px = mouse->page_position.x, py = mouse->page_position.y;
  // The right and bottom edges are outside: for an anchor at (10, 20) sized 100 x 30, x = 109 is
  // still on it and x = 110 has left.
  return !(px >= x && py >= y && px < x + width && py < y + height);
}

void pointer_left(state::CoreState& core, std::uint32_t anchor, const records::EventPayload& payload,
                  std::vector<std::uint32_t>& found) {
  hover_overlays_of_anchor(core, anchor, found);
  for (std::uint32_t key : found) {
    tree::OverlayHover* hover = overlays(core).hover.records.contains(key) ? &hover_of(core, key) : nullptr;
    if (hover && hover->closed_by_press && left_anchor(core, key, payload)) hover->closed_by_press = false;
    // Must come before close_hover, which clears `opened_by_hover`. Only an overlay that was
    // really on view starts the reopen window; a cancelled wait does not.
    if (hover && hover->opened_by_hover && shown(core, key)) overlays(core).hover.last_close = records::monotonic_now();
    close_hover(core, key, false);
  }
}

void pointer_moved(state::CoreState& core, std::uint32_t anchor, const records::Mouse& mouse) {
  if (!inline_span(core.tree().element(anchor))) return;
  tree::OverlayState& state = overlays(core);
  for (std::uint32_t key : state.hover.tracked) {
    tree::OverlayHover& hover = state.hover.records[key];
    // The stored point follows the pointer only while the delay runs, so the overlay opens where
    // the pointer came to rest and then stays put.
    if (!hover.open_timer || hover.opened_by_hover || hover.pinned) continue;
    if (tree::anchor_key(state, core.tree(), key) != anchor) continue;
    hover.pointer_anchor = true;
    hover.pointer_event = true;
    hover.pointer_x = mouse.page_position.x;
    hover.pointer_y = mouse.page_position.y;
  }
}

// Closes every tracked overlay that `wanted` picks; the list changes while
// overlays close, so it is copied first.
template <class Pick>
void close_tracked(state::CoreState& core, bool force, Pick wanted) {
  const std::vector<std::uint32_t> tracked = overlays(core).hover.tracked;
  for (std::uint32_t key : tracked) {
    if (wanted(key)) close_hover(core, key, force);
  }
}

// Whether `key` is the element `target` or one of its ancestors.
bool at_or_above(const tree::ElementTree& tree, std::uint32_t key, std::optional<std::uint32_t> target) {
  for (std::uint32_t at = target.value_or(layout::kNoNode); at != layout::kNoNode; at = tree.element(at).parent) {
    if (at == key) return true;
  }
  return false;
}

void pressed_anywhere(state::CoreState& core, NodeId target) {
  tree::HoverTracking& hover = overlays(core).hover;
  // Done even when nothing is tracked: after a press the next hover waits its full delay, unless
  // another hover overlay is still open.
  hover.last_close.reset();
  if (hover.tracked.empty()) return;
  // The hover overlays of the pressed element and its ancestors stay closed
  // while the pointer stays on them: a press is no new visit.
  const std::optional<std::uint32_t> pressed = core.tree().find(target);
  // Marked before anything closes, because closing takes overlays off the tracked list this loop
  // reads.
  for (std::uint32_t key : hover.tracked) {
    const std::optional<std::uint32_t> anchor = tree::anchor_key(overlays(core), core.tree(), key);
    if (anchor && at_or_above(core.tree(), *anchor, pressed)) hover.records[key].closed_by_press = true;
  }
  // Not forced, so a pinned overlay loses only its hover part and stays open, while waiting timers
  // are cancelled. This covers every tracked overlay, not just those of the pressed element.
  close_tracked(core, false, [&](std::uint32_t key) {
    const tree::OverlayHover& h = hover.records[key];
    return h.opened_by_hover || h.open_timer != nullptr;
  });
}

// The anchor's own NodeId, or for an inline anchor that of its nearest
// ancestor with a layout node.
std::optional<NodeId> touch_anchor_id(const state::CoreState& core, std::uint32_t overlay) {
  const tree::ElementTree& tree = core.tree();
  std::optional<std::uint32_t> anchor = tree::anchor_key(overlays(core), tree, overlay);
  for (std::uint32_t at = anchor.value_or(layout::kNoNode); at != layout::kNoNode; at = tree.element(at).parent) {
    if (tree.element(at).layout) return tree.element(at).id;
  }
  return std::nullopt;
}

bool touch_lies_on(const state::CoreState& core, const input::TouchPoint& point, NodeId id) {
  // The touch counts if the id is among the point's own words, or else if its target is that
  // element or lies inside it.
  if (std::find(point.words.begin(), point.words.end(), id) != point.words.end()) return true;
  const tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(point.target);
  for (std::uint32_t at = key.value_or(layout::kNoNode); at != layout::kNoNode; at = tree.element(at).parent) {
    if (tree.element(at).id == id) return true;
  }
  return false;
}

class HoverSteps final : public state::OverlayEventSteps {
 public:
  void pointer_event(state::CoreState& core, const records::ElementEvent& event) override {
    // Handled before the checks below because a press anywhere matters, even on an element that
    // anchors no hover overlay.
    if (event.kind == EventKind::PressDown || event.kind == EventKind::ContextMenu) {
      return pressed_anywhere(core, event.target);
    }
    if (overlays(core).timed.empty()) return;
    const std::optional<std::uint32_t> key = core.tree().find(event.target);
    if (!key || !anchors_hover_overlay(core, *key)) return;
    switch (event.kind) {
      case EventKind::MouseEnter: return pointer_entered(core, *key, event.payload, found_);
      case EventKind::MouseLeave: return pointer_left(core, *key, event.payload, found_);
      case EventKind::MouseMove:
        if (const auto* mouse = std::get_if<records::Mouse>(&event.payload)) pointer_moved(core, *key, *mouse);
        return;
      default: return;
    }
  }

  void window_touch_start(state::CoreState& core, const input::TouchEvent& touch) override {
    tree::HoverTracking& hover = overlays(core).hover;
    if (hover.tracked.empty()) return;
    // Forced, unlike a mouse press: a touch that changed on the anchor also closes a pinned
    // overlay. The anchor is compared by the id of its nearest element with a layout node, so a
    // touch on the text around an inline anchor counts too.
    close_tracked(core, true, [&](std::uint32_t key) {
      const tree::OverlayHover& h = hover.records[key];
      if (!h.opened_by_hover && !h.pinned && !h.open_timer) return false;
      const std::optional<NodeId> id = touch_anchor_id(core, key);
      if (!id) return false;
      for (const input::TouchPoint& point : touch.points) {
        if (point.changed != 0 && touch_lies_on(core, point, *id)) {
          hover.last_close.reset();
          return true;
        }
      }
      return false;
    });
  }

 private:
  // Kept between events to reuse its memory; hover_overlays_of_anchor clears it before filling it.
  std::vector<std::uint32_t> found_;
};

}  // namespace

// A code past the end of the table reads as "pointer".
std::string_view reason_name(std::uint8_t reason) {
  return reason < std::size(kReasonNames) ? kReasonNames[reason] : kReasonNames[kReasonPointer];
}

bool anchors_hover_overlay(const state::CoreState& core, std::uint32_t key) {
  const tree::OverlayState& state = overlays(core);
  return std::any_of(state.timed.begin(), state.timed.end(),
                     [&](std::uint32_t overlay) { return tree::anchor_key(state, core.tree(), overlay) == key; });
}

// Brings the hover-anchor need of the elements in line with the current `timed` list. If the
// anchors were 4 and 7 and are now 7 and 9, element 4 loses the bit, 7 is left untouched and 9
// gains it.
void mark_hover_anchors(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  tree::OverlayState& state = overlays(core);
  std::vector<std::uint32_t> now;
  for (std::uint32_t overlay : state.timed) {
    const std::optional<std::uint32_t> anchor = tree::anchor_key(state, tree, overlay);
    if (anchor && std::find(now.begin(), now.end(), *anchor) == now.end()) now.push_back(*anchor);
  }
  auto mark = [&](std::uint32_t key, bool on) {
    // An anchor from the previous list may have left the tree since.
    if (!tree.contains(key)) return;
    tree::ElementNode& node = tree.element_mut(key);
    const std::uint8_t needs = on ? std::uint8_t(node.interaction_needs | tree::kNeedHoverAnchor)
                                  : std::uint8_t(node.interaction_needs & ~tree::kNeedHoverAnchor);
    // Only a real change invalidates the event mask, so calling this again with the same anchors
    // costs no update.
    if (needs == node.interaction_needs) return;
    node.interaction_needs = needs;
    tree.invalidate_node(key, tree::dirty::kEventMask);
  };
  for (std::uint32_t key : state.hover.anchors)
    if (std::find(now.begin(), now.end(), key) == now.end()) mark(key, false);
  for (std::uint32_t key : now) mark(key, true);
  state.hover.anchors = std::move(now);
}

bool is_hover_overlay(const state::CoreState& core, std::uint32_t key) {
  const tree::OverlayRecord* record = record_of(core, key);
  return record && record->option10.set();
}

// To be called after a change to the timer, `opened_by_hover` or `pinned`, since presses and
// touches look only at the tracked list.
void update_hover_tracking(state::CoreState& core, std::uint32_t key) {
  tree::update_tracking(overlays(core).hover, key, is_hover_overlay(core, key));
}

// Without a listener for the event nothing is queued, yet the caller's change to the hover record
// stands.
void request_visibility(state::CoreState& core, std::uint32_t key, bool show, std::uint8_t reason) {
  const EventKind kind = show ? EventKind::Show : EventKind::Dismiss;
  if (!listens(core, key, kind)) return;
  records::FieldList fields{{{std::string(kReasonField), std::string(reason_name(reason))}}};
  core.script_events.push_back({records::ElementEvent{std::move(fields), core.tree().element(key).id, kind}});
}

// Cancels a waiting open without any event, then closes what is open. Unforced, an overlay both
// hovered and pinned drops to pinned only and no Dismiss is sent; forced, both flags are cleared
// and a single Dismiss goes out. One that is only pinned reacts to force alone.
void close_hover(state::CoreState& core, std::uint32_t key, bool force) {
  tree::OverlayHover& hover = hover_of(core, key);
  hover.open_timer.reset();
  bool dismiss = false;
  const bool was_open = hover.opened_by_hover || hover.pinned;
  if (hover.opened_by_hover) {
    hover.opened_by_hover = false;
    dismiss = force || !hover.pinned;
    if (force) hover.pinned = false;
  } else if (force && hover.pinned) {
    hover.pinned = false;
    dismiss = true;
  }
  // Going from hovered and pinned to just pinned leaves it open, so nested overlays keep their
  // cached reachability.
  if (was_open != (hover.opened_by_hover || hover.pinned)) ++overlays(core).hover.generation;
  update_hover_tracking(core, key);
  if (dismiss) request_visibility(core, key, false, kReasonPointer);
}

namespace {

// Walks from the overlay's parent to the root, so the overlay's own display is not considered.
// Each hover overlay on the way must be open or pinned.
bool reachable_by_walk(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  for (std::uint32_t at = tree.element(key).parent; at != layout::kNoNode; at = tree.element(at).parent) {
    const tree::ElementNode& node = tree.element(at);
    // An ancestor that displays none hides the anchor's overlay with it.
    if (tree::displays_none(tree, node)) return false;
    if (node.id == records::kRootNode) return true;
    if (node.node_kind != tree::NodeKind::Overlay) continue;
    // An overlay that the script shows on its own (a popover's panel, not
    // one a hover opened) lets the hover overlays inside it open while it
    // is shown.
    if (!is_hover_overlay(core, at)) {
      const tree::OverlayHover* outer = find_hover(core, at);
      if (!shown(core, at) || (outer != nullptr && outer->opened_by_hover)) return false;
      continue;
    }
    const tree::OverlayHover* hover = find_hover(core, at);
    if (!hover || !(hover->opened_by_hover || hover->pinned)) return false;
  }
  // The parents ran out before the root, so the overlay is in a detached part of the tree.
  return false;
}

}  // namespace

// The walk is repeated only when the tree's structure, a display value or the hover generation has
// moved on. Code that changes whether an overlay is open or pinned must therefore raise the
// generation, or overlays nested in it keep an old answer.
bool is_hover_eligible(state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  const tree::ReachableStamp now{tree.structure_generation(), tree.layout_tree().display_generation(),
                                 overlays(core).hover.generation};
  tree::OverlayHover& hover = hover_of(core, key);
  if (hover.reachable_stamp != now) {
    hover.reachable = reachable_by_walk(core, key);
    hover.reachable_stamp = now;
  }
  return hover.reachable;
}

void hover_overlays_of_anchor(state::CoreState& core, std::uint32_t anchor, std::vector<std::uint32_t>& out) {
  out.clear();
  const tree::OverlayState& state = overlays(core);
  for (std::uint32_t key : state.timed) {
    if (std::find(out.begin(), out.end(), key) != out.end()) continue;
    if (tree::anchor_key(state, core.tree(), key) != anchor) continue;
    const tree::OverlayHover* hover = find_hover(core, key);
    if (hover && hover->hover_disabled) continue;
    // Tested last because it may walk up the whole tree; it also creates the hover record if there
    // was none.
    if (!is_hover_eligible(core, key)) continue;
    out.push_back(key);
  }
}

std::unique_ptr<state::OverlayEventSteps> make_hover_steps() { return std::make_unique<HoverSteps>(); }

// False means the record is of another kind and was not handled. A hover record is always
// consumed, even when it comes too late to open anything.
bool run_hover_record(state::CoreState& core, const executor::TaskRecord& record) {
  if (record.kind != executor::TaskRecord::Kind::HoverOpen) return false;
  const std::optional<std::uint32_t> key = core.tree().find(record.id);
  if (!key || !is_hover_overlay(core, *key)) return true;
  tree::OverlayHover& hover = hover_of(core, *key);
  // The wait was cancelled, or the overlay opened by another way, while the task was on its way.
  if (!hover.open_timer || hover.opened_by_hover) return true;
  open_by_hover(core, *key, kReasonPointer);
  return true;
}

}  // namespace qel_core::overlay
