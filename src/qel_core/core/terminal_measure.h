// Measuring in cells for the terminal layout: a node is laid out through the
// dispatch with sizes in pixels (cells times the cell size), and its result
// is read back as whole cells.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/core/layout_tree.h"

namespace qel_core::core::terminal_measure {

// Sizes in cells per axis; an empty side is not given.
using CellSizes = qel_layout::AxisPair<std::optional<std::int32_t>>;

// For a row flex container the sum, otherwise the largest, of `leaf_cells`
// over the in-flow children.
std::int32_t content_cells(LayoutContext& context, NodeKey key, const TerminalSettings& settings);

// Cells of content width a node needs: 0 for a set width, a dropped node or
// a measured node that is not text; a text leaf is laid out within
// `available` cells (unbounded when empty); other nodes sum or take the
// largest of their children.
std::int32_t leaf_cells(LayoutContext& context, NodeKey key, const TerminalSettings& settings,
                        std::optional<std::int32_t> available);

// Lays the node out for its size with the given sizes in cells and returns
// both sides in whole cells.
qel_layout::AxisPair<std::int32_t> measure_cells(LayoutContext& context, NodeKey key,
                                                 const TerminalSettings& settings,
                                                 qel_layout::RequestedAxis axis,
                                                 const CellSizes& known,
                                                 const CellSizes& available,
                                                 const CellSizes& parent);

}  // namespace qel_core::core::terminal_measure
