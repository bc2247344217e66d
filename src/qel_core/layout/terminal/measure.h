// Measuring in cells for the terminal layout: a node is laid out through the
// dispatch with sizes in pixels (cells times the cell size), and its result
// is read back as whole cells.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/layout/layout_tree.h"
#include "qel_core/layout/terminal/queries.h"

namespace qel_core::core::terminal {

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

// Where a child goes, in cells, and its order among its siblings.
struct CellPlace {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t order = 0;
};

// Lays the node out at the given size, moves a relatively positioned node by
// its inset, and stores its layout in pixels with the box its layout chose
// (its terminal placement) as border and padding and its margins in cells
// (less what it bleeds over its ancestor's padding). `base` is the
// container's content box in cells, the base of percentages.
void place_cells(LayoutContext& context, NodeKey key, const TerminalSettings& settings,
                 const CellPlace& place, const CellSizes& base);

}  // namespace qel_core::core::terminal
