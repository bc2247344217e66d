#include "qel_core/frame/scroll/scroll_requests.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/frame/scroll/scroll_offset.h"
#include "qel_core/state/viewport_lists.h"
#include "qel_core/tree/parent_viewport.h"

namespace qel_core::frame::scroll {

namespace pv = tree;
namespace vu = records;
using records::NodeId;
using tree::ElementNode;
using tree::ScrollViewRecord;

namespace {

// Whether a queued update moves the element's offset.
bool moves_offset(const vu::ViewUpdate& u, NodeId id) {
  if (const auto* by = u.get_if<vu::ScrollBy>()) return by->node == id && (by->dx != 0 || by->dy != 0);
  if (const auto* command = u.get_if<vu::Command>()) return command->node == id && command->command.code == kScrollToCode;
  return false;
}

bool content_size_of(const vu::ViewUpdate& u, NodeId id) {
  const auto* size = u.get_if<vu::SetContentSize>();
  return size && size->node == id;
}

// A negative adjustment of content that changed earlier in this frame goes
// after the element's last offset move and before its next content size,
// so that the UI shifts the offset while the old content is still in
// place; any other adjustment goes last.
void place_adjustment(std::vector<vu::ViewUpdate>& updates, vu::ScrollBy by, float adjust,
                      std::optional<std::uint64_t> mark) {
  if (!(adjust < 0) || !mark) {
    updates.emplace_back(by);
    return;
  }
  std::uint64_t start = *mark;
  for (std::size_t i = updates.size(); i-- > 0;) {
    if (moves_offset(updates[i], by.node)) {
      start = std::max<std::uint64_t>(start, i + 1);
      break;
    }
  }
  if (start >= updates.size()) {
    updates.emplace_back(by);
    return;
  }
  auto at = std::find_if(updates.begin() + static_cast<std::ptrdiff_t>(start), updates.end(),
                         [&](const vu::ViewUpdate& u) { return content_size_of(u, by.node); });
  updates.insert(at, vu::ViewUpdate(by));
}

// The last step, when it is an unanimated jump, takes the new target.
template <class Steps>
void rewrite_last_jump(Steps& steps, float to) {
  if (!steps.empty() && steps.back().absolute && !steps.back().animated) steps.back().value = to;
}

}  // namespace

void apply_scroll_requests(state::CoreState& core) {
  if (core.scroll_requests.empty()) return;
  std::vector<std::uint32_t> keys = std::move(core.scroll_requests);
  core.scroll_requests.clear();
  tree::ElementTree& tree = core.tree();
  std::vector<vu::ViewUpdate>& updates = core.view_updates();
  for (std::uint32_t key : keys) {
    if (!tree.contains(key)) continue;
    ElementNode& n = tree.element_mut(key);
    ScrollViewRecord* record = n.scroll_view();
    if (!record) continue;
    const std::uint8_t kind = std::exchange(record->pending_kind, pv::kNoPendingScroll);
    if (kind == pv::kNoPendingScroll) continue;
    const float adjust = record->pending_adjust;
    const float target = record->pending_target;
    const NodeId id = n.id;
    std::optional<std::uint64_t> mark;
    if (record->queued_mark && record->queued_serial == core.frame_serial) mark = record->queued_position;
    commands::ListState* list = core.dispatcher.list_state(id);
    const bool horizontal = list ? list->axis != 0 : record->horizontal;
    if (kind != pv::kMoveToTarget && adjust != 0) {
      record->sent_offset_set = false;
      if (list) {
        list->scroll_by(adjust);
      } else {
        tree::record_scroll_step(*record, false, false, adjust);
      }
      place_adjustment(updates,
                       vu::ScrollBy{id, horizontal ? adjust : 0.0f, horizontal ? 0.0f : adjust}, adjust, mark);
    }
    if (kind == pv::kAdjustOnly) continue;
    const float to = pv::clamp_to_range(adjust + target, state::scroll_range(core, key));
    const bool animated = kind == pv::kAdjustAndAnimate;
    const float x = horizontal ? to : 0.0f;
    const float y = horizontal ? 0.0f : to;
    if (animated) {
      record->sent_offset_set = false;
      if (list) {
        list->scroll_to(to, true);
      } else {
        tree::record_scroll_step(*record, true, true, to);
      }
      updates.emplace_back(vu::Command{id, vu::ViewCommand{kScrollToCode, vu::ViewCommand::ScrollTo{x, y, 1}}});
      continue;
    }
    // A jump is the core's offset for the view: queued once per hand-over.
    // The programmatic steps follow what reaches the UI, whose count of
    // ScrollTo commands confirms them: a new step for a new ScrollTo, the
    // queued jump's step rewritten with it, none when nothing is sent.
    if (list) list->set_offset_now(to);
    switch (set_scroll_offset(core, key, x, y)) {
      case OffsetChange::Queued:
        if (list) {
          list->scroll_to(to, false);
        } else {
          tree::record_scroll_step(*tree.element_mut(key).scroll_view(), true, false, to);
        }
        break;
      case OffsetChange::Rewritten:
        if (list) {
          rewrite_last_jump(list->scroll_commands, to);
        } else {
          rewrite_last_jump(tree.element_mut(key).scroll_view()->scroll_steps, to);
        }
        break;
      case OffsetChange::Unchanged:
        break;
    }
  }
  // The queue keeps its storage for the next watch step.
  keys.clear();
  if (core.scroll_requests.empty()) core.scroll_requests = std::move(keys);
}

}  // namespace qel_core::frame::scroll
