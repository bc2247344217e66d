#include "qel_core/tree/parent_viewport.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qel_core/state/core_state.h"
#include "qel_core/tree/element_tree.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::parent_viewport {

void unregister(ViewportState& state, const core::ElementTree& tree, std::uint32_t key) {
  const auto found = state.scroll.find(key);
  if (found == state.scroll.end()) return;
  ScrollState& s = found->second;
  const bool had_entries = !s.entries.empty();
  s.entries.clear();
  const std::optional<std::uint32_t> viewport = std::exchange(s.viewport, std::nullopt);
  if (!viewport || !tree.contains(*viewport)) return;
  const auto registry = state.registries.find(*viewport);
  if (registry == state.registries.end()) return;
  std::erase(registry->second, key);
  if (had_entries) state.refresh.push_back(*viewport);
}

void forget_child(ViewportState& state, std::uint32_t parent, std::uint32_t child) {
  const auto found = state.scroll.find(parent);
  if (found == state.scroll.end()) return;
  ScrollState& s = found->second;
  bool changed = std::erase(s.entries, child) != 0;
  for (std::uint32_t& slot : s.child_slots) {
    if (slot == child) {
      slot = core::kNoNode;
      changed = true;
    }
  }
  if (changed) s.dirty = true;
}

void forget_element(ViewportState& state, const core::ElementTree& tree, std::uint32_t key) {
  if (const auto found = state.scroll.find(key); found != state.scroll.end()) {
    if (found->second.active) {
      unregister(state, tree, key);
    } else if (found->second.viewport) {
      // An inactive state contributes nothing, but a registry must not keep
      // the key of an element that is gone.
      if (const auto registry = state.registries.find(*found->second.viewport);
          registry != state.registries.end()) {
        std::erase(registry->second, key);
      }
    }
    state.scroll.erase(key);
  }
  if (const auto registry = state.registries.find(key); registry != state.registries.end()) {
    for (const std::uint32_t linked : registry->second) {
      const auto s = state.scroll.find(linked);
      if (s == state.scroll.end() || s->second.viewport != key) continue;
      s->second.viewport.reset();
      s->second.dirty = true;
    }
    state.registries.erase(registry);
  }
  if (!state.refresh.empty()) std::erase(state.refresh, key);
  if (!state.parent_lists.empty() && std::erase(state.parent_lists, key) != 0) state.parent_lists_changed = true;
}

std::size_t mark_registered_dirty(ViewportState& state, std::uint32_t viewport) {
  const auto registry = state.registries.find(viewport);
  if (registry == state.registries.end()) return 0;
  for (const std::uint32_t key : registry->second) {
    // Every registered element keeps its scroll state while it is listed.
    const auto s = state.scroll.find(key);
    if (s == state.scroll.end()) qel_util::invariant_stop(kScroll);
    s->second.dirty = true;
  }
  return registry->second.size();
}

namespace {

struct IgnoredGroup {
  std::uint8_t bit;
  std::string_view text;
  std::string_view reason;
};
constexpr std::string_view kOwnScrollView = "it needs a scroll view of its own (viewport=\"own\")";
constexpr std::string_view kParentScrolls = "the scroll view around the list scrolls it";
constexpr IgnoredGroup kIgnoredGroups[] = {
    {0x01, "`inverted`", kOwnScrollView},
    {0x02, "`maintainVisibleContentPosition`", kOwnScrollView},
    {0x04, "`alignment`", kOwnScrollView},
    {0x08, "`onScroll` and the other scroll events", kParentScrolls},
    {0x10, "`scrollValue`", kParentScrolls},
    {0x20, "`refreshing`, `onRefresh`, `pullValue` and `refreshIndicator`", kParentScrolls},
    {0x40,
     "paging, snapping, `contentInset`, `scrollbarInset`, `contentOffset`, `bounces`, `scrollsToTop`, "
     "`smoothWheel`, `wheelLineHeight`, `scrollable` and `keyboardDismissMode`",
     kParentScrolls},
    {0x80, "`scrollbar`", kParentScrolls},
};

}  // namespace

std::uint8_t report_ignored_settings(std::uint32_t list_id, std::uint8_t settings, std::uint8_t& reported) {
  const std::uint8_t fresh = settings & static_cast<std::uint8_t>(~reported);
  reported |= fresh;
  for (const IgnoredGroup& group : kIgnoredGroups) {
    if (fresh & group.bit) QEL_WARN(kLogTarget, fmt::runtime(kIgnoresFormat), list_id, group.text, group.reason);
  }
  return fresh;
}

