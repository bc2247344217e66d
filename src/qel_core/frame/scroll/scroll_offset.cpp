#include "qel_core/frame/scroll/scroll_offset.h"

#include <cstddef>
#include <optional>

#include "qel_core/frame/scroll/scroll_requests.h"
#include "qel_core/records/chunked_slab.h"
#include "qel_core/state/viewport_lists.h"
#include "qel_core/tree/classes/node_style.h"
#include "qel_util/panic.h"

namespace qel_core::frame::scroll {

namespace vu = records;
using records::NodeId;
using tree::ElementNode;
using tree::ScrollViewRecord;

namespace {

// The unanimated ScrollTo of the element, when the update is one.
vu::ViewCommand::ScrollTo* offset_change_of(vu::ViewUpdate& u, NodeId id) {
  auto* command = u.get_if<vu::Command>();
  if (!command || command->node != id || command->command.code != kScrollToCode) return nullptr;
  auto* to = std::get_if<vu::ViewCommand::ScrollTo>(&command->command.args);
  return to && !to->animated ? to : nullptr;
}

// Whether an update moves the element's view: a shift of it, or another
// ScrollTo of it (animated, or forwarded from the script). An offset that
// goes back along the axis also keeps apart from a right-to-left step
// queued after the offset it would replace, so that the UI sees the move
// forward and the move back in their order.
bool moves_in_between(const vu::ViewUpdate& u, NodeId id, bool goes_back) {
  if (const auto* by = u.get_if<vu::ScrollBy>()) return by->node == id;
  if (const auto* step = u.get_if<vu::ScrollStep>()) return goes_back && step->node == id;
  const auto* command = u.get_if<vu::Command>();
  return command && command->node == id && command->command.code == kScrollToCode;
}

// A right-to-left horizontal scroll view: its offsets count from its right
// edge, and each move of the core's offset is also queued as a step.
bool steps_right_to_left(const ElementNode& n, const ScrollViewRecord& record) {
  return n.node_kind == tree::NodeKind::Scroll && record.horizontal &&
         n.class_state.resolved_direction == tree::classes::kRightToLeft;
}

// The step of a right-to-left horizontal scroll view whose offset moved
// from `from_x` to `to_x`: queued after its ScrollTo, counted, and the
// lists it windows update their windows at once.
void queue_step(state::CoreState& core, std::uint32_t key, float from_x, float to_x) {
  tree::ElementTree& tree = core.tree();
  ElementNode& n = tree.element_mut(key);
  const float step = to_x - from_x;
  tree.view_updates().emplace_back(vu::ScrollStep{n.id, step, 0.0f});
  ScrollViewRecord& record = *n.scroll_view();
  ++record.scroll_generation;
  if (!record.nested_lists.empty()) state::mark_windowed_lists(core, record);
}

}  // namespace

OffsetChange set_scroll_offset(state::CoreState& core, std::uint32_t key, float x, float y) {
  tree::ElementTree& tree = core.tree();
  if (!tree.contains(key)) qel_util::invariant_stop(records::kInvalidKey);
  ElementNode& n = tree.element_mut(key);
  ScrollViewRecord* record = n.scroll_view();
  if (!record) return OffsetChange::Unchanged;
  // The same offset again is dropped only while the UI is known to stand
  // there: a report from elsewhere (the user scrolled away since) makes the
  // core's offset worth sending again.
  const bool ui_there = !record->position_valid || (record->reported_x == record->sent_x &&
                                                     record->reported_y == record->sent_y);
  if (record->sent_offset_set && record->sent_x == x && record->sent_y == y && ui_there) {
    return OffsetChange::Unchanged;
  }
  const bool had_offset = record->sent_offset_set;
  const float previous_x = record->sent_x, previous_y = record->sent_y;
  record->sent_offset_set = true;
  record->sent_x = x;
  record->sent_y = y;
  // A first offset after the view was made (or moved elsewhere) has nothing
  // to step from: its ScrollTo alone places the view.
  const bool step = had_offset && x != previous_x && steps_right_to_left(n, *record);
  const bool goes_back = had_offset && (record->horizontal ? x < previous_x : y < previous_y);

  const NodeId id = n.id;
  std::vector<vu::ViewUpdate>& updates = tree.view_updates();
  // The element's ScrollTo still waiting in the queue: looked for from the
  // position noted when it was queued, only while the queue is the same.
  std::optional<std::size_t> found;
  if (record->offset_change_valid && record->offset_change_stamp == tree.view_update_stamp() &&
      record->offset_change_index < updates.size()) {
    for (std::size_t i = record->offset_change_index; i < updates.size(); ++i) {
      if (offset_change_of(updates[i], id)) {
        found = i;
        break;
      }
    }
  }
  // The queued offset is rewritten only while it is the view's last move in
  // the queue: the UI applies a ScrollBy as a shift and another ScrollTo as
  // a move of its own, so a later one of either must still see the queued
  // offset first.
  bool append = !found;
  for (std::size_t i = found ? *found + 1 : updates.size(); i < updates.size() && !append; ++i) {
    append = moves_in_between(updates[i], id, goes_back);
  }
  if (!append) {
    vu::ViewCommand::ScrollTo* to = offset_change_of(updates[*found], id);
    to->x = x;
    to->y = y;
    if (step) queue_step(core, key, previous_x, x);
    return OffsetChange::Rewritten;
  }
  record->offset_change_valid = true;
  record->offset_change_stamp = tree.view_update_stamp();
  record->offset_change_index = updates.size();
  updates.emplace_back(vu::Command{id, vu::ViewCommand{kScrollToCode, vu::ViewCommand::ScrollTo{x, y, 0}}});
  if (step) queue_step(core, key, previous_x, x);
  return OffsetChange::Queued;
}

}  // namespace qel_core::frame::scroll
