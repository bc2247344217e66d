// Grid behaviour that the browser-recorded fixtures cannot show: pending
// out-of-flow records, bounds on the implicit grid, and size-only answers.
#include "qel_layout/grid_formatting_context.h"

#include <gtest/gtest.h>

#include "qel_layout/standalone_tree.h"
#include "qel_layout/test_support.h"

namespace qel_layout {
namespace {

using test_support::full_in;
using test_support::sized;

GridTemplate tracks(std::initializer_list<TrackSize> list) {
  GridTemplate t;
  for (const TrackSize& s : list) {
    TemplateEntry e;
    e.tracks.push_back(s);
    t.entries.push_back(e);
  }
  return t;
}

GridLine line(int n) { return {GridLineKind::line, n, {}}; }

TEST(GridLayout, OutOfFlowChildrenWaitOrTakeTheirArea) {
  StandaloneTree tree;
  LayoutStyle grid;
  grid.display = Display::grid;
  grid.padding = {Length::px(4), Length::px(4), Length::px(6), Length::px(6)};
  grid.grid_template.width = tracks({TrackSize::of(TrackBreadth::px(50)),
                                     TrackSize::of(TrackBreadth::px(70))});
  grid.grid_template.height = tracks({TrackSize::of(TrackBreadth::px(30))});
  NodeKey root = tree.add_node(grid);
  tree.add_node(LayoutStyle{}, root);
  LayoutStyle abs;
  abs.position = Position::absolute;
  abs.inset = {Length::px(0), Length::px(0), Length::px(0), Length::px(0)};
  abs.grid_placement.width = {line(2), line(3)};
  NodeKey a = tree.add_node(abs, root);
  LayoutStyle fixed = sized(5, 5);
  fixed.position = Position::fixed;
  NodeKey f = tree.add_node(fixed, root);

  LayoutOutput o = compute_grid_layout(tree, root, full_in(300, 300));
  ASSERT_EQ(o.pending.size(), 2u) << "a static grid places nothing";
  EXPECT_EQ(o.pending[0].node, a);
  EXPECT_FLOAT_EQ(o.pending[0].static_x, 4) << "the static position is the content box's start";
  EXPECT_FLOAT_EQ(o.pending[0].static_y, 6);

  grid.position = Position::relative;
  tree.set_style(root, grid);
  o = compute_grid_layout(tree, root, full_in(300, 300));
  ASSERT_EQ(o.pending.size(), 1u) << "a positioned grid places its absolute children";
  EXPECT_EQ(o.pending[0].node, f);
  const LayoutResult& r = tree.layout_of(a);
  // Columns 2 to 3 and, with auto rows lines, the padding box vertically.
  EXPECT_FLOAT_EQ(r.x, 4 + 50);
  EXPECT_FLOAT_EQ(r.size.width, 70);
  EXPECT_FLOAT_EQ(r.y, 0);
  EXPECT_FLOAT_EQ(r.size.height, 6 + 30 + 6);
}

TEST(GridLayout, OverlargeLinesClampToTheLargestGrid) {
  // 65,535 empty columns with 1 px gaps, so an item's x is the number of
  // tracks before it; rows likewise.
  struct Case {
    int column_start;
    int column_span;
    float x, width;
  };
  const Case cases[] = {
      {100'000, 1, 99'999, 0},
      {9'999'990, 30, 9'999'989, 10},  // the span ends at the last line
      {20'000'000, 1, 9'999'999, 0},   // past the last line: the last track
      {-20'000'000, 1, 0, 0},
  };
  for (const Case& c : cases) {
    StandaloneTree tree;
    LayoutStyle grid;
    grid.display = Display::grid;
    grid.gap = {Length::px(1), Length::px(1)};
    TemplateEntry many;
    many.repeat = true;
    many.count = {RepeatKind::count, 65535};
    many.tracks.push_back(TrackSize::of(TrackBreadth::px(0)));
    grid.grid_template.width.entries.push_back(many);
    NodeKey root = tree.add_node(grid);
    LayoutStyle far;
    far.grid_placement.width = {line(c.column_start), {GridLineKind::span, c.column_span, {}}};
    far.grid_placement.height = {line(-100'000), {}};
    NodeKey item = tree.add_node(far, root);
    tree.compute_layout(root, AxisSpace::definite(5000), AxisSpace::definite(500));
    EXPECT_FLOAT_EQ(tree.layout_of(item).x, c.x) << c.column_start;
    EXPECT_FLOAT_EQ(tree.layout_of(item).size.width, c.width) << c.column_start;
    EXPECT_FLOAT_EQ(tree.layout_of(item).y, 0) << "the rows before the explicit grid come first";
  }
}

TEST(GridLayout, HorizontalRequestAgreesWithFullWidth) {
  StandaloneTree tree;
  LayoutStyle grid;
  grid.display = Display::grid;
  grid.padding.left = Length::px(3);
  grid.gap.width = Length::px(5);
  grid.grid_template.width = tracks({TrackSize::of(TrackBreadth::automatic()),
                                     TrackSize::of(TrackBreadth::fr(1)),
                                     {TrackBreadth::automatic(), TrackBreadth::fit_content(20)}});
  NodeKey root = tree.add_node(grid);
  tree.add_node(sized(40, 10), root);
  tree.add_node(sized(25, 30), root);
  tree.add_node(sized(60, 5), root);
  LayoutInputs in;
  in.available_width = AvailableSpace::max_content();
  in.available_height = AvailableSpace::max_content();
  in.run_mode = RunMode::size_only;
  in.axis = RequestedAxis::horizontal;
  float width = compute_grid_layout(tree, root, in).size.width;
  in.run_mode = RunMode::full_layout;
  in.axis = RequestedAxis::both;
  LayoutOutput full = compute_grid_layout(tree, root, in);
  // auto 40, 1fr 25 (its item's max-content), fit-content(20) at least the
  // item's 60: 3 + 40 + 5 + 25 + 5 + 60.
  EXPECT_FLOAT_EQ(width, 138);
  EXPECT_FLOAT_EQ(full.size.width, 138);
  EXPECT_FLOAT_EQ(full.size.height, 30);
}

}  // namespace
}  // namespace qel_layout
