// The terminal layout: while a tree is in terminal mode the dispatch hands
// every shown node to `layout_node`, which sizes it in whole character
// cells, lays its children out on cells and stores pixel layouts (cells
// times the cell size), so the rest of the system sees ordinary layouts on a
// cell raster.
#pragma once

#include <cstdint>

#include "qel_core/layout/layout_tree.h"
#include "qel_core/layout/terminal/hints.h"

namespace qel_core::core::terminal {

// One node: its size in cells for the inputs and, in a full layout, the
// stored layouts of its children and its own placement record. The output
// carries the size (and a container's content extent) in pixels and nothing
// else.
qel_layout::LayoutOutput layout_node(LayoutContext& context, NodeKey key,
                                     const qel_layout::LayoutInputs& inputs,
                                     const TerminalSettings& settings);

// A whole pass from `root` against the viewport: the root takes the
// offered width (and its content's height unless its style fixes one) and
// its layout is stored at the origin with its chosen box.
qel_layout::LayoutOutput layout_root(LayoutContext& context, NodeKey root,
                                     qel_layout::AxisSpace width, qel_layout::AxisSpace height,
                                     const TerminalSettings& settings);

// A size offered in pixels as whole cells: floor(pixels / extent + 1e-4), at
// least 0; NaN gives 0 and huge values saturate.
std::int32_t offered_cells(float pixels, float extent);

}  // namespace qel_core::core::terminal
