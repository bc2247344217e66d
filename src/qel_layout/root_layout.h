// Root layout: a tree's root laid out against the viewport, one available
// space per axis, as a block-level box of the initial containing block
// (https://www.w3.org/TR/CSS2/visudet.html#containing-block-details). The
// viewport is also the containing block of every fixed box and of absolute
// boxes that no positioned ancestor contains; they are placed here.
#pragma once

#include "qel_layout/layout_io.h"
#include "qel_layout/tree.h"

namespace qel_layout {

// Lays the subtree of `root` out through the tree's dispatch and stores the
// root's layout (located at its margins inside the viewport). Returns the
// root's output with nothing left pending.
LayoutOutput compute_root_layout(LayoutTree& tree, NodeKey root, AxisSpace width,
                                 AxisSpace height);

}  // namespace qel_layout
