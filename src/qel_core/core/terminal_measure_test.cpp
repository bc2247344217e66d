#include "qel_core/core/terminal_measure.h"

#include <cmath>

#include <gtest/gtest.h>

namespace qel_core::core::terminal_measure {
namespace {

using qel_layout::AvailableSpace;
using qel_layout::AxisPair;
using qel_layout::Display;
using qel_layout::FlexDirection;
using qel_layout::Length;
using qel_layout::LayoutStyle;

// 10 px per character on one line, wrapping at the available width in 20 px
// lines.
class TextMeasure final : public MeasureServices {
 public:
  // A known side wins over the computed one. 70 pixels of text in a width of 30 need ceil(70 / 30)
  // = 3 lines; a width of 0 counts as one line, which avoids dividing by zero.
  AxisPair<float> measure(NodeKey, const MeasureContext& context,
                          AxisPair<std::optional<float>> known,
                          AxisPair<AvailableSpace> available) override {
    const float full = 10.0f * static_cast<float>(context.detail);
    const float width = known.width.value_or(
        available.width.is_definite() ? std::fmin(full, available.width.value) : full);
    const float lines = width > 0 ? std::ceil(full / width) : 1;
    return {width, known.height.value_or(20.0f * lines)};
  }
};

struct MeasureFixture : ::testing::Test {
  LayoutTree tree;
  TextMeasure services;
  // Has to be declared after tree and services, since it is built from both and members are
  // initialised in order of declaration.
  LayoutContext context{tree, &services};
  TerminalSettings settings{10.0f, 20.0f, 0x000000FFu};

  // Without a parent the node becomes the root of its own tree.
  NodeKey add(const LayoutStyle& style, std::optional<NodeKey> parent = std::nullopt) {
    NodeKey k = tree.new_node(LayoutStyleRecord(style));
    if (parent) tree.append_child(*parent, k);
    return k;
  }
  // The measure context makes the node a measured leaf, and its detail carries the character count
  // to TextMeasure. Passing false for is_text clears the hint flag, which gives measured content
  // that is not text.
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
  // 4 cells are 40 pixels, less than the 70 the word needs, so it wraps and fills the available
  // width.
  EXPECT_EQ(leaf_cells(context, word, settings, 4), 4);
  // Measured content that is not text, and a set width, need nothing.
  EXPECT_EQ(leaf_cells(context, text(7, root, false), settings, std::nullopt), 0);
  LayoutStyle fixed;
  // 50 pixels would be 5 cells, yet the expected need is 0 because the width is already set.
  fixed.size.width = Length::px(50);
  EXPECT_EQ(leaf_cells(context, text(7, root, true, fixed), settings, std::nullopt), 0);
}

TEST_F(MeasureFixture, ContentCellsSumARowAndTakeTheWidestOtherwise) {
  for (auto direction : {FlexDirection::row, FlexDirection::column}) {
    SCOPED_TRACE(static_cast<int>(direction));
    // Assigning to the same object keeps the reference held by context valid while dropping the
    // nodes of the previous round.
    tree = LayoutTree();
    NodeKey box = add(flex(direction));
    text(3, box);
    text(4, box);
    LayoutStyle pinned;
    pinned.position = qel_layout::Position::absolute;
    // Counting this leaf would give 29 for the row and 20 for the column, so either direction
    // would notice it.
    text(20, box, true, pinned);
    // A plain wrapper counts its own content.
    NodeKey wrapper = add(LayoutStyle{}, box);
    text(2, wrapper);
    // The row adds 3 + 4 + 2 from the wrapper; the column takes the largest of them, 4.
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
  // Here 5 cells are only offered, not fixed: 70 pixels in 50 take 2 lines, and 40 pixels of
  // height read back as 2 cells.
  const auto free = measure_cells(context, word, settings, qel_layout::RequestedAxis::both, {},
                                  {5, std::nullopt}, {});
  EXPECT_EQ(free.width, 5);
  EXPECT_EQ(free.height, 2);
}

}  // namespace
}  // namespace qel_core::core::terminal_measure
