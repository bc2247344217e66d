// Where an element lies inside an ancestor along that ancestor's scroll
// axis, for positioning sticky elements and list headers.
#pragma once

#include <cstdint>
#include <utility>

#include "qel_core/tree/element_tree_fwd.h"

namespace qel_core::tree {

// The sum of the positions (x for a horizontal scroll view, y otherwise)
// from `element` up to `ancestor`, not counting the ancestor's own. Found
// is false when the chain passes an element that is not laid out, or
// reaches the root without meeting the ancestor (the sum so far, the
// root's child's position included). A dead key stops the thread.
std::pair<bool, float> offset_in(const ElementTree& tree, std::uint32_t element, std::uint32_t ancestor);

// The same sum along a given axis (0 x, 1 y), of the frames the elements
// were placed at.
std::pair<bool, float> offset_along(const ElementTree& tree, std::uint32_t element, std::uint32_t ancestor, int axis);

}  // namespace qel_core::tree
