/*
 * Checks the plain cell arithmetic of the grid with literal spans and sizes, so no layout tree is
 * needed. Column widths and placement run as tables of named cases, and the row tests feed
 * placement results into the height functions as the container code does.
 */
#include "qel_core/layout/terminal/grid.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel_core::core::terminal {
namespace {

using Kind = GridTrack::Kind;

// An automatic list shorter than the tracks is allowed; the missing entries count as 0.
struct ColumnCase {
  const char* name;
  std::vector<GridTrack> tracks;
  std::vector<std::int32_t> automatic;
  std::optional<std::int32_t> content_width;
  std::int32_t gap;
  std::vector<std::int32_t> expected;
};

// In the second case 12 cells less 3 fixed, 2 automatic and 2 for gaps leave 5. In the last one 5
// - 9 - 2 is negative, so the fr track gets 0.
TEST(TerminalGrid, ColumnWidths) {
  const std::vector<ColumnCase> cases = {
      {"fr 1 and 2 in 10 cells, spare cell to the first",
       {{Kind::flexible, 0, 1.0f}, {Kind::flexible, 0, 2.0f}}, {}, 10, 0, {4, 6}},
      {"fixed and auto leave the rest to fr, less the gaps",
       {{Kind::fixed, 3, 0}, {Kind::automatic, 0, 0}, {Kind::flexible, 0, 1.0f}},
       {0, 2, 0}, 12, 1, {3, 2, 5}},
      {"fr without a known content width is 0",
       {{Kind::flexible, 0, 1.0f}, {Kind::fixed, 4, 0}}, {}, std::nullopt, 0, {0, 4}},
      {"auto track with no single-span item is 0", {{Kind::automatic, 0, 0}}, {}, 8, 0, {0}},
      {"leftover never below 0", {{Kind::fixed, 9, 0}, {Kind::flexible, 0, 1.0f}}, {}, 5, 2,
       {9, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grid_column_widths(c.tracks, c.automatic, c.content_width, c.gap), c.expected)
        << c.name;
  }
}

TEST(TerminalGrid, SpansAreBounded) {
  EXPECT_EQ(bound_grid_span({1, 3}, 2).columns, 2);
  EXPECT_EQ(bound_grid_span({100, 0}, 2).rows, kMaxGridRowSpan);
  EXPECT_EQ(bound_grid_span({0, 0}, 2).columns, 1);
  EXPECT_EQ(bound_grid_span({0, 0}, 2).rows, 1);
}

// Spans are written rows first, so {1, 2} is one row by two columns.
struct PlaceCase {
  const char* name;
  std::vector<GridSpan> spans;
  std::int32_t columns;
  std::vector<std::pair<std::int32_t, std::int32_t>> expected;  // (row, column)
};

// In the two-row case the third item wraps to (1, 0), finds it taken by the first item and moves
// on to (1, 1).
TEST(TerminalGrid, AutomaticPlacement) {
  const std::vector<PlaceCase> cases = {
      {"A spans 2, B and C share the next row", {{1, 2}, {1, 1}, {1, 1}}, 2,
       {{0, 0}, {1, 0}, {1, 1}}},
      {"wide item moves to the next row", {{1, 1}, {1, 2}, {1, 1}}, 2, {{0, 0}, {1, 0}, {2, 0}}},
      {"a two-row item pushes later items past its cells",
       {{2, 1}, {1, 1}, {1, 1}, {1, 1}}, 2, {{0, 0}, {0, 1}, {1, 1}, {2, 0}}},
      {"single column stacks", {{1, 1}, {1, 1}}, 1, {{0, 0}, {1, 0}}},
  };
  for (const auto& c : cases) {
    const auto cells = place_grid_items(c.spans, c.columns);
    ASSERT_EQ(cells.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(cells[i].row, c.expected[i].first) << c.name << " item " << i;
      EXPECT_EQ(cells[i].column, c.expected[i].second) << c.name << " item " << i;
    }
  }
}

// The one-row items make both rows 1, which with the gap covers 3 of the 5 cells; the other 2 go
// to the second row.
TEST(TerminalGrid, SpanningItemAddsItsExcessToItsLastRow) {
  const std::vector<GridSpan> spans = {{2, 1}, {1, 1}, {1, 1}};
  const auto cells = place_grid_items(spans, 2);
  const std::vector<std::int32_t> heights = {5, 1, 1};
  const auto rows = grid_row_heights(grid_row_count(spans, cells), spans, cells, heights, 1);
  EXPECT_EQ(rows, (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(grid_extent(rows, 1), 5);
}

// Rows 2 and 2 with a gap of 1 take 5 of 10 cells, so the remaining 5 split into 3 and 2.
TEST(TerminalGrid, FixedHeightSpreadsOverRows) {
  std::vector<std::int32_t> rows = {2, 2};
  spread_grid_rows(rows, 10, 1);
  EXPECT_EQ(rows, (std::vector<std::int32_t>{5, 4}));
  std::vector<std::int32_t> full = {6, 6};
  spread_grid_rows(full, 10, 1);  // no space left: unchanged
  EXPECT_EQ(full, (std::vector<std::int32_t>{6, 6}));
  std::vector<std::int32_t> none;
  spread_grid_rows(none, 10, 1);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(grid_extent(none, 1), 0);
}

}  // namespace
}  // namespace qel_core::core::terminal
