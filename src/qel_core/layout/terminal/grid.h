// Grid arrangement of the terminal layout in whole cells: column tracks,
// automatic placement of items by their spans, and row sizing. The functions
// work on plain cell counts so that the container code only measures items
// and feeds their sizes in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qel_core/layout/terminal/frame.h"

namespace qel_core::core::terminal {

struct GridTrack {
  enum class Kind : std::uint8_t { fixed, flexible, automatic };
  Kind kind = Kind::automatic;
  std::int32_t cells = 0;  // fixed tracks
  float factor = 0.0f;     // flexible tracks
};

// Spans of one item before placement.
struct GridSpan {
  std::int32_t rows = 1;
  std::int32_t columns = 1;
};

// The first cell of a placed item.
struct GridCell {
  std::int32_t row = 0;
  std::int32_t column = 0;
};

// The largest row span an item may take.
inline constexpr std::int32_t kMaxGridRowSpan = 64;

// Bounds spans to [1, columns] and [1, kMaxGridRowSpan].
GridSpan bound_grid_span(GridSpan span, std::int32_t columns);

// Places every item in order with a moving cursor: an item that does not fit
// between the cursor column and the last column starts on the next row; it
// takes the first free area from the cursor on, scanning right, then the
// following rows from column 0. Spans must already be bounded.
std::vector<GridCell> place_grid_items(std::span<const GridSpan> spans, std::int32_t columns);

// Number of rows the placed items occupy.
std::int32_t grid_row_count(std::span<const GridSpan> spans, std::span<const GridCell> cells);

// Column widths in cells. `automatic_widths` holds, per track, the largest
// width of the single-span items that start in it (0 when none does). The
// flexible tracks share what the content width leaves, floor by factor, the
// spare cells one each in order; without a known content width they are 0.
std::vector<std::int32_t> grid_column_widths(std::span<const GridTrack> tracks,
                                             std::span<const std::int32_t> automatic_widths,
                                             std::optional<std::int32_t> content_width,
                                             std::int32_t column_gap);

// Row heights in cells: each row takes the largest height of the items that
// span only it; an item over several rows whose height exceeds those rows and
// the gaps between them adds the excess to its last row.
std::vector<std::int32_t> grid_row_heights(std::int32_t row_count, std::span<const GridSpan> spans,
                                           std::span<const GridCell> cells,
                                           std::span<const std::int32_t> item_heights,
                                           std::int32_t row_gap);

// Spreads the space that a fixed content height leaves over the rows: each
// row gets an equal share and the first rows one more for the remainder.
void spread_grid_rows(std::vector<std::int32_t>& rows, std::int32_t content_height,
                      std::int32_t row_gap);

// Sum of the tracks plus a gap between each pair (0 with no tracks).
std::int32_t grid_extent(std::span<const std::int32_t> tracks, std::int32_t gap);

// The column tracks of a grid container in cells: the column template with
// counted repeats expanded, lengths (and percentages of a known content
// width) as fixed tracks, fr tracks as flexible; one flexible track for an
// empty template.
std::vector<GridTrack> grid_column_tracks(const qel_layout::GridTemplate& columns,
                                          std::optional<std::int32_t> content_width,
                                          float cell_width);
// Tracks in a template with counted repeats expanded (other repeats once).
std::int32_t grid_template_tracks(const qel_layout::GridTemplate& tracks);
// An item's span along one axis before bounding: a span count, else the
// distance between two line numbers (negative ones counted from the end of
// `track_count` tracks), else 1.
std::int32_t grid_item_span(const qel_layout::GridPlacement& placement, std::int32_t track_count);

// Arranges a grid container's in-flow children in whole cells: automatic
// placement by span, column widths from the template and the items, row
// heights from the items. In a full layout each child's layout is stored
// over its grid area. Returns the content size in cells.
ContentCells grid_children(LayoutContext& context, const ContainerFrame& frame);

}  // namespace qel_core::core::terminal
