/*
 * Walks the parent links from an element up to an ancestor and adds up the frame positions on one
 * axis, which offset_in takes from the ancestor's scroll view.
 */
#include "qel_core/tree/sticky.h"

#include <cmath>

#include "qel_util/panic.h"
#include "qel_core/tree/element_tree.h"

namespace qel_core::tree {

std::pair<bool, float> offset_in(const ElementTree& tree, std::uint32_t element, std::uint32_t ancestor) {
  if (!tree.contains(ancestor)) qel_util::invariant_stop(layout::kInvalidKey);
  const ElementNode& scroll = tree.element(ancestor);
  return offset_along(tree, element, ancestor, scroll.scroll_view() && scroll.scroll_view()->horizontal ? 0 : 1);
}

std::pair<bool, float> offset_along(const ElementTree& tree, std::uint32_t element, std::uint32_t ancestor, int axis) {
  if (!tree.contains(ancestor)) qel_util::invariant_stop(layout::kInvalidKey);
  float sum = 0;
  // When element and ancestor are the same the loop never runs, giving true and 0.
  for (std::uint32_t k = element; k != ancestor;) {
    if (!tree.contains(k)) qel_util::invariant_stop(layout::kInvalidKey);
    const ElementNode& n = tree.element(k);
    const float position = n.frame[axis];
    // Tested before adding, so the partial sum never becomes NaN.
    if (std::isnan(position)) return {false, sum};
    if (n.parent == layout::kNoNode) return {false, sum};
    sum += position;
    k = n.parent;
  }
  return {true, sum};
}

}  // namespace qel_core::tree
