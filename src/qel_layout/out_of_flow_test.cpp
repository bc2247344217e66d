/*
 * Exercises placement of absolute and fixed boxes and the helpers that merge overflow and order
 * pending records. Records are built by hand and given to place_out_of_flow, which lays each
 * contained box out through a StandaloneTree and stores its location there, so tests read
 * positions back with layout_of. The merge and ordering tests work on plain values and need no
 * tree.
 */
#include "qel_layout/out_of_flow.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qel_layout/standalone_tree.h"

namespace qel_layout {
namespace {

// Members initialise in declaration order: add uses tree and container, so both must stay above
// abs and fixed.
struct Fixture {
  StandaloneTree tree;
  NodeKey container = tree.add_node(LayoutStyle{});
  NodeKey abs = add(Position::absolute);
  NodeKey fixed = add(Position::fixed);

  NodeKey add(Position p) {
    LayoutStyle s;
    s.position = p;
    s.size = {Length::px(10), Length::px(20)};
    // One inset per axis fixes the position from the left and from the bottom, so the static
    // position plays no part in these boxes.
    s.inset.left = Length::px(5);
    s.inset.bottom = Length::px(5);
    return tree.add_node(s, container);
  }
  std::vector<PendingOutOfFlow> records() const {
    PendingOutOfFlow a{abs, OutOfFlowKind::absolute};
    PendingOutOfFlow f{fixed, OutOfFlowKind::fixed};
    return {a, f};
  }
};

TEST(OutOfFlow, PlacesOnlyTheKindsTheContainerContains) {
  struct Case {
    bool positioned, contains_fixed;
    // Absolute records need positioned and fixed ones need contains_fixed; {true, false} therefore
    // leaves just the fixed record, a count of 1.
    std::size_t unplaced;
  } cases[] = {{false, false, 2}, {true, false, 1}, {false, true, 1}, {true, true, 0}};
  for (const Case& c : cases) {
    Fixture f;
    auto placed = place_out_of_flow(f.tree, f.records(), {100, 100, 0, 0}, Direction::ltr, c.positioned,
                                    c.contains_fixed);
    EXPECT_EQ(placed.unplaced.size(), c.unplaced) << c.positioned << c.contains_fixed;
    if (c.unplaced == 2) {
      EXPECT_TRUE(std::isnan(placed.extent.x_start));
    }
  }
}

TEST(OutOfFlow, UnplacedRecordsKeepTheirOrderAndData) {
  Fixture f;
  auto recs = f.records();
  // A non-default value lets the comparison below notice a record that was rebuilt instead of
  // passed through. The function takes its list by value, so recs stays intact for it.
  recs[1].static_x = 7;
  auto placed = place_out_of_flow(f.tree, recs, {100, 100, 0, 0}, Direction::ltr, true, false);
  ASSERT_EQ(placed.unplaced.size(), 1u);
  EXPECT_EQ(placed.unplaced[0], recs[1]);
}

TEST(OutOfFlow, LocationIsRelativeToTheBoxParent) {
  Fixture f;
  auto recs = f.records();
  recs.resize(1);
  recs[0].parent_x = 30;  // the parent sits at (30, 40) in the container
  recs[0].parent_y = 40;
  // Padding box 100 x 80 behind a 3 px left and 4 px top border.
  auto placed = place_out_of_flow(f.tree, recs, {100, 80, 3, 4}, Direction::ltr, true, false);
  const LayoutResult& r = f.tree.layout_of(f.abs);
  EXPECT_FLOAT_EQ(r.x, 3 + 5 - 30);
  // The bottom inset gives 80 - 5 - 20 = 55 inside the padding box; adding the 4 px border makes
  // 59 in the container, and 59 - 40 = 19 in the parent. The extent stays in container space,
  // hence y_end 59 + 20 = 79.
  EXPECT_FLOAT_EQ(r.y, 4 + 80 - 5 - 20 - 40);
  EXPECT_FLOAT_EQ(placed.extent.x_start, 8);
  EXPECT_FLOAT_EQ(placed.extent.y_end, 79);
}

TEST(OutOfFlow, StaticPositionAlignsInsideItsArea) {
  StandaloneTree tree;
  NodeKey container = tree.add_node(LayoutStyle{});
  LayoutStyle s;
  s.position = Position::absolute;
  s.size = {Length::px(10), Length::px(10)};
  NodeKey box = tree.add_node(s, container);
  PendingOutOfFlow rec{box, OutOfFlowKind::absolute, StaticAlign::center, StaticAlign::end};
  rec.static_x = 10, rec.static_y = 10, rec.static_width = 50, rec.static_height = 30;
  place_out_of_flow(tree, {rec}, {100, 100, 0, 0}, Direction::ltr, true, false);
  // Centred: 10 + (50 - 10) / 2 = 30. End-aligned below: 10 + 30 - 10 = 30.
  EXPECT_FLOAT_EQ(tree.layout_of(box).x, 30);
  EXPECT_FLOAT_EQ(tree.layout_of(box).y, 30);
}

TEST(OutOfFlow, ScrollContainerClampsPlacedExtent) {
  LayoutOutput plain, scroller, reversed;
  plain.overflow = scroller.overflow = {0, 50, 0, 50};
  // A negative end marks a reversed axis, whose reachable overflow lies before the start; its
  // magnitude is still 50.
  reversed.overflow = {0, -50, 0, 50};
  OverflowExtents placed{-20, 300, -10, 40};
  ContainingBox box{100, 100, 0, 0};
  merge_out_of_flow_extent(plain, placed, box, false);
  EXPECT_EQ(plain.overflow, (OverflowExtents{-20, 300, -10, 50}));
  merge_out_of_flow_extent(scroller, placed, box, true);
  EXPECT_EQ(scroller.overflow, (OverflowExtents{0, 300, 0, 50}));
  merge_out_of_flow_extent(reversed, placed, box, true);
  // The start may go negative on the reversed axis, while the end is max(50, 100) = 100 after
  // clamping 300 to the box, stored negative again.
  EXPECT_EQ(reversed.overflow.x_start, -20);
  EXPECT_EQ(reversed.overflow.x_end, -100) << "reversed end clamped to the box, mark kept";
}

TEST(OutOfFlow, NaNExtentLeavesOverflowAlone) {
  LayoutOutput o;
  o.overflow = {0, 50, 0, 60};
  float nan = std::nanf("");
  merge_out_of_flow_extent(o, {nan, nan, nan, nan}, {100, 100, 0, 0}, false);
  EXPECT_EQ(o.overflow, (OverflowExtents{0, 50, 0, 60}));
}

TEST(OutOfFlow, OwnPendingRecordsComeFirstAndAreRenumbered) {
  auto rec = [](NodeKey node, std::uint32_t order) {
    PendingOutOfFlow r{node, OutOfFlowKind::absolute};
    r.order = order;
    return r;
  };
  std::vector<PendingOutOfFlow> pending{rec(10, 0), rec(11, 1)};
  // The old numbers 7 and 3 are deliberately out of order: list position decides the result, not
  // the order field.
  std::vector<PendingOutOfFlow> own{rec(20, 7), rec(21, 3)};
  put_own_pending_first(pending, own);
  ASSERT_EQ(pending.size(), 4u);
  const NodeKey nodes[] = {20, 21, 10, 11};
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pending[i].node, nodes[i]);
    EXPECT_EQ(pending[i].order, i);
  }
  EXPECT_TRUE(own.empty());

  // Without own records the passed-up ones stay as they are.
  std::vector<PendingOutOfFlow> none;
  put_own_pending_first(pending, none);
  EXPECT_EQ(pending.size(), 4u);
  EXPECT_EQ(pending[0].node, 20u);
}

}  // namespace
}  // namespace qel_layout
