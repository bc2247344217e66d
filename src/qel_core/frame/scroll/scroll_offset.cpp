#include "qel_core/frame/scroll/scroll_offset.h"

#include <cstddef>
#include <optional>

#include "qel_core/frame/scroll/scroll_requests.h"
#include "qel_core/records/chunked_slab.h"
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

// Whether an update moves the element's view: a step of it, or another
// ScrollTo of it (animated, or forwarded from the script).
bool moves_in_between(const vu::ViewUpdate& u, NodeId id) {
  if (const auto* by = u.get_if<vu::ScrollBy>()) return by->node == id;
  const auto* command = u.get_if<vu::Command>();
  return command && command->node == id && command->command.code == kScrollToCode;
}

}  // namespace

OffsetChange set_scroll_offset(state::CoreState& core, std::uint32_t key, float x, float y) {
  tree::ElementTree& tree = core.tree();
  if (!tree.contains(key)) qel_util::invariant_stop(records::kInvalidKey);
  ElementNode& n = tree.element_mut(key);
  ScrollViewRecord* record = n.scroll_view.get();
  if (!record) return OffsetChange::Unchanged;
  // The same offset again is dropped only while the UI is known to stand
  // there: a report from elsewhere (the user scrolled away since) makes the
  // core's offset worth sending again.
  const bool ui_there = !record->position_valid || (record->reported_x == record->sent_x &&
                                                     record->reported_y == record->sent_y);
  if (record->sent_offset_set && record->sent_x == x && record->sent_y == y && ui_there) {
    return OffsetChange::Unchanged;
  }
  record->sent_offset_set = true;
  record->sent_x = x;
  record->sent_y = y;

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
    append = moves_in_between(updates[i], id);
  }
  if (!append) {
    vu::ViewCommand::ScrollTo* to = offset_change_of(updates[*found], id);
    to->x = x;
    to->y = y;
    return OffsetChange::Rewritten;
  }
  record->offset_change_valid = true;
  record->offset_change_stamp = tree.view_update_stamp();
  record->offset_change_index = updates.size();
  updates.emplace_back(vu::Command{id, vu::ViewCommand{kScrollToCode, vu::ViewCommand::ScrollTo{x, y, 0}}});
  return OffsetChange::Queued;
}

}  // namespace qel_core::frame::scroll
