// Layout of a node without children: its own sizes, else its measured
// content (when it has a measure) plus padding and border, filling a
// definite available width as a block-level box does.
#pragma once

#include "qel_layout/layout_io.h"
#include "qel_layout/style.h"
#include "qel_layout/tree.h"

namespace qel_layout {

// `measure` may be null: the content is then empty.
LayoutOutput compute_leaf_layout(const LayoutInputs& inputs, const LayoutStyle& style,
                                 const LeafMeasure* measure);

}  // namespace qel_layout
