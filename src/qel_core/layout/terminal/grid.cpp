/*
 * Turns a grid container's style and in-flow children into whole-cell boxes, working from spans to
 * columns to rows. Spans are bounded and placed first, because automatic columns are sized from
 * the items that start in them. The column widths then fix the width at which each item's height
 * is measured, and those heights size the rows. The helpers keep no state between calls and pass
 * parallel arrays indexed by item or by track, so the order of the items must stay the same
 * throughout. grid_children runs them in this order and is the one that queries the layout tree.
 */
#include "qel_core/layout/terminal/grid.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "qel_core/layout/terminal/cells.h"
#include "qel_core/layout/terminal/flow.h"
#include "qel_core/layout/terminal/measure.h"

namespace qel_core::core::terminal {

// place_grid_items needs this to run first, since a span wider than the grid would index past the
// occupancy rows. With 3 columns, a span of 5 columns becomes 3 and a span of 0 rows becomes 1. A
// column count below 1 is read as 1, which keeps the clamp's lower bound from exceeding its upper
// one.
GridSpan bound_grid_span(GridSpan span, std::int32_t columns) {
  span.columns = std::clamp(span.columns, 1, std::max(columns, 1));
  span.rows = std::clamp(span.rows, 1, kMaxGridRowSpan);
  return span;
}

namespace {

// The caller must keep at.column + span.columns within the grid, as the column index is not
// checked here. Rows are tested from the top, so once one lies past the end the remaining ones do
// too and the answer is known.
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

// The occupancy table grows only as far as the lowest placed item, and rows below it count as
// free, so the search for an area ends for bounded spans. The cursor never moves back, so a hole
// left behind by a wide item stays empty even if a later item would fit there.
std::vector<GridCell> place_grid_items(std::span<const GridSpan> spans, std::int32_t columns) {
  columns = std::max(columns, 1);
  std::vector<std::vector<bool>> occupied;
  std::vector<GridCell> cells;
  cells.reserve(spans.size());
  GridCell cursor{};
  for (const GridSpan& span : spans) {
    // The cursor may stand one past the last column after an item that ended there; as a span is
    // at least 1, the next item then wraps here.
    if (cursor.column + span.columns > columns) cursor = {cursor.row + 1, 0};
    GridCell at = cursor;
    while (!area_free(occupied, at, span)) {
      ++at.column;
      // Wrapping before the next area_free call keeps its column index inside the row.
      if (at.column + span.columns > columns) at = {at.row + 1, 0};
    }
    // The table must reach the item's last row before the cells are marked, because the marking
    // below indexes it directly.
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
    cursor = {at.row, at.column + span.columns};
  }
  return cells;
}

// The maximum over all items is needed because the last item need not reach lowest: a three-row
// item at row 0 followed by a one-row item beside it gives 3, not 1.
std::int32_t grid_row_count(std::span<const GridSpan> spans, std::span<const GridCell> cells) {
  std::int32_t rows = 0;
  for (std::size_t i = 0; i < spans.size() && i < cells.size(); ++i) {
    rows = std::max(rows, cells[i].row + spans[i].rows);
  }
  return rows;
}

// Works in two passes: fixed and automatic tracks are settled first, since only what they and the
// gaps leave can be shared by factor.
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
        continue;
    }
    others += widths[i];
  }
  // The negated comparison also stops on a NaN sum, and a positive sum guarantees at least one
  // track, so the size minus one below cannot wrap around.
  if (!content_width || !(factor_sum > 0.0)) return widths;
  const std::int64_t gaps =
      static_cast<std::int64_t>(column_gap) * static_cast<std::int64_t>(tracks.size() - 1);
  // When the other tracks and the gaps already exceed the content width, the flexible tracks get 0
  // rather than a negative share.
  const std::int64_t leftover = std::max<std::int64_t>(*content_width - others - gaps, 0);
  std::int64_t given = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].kind != GridTrack::Kind::flexible) continue;
    widths[i] = static_cast<std::int32_t>(
        std::floor(static_cast<double>(leftover) * tracks[i].factor / factor_sum));
    given += widths[i];
  }
  // Each floor drops less than one cell, so the spare is smaller than the number of flexible
  // tracks and one pass hands it out. For 10 cells and factors 1 and 2 the floors are 3 and 6, and
  // the spare cell makes them 4 and 6. A track with factor 0 gets none.
  std::int64_t spare = leftover - given;
  for (std::size_t i = 0; i < tracks.size() && spare > 0; ++i) {
    if (tracks[i].kind != GridTrack::Kind::flexible || !(tracks[i].factor > 0.0f)) continue;
    ++widths[i];
    --spare;
  }
  return widths;
}

