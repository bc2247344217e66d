/*
 * Checks walk_damage on short lists whose damage can be worked out by hand, one table of named
 * cases for each group of rules. run_walk_cases runs a table against the fixed values in
 * kWalkSlots and compares the answers exactly. The last test goes through damage_walk and a
 * CanvasState instead, and also looks at the rectangles left behind.
 */
#include "qel_platform_windows/canvas/damage_walk.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qel_platform_windows/testing/canvas_ops.h"
#include "qel_platform_windows/view/image_state.h"

namespace qel_platform_windows::canvas {
namespace {

namespace cp = qel_core::paint;
using cp::OpKind;
using cp::PathVerb;
using testing::canvas_op;
using testing::canvas_rule;
using testing::number_slot;
using testing::path_op;

constexpr CanvasDamage kWhole{kDamageWhole};
CanvasDamage rect(float x, float y, float w, float h) { return {kDamageRect, x, y, w, h}; }

// One list, the slots said to have changed and the expected answer. An empty `want` means no
// damage. `changed` may name slots that the table does not hold, such as 5, 7 or 99.
struct WalkCase {
  const char* name;
  std::vector<cp::CanvasOp> ops;
  std::vector<std::uint32_t> changed;
  CanvasDamage want;
};

// Slot 0 holds 10, slot 1 an opaque colour, slot 2 the number 0.5.
const std::vector<cp::CanvasSlot> kWalkSlots{number_slot(10), testing::color_slot(0x00FF00FF), number_slot(0.5f)};

void run_walk_cases(const std::vector<WalkCase>& cases) {
  // The arrays are shared by all cases of a table, so what one case leaves in them must not show
  // in the next.
  std::vector<DamageState> saves;
  std::vector<OpRect> rects;
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(walk_damage(c.ops, kWalkSlots, ChangeTest{c.changed, std::nullopt}, saves, rects), c.want);
  }
}

// The x of 0 is only a placeholder: it is bound to slot 0, which holds 10. With (20, 30, 40) the
// rectangle spans 10 to 40 and 20 to 60, and the damage is x 8, y 18, 34 by 44.
cp::CanvasOp fill_rect_x_bound(float y, float w, float h) { return canvas_op(OpKind::FillRect, {0, y, w, h}, 0); }

TEST(CanvasDamageWalk, RectanglesGrowByTwoAndSnapOutward) {
  // In the shadow case the square spans 10 to 20 across and its shadow 20 to 30, grown by 2 x 1 to
  // 18 to 32. The union, 10 to 32, becomes 8 to 34 after the margin, so the width is 26; down, -2
  // to 12 becomes -4 to 14.
  run_walk_cases({
      {"the bound x moves the rectangle", {fill_rect_x_bound(20, 30, 40)}, {0}, rect(8, 18, 34, 44)},
      {"an unchanged slot answers nothing", {fill_rect_x_bound(20, 30, 40)}, {5}, {}},
      {"a slot past the table reads 0",
       {canvas_op(OpKind::FillRect, {0, 20, 30, 40}, 99)},
       {99},
       rect(-2, 18, 34, 44)},
      {"a NaN coordinate widens to the whole canvas",
       {canvas_op(OpKind::FillRect, {0, NAN, 30, 40}, 0)},
       {0},
       kWhole},
      // Slot 2 moves it by 0.5: x runs from 0.5 to 10.5, snapped out to -2 and 13.
      {"a changed translate moves everything drawn after it",
       {canvas_op(OpKind::Translate, {0, 5}, 2), canvas_op(OpKind::FillRect, {0, 0, 10, 10})},
       {2},
       rect(-2, 3, 15, 14)},
      {"a shadow adds its offset box grown by twice the blur",
       {testing::shadow_color_op(0x000000FF), canvas_op(OpKind::ShadowOffset, {10, 0}), canvas_op(OpKind::ShadowBlur, {1}),
        fill_rect_x_bound(0, 10, 10)},
       {0},
       rect(8, -4, 26, 18)},
  });
}

TEST(CanvasDamageWalk, PaintVisibilityDecidesWhatIsAffected) {
  // The walk does not read the colour a slot holds, so the first case gives the same answer for a
  // transparent colour as for the opaque one in slot 1. In the second case 0xFF000000 has an alpha
  // byte of 0 and is a constant, so the moving rectangle is skipped.
  run_walk_cases({
      {"a fill colour from a changed slot is affected even while transparent",
       {testing::slot_style(OpKind::FillStyle, 1), canvas_op(OpKind::FillRect, {0, 0, 10, 10})},
       {1},
       rect(-2, -2, 14, 14)},
      {"a constant transparent fill is skipped",
       {testing::color_style(OpKind::FillStyle, 0xFF000000), fill_rect_x_bound(0, 10, 10)},
       {0},
       {}},
      {"a bound alpha changing redraws", {canvas_op(OpKind::GlobalAlpha, {}, 2), canvas_op(OpKind::FillRect, {0, 0, 1, 1})}, {2}, rect(-2, -2, 5, 5)},
      {"alpha 0 skips", {canvas_op(OpKind::GlobalAlpha, {0}), fill_rect_x_bound(0, 10, 10)}, {0}, {}},
  });
}

TEST(CanvasDamageWalk, SomeChangesRepaintTheWholeCanvas) {
  // The pairs with and without a change show that source-in or an image of unknown size matters
  // only once the operation is affected. In the case of the wide box, the edges at -3e38 and 3e38
  // are finite but the width of 6e38 is not, so only the last check in walk_damage catches it. A
  // scale of (0, 1) has determinant 0 and no inverse.
  run_walk_cases({
      {"an affected drawing under source-in",
       {canvas_rule(OpKind::Composite, 1), fill_rect_x_bound(0, 10, 10)},
       {0},
       kWhole},
      {"an unaffected drawing under source-in changes nothing",
       {canvas_rule(OpKind::Composite, 1), fill_rect_x_bound(0, 10, 10)},
       {7},
       {}},
      {"a changed clip",
       {path_op(PathVerb::Rect, {0, 0, 10, 10}, false, 0), canvas_op(OpKind::Clip)},
       {0},
       kWhole},
      {"an unchanged image without a size changes nothing",
       {testing::image_op("a.png", {0, 0, NAN, NAN})},
       {},
       {}},
      {"a changed image without a size",
       {[] {
         cp::CanvasOp op = testing::image_op("a.png", {0, 0, NAN, NAN});
         // Binds the x to slot 0, so the image counts as affected and the walk goes on to look at
         // its missing size.
         op.slots.bind(0, 0);
         return op;
       }()},
       {0},
       kWhole},
      {"a box wider than any float can say",
       {canvas_op(OpKind::Scale, {2, 1}), testing::slot_style(OpKind::FillStyle, 1),
        canvas_op(OpKind::FillRect, {-1.5e38f, 0, 3e38f, 10})},
       {1},
       kWhole},
      {"a path made unbounded by arcTo under scale(0, 1)",
       {canvas_op(OpKind::Scale, {0, 1}), path_op(PathVerb::MoveTo, {0, 0}),
        path_op(PathVerb::ArcTo, {10, 0, 10, 10, 5}), testing::slot_style(OpKind::FillStyle, 1),
        canvas_op(OpKind::Fill)},
       {1},
       kWhole},
  });
}

TEST(CanvasDamageWalk, StrokesWidenByWidthJoinCapAndScale) {
  // Builds a stroke of width 4 under scale(2, 2), a half width of 4 on the canvas. The settings go
  // in after the width and before the stroke, so a case can override the width as well as the join
  // and cap.
  auto stroke = [](std::vector<cp::CanvasOp> settings) {
    std::vector<cp::CanvasOp> ops{canvas_op(OpKind::Scale, {2, 2}), canvas_op(OpKind::LineWidth, {4})};
    ops.insert(ops.end(), settings.begin(), settings.end());
    ops.push_back(canvas_op(OpKind::StrokeRect, {0, 0, 10, 10}, 0));
    return ops;
  };
  // The rectangle spans 0..20 after scale(2); slot 0 (10) is its x, so
  // it spans 20..40.
  run_walk_cases({
      {"a miter join with limit 10 widens by 40", stroke({}), {0}, rect(-22, -42, 104, 104)},
      {"a round join widens by 4", stroke({canvas_rule(OpKind::LineJoin, 1)}), {0}, rect(14, -6, 32, 32)},
      {"a square cap widens by 4 x 1.4142135",
       stroke({canvas_rule(OpKind::LineJoin, 1), canvas_rule(OpKind::LineCap, 2)}),
       {0},
       rect(12, -8, 36, 36)},
      {"a width of 0, -1 or NaN keeps the width",
       stroke({canvas_rule(OpKind::LineJoin, 1), canvas_op(OpKind::LineWidth, {0}), canvas_op(OpKind::LineWidth, {-1}),
               canvas_op(OpKind::LineWidth, {NAN})}),
       {0},
       rect(14, -6, 32, 32)},
  });
}

TEST(CanvasDamageWalk, TextIsBoundedByItsCharacters) {
  // The literal is split because a hex escape takes in every hex digit after it, and c and d are
  // hex digits.
  const std::string five = "ab\xC3\xA9" "cd";  // five characters, six bytes
  auto text = [&](std::optional<float> max_width) {
    // Alignment code 2 is Left, so the text runs to the right from x = 100. Five characters take
    // 75; counting the six bytes instead would take 90 and make the first expected width 104
    // instead of 89.
    return std::vector<cp::CanvasOp>{testing::font_op(10), canvas_rule(OpKind::TextAlign, 2),
                                     testing::slot_style(OpKind::FillStyle, 1),
                                     testing::text_op(OpKind::FillText, five, 100, 50, max_width)};
  };
  // x - 5 to x + 75 + 5 across, y - 15 to y + 15 down.
  run_walk_cases({
      {"five characters at size 10", text(std::nullopt), {1}, rect(93, 33, 89, 34)},
      {"a max width of 20", text(20.0f), {1}, rect(93, 33, 34, 34)},
      {"a negative max width is ignored", text(-1.0f), {1}, rect(93, 33, 89, 34)},
  });
}

TEST(CanvasDamageWalk, PathsArcsAndTheSaveStack) {
  // The second case restores twice after one Save, so it also covers a Restore on an empty stack.
  // Its path was laid down before the translate and keeps its place at 0 to 10. In the last case
  // the moving rectangle lands at x = 10, not 60, because the translate was undone.
  run_walk_cases({
      {"an arc with a tiny sweep covers its whole square",
       {path_op(PathVerb::Arc, {50, 50, 10, 0, 0.001f}), testing::slot_style(OpKind::FillStyle, 1),
        canvas_op(OpKind::Fill)},
       {1},
       rect(38, 38, 24, 24)},
      {"Save and Restore leave the path alone",
       {path_op(PathVerb::Rect, {0, 0, 10, 10}), canvas_op(OpKind::Save), canvas_op(OpKind::Translate, {50, 50}),
        canvas_op(OpKind::Restore), canvas_op(OpKind::Restore), testing::slot_style(OpKind::FillStyle, 1),
        canvas_op(OpKind::Fill)},
       {1},
       rect(-2, -2, 14, 14)},
      {"Restore brings back the saved transform",
       {canvas_op(OpKind::Save), canvas_op(OpKind::Translate, {50, 50}), canvas_op(OpKind::Restore),
        fill_rect_x_bound(0, 10, 10)},
       {0},
       rect(8, -2, 14, 14)},
  });
}

TEST(CanvasDamageWalk, TheViewsWalkLeavesItsOperationRectangles) {
  view::CanvasState state;
  EXPECT_EQ(damage_walk(state), CanvasDamage{}) << "no list";
  state.list = testing::list_drawing({});
  EXPECT_EQ(damage_walk(state), CanvasDamage{}) << "an empty list";
  // The first and third operations describe the same rectangle, both bound to slot 0; the middle
  // one depends on no slot.
  state.list = testing::list_drawing({fill_rect_x_bound(20, 30, 40), canvas_op(OpKind::FillRect, {0, 0, 5, 5}),
                                      canvas_op(OpKind::FillRect, {0, 20, 30, 40}, 0)},
                                     {number_slot(10)});
  state.slots = {number_slot(10)};
  state.changed = {0};
  EXPECT_EQ(damage_walk(state), rect(8, 18, 34, 44));
  // One rectangle is kept for each affected operation, in list order. Equal ones are not merged,
  // and the unaffected square leaves none.
  EXPECT_EQ(state.op_rects, (std::vector<OpRect>{{8, 18, 34, 44}, {8, 18, 34, 44}}));
}

}  // namespace
}  // namespace qel_platform_windows::canvas
