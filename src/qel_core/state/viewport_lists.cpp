#include "qel_core/state/viewport_lists.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qel_core/tree/measure.h"
#include "qel_util/panic.h"

namespace qel_core::state {

namespace {

const commands::ListState* list_of(const CoreState& core, std::uint32_t key) {
  const auto& lists = core.dispatcher.lists();
  auto it = lists.find(key);
  return it == lists.end() ? nullptr : it->second.get();
}
commands::ListState* list_of(CoreState& core, std::uint32_t key) {
  auto& lists = core.dispatcher.lists();
  const auto found = lists.find(key);
  return found == lists.end() ? nullptr : found->second.get();
}

// The element's laid-out length along the axis; NaN without a layout node.
float laid_out_length(const tree::ElementTree& tree, const tree::ElementNode& n, bool horizontal) {
  if (!n.layout) return std::numeric_limits<float>::quiet_NaN();
  const layout::PlacedBox& r = tree.layout_tree().node(*n.layout).layout;
  return horizontal ? r.size.width : r.size.height;
}

// What a scrolling element scrolls over, from its border box's corner. The
// layout's content extent (negative when it runs right to left) is at
// least the border box and reaches the content's far end with its end
// padding; content that reaches past the box has that end under the far
// border, which is added so that the end scrolls out from under it.
float scrolled_length(float extent, float box, float far_border) {
  const float length = std::fabs(extent);
  return length > box ? length + far_border : length;
}
qel_layout::AxisPair<float> scrolled_extent(const qel_layout::LayoutResult& r) {
  return {scrolled_length(r.content_size.width, r.size.width, r.border.right),
          scrolled_length(r.content_size.height, r.size.height, r.border.bottom)};
}

// The length of the element's content along the axis; NaN when it was
// never laid out.
float content_length(const tree::ElementTree& tree, const tree::ElementNode& n, bool horizontal) {
  if (!n.layout) return std::numeric_limits<float>::quiet_NaN();
  const qel_layout::AxisPair<float> extent = scrolled_extent(tree.layout_tree().node(*n.layout).result());
  return horizontal ? extent.width : extent.height;
}

}  // namespace

std::vector<list::StickyRecord> sticky_records(const CoreState& core, std::uint32_t viewport) {
  const tree::ElementTree& tree = core.tree();
  if (!tree.contains(viewport)) qel_util::invariant_stop(layout::kInvalidKey);
  const tree::ElementNode& node = tree.element(viewport);
  std::vector<list::StickyRecord> out;
  if (!node.scroll_view()) return out;
  if (const commands::ListState* list = list_of(core, viewport)) {
    if (list->window.uses_parent_viewport) return out;
    out = list->window.sticky;
  }
  const tree::ScrollViewRecord& scroll = *node.scroll_view();
  for (std::uint32_t key : scroll.nested_lists) {
    if (!tree.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
    if (const commands::ListState* list = list_of(core, key)) {
      out.insert(out.end(), list->window.sticky.begin(), list->window.sticky.end());
    }
  }
  out.insert(out.end(), scroll.sticky_records.begin(), scroll.sticky_records.end());
  auto before = [&](const list::StickyRecord& a, const list::StickyRecord& b) {
    const bool a_front = scroll.front_sticky == a.node, b_front = scroll.front_sticky == b.node;
    if (a_front != b_front) return b_front;
    return a.node < b.node;
  };
  if (out.size() <= tree::kInsertionSortLimit) {
    for (std::size_t i = 1; i < out.size(); ++i) {
      for (std::size_t j = i; j > 0 && before(out[j], out[j - 1]); --j) std::swap(out[j], out[j - 1]);
    }
  } else {
    std::stable_sort(out.begin(), out.end(), before);
  }
  return out;
}

void mark_windowed_lists(CoreState& core, const tree::ScrollViewRecord& scroll) {
  auto& lists = core.dispatcher.lists();
  for (std::uint32_t list : scroll.nested_lists) {
    if (auto it = lists.find(list); it != lists.end() && it->second) it->second->dirty = true;
  }
}

std::optional<qel_layout::AxisPair<float>> content_size(const CoreState& core, std::uint32_t key) {
  const auto& lists = core.dispatcher.lists();
  if (auto it = lists.find(key); it != lists.end() && it->second) {
    const commands::ListState& list = *it->second;
    if (std::isnan(list.sent_extent) || std::isnan(list.sent_cross)) return std::nullopt;
    return list.axis == 0 ? qel_layout::AxisPair<float>{list.sent_cross, list.sent_extent}
                          : qel_layout::AxisPair<float>{list.sent_extent, list.sent_cross};
  }
  const tree::ElementNode& node = core.tree().element(key);
  if (!node.layout) return std::nullopt;
  const layout::LayoutNode& layout = core.tree().layout_tree().node(*node.layout);
  if (!layout.has_last_layout) return std::nullopt;
  qel_layout::AxisPair<float> size = scrolled_extent(layout.result());
  if (std::isnan(size.width) || std::isnan(size.height)) return std::nullopt;
  // Across its axis a scroll view's content fills at least the view.
  if (node.scroll_view()) {
    const qel_layout::AxisPair<float>& box = layout.layout.size;
    if (node.scroll_view()->horizontal) {
      size.height = std::fmax(size.height, box.height);
    } else {
      size.width = std::fmax(size.width, box.width);
    }
  }
  return size;
}

tree::ScrollRange scroll_range(const CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  if (!tree.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
  const tree::ElementNode& n = tree.element(key);
  if (const commands::ListState* list = list_of(core, key)) {
    const list::ScrollRange r = list->scroll_range();
    return {true, r.min, r.max};
  }
  if (!n.scroll_view()) return {};
  const tree::ScrollViewRecord& s = *n.scroll_view();
  const float length = laid_out_length(tree, n, s.horizontal);
  if (std::isnan(length)) return {};
  const float lead = s.horizontal ? s.content_insets[3] : s.content_insets[0];
  const float trail = s.horizontal ? s.content_insets[1] : s.content_insets[2];
  float content = content_length(tree, n, s.horizontal);
  if (std::isnan(content)) content = length;
  const float min = -lead;
  return {true, min, std::max(min, content + trail - length)};
}

std::pair<float, float> scroll_extent(const CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  if (!tree.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
  const tree::ElementNode& n = tree.element(key);
  if (!n.scroll_view()) qel_util::invariant_stop(tree::kScroll);
  const tree::ScrollViewRecord& s = *n.scroll_view();
  std::pair<float, float> extent = tree::reported_offset(s);
  const commands::ListState* list = list_of(core, key);
  // Nothing asked for since the last report: where the platform put it.
  if (!list && s.scroll_steps.empty() && s.pending_kind == tree::kNoPendingScroll) return extent;
  float& along = s.horizontal ? extent.first : extent.second;
  // A list keeps its own offset; a scroll view goes from the reported one
  // through the steps the UI thread has not confirmed.
  const float offset = list ? list->scroll_offset : tree::project_scroll_steps(along, s.scroll_steps);
  switch (s.pending_kind) {
    case tree::kMoveToTarget:
    case tree::kAdjustAndAnimate:
      along = tree::clamp_to_range(s.pending_target + s.pending_adjust, scroll_range(core, key));
      break;
    case tree::kAdjustOnly: along = offset + s.pending_adjust; break;
    default: along = offset; break;
  }
  return extent;
}

float scroll_position(const CoreState& core, std::uint32_t key) {
  const auto [x, y] = scroll_extent(core, key);
  return core.tree().element(key).scroll_view()->horizontal ? x : y;
}

void adjust_scroll(CoreState& core, std::uint32_t key, float value, std::uint8_t mode, float delta) {
  tree::ElementTree& tree = core.tree();
  if (!tree.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
  tree::ScrollViewRecord* s = tree.element_mut(key).scroll_view();
  if (!s) return;
  if (s->pending_kind == tree::kNoPendingScroll) {
    s->pending_adjust = 0;
    core.scroll_requests.push_back(key);
  }
  s->pending_adjust += delta;
  if (mode == tree::kAdjustOnly) {
    if (s->pending_kind == tree::kNoPendingScroll) s->pending_kind = tree::kAdjustOnly;
  } else {
    s->pending_kind = mode == tree::kAdjustAndAnimate ? tree::kAdjustAndAnimate : tree::kMoveToTarget;
    s->pending_target = value;
  }
  if (commands::ListState* list = list_of(core, key)) {
    const list::ScrollRange r = list->scroll_range();
    if (s->pending_kind == tree::kMoveToTarget) {
      // A move to a target places the list there (with this frame's
      // adjustments); a range that holds no offset (its minimum above its
      // maximum, a NaN bound) gives its minimum.
      list->scroll_offset = tree::clamp_to_range(s->pending_target + s->pending_adjust, r.min, r.max);
    } else if (delta != 0) {
      list->scroll_offset = tree::clamp_to_range(list->scroll_offset + delta, r.min, r.max);
    }
    list->dirty = true;
  }
  // The lists that take their window from this view see it move.
  mark_windowed_lists(core, *s);
}

}  // namespace qel_core::state
