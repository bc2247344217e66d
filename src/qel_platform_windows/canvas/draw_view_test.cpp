/*
 * Checks the split rule on bare operation lists, then draws a real canvas view into a target and
 * reads pixels back. The view tests tell a kept picture from a new one by the image's address, and
 * a skipped recording by the present flag. Once pictures exist, a test that writes the canvas
 * state directly has to drop them itself, as set_ops does. The squares are 10 by 10 and a slot
 * sets the x of a moving one, so a slot value of 40 is probed at x 45.
 */
#include "qel_platform_windows/canvas/draw_view.h"

#include <gtest/gtest.h>

#include "os/draw/draw_values.h"
#include "os/testing/fault.h"
#include "qel_platform_windows/gfx/rendering_params.h"
#include "qel_platform_windows/render/settings_generation.h"
#include "qel_platform_windows/testing/canvas_ops.h"
#include "qel_platform_windows/testing/draw_target.h"
#include "qel_platform_windows/view/animated_values.h"
#include "qel_platform_windows/view/appliers.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::canvas {
namespace {

namespace cp = qel_core::paint;
using cp::OpKind;
using testing::canvas_op;
using testing::canvas_rule;

cp::CanvasOp square(float x) { return canvas_op(OpKind::FillRect, {x, 0, 10, 10}); }
// The last argument binds slot 0 to the x, so the 0 given as x is not where the square lands. Its
// y of 20 keeps it clear of the squares in the top row.
cp::CanvasOp moving_square() { return canvas_op(OpKind::FillRect, {0, 20, 10, 10}, 0); }

TEST(CanvasPrefix, ThePrefixEndsAtTheFirstAnimatedOperation) {
  struct Case {
    const char* name;
    std::vector<cp::CanvasOp> ops;
    std::size_t prefix;
  };
  const Case cases[] = {
      {"a static part before the animated one", {square(0), square(20), moving_square()}, 2},
      {"an animated first operation leaves no prefix", {moving_square(), square(0)}, 0},
      {"nothing animated is all in the full picture", {square(0), square(20)}, 0},
      {"a clear after the animated part", {square(0), moving_square(), canvas_op(OpKind::ClearRect, {0, 0, 1, 1})}, 0},
      {"a composite after it", {square(0), moving_square(), canvas_rule(OpKind::Composite, 3)}, 0},
      {"a composite in force where it begins", {canvas_rule(OpKind::Composite, 3), square(0), moving_square()}, 0},
      {"a composite restored before it",
       {canvas_op(OpKind::Save), canvas_rule(OpKind::Composite, 3), canvas_op(OpKind::Restore), square(0),
        moving_square()},
       4},
      {"a slot paint is animated", {square(0), testing::slot_style(OpKind::FillStyle, 1), square(20)}, 1},
      // A path segment is animated by its bound values alone: an arc's
      // direction is no value, and a close has none.
      {"a path segment bound to a slot",
       {square(0), testing::path_op(cp::PathVerb::Arc, {50, 50, 10, 0, 1}, false, 0), square(20)}, 1},
      {"a counter-clockwise arc of plain numbers",
       {testing::path_op(cp::PathVerb::Arc, {50, 50, 10, 0, 1}, true), testing::path_op(cp::PathVerb::Close, {}),
        moving_square()},
       2},
      {"a Path2D with a bound element",
       {square(0),
        testing::path2d_op(OpKind::Fill,
                           {testing::path_element(cp::PathVerb::MoveTo, {0, 0}),
                            [] {
                              cp::PathElement e = testing::path_element(cp::PathVerb::Ellipse, {5, 5, 2, 2, 0, 0, 1}, true);
                              // Binds the last of the ellipse's seven values, index 6, to slot 3.
                              // A scan that stopped short of the segment's full operand count
                              // would miss it and find no animated operation, giving 0 instead of
                              // 1.
                              e.slots.bind(6, 3);
                              return e;
                            }()}),
        square(20)},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prefix_length(c.ops), c.prefix);
  }
}

class CanvasViewDrawTest : public testing::ViewDrawTest {
 protected:
  void SetUp() override {
    ViewDrawTest::SetUp();
    canvas_view = view::new_view(next_id++, view::ViewKind::Canvas);
    // At the origin and 100 by 100, so that canvas coordinates can be read as target pixels.
    canvas_view->frame = {0, 0, 100, 100};
    canvas_view->canvas = std::make_unique<view::CanvasState>();
    view::insert_child(*root, *canvas_view, nullptr);
  }
  // A fault that was armed but not reached must not fail a later test's calls.
  void TearDown() override { os::testing::clear_faults(); }
  view::CanvasState& canvas() { return *canvas_view->canvas; }
  void set_ops(std::vector<cp::CanvasOp> ops) {
    // The slot value is given twice: in the list as its own value, and below in the canvas state,
    // which is what the replay reads.
    canvas().list = testing::list_drawing(std::move(ops), {testing::number_slot(40)});
    canvas().slots = {testing::number_slot(40)};
    canvas().drop_pictures();
  }
  view::ViewRef canvas_view;
};

TEST_F(CanvasViewDrawTest, TheFrameDrawsTheCanvasFromItsCachedPictures) {
  set_ops({square(0), square(20), moving_square()});
  draw_views();
  EXPECT_EQ(target.pixel(5, 5), 0xFF000000u) << "the prefix";
  // Slot 0 holds 40, so the square covers x 40 to 50 and y 20 to 30.
  EXPECT_EQ(target.pixel(45, 25), 0xFF000000u) << "the animated square at its slot's x";
  ASSERT_TRUE(canvas().prefix.image && canvas().full.image);
  // Held, so that a new picture cannot be made at a freed one's address.
  const os::Ref<os::draw::Image> prefix = canvas().prefix.image;
  const os::Ref<os::draw::Image> full = canvas().full.image;
  draw_views();
  EXPECT_EQ(canvas().prefix.image.get(), prefix.get()) << "an unchanged canvas is not recorded again";
  EXPECT_EQ(canvas().full.image.get(), full.get());
  // A new animated slot value drops the full picture only: the prefix is
  // kept.
  view::AnimatedValues values;
  // Each entry pairs a slot's index with its new value; here slot 0 goes from 40 to 60, which
  // moves the square to x 60 to 70.
  values.canvas = {{0, testing::number_slot(60)}};
  std::vector<view::NodeId> moved;
  view::apply_animated_values(moved, *canvas_view, values);
  EXPECT_EQ(canvas().slots[0], testing::number_slot(60));
  draw_views();
  EXPECT_EQ(canvas().prefix.image.get(), prefix.get());
  EXPECT_NE(canvas().full.image.get(), full.get());
  EXPECT_EQ(target.pixel(65, 25), 0xFF000000u);
  // New system settings record both again.
  render::advance_settings_generation();
  draw_views();
  EXPECT_NE(canvas().prefix.image.get(), prefix.get());
  // So do the thread's text parameters purged (a new text epoch).
  const os::Ref<os::draw::Image> settled = canvas().prefix.image;
  gfx::purge_rendering_params();
  draw_views();
  EXPECT_NE(canvas().prefix.image.get(), settled.get());
}

// A value driven on the canvas stays in force when a new display list
// arrives after its animation has stopped: the list's own slot value does
// not come back, and a slot the view's animations do not drive keeps the
// new list's value.
TEST_F(CanvasViewDrawTest, ANewListDrawsTheDrivenValuesOfItsSlots) {
  // Both slots get the same x, but slot 0 moves the square at y 20 and slot 1 the one at y 50. A
  // pixel in each row then shows which of the two took the list's value.
  const auto list_with = [](float x) {
    return testing::list_drawing({square(0), moving_square(), canvas_op(OpKind::FillRect, {0, 50, 10, 10}, 1)},
                                 {testing::number_slot(x), testing::number_slot(x)});
  };
  canvas().list = list_with(40);
  canvas().slots = {testing::number_slot(40), testing::number_slot(40)};
  view::AnimatedValues values;
  values.canvas = {{0, testing::number_slot(60)}};
  std::vector<view::NodeId> moved;
  view::apply_animated_values(moved, *canvas_view, values);
  draw_views();
  ASSERT_EQ(target.pixel(65, 25), 0xFF000000u);

  // The animation has ended: nothing writes slot 0 again.
  view::set_canvas_display_list({}, *canvas_view, list_with(20));
  EXPECT_EQ(canvas().slots[0], testing::number_slot(60));
  EXPECT_EQ(canvas().slots[1], testing::number_slot(20));
  draw_views();
  EXPECT_EQ(target.pixel(65, 25), 0xFF000000u) << "the driven x";
  EXPECT_NE(target.pixel(25, 25), 0xFF000000u) << "not the list's own x";
  EXPECT_EQ(target.pixel(25, 55), 0xFF000000u) << "an undriven slot takes the list's value";

  // Once the view is no longer driven, a new list's values hold.
  view::apply_animated_values(moved, *canvas_view, {});
  view::set_canvas_display_list({}, *canvas_view, list_with(20));
  draw_views();
  EXPECT_EQ(target.pixel(25, 25), 0xFF000000u);
  EXPECT_EQ(canvas().slots[0], testing::number_slot(20));
}

TEST_F(CanvasViewDrawTest, AnEmptyBoxOrListDrawsNothing) {
  set_ops({square(0)});
  // A width of zero makes draw_view return before it records, so the present flag stays cleared
  // from set_ops.
  canvas_view->frame = {0, 0, 0, 100};
  draw_views();
  EXPECT_FALSE(canvas().full.present);
  canvas_view->frame = {0, 0, 100, 100};
  canvas().list = testing::list_drawing({});
  draw_views();
  EXPECT_FALSE(canvas().full.present);
}

TEST_F(CanvasViewDrawTest, AFailedRecordingIsLoggedOnceAndNotRetriedUntilDropped) {
  qel_testing::CapturingLogger logger;
  // A single square with nothing animated has no prefix, so the one fault armed below falls on the
  // full picture.
  set_ops({square(0)});
  // The frame's own pass makes brushes; only the canvas records into
  // command lists.
  os::testing::fail_next(os::draw::kFaultCreate, 1, static_cast<std::uint32_t>(os::E_OUTOFMEMORY.value),
                         {"command_list"});
  draw_views();
  // The fault is used up by the first draw, so a retry here would succeed. The empty pixel checked
  // below shows that none is made, and the single log line that the failure is not reported again.
  draw_views();
  const std::string warning = "WARN qel_platform_windows::canvas: canvas: not recorded: " +
                              os::system_message(os::E_OUTOFMEMORY);
  EXPECT_EQ(std::ranges::count(logger.lines, warning), 1);
  EXPECT_TRUE(canvas().full.present);
  EXPECT_FALSE(canvas().full.image);
  EXPECT_EQ(target.pixel(5, 5), 0u);
  // Clears the present flag, which is what lets the next draw record again.
  canvas().drop_pictures();
  draw_views();
  EXPECT_EQ(target.pixel(5, 5), 0xFF000000u) << "recorded again once dropped";
}

}  // namespace
}  // namespace qel_platform_windows::canvas
