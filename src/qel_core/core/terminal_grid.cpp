/*
 * Turns grid items into cells, column widths and row heights for a terminal, in whole character
 * cells. place_grid_items assigns a cell to each span in item order, and grid_row_count derives
 * the number of rows from that result. Widths come from the tracks alone, while heights need the
 * placed cells and the item heights, so placement has to run before them. spread_grid_rows then
 * stretches finished rows over a taller area. The functions share no state; spans, cells and
 * heights are matched by index.
 */
#include "qel_core/core/terminal_grid.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qel_core::core {

// The lower limit of 1 wins even when columns is 0 or negative. With 3 columns, a span of 5
// becomes 3 and a span of 0 becomes 1.
GridSpan bound_grid_span(GridSpan span, std::int32_t columns) {
  span.columns = std::clamp(span.columns, 1, std::max(columns, 1));
  span.rows = std::clamp(span.rows, 1, kMaxGridRowSpan);
  return span;
}

namespace {

// The columns of the area must lie inside the grid, as they are indexed without a check; only rows
// may run past the end.
bool area_free(const std::vector<std::vector<bool>>& occupied, GridCell at, GridSpan span) {
  for (std::int32_t r = at.row; r < at.row + span.rows; ++r) {
    if (static_cast<std::size_t>(r) >= occupied.size()) return true;  // rows past the end are free
    for (std::int32_t c = at.column; c < at.column + span.columns; ++c) {
      if (occupied[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) return false;
    }
  }
  return true;
}

}  // namespace

// Spans must already fit within columns, as bound_grid_span ensures for the same column count,
// because the marks below are written by plain index.
std::vector<GridCell> place_grid_items(std::span<const GridSpan> spans, std::int32_t columns) {
  columns = std::max(columns, 1);
  std::vector<std::vector<bool>> occupied;
  std::vector<GridCell> cells;
  cells.reserve(spans.size());
  GridCell cursor{};
  for (const GridSpan& span : spans) {
    // The cursor only moves forward, so holes left behind stay empty. In 3 columns, spans of 2, 2
    // and 1 land at row 0 column 0, row 1 column 0 and row 1 column 2; the last cell of row 0 is
    // not filled.
    if (cursor.column + span.columns > columns) cursor = {cursor.row + 1, 0};
    GridCell at = cursor;
    // An earlier item that spans several rows can block cells ahead of the cursor. The search ends
    // because rows past the end count as free.
    while (!area_free(occupied, at, span)) {
      ++at.column;
      if (at.column + span.columns > columns) at = {at.row + 1, 0};
    }
    const auto last_row = static_cast<std::size_t>(at.row + span.rows);
    if (occupied.size() < last_row) {
      occupied.resize(last_row, std::vector<bool>(static_cast<std::size_t>(columns), false));
    }
    for (std::int32_t r = at.row; r < at.row + span.rows; ++r) {
      for (std::int32_t c = at.column; c < at.column + span.columns; ++c) {
        occupied[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = true;
      }
    }
    cells.push_back(at);
    // The column may now equal columns; the wrap test for the next item moves it to a new row.
    cursor = {at.row, at.column + span.columns};
  }
  return cells;
}

// Takes the lowest bottom edge of the items, not that of the last one, since an earlier tall item
// may reach further down. No items give 0.
std::int32_t grid_row_count(std::span<const GridSpan> spans, std::span<const GridCell> cells) {
  std::int32_t rows = 0;
  for (std::size_t i = 0; i < spans.size() && i < cells.size(); ++i) {
    rows = std::max(rows, cells[i].row + spans[i].rows);
  }
  return rows;
}

std::vector<std::int32_t> grid_column_widths(std::span<const GridTrack> tracks,
                                             std::span<const std::int32_t> automatic_widths,
                                             std::optional<std::int32_t> content_width,
                                             std::int32_t column_gap) {
  std::vector<std::int32_t> widths(tracks.size(), 0);
  double factor_sum = 0.0;
  std::int64_t others = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    switch (tracks[i].kind) {
      case GridTrack::Kind::fixed:
        widths[i] = std::max(tracks[i].cells, 0);
        break;
      case GridTrack::Kind::automatic:
        widths[i] = i < automatic_widths.size() ? std::max(automatic_widths[i], 0) : 0;
        break;
      case GridTrack::Kind::flexible:
        factor_sum += tracks[i].factor;
        // A flexible track skips the sum below; it shares what the other tracks leave over.
        continue;
    }
    others += widths[i];
  }
  // Without a content width or a positive factor there is nothing to share out, and flexible
  // tracks stay at 0. Past this line at least one track exists, so the gap count cannot wrap
  // around.
  if (!content_width || !(factor_sum > 0.0)) return widths;
  const std::int64_t gaps =
      static_cast<std::int64_t>(column_gap) * static_cast<std::int64_t>(tracks.size() - 1);
  const std::int64_t leftover = std::max<std::int64_t>(*content_width - others - gaps, 0);
  std::int64_t given = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].kind != GridTrack::Kind::flexible) continue;
    // Rounding down keeps the sum within the leftover. A leftover of 10 over three equal factors
    // gives 3 each, and the spare cell goes to the first: 4, 3, 3.
    widths[i] = static_cast<std::int32_t>(
        std::floor(static_cast<double>(leftover) * tracks[i].factor / factor_sum));
    given += widths[i];
  }
  std::int64_t spare = leftover - given;
  for (std::size_t i = 0; i < tracks.size() && spare > 0; ++i) {
    if (tracks[i].kind != GridTrack::Kind::flexible || !(tracks[i].factor > 0.0f)) continue;
    ++widths[i];
    --spare;
  }
  return widths;
}

