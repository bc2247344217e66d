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


// Forwards to a tree and notes whether the grid asked an item's
// contribution to its column (a width under no containing block) at a
// definite height.
class HeightAskingTree final : public LayoutTree {
 public:
  explicit HeightAskingTree(StandaloneTree& tree) : tree_(tree) {}
  std::size_t child_count(NodeKey node) const override { return tree_.child_count(node); }
  NodeKey child_at(NodeKey node, std::size_t index) const override { return tree_.child_at(node, index); }
  const LayoutStyle& style_of(NodeKey node) const override { return tree_.style_of(node); }
  void set_layout(NodeKey node, const LayoutResult& result) override { tree_.set_layout(node, result); }
  LayoutOutput layout_child(NodeKey node, const LayoutInputs& in, const BlockContext* block) override {
    if (in.run_mode == RunMode::size_only && in.axis == RequestedAxis::horizontal && !in.parent_width &&
        in.known_height)
      asked_at_height = true;
    return tree_.layout_child(node, in, block);
  }
  bool is_plain_leaf(NodeKey node) const override { return tree_.is_plain_leaf(node); }

  bool asked_at_height = false;

 private:
  StandaloneTree& tree_;
};

// An item that stretches in an auto row is measured for its column again
// at the row's height only when its widths can follow it: a leaf of fixed
// size inside cannot, and its item is not measured again; a child whose
// height is a percentage of the item's can.
TEST(GridLayout, AnItemIsMeasuredAtItsStretchedHeightOnlyWhenItsWidthsCanFollowIt) {
  LayoutStyle ratio_child;
  ratio_child.size.height = Length::percent(1);
  ratio_child.aspect_ratio = 1;
  LayoutStyle flex_column;
  flex_column.display = Display::flex;
  flex_column.flex_direction = FlexDirection::column;
  LayoutStyle inner_grid;
  inner_grid.display = Display::grid;
  struct Case {
    const char* name;
    LayoutStyle item;
    std::vector<LayoutStyle> inside;  // each the child of the one before
    bool asked_at_height;
    float width;
  };
  const Case cases[] = {
      {"a block holding a leaf of fixed size", LayoutStyle{}, {sized(30, 10)}, false, 30},
      {"a block holding a 100% high child of ratio 1", LayoutStyle{}, {ratio_child}, true, 40},
      {"a flex column holding a 100% high child of ratio 1", flex_column, {ratio_child}, true, 40},
      // The inner grid's auto row has no size while its columns are first
      // sized; its child's 100% resolves once the rows are sized, and the
      // inner columns are sized again at it.
      {"a grid holding a 100% high child of ratio 1", inner_grid, {ratio_child}, true, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandaloneTree tree;
    LayoutStyle grid;
    grid.display = Display::grid;
    grid.size.height = Length::px(40);
    grid.justify_items = AlignItems::center;
    const NodeKey root = tree.add_node(grid);
    const NodeKey item = tree.add_node(c.item, root);
    NodeKey parent = item;
    for (const LayoutStyle& s : c.inside) parent = tree.add_node(s, parent);
    HeightAskingTree asking(tree);
    (void)compute_grid_layout(asking, root, full_in(400, 400));
    EXPECT_EQ(asking.asked_at_height, c.asked_at_height);
    EXPECT_FLOAT_EQ(tree.layout_of(item).size.width, c.width);
    EXPECT_FLOAT_EQ(tree.layout_of(item).size.height, 40);
  }
}

}  // namespace
}  // namespace qel_layout
