/*
 * Measures nodes in terminal cells by converting cell counts to pixels, running the layout
 * dispatch and converting the resulting size back. content_cells and leaf_cells call each other to
 * walk down a subtree: a node without a measure function hands over to its children, and a text
 * leaf ends the walk with a real layout. measure_cells is the direct way in, for callers that
 * already have sizes per axis.
 */
#include "qel_core/core/terminal_measure.h"

#include <algorithm>

#include "qel_core/core/terminal_cells.h"
#include "qel_core/core/terminal_queries.h"

namespace qel_core::core::terminal_measure {

namespace {

using qel_layout::AvailableSpace;
using qel_layout::LayoutInputs;

// A missing size stays missing, so the layout can tell it from a size of 0.
std::optional<float> pixels(std::optional<std::int32_t> cells, float extent) {
  if (!cells) return std::nullopt;
  return static_cast<float>(*cells) * extent;
}

// Here a missing size means unbounded room, so text is asked for its full width.
AvailableSpace space(std::optional<std::int32_t> cells, float extent) {
  return cells ? AvailableSpace::definite(static_cast<float>(*cells) * extent)
               : AvailableSpace::max_content();
}

}  // namespace

// Only the widths of the children count; gaps and padding are not added. Children of 3, 4 and 2
// cells need 9 in a row flex container and 4 in another one.
std::int32_t content_cells(LayoutContext& context, NodeKey key, const TerminalSettings& settings) {
  const LayoutTree& tree = context.tree();
  const qel_layout::LayoutStyle& s = tree.style_of(key);
  const bool row = s.display == qel_layout::Display::flex &&
                   (s.flex_direction == qel_layout::FlexDirection::row ||
                    s.flex_direction == qel_layout::FlexDirection::row_reverse);
  std::int64_t total = 0;
  const std::size_t n = tree.child_count(key);
  for (std::size_t i = 0; i < n; ++i) {
    const NodeKey c = tree.child_at(key, i);
    // Absolutely positioned children take no room in the flow.
    if (tree.style_of(c).is_absolutely_positioned()) continue;
    // Children are measured without a limit, so their text counts at its unwrapped width.
    const std::int64_t cells = leaf_cells(context, c, settings, std::nullopt);
    total = row ? total + cells : std::max(total, cells);
  }
  // The sum is kept in 64 bits and limited here, as many wide children could pass the 32-bit
  // range.
  return static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
}

// The early returns are ordered: a set width or a dropped node ends the walk before its children
// are looked at. The limit in available reaches only a text leaf and is not passed on to
// content_cells.
std::int32_t leaf_cells(LayoutContext& context, NodeKey key, const TerminalSettings& settings,
                        std::optional<std::int32_t> available) {
  LayoutTree& tree = context.tree();
  if (tree.style_of(key).size.width.kind != qel_layout::LengthKind::automatic) return 0;
  if (terminal_queries::terminal_skips(tree, key)) return 0;
  const LayoutNode& node = tree.node(key);
  if (!node.measure) return content_cells(context, key, settings);
  if (!node.terminal_hints.is_text()) return 0;
  LayoutInputs in;
  in.available_width = space(available, settings.cell_width);
  in.available_height = AvailableSpace::max_content();
  // Neither side has a size given from outside, so both are marked as indefinite.
  in.width_indefinite = in.height_indefinite = true;
  in.run_mode = qel_layout::RunMode::size_only;
  const qel_layout::LayoutOutput out = tree.dispatch_layout(context, key, in, nullptr);
  return cells_floor(out.size.width, settings.cell_width);
}

// Known and parent sizes stay unset when empty, while an empty available size becomes max-content.
qel_layout::AxisPair<std::int32_t> measure_cells(LayoutContext& context, NodeKey key,
                                                 const TerminalSettings& settings,
                                                 qel_layout::RequestedAxis axis,
                                                 const CellSizes& known,
                                                 const CellSizes& available,
                                                 const CellSizes& parent) {
  LayoutInputs in;
  in.known_width = pixels(known.width, settings.cell_width);
  in.known_height = pixels(known.height, settings.cell_height);
  in.parent_width = pixels(parent.width, settings.cell_width);
  in.parent_height = pixels(parent.height, settings.cell_height);
  in.available_width = space(available.width, settings.cell_width);
  in.available_height = space(available.height, settings.cell_height);
  in.run_mode = qel_layout::RunMode::size_only;
  in.axis = axis;
  const qel_layout::LayoutOutput out = context.tree().dispatch_layout(context, key, in, nullptr);
  // Each axis is divided by its own cell extent: 30 by 60 pixels in cells of 10 by 20 give 3 by 3.
  return {cells_floor(out.size.width, settings.cell_width),
          cells_floor(out.size.height, settings.cell_height)};
}

}  // namespace qel_core::core::terminal_measure
