#include "qel_core/layout/terminal/flow.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel_core::layout::terminal {
namespace {

FlowItem sized(std::int32_t size) {
  FlowItem item;
  item.main_size = size;
  return item;
}

FlowItem boxed_cell() {
  FlowItem item = sized(1);
  item.boxed = true;
  return item;
}

FlowLine whole(const std::vector<FlowItem>& items) { return {0, items.size()}; }

TEST(TerminalFlow, GapsInCells) {
  struct Case {
    float pixels;
    bool inside_border;
    bool rule_child;
    std::int32_t column;
    std::int32_t row;
  };
  const std::vector<Case> cases = {
      {0.0f, false, true, 0, 0},    {0.5f, false, false, 1, 0},  {0.5f, false, true, 1, 1},
      {12.0f, true, false, 1, 1},   {12.0f, false, false, 1, 0}, {16.0f, false, false, 1, 1},
      {24.0f, false, false, 2, 1},  {23.99f, false, false, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(flow_column_gap_cells(c.pixels), c.column) << c.pixels;
    EXPECT_EQ(flow_row_gap_rows(c.pixels, c.inside_border, c.rule_child), c.row) << c.pixels;
  }
}

TEST(TerminalFlow, SeparatorsBetweenBoxedCells) {
  const std::vector<FlowItem> two = {boxed_cell(), boxed_cell()};
  EXPECT_EQ(line_separators(two, whole(two), true, 0, false), (std::vector<std::int32_t>{0, 0}));
  const std::vector<FlowItem> three = {boxed_cell(), boxed_cell(), boxed_cell()};
  EXPECT_EQ(line_separators(three, whole(three), true, 0, false),
            (std::vector<std::int32_t>{0, 1, 1}));
  // Wider boxed items keep two cells apart; margins and gaps add up.
  std::vector<FlowItem> wide = {sized(4), sized(4)};
  wide[0].boxed = wide[1].boxed = true;
  EXPECT_EQ(line_separators(wide, whole(wide), true, 0, false)[1], 2);
  std::vector<FlowItem> plain = {sized(3), sized(3)};
  plain[0].main_end_margin = 1;
  plain[1].main_start_margin = 2;
  EXPECT_EQ(line_separators(plain, whole(plain), true, 1, false),
            (std::vector<std::int32_t>{0, 4}));
  plain[1].negative_margin = true;
  plain[0].main_end_margin = plain[1].main_start_margin = 0;
  EXPECT_EQ(line_separators(plain, whole(plain), true, 0, false)[1], 1);
}

TEST(TerminalFlow, VerticalMarginsCollapseToOneRow) {
  std::vector<FlowItem> blocks = {sized(2), sized(2)};
  blocks[0].main_end_margin = 1;
  blocks[1].main_start_margin = 1;
  EXPECT_EQ(line_separators(blocks, whole(blocks), false, 0, false)[1], 1);
  EXPECT_EQ(vertical_separator(0, 0, 0), 0);
  EXPECT_EQ(vertical_separator(3, 2, 5), 1);
}

TEST(TerminalFlow, LinesBreakWhereTheContentEnds) {
  const std::vector<FlowItem> items = {sized(6), sized(6)};
  const auto lines = break_lines(items, 0, 10);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, 0u);
  EXPECT_EQ(lines[0].count, 1u);
  EXPECT_EQ(lines[1].first, 1u);
  const std::vector<FlowItem> fit = {sized(5), sized(4)};
  EXPECT_EQ(break_lines(fit, 1, 10).size(), 1u);
  EXPECT_EQ(break_lines(fit, 2, 10).size(), 2u);
  const std::vector<FlowItem> huge = {sized(40)};
  ASSERT_EQ(break_lines(huge, 0, 10).size(), 1u);  // a line always takes an item
  EXPECT_TRUE(break_lines({}, 0, 10).empty());
}

TEST(TerminalFlow, ShrinkingTakesFromTheLargest) {
  std::vector<FlowItem> items = {sized(6), sized(6)};
  items[0].shrink = items[1].shrink = 1.0f;
  EXPECT_EQ(shrink_line_cells(items, whole(items), 2, true), 0);
  EXPECT_EQ(items[0].main_size, 5);
  EXPECT_EQ(items[1].main_size, 5);

  // Trimmable items of five cells or more go first; without shrink the
  // unweighted passes still reach the minimum; what is left is returned.
  std::vector<FlowItem> mixed = {sized(8), sized(3)};
  mixed[0].trims = true;
  mixed[1].content_minimum = 3;
  EXPECT_EQ(shrink_line_cells(mixed, whole(mixed), 5, true), 0);
  // 8 trims to 4, then the content minimum of the second holds it at 3.
  EXPECT_EQ(mixed[0].main_size, 3);
  EXPECT_EQ(mixed[1].main_size, 3);
  EXPECT_EQ(shrink_line_cells(mixed, whole(mixed), 10, true), 6);
  EXPECT_EQ(mixed[0].main_size, 1);
  EXPECT_EQ(mixed[1].main_size, 1);

  std::vector<FlowItem> lined = {sized(6)};
  lined[0].line_items = 1;
  EXPECT_EQ(shrink_line_cells(lined, whole(lined), 2, false), 2);
}

TEST(TerminalFlow, ShrinkLineTakesSeparatorsThenRunsOfLines) {
  struct Run {
    std::int32_t line_items;
    std::int32_t row_span;
    std::int32_t size;
  };
  struct Case {
    const char* name;
    std::vector<std::int32_t> separators;
    std::vector<Run> runs;
    std::int32_t excess;
    std::vector<std::int32_t> separators_after;
    std::vector<std::int32_t> sizes_after;
    std::int32_t left;
  };
  const std::vector<Case> cases = {
      // The first entry (the start margin) is never taken; ties go to the
      // later separator.
      {"separators", {3, 3, 2}, {{0, 0, 4}, {0, 0, 4}, {0, 0, 4}}, 2, {3, 2, 1}, {4, 4, 4}, 0},
      // Runs above their floor (4 x 1 - 1 = 3) lose a cell each, the one
      // furthest above first, the later on a tie.
      {"over the floor", {0, 1}, {{1, 1, 6}, {1, 1, 5}}, 3, {0, 1}, {4, 4}, 0},
      // A row span raises the floor; then the largest run above 4 x n - 1.
      {"row span", {0}, {{1, 5, 5}}, 1, {0}, {4}, 0},
      // Nothing above its floor: whole single runs go from the end.
      {"whole runs", {0, 1}, {{1, 1, 3}, {1, 1, 3}}, 2, {0, 1}, {3, 0}, -1},
      // The first separator is never taken; ties take the later one.
      {"separator ties", {3, 4, 4}, {{0, 0, 4}}, 3, {3, 3, 2}, {4}, 0},
      // Above the row span, then above 3, then the whole run: 2 cells too many.
      {"every phase", {}, {{1, 5, 10}}, 8, {}, {0}, -2},
      // A run of several lines gives only what is asked.
      {"partial run", {0}, {{2, 1, 7}}, 2, {0}, {5}, 0},
      // Items that are not runs of lines are left to the other passes.
      {"plain items", {0, 1}, {{0, 0, 9}, {0, 0, 9}}, 4, {0, 1}, {9, 9}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FlowItem> items;
    for (const Run& r : c.runs) {
      FlowItem item = sized(r.size);
      item.line_items = r.line_items;
      item.row_span = r.row_span;
      items.push_back(item);
    }
    std::vector<std::int32_t> separators = c.separators;
    EXPECT_EQ(shrink_line(items, whole(items), separators, c.excess), c.left);
    EXPECT_EQ(separators, c.separators_after);
    std::vector<std::int32_t> sizes;
    for (const FlowItem& item : items) sizes.push_back(item.main_size);
    EXPECT_EQ(sizes, c.sizes_after);
  }
}

TEST(TerminalFlow, GrowingSharesFreeCells) {
  std::vector<FlowItem> items = {sized(0), sized(0), sized(2)};
  items[0].grow = 1.0f;
  items[1].grow = 2.0f;
  grow_line(items, whole(items), 10);
  EXPECT_EQ(items[0].main_size, 4);
  EXPECT_EQ(items[1].main_size, 6);
  EXPECT_EQ(items[2].main_size, 2);
  items[1].main_max = 3;
  grow_line(items, whole(items), 10);
  EXPECT_EQ(items[1].main_size, 3);
}

TEST(TerminalFlow, MainPositions) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> sizes;
    std::int32_t content;
    FlowJustify justify;
    bool reverse;
    std::vector<std::int32_t> expected;
  };
  const std::vector<Case> cases = {
      {"start", {2, 3}, 10, FlowJustify::not_set, false, {0, 2}},
      {"end", {2, 3}, 10, FlowJustify::flex_end, false, {5, 7}},
      {"center with free 5", {5}, 10, FlowJustify::center, false, {2}},
      {"center of an overflowing item", {13}, 10, FlowJustify::center, false, {-1}},
      {"space-between, 3 items, free 5", {1, 1, 1}, 8, FlowJustify::space_between, false,
       {0, 4, 7}},
      {"space-evenly", {1, 1}, 8, FlowJustify::space_evenly, false, {2, 5}},
      {"space-around", {1, 1}, 8, FlowJustify::space_around, false, {1, 5}},
      {"row-reverse puts the first item at the right end", {2, 3}, 10, FlowJustify::start, true,
       {8, 5}},
      {"reversed space-between", {1, 1, 1}, 8, FlowJustify::space_between, true, {7, 3, 0}},
  };
  for (const auto& c : cases) {
    std::vector<FlowItem> items;
    for (auto s : c.sizes) items.push_back(sized(s));
    const std::vector<std::int32_t> separators(items.size(), 0);
    EXPECT_EQ(main_positions(items, whole(items), separators, c.justify, c.content, c.reverse),
              c.expected)
        << c.name;
  }
}