namespace {

const commands::ListState* list_at(const core::CoreState& core, std::uint32_t key) {
  const auto& lists = core.dispatcher.lists();
  const auto found = lists.find(key);
  return found == lists.end() ? nullptr : found->second.get();
}
commands::ListState* list_at(core::CoreState& core, std::uint32_t key) {
  auto& lists = core.dispatcher.lists();
  const auto found = lists.find(key);
  return found == lists.end() ? nullptr : found->second.get();
}

// The element's laid-out length along the axis; NaN without a layout node.
float laid_out_length(const core::ElementTree& tree, const core::ElementNode& n, bool horizontal) {
  if (!n.layout) return std::numeric_limits<float>::quiet_NaN();
  const qel_layout::LayoutResult& r = tree.layout_tree().node(*n.layout).layout;
  return horizontal ? r.size.width : r.size.height;
}

// The laid-out length of the element's content along the axis; NaN when
// it was never laid out.
float content_length(const core::ElementTree& tree, const core::ElementNode& n, bool horizontal) {
  if (!n.layout) return std::numeric_limits<float>::quiet_NaN();
  const qel_layout::LayoutResult& r = tree.layout_tree().node(*n.layout).layout;
  return horizontal ? r.content_size.width : r.content_size.height;
}

}  // namespace

ScrollRange scroll_range(const core::CoreState& core, std::uint32_t key) {
  const core::ElementTree& tree = core.tree();
  if (!tree.contains(key)) qel_util::invariant_stop(core::kInvalidKey);
  const core::ElementNode& n = tree.element(key);
  if (const commands::ListState* list = list_at(core, key)) {
    const list::ScrollRange r = list->scroll_range();
    return {true, r.min, r.max};
  }
  if (!n.scroll_view) return {};
  const core::ScrollViewRecord& s = *n.scroll_view;
  const float length = laid_out_length(tree, n, s.horizontal);
  if (std::isnan(length)) return {};
  const float lead = s.horizontal ? s.content_insets[3] : s.content_insets[0];
  const float trail = s.horizontal ? s.content_insets[1] : s.content_insets[2];
  float content = content_length(tree, n, s.horizontal);
  if (std::isnan(content)) content = length;
  const float min = -lead;
  return {true, min, std::max(min, content + trail - length)};
}

float clamp_to_range(float value, float min, float max) {
  if (std::isnan(min)) min = max;
  if (std::isnan(max)) max = min;
  if (std::isnan(min)) return value;
  if (!(min <= max)) return min;
  return std::clamp(value, min, max);
}

float clamp_to_range(float value, const ScrollRange& range) {
  if (!range.known) return value;
  return clamp_to_range(value, range.min, range.max);
}

float scroll_position(const core::CoreState& core, std::uint32_t key) {
  const core::ElementTree& tree = core.tree();
  if (!tree.contains(key)) qel_util::invariant_stop(core::kInvalidKey);
  const core::ElementNode& n = tree.element(key);
  if (!n.scroll_view) qel_util::invariant_stop(kScroll);
  const core::ScrollViewRecord& s = *n.scroll_view;
  float offset = 0;
  if (const commands::ListState* list = list_at(core, key)) {
    offset = list->scroll_offset;
  } else {
    const auto [x, y] = core::scroll_extent(n, s);
    offset = s.horizontal ? x : y;
  }
  switch (s.pending_kind) {
    case kMoveToTarget:
    case kAdjustAndAnimate: return clamp_to_range(s.pending_target + s.pending_adjust, scroll_range(core, key));
    case kAdjustOnly: return offset + s.pending_adjust;
    default: return offset;
  }
}

void adjust_scroll(core::CoreState& core, std::uint32_t key, float value, std::uint8_t mode, float delta) {
  core::ElementTree& tree = core.tree();
  if (!tree.contains(key)) qel_util::invariant_stop(core::kInvalidKey);
  core::ScrollViewRecord* s = tree.element_mut(key).scroll_view.get();
  if (!s) return;
  if (s->pending_kind == kNoPendingScroll) {
    s->pending_adjust = 0;
    core.scroll_requests.push_back(key);
  }
  s->pending_adjust += delta;
  if (mode == kAdjustOnly) {
    if (s->pending_kind == kNoPendingScroll) s->pending_kind = kAdjustOnly;
  } else {
    s->pending_kind = mode == kAdjustAndAnimate ? kAdjustAndAnimate : kMoveToTarget;
    s->pending_target = value;
  }
  if (commands::ListState* list = list_at(core, key); list && delta != 0) {
    const list::ScrollRange r = list->scroll_range();
    list->scroll_offset = clamp_to_range(list->scroll_offset + delta, r.min, r.max);
  }
}

}  // namespace qel_core::parent_viewport
