// CSS 2 block layout: block-level children stacked in normal flow, widths
// from https://www.w3.org/TR/CSS2/visudet.html#blockwidth, heights from
// https://www.w3.org/TR/CSS2/visudet.html#normal-block, vertical margins
// collapsing (https://www.w3.org/TR/CSS2/box.html#collapsing-margins).
//
// A node given a block context takes part in that block formatting context
// (its margins may collapse with its children's); a node given none, a
// flow-root or a scroll container starts its own.
#pragma once

#include "qel_layout/layout_io.h"
#include "qel_layout/tree.h"

namespace qel_layout {

LayoutOutput compute_block_layout(LayoutTree& tree, NodeKey node, const LayoutInputs& inputs,
                                  const BlockContext* block);

}  // namespace qel_layout
