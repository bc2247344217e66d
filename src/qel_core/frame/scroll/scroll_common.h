// What the scroll phases of the frame update (sticky ranges, paced
// attaching, follow) share: the sort of their short lists, the element
// kinds that are placed apart from their parents' content, and an
// element's laid-out box in its parent's coordinates.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "qel_core/records/chunked_slab.h"
#include "qel_core/tree/element_tree.h"
#include "qel_core/tree/measure.h"
#include "qel_util/panic.h"

namespace qel_core::frame::scroll {

// An insertion sort up to measure::kInsertionSortLimit items (no
// allocation, and quick for the few entries a scroll view usually has), a
// stable merge sort beyond. Both keep equal items in their order.
template <class T, class Less>
void sort_short(std::vector<T>& items, Less less) {
  if (items.size() <= core::measure::kInsertionSortLimit) {
    for (std::size_t i = 1; i < items.size(); ++i) {
      for (std::size_t j = i; j > 0 && less(items[j], items[j - 1]); --j) std::swap(items[j], items[j - 1]);
    }
    return;
  }
  std::stable_sort(items.begin(), items.end(), less);
}

// The element at a key that the core's bookkeeping promises to be live.
inline const core::ElementNode& live_element(const core::ElementTree& tree, std::uint32_t key) {
  if (!tree.contains(key)) qel_util::invariant_stop(chunked_slab::kInvalidKey);
  return tree.element(key);
}

// Screens, modals, header items, input accessories and overlays are placed
// apart from their parents' content: what lies below them is not scrolled
// by the scroll views above them.
inline bool separately_positioned(core::NodeKind kind) {
  return kind == core::NodeKind::Screen || kind == core::NodeKind::Modal || kind == core::NodeKind::HeaderItem ||
         kind == core::NodeKind::InputAccessory || kind == core::NodeKind::Overlay;
}

// The element's laid-out box in its parent's coordinates (the root's in
// the window's), unscrolled; NaN where it is not laid out.
inline std::array<float, 4> box_in_parent(const core::ElementTree& tree, const core::ElementNode& n) {
  std::array<float, 4> box = n.window_rect;
  if (n.parent != core::kNoNode) {
    const core::ElementNode& parent = live_element(tree, n.parent);
    box[0] -= parent.window_rect[0];
    box[1] -= parent.window_rect[1];
  }
  return box;
}

}  // namespace qel_core::frame::scroll
