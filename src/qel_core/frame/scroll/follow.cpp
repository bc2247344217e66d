/*
 * Places each follower over the visible part of its target, once per run of follow_targets. That
 * function prunes the follower list, resolves each record to a target id and asks visible_in for
 * the target's box, which is clipped and shifted ancestor by ancestor up to the follower's parent.
 * The result replaces one axis of the follower's laid-out box. last_target in the record carries
 * the target shown from one run to the next, which decides whether a follower can be skipped and
 * whether a move is animated.
 */
#include "qel_core/frame/scroll/follow.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qel_core/frame/layout.h"
#include "qel_core/frame/scroll/scroll_common.h"
#include "qel_core/executor/task.h"

namespace qel_core::frame::scroll {

using tree::ElementNode;
using tree::NodeKind;

namespace {

bool laid_out_box(const std::array<float, 4>& box) {
  return !std::isnan(box[0]) && !std::isnan(box[1]) && !std::isnan(box[2]) && !std::isnan(box[3]);
}

// The followed element's NodeId: the target prop's, else the one the
// follow handle holds.
records::NodeId target_id(const tree::FollowRecord& record) {
  if (record.target != records::kNoNode) return record.target;
  if (!record.handle) return records::kNoNode;
  if (const auto* id = reactive::value_as<std::uint32_t>(record.handle)) return *id;
  if (const auto* id = reactive::value_as<std::uint64_t>(record.handle)) {
    return static_cast<records::NodeId>(*id);
  }
  // A component's reference to one of its elements.
  if (const auto* ref = reactive::value_as<executor::ElementRef>(record.handle)) return ref->node_id;
  return records::kNoNode;
}

// Clips one axis of the span (start, length) to a scroll view of extent
// `view` scrolled by `offset` at zoom `zoom`; false when nothing shows.
bool clip_span(float& start, float& length, float zoom, float offset, float view) {
  // The offset is subtracted after zooming, so it counts in zoomed units. Start 100, length 60,
  // zoom 1 and offset 120 give -20 to 40, which is clipped to start 0, length 40.
  const float from = start * zoom - offset;
  const float to = from + length * zoom;
  const float shown_from = std::max(from, 0.0f);
  const float shown_to = std::isnan(view) ? to : std::min(to, view);
  // A span that only touches an edge passes with length 0 and still counts as showing.
  if (shown_from > shown_to) return false;
  start = shown_from;
  length = shown_to - shown_from;
  return true;
}

}  // namespace

std::optional<std::array<float, 4>> visible_in(const state::CoreState& core, std::uint32_t target,
                                               std::uint32_t frame_parent) {
  const tree::ElementTree& tree = core.tree();
  const ElementNode& t = live_element(tree, target);
  if (!t.mounted || t.list_hidden || t.list_parked || !laid_out_box(t.frame)) return std::nullopt;
  std::array<float, 4> box = t.frame;
  const auto& lists = core.dispatcher.lists();
  // The box is in the coordinates of the ancestor being visited. The walk ends before
  // frame_parent, so that element's own scroll and extent are not applied; running out of parents
  // first means the target is not beneath it.
  for (std::uint32_t at = t.parent; at != frame_parent; ) {
    if (at == layout::kNoNode) return std::nullopt;
    const ElementNode& a = live_element(tree, at);
    if (separately_positioned(a.node_kind)) return std::nullopt;
    if ((a.overlay_layer || a.builtin_bar) && a.node_kind != NodeKind::Cell) return std::nullopt;
    if (a.list_hidden || a.list_parked || !laid_out_box(a.frame)) return std::nullopt;
    auto list = lists.find(at);
    // A list that uses its parent's viewport is not clipped by its own scroll record.
    const bool own_scroll = list == lists.end() || !list->second->window.uses_parent_viewport;
    if (a.scroll_view() && own_scroll) {
      const float zoom = a.scroll_view()->zoom_scale;
      const auto [ox, oy] = tree::reported_offset(*a.scroll_view());
      if (!clip_span(box[0], box[2], zoom, ox, a.frame[2]) || !clip_span(box[1], box[3], zoom, oy, a.frame[3])) {
        return std::nullopt;
      }
    }
    // Shifting must follow the clipping, which compares against the ancestor's own extent starting
    // at 0.
    box[0] += a.frame[0];
    box[1] += a.frame[1];
    at = a.parent;
  }
  return box;
}

void follow_targets(state::CoreState& core, bool laid_out) {
  commands::FollowState& follow = core.dispatcher.follow_mut();
  if (follow.list.empty()) return;
  const bool run = laid_out || core.follow_dirty || follow.changed;
  if (!run) return;
  tree::ElementTree& tree = core.tree();
  // Elements released since they were given a record leave the list.
  std::erase_if(follow.list, [&](std::uint32_t key) {
    // The loop below dereferences extra->follow without a test and relies on this pruning.
    return !tree.contains(key) || !tree.element(key).extra || !tree.element(key).extra->follow;
  });
  for (std::size_t i = 0; i < follow.list.size(); ++i) {
    const std::uint32_t key = follow.list[i];
    tree::FollowRecord& record = *tree.element_mut(key).extra->follow;
    const records::NodeId wanted = target_id(record);
    const ElementNode& follower = tree.element(key);
    // With no target now or before, the box needs no change. A follower that has just lost its
    // target still goes on, so that it returns to its laid-out box.
    if (wanted == records::kNoNode && record.last_target == records::kNoNode) continue;
    std::optional<std::uint32_t> target;
    if (wanted != records::kNoNode && wanted != follower.id) target = tree.find(wanted);
    // Taken from the layout because the current frame may still hold the span of an earlier
    // target.
    const std::array<float, 4> base = box_in_parent(tree, follower);
    std::array<float, 4> next = base;
    records::NodeId next_target = records::kNoNode;
    if (target) {
      if (std::optional<std::array<float, 4>> shown = visible_in(core, *target, follower.parent)) {
        const std::size_t axis = record.vertical ? 1 : 0;
        const float insets = record.lead_inset + record.trail_inset;
        next[axis] = (*shown)[axis] + record.lead_inset;
        // Index axis is the start and axis + 2 the extent: 40 visible with insets of 4 and 4
        // leaves 32, and insets of 30 and 30 leave 0.
        next[axis + 2] = std::max(0.0f, (*shown)[axis + 2] - insets);
        next_target = wanted;
      }
    }
    // Updated before the equality test below, so the record is right even when the frame does not
    // move.
    const records::NodeId previous = std::exchange(record.last_target, next_target);
    const ElementNode& current = tree.element(key);
    if (current.frame == next) continue;
    // A move between two targets is animated when the record says how.
    if (previous != records::kNoNode && next_target != records::kNoNode && previous != next_target && record.timing) {
      tree.commit_marks().layout_animations.push_back({record.timing, follower.id, true});
    }
    set_node_frame(core, key, next);
  }
  core.follow_dirty = false;
  follow.changed = false;
}

}  // namespace qel_core::frame::scroll
