// Out-of-flow placement: absolutely and fixed positioned boxes placed
// against their containing block
// (https://drafts.csswg.org/css-position-3/#abspos-layout,
// https://www.w3.org/TR/CSS2/visudet.html#abs-non-replaced-width and
// #abs-non-replaced-height).
//
// Algorithms do not place such children themselves: they return them as
// pending records with their static position, and the node that turns out
// to be their containing block (a positioned node, or the root for fixed
// boxes) places them with `place_out_of_flow`.
#pragma once

#include <vector>

#include "qel_layout/layout_io.h"
#include "qel_layout/tree.h"

namespace qel_layout {

struct OutOfFlowPlacement {
  // What was placed, in the container's border-box space; NaN when nothing.
  OverflowExtents extent;
  // Records this container does not contain, in their original order.
  std::vector<PendingOutOfFlow> unplaced;
};

// Places the records this container contains: kind absolute when
// `positioned`, kind fixed when `contains_fixed` (the root, or a node that
// acts as containing block for fixed boxes). Each placed box is laid out
// through the tree and stored with a location relative to its parent.
// `direction` is the container's: an over-constrained horizontal position
// ignores the right inset under ltr, the left one under rtl.
OutOfFlowPlacement place_out_of_flow(LayoutTree& tree, std::vector<PendingOutOfFlow> records,
                                     const ContainingBox& box, Direction direction,
                                     bool positioned, bool contains_fixed);

// Merges a placement's extent into a node's overflow. A scroll container
// clamps the start of an axis to 0 (or, for a reversed axis, its end to the
// containing box) since content before the scroll origin is unreachable.
void merge_out_of_flow_extent(LayoutOutput& output, const OverflowExtents& placed,
                              const ContainingBox& box, bool scroll_container);

// Appends a child's pending records to a parent's list, moved from the
// child's border-box space into the parent's by the child's location.
void adopt_pending(std::vector<PendingOutOfFlow>& into, std::vector<PendingOutOfFlow>& from,
                   float child_x, float child_y, std::uint32_t& order);

// Puts a container's own pending records ahead of those passed up from its
// items and numbers the whole list in that order. `own` is left empty.
void put_own_pending_first(std::vector<PendingOutOfFlow>& pending,
                           std::vector<PendingOutOfFlow>& own);

}  // namespace qel_layout
