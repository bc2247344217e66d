// CSS Grid Layout Level 1 for one grid container
// (https://www.w3.org/TR/css-grid-1/): the explicit grid from the templates
// and areas, placement with the implicit grid (#auto-placement-algo), the
// track sizing algorithm with intrinsic contributions and flexible tracks
// (#algo-track-sizing), content and self alignment (#alignment) and the
// container's first baseline (#grid-baselines).
//
// Columns and rows share one code path: every step takes an axis (0 for
// columns, 1 for rows). Items are laid out through the tree. Absolutely
// positioned children of a positioned grid container are placed here
// against their grid area (#abspos-items); otherwise they become pending
// records whose static position is the start of the content box.
#pragma once

#include "qel_layout/layout_io.h"
#include "qel_layout/tree.h"

namespace qel_layout {

LayoutOutput compute_grid_layout(LayoutTree& tree, NodeKey node, const LayoutInputs& inputs);

}  // namespace qel_layout