// Rows covered by no single-row item start at 0 and can grow only through a spanning item. The row
// count must come from the same spans and cells, otherwise the checked access throws.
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
  // This runs after the single-row pass because the excess depends on finished rows. An item of
  // height 7 over rows of 2 and 3 with a gap of 1 covers 6, so the last row becomes 4. Items are
  // taken in order, and each sees what earlier ones added.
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

void spread_grid_rows(std::vector<std::int32_t>& rows, std::int32_t content_height,
                      std::int32_t row_gap) {
  // Without rows there is nothing to grow, and the division by the row count below would be by
  // zero.
  if (rows.empty()) return;
  const std::int64_t space = static_cast<std::int64_t>(content_height) - grid_extent(rows, row_gap);
  if (space <= 0) return;
  const auto count = static_cast<std::int64_t>(rows.size());
  for (std::int64_t i = 0; i < count; ++i) {
    // With 7 cells over 3 rows the quotient is 2 and the remainder 1, so the rows grow by 3, 2 and
    // 2 and the space is used up exactly.
    rows[static_cast<std::size_t>(i)] +=
        static_cast<std::int32_t>(space / count + (i < space % count ? 1 : 0));
  }
}

std::int32_t grid_extent(std::span<const std::int32_t> tracks, std::int32_t gap) {
  // The unsigned size minus one would wrap around for an empty list.
  if (tracks.empty()) return 0;
  std::int64_t total = static_cast<std::int64_t>(gap) * static_cast<std::int64_t>(tracks.size() - 1);
  for (std::int32_t t : tracks) total += t;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(total, 0, INT32_MAX));
}

namespace {

// A repeat that is not a plain count contributes its tracks once, both to the track count and to
// the expanded columns, so the two agree.
std::int32_t repeat_times(const qel_layout::TemplateEntry& entry) {
  if (!entry.repeat) return 1;
  return entry.count.kind == qel_layout::RepeatKind::count ? entry.count.count : 1;
}

}  // namespace

std::int32_t grid_template_tracks(const qel_layout::GridTemplate& tracks) {
  std::int64_t count = 0;
  for (const qel_layout::TemplateEntry& e : tracks.entries) {
    count += static_cast<std::int64_t>(repeat_times(e)) * static_cast<std::int64_t>(e.tracks.size());
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(count, INT32_MAX));
}

// A track that matches none of the cases below keeps the default kind, automatic. That covers a
// percentage while the content width is unknown and a track whose minimum and maximum differ,
// unless the maximum is an fr.
std::vector<GridTrack> grid_column_tracks(const qel_layout::GridTemplate& columns,
                                          std::optional<std::int32_t> content_width,
                                          float cell_width) {
  using qel_layout::TrackBreadthKind;
  std::vector<GridTrack> tracks;
  for (const qel_layout::TemplateEntry& e : columns.entries) {
    const std::int32_t times = repeat_times(e);
    for (std::int32_t t = 0; t < times; ++t) {
      for (const qel_layout::TrackSize& size : e.tracks) {
        GridTrack track;
        // Only the maximum decides here, so the minimum of a track with an fr maximum has no
        // effect on its width.
        if (size.max.kind == TrackBreadthKind::fr) {
          track.kind = GridTrack::Kind::flexible;
          track.factor = size.max.value;
        } else if (size.min == size.max && size.max.kind == TrackBreadthKind::pixels) {
          track.kind = GridTrack::Kind::fixed;
          track.cells = std::max(cells_nearest(size.max.value, cell_width), 0);
        } else if (size.min == size.max && size.max.kind == TrackBreadthKind::percent &&
                   content_width) {
          track.kind = GridTrack::Kind::fixed;
          // The percentage is held as a fraction: 0.5 of 80 cells at 8 pixels each makes 320
          // pixels, which are then converted to cells like a length.
          track.cells = std::max(
              cells_nearest(size.max.value * static_cast<float>(*content_width) * cell_width,
                            cell_width),
              0);
        }
        tracks.push_back(track);
      }
    }
  }
  // This keeps the column count at 1 or more for the placement and the width sums that follow.
  if (tracks.empty()) tracks.push_back({GridTrack::Kind::flexible, 0, 1.0f});
  return tracks;
}

