#include "qel_core/tree/selection_offsets.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "qel_core/layout/text_context.h"
#include "qel_core/text/text_runs.h"
#include "qel_core/tree/element_tree.h"

namespace qel_core::tree {
namespace {

struct SelectionFixture : ::testing::Test {
  ElementTree tree;
  records::NodeId next_id = 2;
  std::uint32_t root = make(NodeKind::View, {0, 0, 400, 400});

  std::uint32_t make(NodeKind kind, std::array<float, 4> frame) {
    const std::uint32_t k = tree.create_element(next_id, ElementKind::view, kDefaultLayoutStyle, kind);
    next_id += 2;
    tree.element_mut(k).frame = frame;
    return k;
  }
  // A text element under `parent` at (x, y), 200 wide and 20 high.
  std::uint32_t text(std::uint32_t parent, std::string content, float x, float y, bool selectable = true) {
    const std::uint32_t k = make(NodeKind::Text, {x, y, 200, 20});
    tree.append_child(parent, k);
    // Attaching takes the frame away until the next commit.
    tree.element_mut(k).frame = {x, y, 200, 20};
    const layout::NodeKey lk = *tree.element(k).layout;
    layout::add_text_context(tree.layout_tree(), lk);
    auto params = std::make_shared<text::TextParams>();
    params->styled.text = std::move(content);
    params->selectable = selectable;
    layout::text_context(tree.layout_tree(), lk)->params = std::move(params);
    return k;
  }
  records::NodeId id(std::uint32_t k) const { return tree.element(k).id; }
  std::optional<std::uint32_t> end(std::uint32_t k, std::uint32_t offset) {
    return end_offset(tree, root, id(k), offset);
  }
};

TEST_F(SelectionFixture, ParagraphsAndLinesAreSeparated) {
  struct Case {
    const char* name;
    float second_x, second_y;
    std::uint32_t expected;  // where the second text starts
  };
  // The first text is 5 long and 20 high at (0, 0).
  const Case cases[] = {
      {"a blank line between paragraphs 10 apart", 0, 30, 5 + 2},
      {"exactly 8 apart", 0, 28, 5 + 2},
      {"a line break only, 4 apart", 0, 24, 5 + 1},
      {"touching lines", 0, 20, 5 + 1},
      {"side by side on one line", 210, 0, 5 + 1},
      {"overlapping rows count as one line", 210, 15, 5 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree = ElementTree();
    next_id = 2;
    root = make(NodeKind::View, {0, 0, 400, 400});
    const std::uint32_t first = text(root, "Hello", 0, 0);
    const std::uint32_t second = text(root, "World", c.second_x, c.second_y);
    EXPECT_EQ(end(second, 0), c.expected);
    EXPECT_EQ(end(second, 3), c.expected + 3);
    EXPECT_EQ(end(first, 0), 0u);
    EXPECT_EQ(end(first, 4), 4u);
  }
}

TEST_F(SelectionFixture, ABlankLineNeedsOneTextOnEachLine) {
  // Line 1: two texts side by side; line 2, 10 below: one text.
  text(root, "ab", 0, 0);
  text(root, "cd", 210, 0);
  const std::uint32_t below = text(root, "ef", 0, 30);
  const std::uint32_t third = text(root, "gh", 0, 80);
  EXPECT_EQ(end(below, 0), 2u + 1 + 2 + 1);
  // Lines 2 and 3 hold one text each and lie 30 apart.
  EXPECT_EQ(end(third, 0), 2u + 1 + 2 + 1 + 2 + 2);
}

TEST_F(SelectionFixture, OffsetsAreClampedToTheTextInUtf16Units) {
  // "a", an emoji (two units), "b".
  const std::uint32_t k = text(root, "a\xF0\x9F\x98\x80" "b", 0, 0);
  const std::uint32_t next = text(root, "x", 0, 40);
  EXPECT_EQ(end(k, 99), 4u);
  EXPECT_EQ(end(k, 3), 3u);
  EXPECT_EQ(end(k, 1), 1u);
  // Inside the emoji: back to its start.
  EXPECT_EQ(end(k, 2), 1u);
  EXPECT_EQ(end(next, 1), 4u + 2 + 1);
}

TEST_F(SelectionFixture, NodesWithoutAFragmentAreNotFound) {
  text(root, "shown", 0, 0);
  const std::uint32_t unselectable = text(root, "plain", 0, 30, false);
  const std::uint32_t unplaced = text(root, "later", 0, 60);
  tree.element_mut(unplaced).frame[1] = NAN;
  const std::uint32_t hidden = text(root, "row", 0, 90);
  tree.element_mut(hidden).list_hidden = true;
  const std::uint32_t plain_view = make(NodeKind::View, {0, 120, 10, 10});
  tree.append_child(root, plain_view);
  tree.element_mut(plain_view).frame = {0, 120, 10, 10};
  for (std::uint32_t k : {unselectable, unplaced, hidden, plain_view}) EXPECT_FALSE(end(k, 0)) << k;
}

TEST_F(SelectionFixture, AMarkerBeforeATextCountsItsLengthAndASeparator) {
  for (const bool marked : {false, true}) {
    SCOPED_TRACE(marked);
    tree = ElementTree();
    next_id = 2;
    root = make(NodeKind::View, {0, 0, 400, 400});
    text(root, "Intro", 0, 0);
    if (marked) {
      // A one-character bullet ending left of the item, on its first line.
      const std::uint32_t bullet = text(root, " \xE2\x80\xA2 ", 0, 30, false);
      tree.element_mut(bullet).frame = {0, 30, 10, 20};
    }
    const std::uint32_t item = text(root, "Item", 12, 30);
    // "Intro", a line break, a blank line, ("•" and its separator), "It".
    EXPECT_EQ(end(item, 2), 5u + 1 + (marked ? 2 : 0) + 2 + 1);
  }
}

TEST_F(SelectionFixture, FragmentsFollowTheReadingOrderOfTheirBoxes) {
  // In tree order the lower paragraph comes first.
  const std::uint32_t lower = text(root, "Second", 0, 30);
  const std::uint32_t upper = text(root, "First", 0, 0);
  EXPECT_EQ(end(upper, 0), 0u);
  EXPECT_EQ(end(lower, 0), 5u + 2);
}

TEST_F(SelectionFixture, NestedTextsAreVisitedAtTheirOriginsAndScrollOffsets) {
  text(root, "Top", 0, 0);
  const std::uint32_t scroller = make(NodeKind::Scroll, {0, 30, 400, 100});
  tree.append_child(root, scroller);
  tree.element_mut(scroller).frame = {0, 30, 400, 100};
  // Scrolled by 40: the first child stands at 20 in the root, right below
  // "Top", and the second one 4 below it.
  tree.element_mut(scroller).scroll_view()->reported_y = 40;
  const std::uint32_t a = text(scroller, "Inner", 0, 30);
  const std::uint32_t b = text(scroller, "Next", 0, 54);
  std::vector<TextFragment> fragments;
  std::optional<text::PendingLabel> pending;
  collect_fragments(tree, root, 0, 0, 1, fragments, pending);
  ASSERT_EQ(fragments.size(), 3u);
  EXPECT_EQ(fragments[1].box.y, 20.0f);
  EXPECT_EQ(end(a, 0), 3u + 1);
  EXPECT_EQ(end(b, 0), 3u + 1 + 5 + 1);
}

}  // namespace
}  // namespace qel_core::tree