TEST(TerminalFlow, AutoMarginsTakeTheFreeSpaceFirst) {
  std::vector<FlowItem> items = {sized(2), sized(2)};
  items[0].auto_end = true;
  items[1].auto_start = true;
  const std::vector<std::int32_t> separators = {0, 0};
  // Free 5 over two auto margins: 3 then 2; justification is not applied.
  EXPECT_EQ(main_positions(items, whole(items), separators, FlowJustify::center, 9, false),
            (std::vector<std::int32_t>{0, 7}));
  // Without a fixed main size there is no free space.
  EXPECT_EQ(main_positions(items, whole(items), separators, FlowJustify::center, std::nullopt,
                           false),
            (std::vector<std::int32_t>{0, 2}));
}

TEST(TerminalFlow, CrossOffsets) {
  struct Case {
    const char* name;
    FlowCrossAlign align;
    bool auto_start, auto_end;
    std::int32_t line, size, start, end, expected;
  };
  const Case cases[] = {
      {"start at the start margin", FlowCrossAlign::start, false, false, 10, 3, 1, 0, 1},
      {"stretch like start", FlowCrossAlign::stretch, false, false, 10, 3, 2, 0, 2},
      {"end", FlowCrossAlign::end, false, false, 10, 3, 0, 1, 6},
      {"center halves toward zero", FlowCrossAlign::center, false, false, 10, 3, 0, 0, 3},
      {"center of an item larger than the line", FlowCrossAlign::center, false, false, 2, 5, 0,
       0, -1},
      {"both margins auto centre", FlowCrossAlign::start, true, true, 9, 3, 0, 0, 3},
      {"start margin auto goes to the end", FlowCrossAlign::start, true, false, 9, 3, 0, 0, 6},
      {"end margin auto stays at the start", FlowCrossAlign::end, false, true, 9, 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cross_offset(c.align, c.auto_start, c.auto_end, c.line, c.size, c.start, c.end),
              c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace qel_core::layout::terminal
