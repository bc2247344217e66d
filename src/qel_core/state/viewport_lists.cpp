#include "qel_core/state/viewport_lists.h"

#include <algorithm>
#include <cmath>

#include "qel_core/tree/measure.h"
#include "qel_util/panic.h"

namespace qel_core::core::parent_viewport {

namespace {

const commands::ListState* list_of(const CoreState& core, std::uint32_t key) {
  const auto& lists = core.dispatcher.lists();
  auto it = lists.find(key);
  return it == lists.end() ? nullptr : it->second.get();
}

}  // namespace

std::vector<list::StickyRecord> sticky_records(const CoreState& core, std::uint32_t viewport) {
  const ElementTree& tree = core.tree();
  if (!tree.contains(viewport)) qel_util::invariant_stop(kInvalidKey);
  const ElementNode& node = tree.element(viewport);
  std::vector<list::StickyRecord> out;
  if (!node.scroll_view) return out;
  if (const commands::ListState* list = list_of(core, viewport)) {
    if (list->window.uses_parent_viewport) return out;
    out = list->window.sticky;
  }
  const ScrollViewRecord& scroll = *node.scroll_view;
  for (std::uint32_t key : scroll.nested_lists) {
    if (!tree.contains(key)) qel_util::invariant_stop(kInvalidKey);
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
  if (out.size() <= measure::kInsertionSortLimit) {
    for (std::size_t i = 1; i < out.size(); ++i) {
      for (std::size_t j = i; j > 0 && before(out[j], out[j - 1]); --j) std::swap(out[j], out[j - 1]);
    }
  } else {
    std::stable_sort(out.begin(), out.end(), before);
  }
  return out;
}

void mark_windowed_lists(CoreState& core, const ScrollViewRecord& scroll) {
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
  const ElementNode& node = core.tree().element(key);
  if (!node.layout) return std::nullopt;
  const LayoutNode& layout = core.tree().layout_tree().node(*node.layout);
  if (!layout.last_layout) return std::nullopt;
  const qel_layout::AxisPair<float>& size = layout.layout.content_size;
  if (std::isnan(size.width) || std::isnan(size.height)) return std::nullopt;
  return size;
}

}  // namespace qel_core::core::parent_viewport
