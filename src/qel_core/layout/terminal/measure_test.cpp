/*
 * Checks measuring and placing in cells against text with fixed character sizes. Characters and
 * cells are both 10 by 20 pixels, so one character fills one cell and expected values can be
 * counted by hand. The fixture builds small trees, the first three tests ask for sizes, and the
 * fourth places a node and reads its stored layout. The last test calls margin_cells directly and
 * needs no tree.
 */
#include "qel_core/layout/terminal/measure.h"

#include <cmath>

#include <gtest/gtest.h>

#include "qel_core/layout/terminal/cells.h"
#include "qel_core/layout/text_measure_fixture.h"

namespace qel_core::layout::terminal {
namespace {

using qel_layout::AvailableSpace;
using qel_layout::AxisPair;
using qel_layout::Display;
using qel_layout::FlexDirection;
using qel_layout::Length;
using qel_layout::LayoutStyle;

// `context` is built from `tree` and the address of `services`, so both are declared before it.
// Members are constructed in the order of declaration.
struct MeasureFixture : ::testing::Test {
  LayoutTree tree;
  FixedWidthTextMeasure services{10, 20};
  LayoutContext context{tree, &services};
  TerminalSettings settings{10.0f, 20.0f, 0x000000FFu};

  NodeKey add(const LayoutStyle& style, std::optional<NodeKey> parent = std::nullopt) {
    NodeKey k = tree.new_node(LayoutStyleRecord(style));
    if (parent) tree.append_child(*parent, k);
    return k;
  }
  // Adds a measured leaf whose `detail` holds the number of characters. Flag 5 is what is_text()
  // reads, so clearing it gives measured content that is not text.
  NodeKey text(std::uint32_t chars, NodeKey parent, bool is_text = true, LayoutStyle style = {}) {
    auto m = std::make_unique<MeasureContext>();
    m->kind = 1;
    m->detail = chars;
    NodeKey k = tree.new_node(LayoutStyleRecord(style), std::move(m));
    tree.append_child(parent, k);
    TerminalHints h;
    h.flags[5] = is_text ? 1 : 0;
    tree.set_terminal_hints(k, h);
    return k;
  }
  static LayoutStyle flex(FlexDirection direction) {
    LayoutStyle s;
    s.display = Display::flex;
    s.flex_direction = direction;
    return s;
  }
};

TEST_F(MeasureFixture, LeafCellsOfTextAndOfNodesThatNeedNoWidth) {
  NodeKey root = add(LayoutStyle{});
  NodeKey word = text(7, root);
  EXPECT_EQ(leaf_cells(context, word, settings, std::nullopt), 7);
  // Seven characters take 70 pixels, but 4 cells allow 40, so the text wraps and reports the full
  // 4 cells.
  EXPECT_EQ(leaf_cells(context, word, settings, 4), 4);
  // Measured content that is not text, and a set width, need nothing.
  EXPECT_EQ(leaf_cells(context, text(7, root, false), settings, std::nullopt), 0);
  LayoutStyle fixed;
  fixed.size.width = Length::px(50);
  EXPECT_EQ(leaf_cells(context, text(7, root, true, fixed), settings, std::nullopt), 0);
}

TEST_F(MeasureFixture, ContentCellsSumARowAndTakeTheWidestOtherwise) {
  for (auto direction : {FlexDirection::row, FlexDirection::column}) {
    SCOPED_TRACE(static_cast<int>(direction));
    // Assigning into the member gives each pass an empty tree while `context` still refers to the
    // same object.
    tree = LayoutTree();
    NodeKey box = add(flex(direction));
    text(3, box);
    text(4, box);
    LayoutStyle pinned;
    pinned.position = qel_layout::Position::absolute;
    // The 20 cells of this absolutely positioned text must not show up in either total.
    text(20, box, true, pinned);
    // A plain wrapper counts its own content.
    NodeKey wrapper = add(LayoutStyle{}, box);
    text(2, wrapper);
    // The row gives 3 + 4 + 2 = 9, the last 2 coming through the wrapper; the column takes the
    // widest, 4.
    EXPECT_EQ(content_cells(context, box, settings), direction == FlexDirection::row ? 9 : 4);
  }
}

TEST_F(MeasureFixture, MeasureCellsLaysOutInPixelsAndReadsWholeCells) {
  NodeKey root = add(LayoutStyle{});
  NodeKey word = text(7, root);
  // Known 3 cells wide: 70 px of text wrap into 3 lines of 20 px.
  const auto size = measure_cells(context, word, settings, qel_layout::RequestedAxis::both,
                                  {3, std::nullopt}, {}, {});
  EXPECT_EQ(size.width, 3);
  EXPECT_EQ(size.height, 3);
  // Nothing is fixed here, only limited: 70 pixels of text in 50 wrap into two lines, so the
  // result is 5 by 2.
  const auto free = measure_cells(context, word, settings, qel_layout::RequestedAxis::both, {},
                                  {5, std::nullopt}, {});
  EXPECT_EQ(free.width, 5);
  EXPECT_EQ(free.height, 2);
}

TEST_F(MeasureFixture, PlaceCellsStoresPixelsWithInsetAndMargins) {
  NodeKey root = add(LayoutStyle{});
  LayoutStyle moved;
  moved.position = qel_layout::Position::relative;
  moved.inset.right = Length::px(25);  // 2 cells back (2.5 rounds down)
  moved.inset.top = Length::percent(1.0f);  // the node's own height: 1 row
  moved.margin.left = Length::px(8);
  moved.margin.right = Length::px(24);
  moved.margin.top = Length::px(12);
  NodeKey child = add(moved, root);
  text(3, child);
  // The box comes from the node's placement (outside terminal mode nothing
  // rewrites it).
  TerminalPlacement box;
  box.border_left = 1;
  box.padding_top = 1;
  tree.set_terminal_placement(child, box);
  // The node goes to column 4, row 2, is 5 by 1 cells and fourth among nothing but its order value
  // of 7; the container is 20 by 10 cells.
  place_cells(context, child, settings, {4, 2, 5, 1, 7}, {20, 10});
  const qel_layout::LayoutResult r = tree.node(child).result();
  EXPECT_EQ(r.order, 7u);
  // Column 4 less 2 is 2, or 20 pixels; row 2 plus 1 is 3, or 60 pixels.
  EXPECT_FLOAT_EQ(r.x, 20.0f);
  EXPECT_FLOAT_EQ(r.y, 60.0f);
  EXPECT_FLOAT_EQ(r.size.width, 50.0f);
  EXPECT_FLOAT_EQ(r.size.height, 20.0f);
  EXPECT_FLOAT_EQ(r.border.left, 10.0f);
  EXPECT_FLOAT_EQ(r.padding.top, 20.0f);
  // Quantised margins: 1 and 2 cells across; 12 px is under a row outside a
  // border and a row inside one.
  EXPECT_FLOAT_EQ(r.margin.left, 10.0f);
  EXPECT_FLOAT_EQ(r.margin.right, 20.0f);
  EXPECT_FLOAT_EQ(r.margin.top, 0.0f);
  context.set_inside_border(true);
  place_cells(context, child, settings, {4, 2, 5, 1, 7}, {20, 10});
  EXPECT_FLOAT_EQ(tree.node(child).result().margin.top, 20.0f);
}

// The same margins are read in both modes. The quantised form turns 7 pixels into 0 cells and 30
// into 2, the exact form into 1 and 3, and a negative margin gives 0 in both.
TEST(TerminalMarginCells, QuantisedOrExact) {
  LayoutStyle s;
  s.margin = {Length::px(7), Length::px(30), Length::px(16), Length::px(-40)};
  const auto quantised = margin_cells(10.0f, 20.0f, s, true, 100.0f, false, false);
  EXPECT_EQ(quantised, (qel_layout::Edges<std::int32_t>{0, 2, 1, 0}));
  const auto exact = margin_cells(10.0f, 20.0f, s, true, 100.0f, false, true);
  EXPECT_EQ(exact, (qel_layout::Edges<std::int32_t>{1, 3, 1, 0}));
  s.margin.left = Length::percent(0.5f);
  // Half of the 100 pixel base is 50 pixels, which quantises to 2 cells; when the axis does not
  // allow percentages the same margin gives 0.
  EXPECT_EQ(margin_cells(10.0f, 20.0f, s, true, 100.0f, false, false).left, 2);
  EXPECT_EQ(margin_cells(10.0f, 20.0f, s, false, 100.0f, false, false).left, 0);
}

}  // namespace
}  // namespace qel_core::layout::terminal
