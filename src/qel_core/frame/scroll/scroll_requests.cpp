#include "qel_core/frame/scroll/scroll_requests.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace qel_core::frame::scroll {

namespace vu = view_update;
using core::ElementNode;
using core::ScrollViewRecord;
using node_id::NodeId;

namespace {

// The content length along the axis: the list's or the laid-out content,
// the viewport length while no content size is known.
float content_length(const core::CoreState& core, std::uint32_t key, bool horizontal, float viewport) {
  const ElementNode& n = core.tree().element(key);
  if (!n.layout) return viewport;
  const auto& size = core.tree().layout_tree().node(*n.layout).layout.content_size;
  const float length = horizontal ? size.width : size.height;
  return std::isnan(length) ? viewport : std::max(length, viewport);
}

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

}  // namespace

ScrollRange scroll_range(const core::CoreState& core, std::uint32_t key) {
  const ElementNode& n = core.tree().element(key);
  if (auto list = core.dispatcher.lists().find(key); list != core.dispatcher.lists().end()) {
    const list::ScrollRange r = list->second->scroll_range();
    return {true, r.min, r.max};
  }
  const ScrollViewRecord* record = n.scroll_view.get();
  const bool horizontal = record && record->horizontal;
  const float viewport = horizontal ? n.window_rect[2] : n.window_rect[3];
  if (std::isnan(viewport)) return {};
  // Insets are top, right, bottom, left.
  const float lead = record ? record->content_insets[horizontal ? 3 : 0] : 0.0f;
  const float trail = record ? record->content_insets[horizontal ? 1 : 2] : 0.0f;
  const float min = -lead;
  const float max = std::max(min, content_length(core, key, horizontal, viewport) + trail - viewport);
  return {true, min, max};
}

float clamp_to_range(float value, const ScrollRange& range) {
  if (!range.known) return value;
  if (!(range.min <= range.max)) return range.min;
  return std::clamp(value, range.min, range.max);
}

void request_scroll(core::CoreState& core, std::uint32_t key, PendingKind kind, float adjust, float target) {
  ScrollViewRecord* record = core.tree().element_mut(key).scroll_view.get();
  if (!record) return;
  if (record->pending_kind == ScrollViewRecord::kNoPendingScroll) {
    core.scroll_requests.push_back(key);
    record->pending_adjust = 0;
    record->pending_target = 0;
  }
  record->pending_adjust += adjust;
  if (kind != PendingKind::AdjustOnly || record->pending_kind == ScrollViewRecord::kNoPendingScroll) {
    if (kind != PendingKind::AdjustOnly) record->pending_target = target;
    record->pending_kind = static_cast<std::uint8_t>(kind);
  }
}

void queue_viewport_scrolls(core::CoreState& core) {
  for (const core::ViewportScroll& s : core.viewport_scrolls) {
    if (!core.tree().contains(s.viewport)) continue;
    const PendingKind kind =
        !s.has_target ? PendingKind::AdjustOnly : (s.animated ? PendingKind::AdjustAndAnimate : PendingKind::Jump);
    request_scroll(core, s.viewport, kind, s.shift, s.target);
  }
}

void apply_scroll_requests(core::CoreState& core) {
  if (core.scroll_requests.empty()) return;
  std::vector<std::uint32_t> keys = std::move(core.scroll_requests);
  core.scroll_requests.clear();
  core::ElementTree& tree = core.tree();
  std::vector<vu::ViewUpdate>& updates = core.view_updates();
  for (std::uint32_t key : keys) {
    if (!tree.contains(key)) continue;
    ElementNode& n = tree.element_mut(key);
    ScrollViewRecord* record = n.scroll_view.get();
    if (!record) continue;
    const std::uint8_t kind = std::exchange(record->pending_kind, ScrollViewRecord::kNoPendingScroll);
    if (kind == ScrollViewRecord::kNoPendingScroll) continue;
    const float adjust = record->pending_adjust;
    const float target = record->pending_target;
    const bool horizontal = record->horizontal;
    const NodeId id = n.id;
    std::optional<std::uint64_t> mark;
    if (record->queued_mark && record->queued_serial == core.frame_serial) mark = record->queued_position;
    commands::ListState* list = core.dispatcher.list_state(id);
    const auto pending = static_cast<PendingKind>(kind);
    if (pending != PendingKind::Jump && adjust != 0) {
      if (list) {
        list->scroll_by(adjust);
      } else {
        record->scroll_steps.push_back({++record->scroll_sequence, false, false, adjust});
      }
      place_adjustment(updates,
                       vu::ScrollBy{id, horizontal ? adjust : 0.0f, horizontal ? 0.0f : adjust}, adjust, mark);
    }
    if (pending == PendingKind::AdjustOnly) continue;
    const float to = clamp_to_range(adjust + target, scroll_range(core, key));
    const bool animated = pending == PendingKind::AdjustAndAnimate;
    if (list) {
      if (!animated) list->set_offset_now(to);
      list->scroll_to(to, animated);
    } else {
      ScrollViewRecord& r = *tree.element_mut(key).scroll_view;
      // An animated step replaces the last animated one; a jump clears the
      // steps before it.
      if (!animated) r.scroll_steps.clear();
      else if (!r.scroll_steps.empty() && r.scroll_steps.back().absolute && r.scroll_steps.back().animated)
        r.scroll_steps.pop_back();
      r.scroll_steps.push_back({++r.scroll_sequence, true, animated, to});
    }
    vu::ViewCommand command{kScrollToCode, vu::ViewCommand::ScrollTo{horizontal ? to : 0.0f, horizontal ? 0.0f : to,
                                                                      static_cast<std::uint8_t>(animated)}};
    updates.emplace_back(vu::Command{id, std::move(command)});
  }
  // The queue keeps its storage for the next watch step.
  keys.clear();
  if (core.scroll_requests.empty()) core.scroll_requests = std::move(keys);
}

}  // namespace qel_core::frame::scroll