// A span on the start side wins over one on the end side. Line numbers serve only to derive a
// distance; they do not pin the item to a position. The result may be 0, for two equal lines, and
// the caller bounds it.
std::int32_t grid_item_span(const qel_layout::GridPlacement& placement, std::int32_t track_count) {
  using qel_layout::GridLineKind;
  if (placement.start.kind == GridLineKind::span) return placement.start.integer;
  if (placement.end.kind == GridLineKind::span) return placement.end.integer;
  // A name alone (line 0) names no number.
  if (placement.start.kind == GridLineKind::line && placement.end.kind == GridLineKind::line &&
      placement.start.integer != 0 && placement.end.integer != 0) {
    // With 3 tracks, line -1 becomes 4, the line after the last track, so 1 to -1 spans 3. The
    // absolute distance makes the order of the two lines irrelevant.
    const auto line = [&](std::int64_t l) { return l < 0 ? l + track_count + 2 : l; };
    const std::int64_t distance =
        std::llabs(line(placement.end.integer) - line(placement.start.integer));
    return static_cast<std::int32_t>(std::min<std::int64_t>(distance, INT32_MAX));
  }
  return 1;
}

// In a run that is not a full layout the children are only measured and the size is returned;
// placing them is the last step because it needs the final row heights.
ContentCells grid_children(LayoutContext& context, const ContainerFrame& frame) {
  LayoutTree& tree = context.tree();
  const TerminalSettings& settings = frame.settings;
  const float cw = settings.cell_width;
  const float ch = settings.cell_height;
  const qel_layout::LayoutStyle& s = tree.style_of(frame.key);
  const std::int32_t column_gap =
      flow_column_gap_cells(s.gap.width.resolve(frame.inputs.parent_width).value_or(0.0f));
  const std::int32_t row_gap = flow_row_gap_rows(
      s.gap.height.resolve(frame.inputs.parent_height).value_or(0.0f), context.inside_border(),
      false);
  const std::optional<std::int32_t> content_width = frame.content_width();
  const std::optional<std::int32_t> content_height = frame.content_height();
  const terminal::CellSizes base{content_width, content_height};

  const std::vector<GridTrack> tracks = grid_column_tracks(s.grid_template.width, content_width, cw);
  const auto columns = static_cast<std::int32_t>(tracks.size());
  // The row template serves only to resolve negative row lines; its track sizes are not used, as
  // the rows are sized from the items.
  const std::int32_t template_rows = grid_template_tracks(s.grid_template.height);

  const std::size_t n = frame.in_flow.size();
  std::vector<GridSpan> spans(n);
  for (std::size_t i = 0; i < n; ++i) {
    const qel_layout::LayoutStyle& cs = tree.style_of(frame.in_flow[i].key);
    spans[i] = bound_grid_span({grid_item_span(cs.grid_placement.height, template_rows),
                                grid_item_span(cs.grid_placement.width, columns)},
                               columns);
  }
  const std::vector<GridCell> cells = place_grid_items(spans, columns);
  const std::int32_t rows = grid_row_count(spans, cells);

  // Automatic tracks take the widest single-column item that starts in them.
  std::vector<std::int32_t> automatic(tracks.size(), 0);
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (tracks[t].kind != GridTrack::Kind::automatic) continue;
    bool first = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (cells[i].column != static_cast<std::int32_t>(t) || spans[i].columns != 1) continue;
      const NodeKey c = frame.in_flow[i].key;
      std::int32_t width = 0;
      // The first matching item of each track is sized by a size-only layout in pixels, the later
      // ones by measure_cells directly in cells.
      if (first) {
        qel_layout::LayoutInputs in;
        in.parent_width = content_width ? std::optional(static_cast<float>(*content_width) * cw)
                                        : std::nullopt;
        in.parent_height = content_height
                               ? std::optional(static_cast<float>(*content_height) * ch)
                               : std::nullopt;
        in.available_width = content_width ? qel_layout::AvailableSpace::definite(*in.parent_width)
                                           : qel_layout::AvailableSpace::max_content();
        in.available_height = qel_layout::AvailableSpace::max_content();
        in.width_indefinite = in.height_indefinite = true;
        in.run_mode = qel_layout::RunMode::size_only;
        in.axis = qel_layout::RequestedAxis::both;
        const float w = tree.dispatch_layout(context, c, in, nullptr).size.width;
        // The small tolerances keep a width just under a cell boundary from losing a cell: 23.9999
        // pixels at 8 per cell gives 3, not 2. The limit is applied before the cast, which would
        // be undefined for a value beyond the 32-bit range.
        width = std::max(static_cast<std::int32_t>(std::fmin(
                             std::floor(1e-4 + (static_cast<double>(w) + 1e-4) / cw), INT32_MAX)),
                         0);
        first = false;
      } else {
        width = terminal::measure_cells(context, c, settings,
                                                qel_layout::RequestedAxis::both, {},
                                                {content_width, std::nullopt}, base)
                    .width;
      }
      automatic[t] = std::max(automatic[t], width);
    }
  }
  const std::vector<std::int32_t> widths =
      grid_column_widths(tracks, automatic, content_width, column_gap);

  // Includes the gaps inside the span: columns of 4 and 6 with a gap of 1 make an area of 11.
  const auto area_width = [&](std::size_t i) {
    std::int64_t w = static_cast<std::int64_t>(column_gap) * (spans[i].columns - 1);
    for (std::int32_t c = cells[i].column; c < cells[i].column + spans[i].columns; ++c) {
      w += widths[static_cast<std::size_t>(c)];
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(w, 0, INT32_MAX));
  };
  // Heights are measured at the final area width, so the column widths must be settled before this
  // loop.
  std::vector<std::int32_t> heights(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    heights[i] = terminal::measure_cells(context, frame.in_flow[i].key, settings,
                                                 qel_layout::RequestedAxis::both,
                                                 {area_width(i), std::nullopt},
                                                 {std::nullopt, content_height}, base)
                     .height;
  }
  std::vector<std::int32_t> row_heights = grid_row_heights(rows, spans, cells, heights, row_gap);
  // The content height may also come from merely offered space, so the fixed height is tested too;
  // a container without one keeps the rows its items need.
  if (frame.fixed_height && content_height) spread_grid_rows(row_heights, *content_height, row_gap);

  if (frame.full_layout()) {
    // Adds each preceding track with the gap after it, so column 1 behind a 4-cell column with a
    // gap of 1 starts at 5.
    const auto offset = [](std::span<const std::int32_t> tracks, std::int32_t first,
                           std::int32_t gap) {
      std::int64_t at = 0;
      for (std::int32_t t = 0; t < first; ++t) at += tracks[static_cast<std::size_t>(t)] + gap;
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(at, 0, INT32_MAX));
    };
    for (std::size_t i = 0; i < n; ++i) {
      std::int64_t height = static_cast<std::int64_t>(row_gap) * (spans[i].rows - 1);
      for (std::int32_t r = cells[i].row; r < cells[i].row + spans[i].rows; ++r) {
        height += row_heights[static_cast<std::size_t>(r)];
      }
      terminal::CellPlace place;
      place.x = frame.origin_x + offset(widths, cells[i].column, column_gap);
      place.y = frame.origin_y + offset(row_heights, cells[i].row, row_gap);
      place.width = area_width(i);
      place.height = static_cast<std::int32_t>(std::clamp<std::int64_t>(height, 0, INT32_MAX));
      // The order is the position among all the container's children, which can differ from the
      // in-flow index i.
      place.order = frame.in_flow[i].index;
      terminal::place_cells(context, frame.in_flow[i].key, settings, place, base);
    }
  }
  // The size excludes the decoration and may exceed the content box when fixed tracks or tall
  // items overflow it.
  return {grid_extent(widths, column_gap), grid_extent(row_heights, row_gap)};
}

}  // namespace qel_core::core::terminal
