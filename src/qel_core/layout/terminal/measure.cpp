/*
 * Converts cell counts to pixels, runs the tree's layout on them and reads the answer back as
 * cells. content_cells and leaf_cells call each other down the tree to find how much width some
 * content needs, while measure_cells asks for the size of one node under given limits. place_cells
 * is the step that stores something: it runs the full layout of a node, then works out inset,
 * margins and bleed and writes the final result to the tree. The tree comes from the context and
 * the cell size from the settings.
 */
#include "qel_core/layout/terminal/measure.h"

#include <algorithm>

#include "qel_core/layout/terminal/cells.h"
#include "qel_core/layout/terminal/queries.h"

namespace qel_core::layout::terminal {

namespace {

using qel_layout::AvailableSpace;
using qel_layout::LayoutInputs;

// An empty count stays empty instead of becoming zero, so an unknown side is still unknown to the
// layout. With cells of 10 pixels, 3 cells give 30.
std::optional<float> pixels(std::optional<std::int32_t> cells, float extent) {
  if (!cells) return std::nullopt;
  return static_cast<float>(*cells) * extent;
}

// Here an empty count means no limit, so the content may take its full unwrapped width.
AvailableSpace space(std::optional<std::int32_t> cells, float extent) {
  return cells ? AvailableSpace::definite(static_cast<float>(*cells) * extent)
               : AvailableSpace::max_content();
}

}  // namespace

std::int32_t content_cells(LayoutContext& context, NodeKey key, const TerminalSettings& settings) {
  const LayoutTree& tree = context.tree();
  const qel_layout::LayoutStyle& s = tree.style_of(key);
  const bool row = s.display == qel_layout::Display::flex &&
                   (s.flex_direction == qel_layout::FlexDirection::row ||
                    s.flex_direction == qel_layout::FlexDirection::row_reverse);
  // The sum runs in 64 bits because adding large 32-bit counts could overflow; the return clamps
  // it to INT32_MAX. Without in-flow children the result is 0.
  std::int64_t total = 0;
  const std::size_t n = tree.child_count(key);
  for (std::size_t i = 0; i < n; ++i) {
    const NodeKey c = tree.child_at(key, i);
    if (tree.style_of(c).is_absolutely_positioned()) continue;
    // Children are asked without a width limit. Texts of 3 and 4 cells give 7 in a row and 4 in a
    // column.
    const std::int64_t cells = leaf_cells(context, c, settings, std::nullopt);
    total = row ? total + cells : std::max(total, cells);
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
}

std::int32_t leaf_cells(LayoutContext& context, NodeKey key, const TerminalSettings& settings,
                        std::optional<std::int32_t> available) {
  LayoutTree& tree = context.tree();
  // Any width that is not automatic ends the question here, before children or text are looked at.
  if (tree.style_of(key).size.width.kind != qel_layout::LengthKind::automatic) return 0;
  if (layout::terminal::terminal_skips(tree, key)) return 0;
  const LayoutNode& node = tree.node(key);
  // A node without a measure passes the question to its children, and `available` plays no part on
  // that path.
  if (!node.measure()) return content_cells(context, key, settings);
  if (!node.terminal_hints.is_text()) return 0;
  LayoutInputs in;
  // The limit applies to the width alone. Seven characters of 10 pixels need 7 cells with no limit
  // and report 4 under a limit of 4 cells.
  in.available_width = space(available, settings.cell_width);
  in.available_height = AvailableSpace::max_content();
  in.width_indefinite = in.height_indefinite = true;
  in.run_mode = qel_layout::RunMode::size_only;
  const qel_layout::LayoutOutput out = tree.dispatch_layout(context, key, in, nullptr);
  return cells_floor(out.size.width, settings.cell_width);
}

qel_layout::AxisPair<std::int32_t> measure_cells(LayoutContext& context, NodeKey key,
                                                 const TerminalSettings& settings,
                                                 qel_layout::RequestedAxis axis,
                                                 const CellSizes& known,
                                                 const CellSizes& available,
                                                 const CellSizes& parent) {
  // Empty known and parent sides pass through as unknown and empty available sides as unbounded,
  // so a caller can fix one side and ask for the other.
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
  return {cells_floor(out.size.width, settings.cell_width),
          cells_floor(out.size.height, settings.cell_height)};
}

// The order of steps matters: the full layout runs before the placement is read, and set_layout
// comes last with the finished result.
void place_cells(LayoutContext& context, NodeKey key, const TerminalSettings& settings,
                 const CellPlace& place, const CellSizes& base) {
  LayoutTree& tree = context.tree();
  const float cw = settings.cell_width;
  const float ch = settings.cell_height;
  LayoutInputs in;
  in.known_width = static_cast<float>(place.width) * cw;
  in.known_height = static_cast<float>(place.height) * ch;
  in.parent_width = pixels(base.width, cw);
  in.parent_height = pixels(base.height, ch);
  in.available_width = AvailableSpace::definite(*in.known_width);
  in.available_height = AvailableSpace::definite(*in.known_height);
  in.run_mode = qel_layout::RunMode::full_layout;
  tree.dispatch_layout(context, key, in, nullptr);

  const qel_layout::LayoutStyle& s = tree.style_of(key);
  // A relative inset moves the node by whole cells: left, else right
  // negated; percentages of the node's own size.
  const auto inset = [](const qel_layout::Length& start, const qel_layout::Length& end,
                        bool axis_allows, float size, float extent) -> std::int32_t {
    const auto cells = [&](const qel_layout::Length& l) -> std::optional<std::int32_t> {
      if (l.kind == qel_layout::LengthKind::pixels) return cells_nearest(l.value, extent);
      // `axis_allows` says whether the container's side is known. Without it a percentage counts
      // as unset and the opposite side gets its turn.
      if (l.kind == qel_layout::LengthKind::percent && axis_allows) {
        return cells_nearest(l.value * size, extent);
      }
      return std::nullopt;
    };
    if (const auto c = cells(start)) return *c;
    if (const auto c = cells(end)) return -*c;
    return 0;
  };
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  if (s.position == qel_layout::Position::relative) {
    // With 10 pixel cells, a right inset of 25 pixels and no left one gives 2 cells and so a `dx`
    // of -2.
    dx = inset(s.inset.left, s.inset.right, base.width.has_value(), *in.known_width, cw);
    dy = inset(s.inset.top, s.inset.bottom, base.height.has_value(), *in.known_height, ch);
  }

  const std::optional<float> base_width = pixels(base.width, cw);
  const bool exact = layout::terminal::only_out_of_flow(tree, key);
  qel_layout::Edges<std::int32_t> margin =
      margin_cells(cw, ch, s, base_width.has_value(), base_width, context.inside_border(), exact);
  const layout::terminal::BleedCells bleed =
      layout::terminal::bleed_cells(tree, key, settings, context.inside_border(), base_width.has_value(), base_width);
  // Cells taken by the bleed come off the margin, so a margin of 0 with 2 cells taken becomes -2.
  // negative_margin_cells reads such margins back from the stored layout.
  margin.left -= bleed.left_taken;
  margin.right -= bleed.right_taken;

  const auto px = [](std::int32_t cells, float extent) {
    return static_cast<float>(cells) * extent;
  };
  const TerminalPlacement* placement = tree.node(key).terminal_placement();
  // A node without a placement gets zero border and padding.
  const BoxCells decoration = placement ? static_cast<const BoxCells&>(*placement) : BoxCells{};
  qel_layout::LayoutResult r;
  r.order = place.order;
  // The inset is added in cells before scaling, which keeps the stored position on a whole cell.
  r.x = px(place.x + dx, cw);
  r.y = px(place.y + dy, ch);
  r.size = {px(place.width, cw), px(place.height, ch)};
  r.border = {px(decoration.border_left, cw), px(decoration.border_right, cw),
              px(decoration.border_top, ch), px(decoration.border_bottom, ch)};
  r.padding = {px(decoration.padding_left, cw), px(decoration.padding_right, cw),
               px(decoration.padding_top, ch), px(decoration.padding_bottom, ch)};
  r.margin = {px(margin.left, cw), px(margin.right, cw), px(margin.top, ch),
              px(margin.bottom, ch)};
  tree.set_layout(key, r);
}

}  // namespace qel_core::layout::terminal
