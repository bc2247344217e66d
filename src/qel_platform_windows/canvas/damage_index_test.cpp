/*
 * Compares the index's answers with rectangles worked out by hand and with damage_walk, and covers
 * the lists it declines. The tests that need a view load a list and its slot values into one
 * CanvasState through set_list, then name the changed slots and ask damage_from_index. The group
 * limit and the slot sets are checked directly, through build_index and SlotSet.
 */
#include "qel_platform_windows/canvas/damage_index.h"

#include <gtest/gtest.h>

#include "qel_platform_windows/canvas/damage_walk.h"
#include "qel_platform_windows/testing/canvas_ops.h"
#include "qel_platform_windows/view/image_state.h"

namespace qel_platform_windows::canvas {
namespace {

namespace cp = qel_core::paint;
using cp::OpKind;
using testing::canvas_op;
using testing::canvas_rule;
using testing::color_slot;
using testing::slot_style;

class CanvasDamageIndexTest : public ::testing::Test {
 protected:
  void set_list(std::vector<cp::CanvasOp> ops, std::vector<cp::CanvasSlot> slots) {
    // The drawing takes its slot values here, before the next statement moves the vector away;
    // swapping the two would hand it an emptied one.
    state.list = testing::list_drawing(std::move(ops), slots);
    state.slots = std::move(slots);
    // Some tests load several lists into the same state, so whatever was built for the former list
    // is dropped here.
    state.index.reset();
  }
  view::CanvasState state;
};

// Slot 1 colours the first square, slot 3 the second.
std::vector<cp::CanvasOp> two_squares() {
  return {slot_style(OpKind::FillStyle, 1), canvas_op(OpKind::FillRect, {2, 2, 6, 6}),
          slot_style(OpKind::FillStyle, 3), canvas_op(OpKind::FillRect, {22, 7, 6, 6})};
}
// Only slots 1 and 3 are used by two_squares; 0 and 2 exist so that a change nothing depends on
// can be asked for.
std::vector<cp::CanvasSlot> four_colours() {
  return {color_slot(0), color_slot(0xFF0000FF), color_slot(0), color_slot(0x0000FFFF)};
}

TEST_F(CanvasDamageIndexTest, PerSlotRegionsUniteAndAreComputedOnce) {
  set_list(two_squares(), four_colours());
  state.changed = {1, 3};
  // The first square, 2 to 8, becomes 0 to 10 both ways once grown by 2; the second becomes 20 to
  // 30 across and 5 to 15 down. The union is 30 by 15.
  EXPECT_EQ(damage_from_index(state), (CanvasDamage{kDamageRect, 0, 0, 30, 15}));
  state.changed = {1};
  // A walk records a rectangle here for each affected drawing with a finite box, so a list still
  // empty afterwards shows that slot 1 was not walked again.
  state.op_rects.clear();
  EXPECT_EQ(damage_from_index(state), (CanvasDamage{kDamageRect, 0, 0, 10, 10}));
  EXPECT_TRUE(state.op_rects.empty()) << "the cached region needs no walk";
  state.changed = {2};
  EXPECT_EQ(damage_from_index(state), CanvasDamage{}) << "no drawing depends on slot 2";
}

TEST_F(CanvasDamageIndexTest, TheIndexAgreesWithTheFullWalkForPaintSlots) {
  set_list(two_squares(), four_colours());
  for (const std::vector<std::uint32_t>& changed : {std::vector<std::uint32_t>{1}, {3}, {1, 3}, {0}}) {
    state.changed = changed;
    const CanvasDamage walked = damage_walk(state);
    EXPECT_EQ(damage_from_index(state), walked);
  }
}

TEST_F(CanvasDamageIndexTest, AWholeRegionMakesTheAnswerWhole) {
  // NaN for width and height stands for the image's own size. The alpha bound to slot 2 makes the
  // image affected, so slot 2's region is whole while slot 1's is a plain rectangle.
  cp::CanvasOp image = testing::image_op("a.png", {0, 0, NAN, NAN});
  set_list({slot_style(OpKind::FillStyle, 1), canvas_op(OpKind::FillRect, {2, 2, 6, 6}),
            canvas_op(OpKind::GlobalAlpha, {}, 2), image},
           {color_slot(0), color_slot(0xFF0000FF), testing::number_slot(0.5f)});
  state.changed = {1, 2};
  EXPECT_EQ(damage_from_index(state), (CanvasDamage{kDamageWhole}));
  // Two regions at the far ends of the float range: their union has a
  // width no float holds.
  set_list({slot_style(OpKind::FillStyle, 1), canvas_op(OpKind::FillRect, {-3e38f, 0, 10, 10}),
            slot_style(OpKind::FillStyle, 3), canvas_op(OpKind::FillRect, {3e38f, 0, 10, 10})},
           four_colours());
  state.changed = {1, 3};
  EXPECT_EQ(damage_from_index(state), (CanvasDamage{kDamageWhole}));
}

TEST_F(CanvasDamageIndexTest, GeometryOnSlotsClearsAndOtherModesDecline) {
  struct Case {
    const char* name;
    std::vector<cp::CanvasOp> ops;
  };
  const Case cases[] = {
      {"a bound translate", {canvas_op(OpKind::Translate, {0, 0}, 0), canvas_op(OpKind::FillRect, {0, 0, 1, 1})}},
      {"a bound line width", {canvas_op(OpKind::LineWidth, {}, 0), canvas_op(OpKind::StrokeRect, {0, 0, 1, 1})}},
      {"a bound rectangle", {canvas_op(OpKind::FillRect, {0, 0, 1, 1}, 0)}},
      {"a bound path point",
       {testing::path_op(cp::PathVerb::MoveTo, {0, 0}, false, 0), canvas_op(OpKind::Fill)}},
      {"a clear", {canvas_op(OpKind::ClearRect, {0, 0, 1, 1}), slot_style(OpKind::FillStyle, 1)}},
      {"a composite other than source-over",
       {canvas_rule(OpKind::Composite, 11), slot_style(OpKind::FillStyle, 1), canvas_op(OpKind::FillRect, {0, 0, 1, 1})}},
      {"a slot of 4096", {slot_style(OpKind::FillStyle, 4096), canvas_op(OpKind::FillRect, {0, 0, 1, 1})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_list(c.ops, four_colours());
    // Slot 1 is the changed one in every case, even where the list binds only slot 0 or 4096: the
    // list itself is unsuitable, whatever changed.
    state.changed = {1};
    EXPECT_EQ(damage_from_index(state), std::nullopt);
  }
  state.list.reset();
  EXPECT_EQ(damage_from_index(state), std::nullopt) << "no list";
}

TEST_F(CanvasDamageIndexTest, MoreThan8192DependentDrawingsDecline) {
  std::vector<cp::CanvasOp> ops{slot_style(OpKind::FillStyle, 1)};
  // Every rectangle depends on slot 1 through the fill style. The style operation is not counted,
  // so 8,193 operations still make 8,192 groups.
  for (int i = 0; i < 8192; ++i) ops.push_back(canvas_op(OpKind::FillRect, {0, 0, 1, 1}));
  EXPECT_TRUE(build_index(ops).usable) << "8192 groups are allowed";
  ops.push_back(canvas_op(OpKind::FillRect, {0, 0, 1, 1}));
  EXPECT_FALSE(build_index(ops).usable);
}

TEST(CanvasSlotSets, BlocksHold128SlotsAndIntersectUpToTheShorter) {
  SlotSet a, b;
  a.add(5);
  // 300 / 128 is 2, so this slot lands in the third block and the set grows to three.
  a.add(300);
  b.add(300);
  EXPECT_EQ(a.blocks.size(), 3u);
  EXPECT_TRUE(a.intersects(b));
  EXPECT_EQ(a.highest(), 300u);
  b.clear();
  // Slot 6 shares its block with slot 5 of the other set, so the answer must come from the bits
  // and not from the blocks in use.
  b.add(6);
  EXPECT_FALSE(a.intersects(b));
  EXPECT_TRUE(SlotSet{}.empty());
}

}  // namespace
}  // namespace qel_platform_windows::canvas