// row_count has to cover the rows the cells reach, as at() throws for a row outside.
std::vector<std::int32_t> grid_row_heights(std::int32_t row_count, std::span<const GridSpan> spans,
                                           std::span<const GridCell> cells,
                                           std::span<const std::int32_t> item_heights,
                                           std::int32_t row_gap) {
  std::vector<std::int32_t> rows(static_cast<std::size_t>(std::max(row_count, 0)), 0);
  const std::size_t n = std::min({spans.size(), cells.size(), item_heights.size()});
  for (std::size_t i = 0; i < n; ++i) {
    if (spans[i].rows != 1) continue;
    auto& row = rows.at(static_cast<std::size_t>(cells[i].row));
    row = std::max(row, item_heights[i]);
  }
  // Spanning items come second because they need the single-row heights settled. With rows of 1
  // and 1 and a gap of 1, an item 5 high over both covers 3, so the last row grows by 2.
  for (std::size_t i = 0; i < n; ++i) {
    if (spans[i].rows <= 1) continue;
    const auto first = static_cast<std::size_t>(cells[i].row);
    const auto last = first + static_cast<std::size_t>(spans[i].rows) - 1;
    std::int64_t covered = static_cast<std::int64_t>(row_gap) * (spans[i].rows - 1);
    for (std::size_t r = first; r <= last; ++r) covered += rows.at(r);
    if (item_heights[i] > covered) {
      rows.at(last) += static_cast<std::int32_t>(item_heights[i] - covered);
    }
  }
  return rows;
}

// Rows only grow. For heights 2, 2, 2 without gaps in 10 cells, the 4 spare cells are 1 each with
// 1 more for the first row: 4, 3, 3.
void spread_grid_rows(std::vector<std::int32_t>& rows, std::int32_t content_height,
                      std::int32_t row_gap) {
  if (rows.empty()) return;
  const std::int64_t space = static_cast<std::int64_t>(content_height) - grid_extent(rows, row_gap);
  if (space <= 0) return;
  const auto count = static_cast<std::int64_t>(rows.size());
  for (std::int64_t i = 0; i < count; ++i) {
    rows[static_cast<std::size_t>(i)] +=
        static_cast<std::int32_t>(space / count + (i < space % count ? 1 : 0));
  }
}

// Gaps count only between tracks. The 64-bit sum is limited to 0 through INT32_MAX, so large
// tracks cannot overflow the result.
std::int32_t grid_extent(std::span<const std::int32_t> tracks, std::int32_t gap) {
  if (tracks.empty()) return 0;
  std::int64_t total = static_cast<std::int64_t>(gap) * static_cast<std::int64_t>(tracks.size() - 1);
  for (std::int32_t t : tracks) total += t;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(total, 0, INT32_MAX));
}

}  // namespace qel_core::core
