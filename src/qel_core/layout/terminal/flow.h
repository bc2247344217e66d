// Flow arrangement of the terminal layout in whole cells: gaps, separators
// between items, line breaking, growing, shrinking and main-axis positions.
// The functions work on item records whose sizes the container has already
// measured, so that each step can be checked on plain numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qel_core/layout/terminal/frame.h"

namespace qel_core::layout::terminal {

// Justify-content byte in stored order.
enum class FlowJustify : std::uint8_t {
  not_set,
  start,
  end,
  flex_start,
  flex_end,
  center,
  stretch,
  space_between,
  space_evenly,
  space_around,
};

struct FlowItem {
  std::optional<std::int32_t> main_min;
  std::optional<std::int32_t> main_max;
  std::int32_t main_start_margin = 0;
  std::int32_t main_end_margin = 0;
  bool auto_start = false;  // main-axis start margin is auto
  bool auto_end = false;
  // Cells of padding and border before and after the item's content
  // (horizontal flow).
  std::int32_t lead = 0;
  std::int32_t trail = 0;
  std::int32_t minimum = 1;
  bool negative_margin = false;
  bool boxed = false;
  bool fill_shows = false;
  bool trailing_text = false;
  bool trims = false;  // may lose cells first when the line is too long
  bool has_text_14 = false;
  float grow = 0.0f;
  float shrink = 0.0f;
  std::int32_t content_minimum = 0;
  std::int32_t line_items = 0;
  std::int32_t row_span = 0;
  std::int32_t main_size = 0;
};

// A run of consecutive items.
struct FlowLine {
  std::size_t first = 0;
  std::size_t count = 0;
};

// Column gap in cells: 2 from 23.9999 pixels, 1 above 1e-4, else 0.
std::int32_t flow_column_gap_cells(float pixels);
// Row gap in rows: 1 from 11.9999 pixels inside a border, 15.9999 outside,
// or above 1e-4 pixels when `rule_child` (a vertical flow with an edge-rule
// child out of flow); else 0.
std::int32_t flow_row_gap_rows(float pixels, bool inside_border, bool rule_child);

// Between two items of a vertical flow: the largest of the gap and the two
// margins, at most one row, so margins collapse.
std::int32_t vertical_separator(std::int32_t gap, std::int32_t previous_end_margin,
                                std::int32_t next_start_margin);
// Between two items of a horizontal flow; `pair_alone` when the line holds
// exactly these two items.
std::int32_t horizontal_separator(const FlowItem& previous, const FlowItem& next, std::int32_t gap,
                                  bool pair_alone, bool container_filled);
// The separators of a line: the first item's start margin, then one between
// each pair of adjacent items.
std::vector<std::int32_t> line_separators(std::span<const FlowItem> items, FlowLine line,
                                          bool horizontal, std::int32_t gap,
                                          bool container_filled);

// Breaks items into lines where the running extent (margins, sizes and gaps
// within a line) would pass `limit`; every line takes at least one item.
std::vector<FlowLine> break_lines(std::span<const FlowItem> items, std::int32_t gap,
                                  std::int32_t limit);

// Sum of separators and main sizes plus the last item's end margin.
std::int32_t line_extent(std::span<const FlowItem> items, FlowLine line,
                         std::span<const std::int32_t> separators);

// Shares `free` cells among the growing items of a line by grow factor,
// floor first and the spare cells one each in order, then clamps each to its
// limits.
void grow_line(std::span<FlowItem> items, FlowLine line, std::int32_t free);

// Removes `excess` cells from the line: first from the widest trimmable items
// of 5 cells or more (horizontal flow), then in four passes (content minimum
// respected or not, weighted by shrink or not) one cell at a time from the
// largest candidate, the later one on a tie. Returns the cells that could not
// be removed.
std::int32_t shrink_line_cells(std::span<FlowItem> items, FlowLine line, std::int32_t excess,
                               bool horizontal);
// The two halves of `shrink_line_cells`, for callers that shrink the line's
// runs of lines in between: one cell at a time from the widest trimmable
// item of 5 cells or more, and the four passes.
std::int32_t trim_line_cells(std::span<FlowItem> items, FlowLine line, std::int32_t excess);
std::int32_t shrink_line_passes(std::span<FlowItem> items, FlowLine line, std::int32_t excess);

// Takes up to `excess` cells out of a line's separators and its runs of
// lines (items with `line_items` of 1 or more): first from the widest
// separator above one cell (after the first entry), then from the run that
// exceeds its floor (4 x line_items - 1, at least its row span) by most,
// then from the largest run above 4 x line_items - 1, and last, from the end
// backwards, whole runs. The later one wins every tie. Returns what remains:
// 0 when the line fits, more when nothing could give a cell, less when a
// single-line run gave up more cells than were still needed.
std::int32_t shrink_line(std::span<FlowItem> items, FlowLine line,
                         std::span<std::int32_t> separators, std::int32_t excess);

// Main-axis start of each item of the line, after auto margins and
// justification share what a fixed main size leaves.
std::vector<std::int32_t> main_positions(std::span<const FlowItem> items, FlowLine line,
                                         std::span<const std::int32_t> separators,
                                         FlowJustify justify,
                                         std::optional<std::int32_t> fixed_main_content,
                                         bool reverse);

enum class FlowCrossAlign : std::uint8_t { start, end, center, stretch };

// Cross-axis offset of an item within its line: auto margins on both sides
// centre it, on the start side alone push it to the end, on the end side
// alone keep it at the start; otherwise the alignment decides.
std::int32_t cross_offset(FlowCrossAlign align, bool auto_start, bool auto_end,
                          std::int32_t line_cross, std::int32_t size, std::int32_t start_margin,
                          std::int32_t end_margin);

// Arranges a container's in-flow children (any container but a grid) as a
// flow in whole cells: a column for block display, else along the flex
// direction, with line breaking for a wrapping flex container. In a full
// layout each child's layout is stored. Returns the content size in cells.
ContentCells flow_children(LayoutContext& context, const ContainerFrame& frame);

}  // namespace qel_core::layout::terminal
