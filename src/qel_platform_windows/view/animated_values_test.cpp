/*
 * Checks which repaint, move or nothing follows when a set of driven values is applied to a view,
 * and what the canvas's slot table and pictures look like afterwards. The canvas tests send a set
 * through a fixture that empties the window's earlier requests, applies the set and hands back the
 * new requests. The last test applies two sets in turn to a plain view and judges only the second,
 * by the content stamp, the moved list, the countdown and a counting motion cache. That cache is
 * installed for the whole thread, so the test puts the earlier one back at its end.
 */
#include "qel_platform_windows/view/animated_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "qel_core/style/transform_values.h"
#include "qel_platform_windows/testing/canvas_ops.h"
#include "qel_platform_windows/view/animator.h"
#include "qel_platform_windows/view/motion_cache_link.h"
#include "qel_platform_windows/view/view_test_support.h"

namespace qel_platform_windows::view {
namespace {

namespace cp = qel_core::paint;
using cp::OpKind;
using qel_platform_windows::testing::canvas_op;
using qel_platform_windows::testing::color_slot;
using qel_platform_windows::testing::number_slot;
using qel_platform_windows::testing::slot_style;
using Kind = RepaintRequest::Kind;
using qel_platform_windows::view::testing::TestWindow;

// A 40 x 20 canvas in a window: slot 1 colours a square at (2, 2), slot 3
// one at (22, 7), each 6 x 6 (a square's damage is its box rounded out
// by 2).
class AnimatedCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = window.make_root();
    canvas = new_view(2, ViewKind::Canvas);
    canvas->frame = {0, 0, 40, 20};
    insert_child(*root, *canvas, nullptr);
    // The state must exist before `new_list`, which writes through this pointer without a check.
    canvas->canvas = std::make_unique<CanvasState>();
    new_list();
  }
  // A new display list, as mounting installs one.
  void new_list() {
    std::vector<cp::CanvasSlot> slots{color_slot(0), color_slot(0xFF0000FF), color_slot(0), color_slot(0x0000FFFF)};
    CanvasState& c = *canvas->canvas;
    c.list = qel_platform_windows::testing::list_drawing(
        {slot_style(OpKind::FillStyle, 1), canvas_op(OpKind::FillRect, {2, 2, 6, 6}),
         slot_style(OpKind::FillStyle, 3), canvas_op(OpKind::FillRect, {22, 7, 6, 6})},
        slots);
    c.slots = slots;
    // Without this reset an index built for the previous list would survive, and the next update
    // would not count as the list's first.
    c.index.reset();
    ++c.version;
  }
  // The repaints that applying `values` asks for.
  std::vector<RepaintRequest> apply(const AnimatedValues& values) {
    // Drops what earlier steps asked for, so the result holds the requests of this call alone.
    // `moved` is not emptied: it collects over all calls of a test.
    window.clear();
    window.take_queue();
    apply_animated_values(moved, *canvas, values);
    return window.requests;
  }
  // A set with canvas values only: the view's own values stay unset, so any request comes from the
  // canvas path.
  static AnimatedValues slots(std::vector<CanvasValue> values) {
    AnimatedValues v;
    v.canvas = std::move(values);
    return v;
  }

  TestWindow window{1};
  ViewRef root;
  ViewRef canvas;
  std::vector<NodeId> moved;
};

TEST_F(AnimatedCanvasTest, ChangedSlotsRepaintOnlyWhatTheyDrawWithinTheView) {
  struct Case {
    const char* what;
    float view_width;
    std::vector<CanvasValue> values;
    std::optional<RectF> area;  // none: no repaint
  };
  // The areas follow from the boxes: (2, 2, 6, 6) grown by 2 is (0, 0, 10, 10), and (22, 7, 6, 6)
  // gives (20, 5, 10, 10); together they span (0, 0, 30, 15). At a view width of 25 the second
  // ends at 25 instead of 30, leaving a width of 5. At 15 its right edge lies left of its start at
  // 20, so nothing remains to repaint.
  const Case cases[] = {
      {"a new colour for the first square", 40, {{1, color_slot(0x00FF00FF)}}, RectF{0, 0, 10, 10}},
      {"both squares", 40, {{1, color_slot(0x00FF00FF)}, {3, color_slot(0x00FF00FF)}}, RectF{0, 0, 30, 15}},
      {"the value the slot holds", 40, {{1, color_slot(0xFF0000FF)}}, std::nullopt},
      {"a number where a colour was", 40, {{3, number_slot(0)}}, RectF{20, 5, 10, 10}},
      {"the second square half outside the view", 25, {{3, color_slot(0x00FF00FF)}}, RectF{20, 5, 5, 10}},
      {"the second square wholly outside", 15, {{3, color_slot(0x00FF00FF)}}, std::nullopt},
      {"a slot nothing draws with", 40, {{2, color_slot(0x00FF00FF)}}, std::nullopt},
      {"a slot above 32,767 that nothing draws with", 40, {{40000, color_slot(0x00FF00FF)}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts red and blue back into the slots. Otherwise the second case would find its new colour
    // already in slot 1 from the first case, and only the second square would be damaged.
    new_list();
    canvas->frame.width = c.view_width;
    // Both pictures are marked as present by hand, so that the checks below can tell which of them
    // the update dropped.
    canvas->canvas->prefix.present = true;
    canvas->canvas->full.present = true;
    const std::vector<RepaintRequest> requests = apply(slots(c.values));
    if (!c.area) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, Kind::ViewArea);
    EXPECT_EQ(requests[0].area, *c.area);
    EXPECT_FALSE(canvas->canvas->full.present) << "the full picture is recorded again";
    EXPECT_TRUE(canvas->canvas->prefix.present) << "the part before the animated operations stays";
    for (const CanvasValue& v : c.values) EXPECT_EQ(canvas->canvas->slots[v.index], v.value);
  }
}

TEST_F(AnimatedCanvasTest, AnIndexPastTheTableGrowsItWithUnsetSlots) {
  // The list brings four slots, 0 to 3. Writing index 6 makes the table 7 long, and slots 4 and 5
  // are filled in between.
  apply(slots({{6, number_slot(2.5f)}}));
  const std::vector<cp::CanvasSlot>& table = canvas->canvas->slots;
  ASSERT_EQ(table.size(), 7u);
  EXPECT_EQ(table[4], cp::CanvasSlot{});
  EXPECT_EQ(table[4].kind, cp::kSlotUnset);
  EXPECT_EQ(table[6], number_slot(2.5f));
  // Once stored, the same number is no change; -0 equals 0 as a float.
  canvas->canvas->full.present = true;
  // The stored set is equal here, but the canvas values are still compared with the table, so it
  // is the slot's content that yields no damage.
  EXPECT_TRUE(apply(slots({{6, number_slot(2.5f)}})).empty());
  EXPECT_TRUE(canvas->canvas->full.present) << "an unchanged canvas keeps its picture";
  // Written straight into the table, past the stored set, which still holds 2.5. The set therefore
  // differs, and only the comparison of slot values can find no change.
  canvas->canvas->slots[6] = number_slot(0);
  EXPECT_TRUE(apply(slots({{6, number_slot(-0.0f)}})).empty());
}

// The first update of a list walks it; later ones ask the index, which is
// built on first need.
TEST_F(AnimatedCanvasTest, TheFirstUpdateOfAListWalksItAndLaterOnesAskTheIndex) {
  apply(slots({{1, color_slot(0x00FF00FF)}}));
  EXPECT_FALSE(canvas->canvas->index.has_value());
  // Another colour than before, since the same one would change nothing.
  const std::vector<RepaintRequest> later = apply(slots({{1, color_slot(0x0000FFFF)}}));
  EXPECT_TRUE(canvas->canvas->index.has_value());
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].area, (RectF{0, 0, 10, 10})) << "the index answers as the walk does";
  new_list();
  apply(slots({{1, color_slot(0x00FF00FF)}}));
  EXPECT_FALSE(canvas->canvas->index.has_value()) << "a new list is walked first again";
}

TEST_F(AnimatedCanvasTest, AChangeOfTheViewsOwnValuesRepaintsItWhole) {
  AnimatedValues values = slots({{1, color_slot(0x00FF00FF)}});
  values.opacity = 0.5f;
  const std::vector<RepaintRequest> requests = apply(values);
  ASSERT_FALSE(requests.empty());
  // The view's own values are applied before the canvas values, so the whole-view request comes
  // first; a request for the slot's area may follow it.
  EXPECT_EQ(requests[0].kind, Kind::View);
  EXPECT_EQ(canvas->canvas->slots[1], color_slot(0x00FF00FF)) << "the slots are written too";
  // Only the canvas values go on changing: the view's own stay.
  values.canvas = {{1, color_slot(0x0000FFFF)}};
  // The opacity is equal in both sets, so the view's own part asks for nothing and the changed
  // slot alone repaints its area.
  const std::vector<RepaintRequest> next = apply(values);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].kind, Kind::ViewArea);
  // Still 0 from the repaint for the opacity: a change of canvas values alone returns before the
  // countdown is touched.
  EXPECT_EQ(canvas->motion_countdown, 0);
  EXPECT_TRUE(moved.empty());
}

// A motion cache that counts the views it is told to forget.
class CountingMotionCache : public MotionCacheLink {
 public:
  void evict_subtree(View&) override {}
  void forget_view(View& v) override {
    ++forgotten;
    // A view is reported only while this flag is set, so clearing it keeps a later repaint of the
    // same view from being counted again.
    v.in_motion_cache = false;
  }
  void prune_window(std::uint64_t) override {}
  int forgotten = 0;
};

// What the view's own values do between two frames: nothing, a move that
// keeps its picture, or a repaint that drops its motion-cache capture.
TEST(AnimatedOwnValues, EachFrameRepaintsMovesOrLeavesTheView) {
  using qel_core::style::StepKind;
  enum class Outcome { Nothing, Move, Repaint };
  // NaN is unequal to itself, so a set holding one differs from its own copy and is never skipped
  // as unchanged.
  const float nan = std::nanf("");
  const auto translate = [](std::optional<float> x) {
    AnimatedValues v;
    v.transform[0] = x;
    return v;
  };
  AnimatedValues faded_and_moved = translate(20);
  faded_and_moved.opacity = 0.5f;
  AnimatedValues nan_opacity;
  nan_opacity.opacity = nan;
  // Names step 5 of a view without any transform step: the set differs, yet the drawn matrix stays
  // free of turn and scale, so it counts as a move.
  AnimatedValues past_the_list;
  past_the_list.transform[5] = 3;
  struct Case {
    const char* what;
    std::optional<StepKind> step;  // the view's one transform step; none: no list
    bool preset_scale = false;     // its own animations scale it
    AnimatedValues first, second;
    Outcome outcome;
  };
  // A move needs a translation both before and after. Turning from 0 to 10 fails the test after
  // the store, turning from 10 to 0 the one before it, and a preset scale of 0.5 fails both.
  const Case cases[] = {
      {"the same values again", StepKind::TranslateX, false, translate(10), translate(10), Outcome::Nothing},
      {"a translate moves", StepKind::TranslateX, false, translate(10), translate(20), Outcome::Move},
      {"a NaN translate moves every frame", StepKind::TranslateX, false, translate(nan), translate(nan), Outcome::Move},
      {"a NaN opacity repaints every frame", StepKind::TranslateX, false, nan_opacity, nan_opacity, Outcome::Repaint},
      {"a turn repaints", StepKind::RotateZ, false, translate(0), translate(10), Outcome::Repaint},
      {"a turn back to none repaints", StepKind::RotateZ, false, translate(10), translate(0), Outcome::Repaint},
      {"values of missing steps move", std::nullopt, false, translate(1), past_the_list, Outcome::Move},
      {"an opacity with a move repaints", StepKind::TranslateX, false, translate(10), faded_and_moved, Outcome::Repaint},
      {"a move of a scaled view repaints", StepKind::TranslateX, true, translate(10), translate(20), Outcome::Repaint},
  };
  CountingMotionCache cache;
  MotionCacheLink* const installed = thread_motion_cache();
  set_thread_motion_cache(&cache);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestWindow window{1};
    ViewRef root = window.make_root();
    ViewRef v = view::testing::add_child(*root, 2);
    v->frame = {0, 0, 100, 50};
    if (c.step) {
      auto t = std::make_shared<qel_core::records::NodeTransform>();
      t->steps.push_back({static_cast<std::uint8_t>(*c.step), 0});
      t->width = 100;
      t->height = 50;
      v->side.edit().transform = std::move(t);
    }
    if (c.preset_scale) {
      v->side.edit().animator = std::make_unique<ViewAnimator>();
      v->side->animator->scale = 0.5f;
    }
    std::vector<NodeId> moved;
    // Gives the view its old set. This step may itself move or repaint the view, so everything the
    // checks read is reset or sampled after it.
    apply_animated_values(moved, *v, c.first);
    moved.clear();
    v->in_motion_cache = true;
    // A value that neither outcome writes: a move sets 2 and a repaint sets 0, so a 1 that remains
    // proves the view was left alone.
    v->motion_countdown = 1;
    cache.forgotten = 0;
    const std::uint64_t content = v->content_epoch;
    apply_animated_values(moved, *v, c.second);
    switch (c.outcome) {
      case Outcome::Nothing:
        EXPECT_EQ(v->content_epoch, content);
        EXPECT_TRUE(moved.empty());
        EXPECT_EQ(v->motion_countdown, 1) << "left as it was";
        break;
      case Outcome::Move:
        EXPECT_EQ(v->content_epoch, content) << "the picture is kept";
        EXPECT_EQ(moved, std::vector<NodeId>{2});
        EXPECT_EQ(v->motion_countdown, 2);
        EXPECT_EQ(cache.forgotten, 0);
        break;
      case Outcome::Repaint:
        EXPECT_NE(v->content_epoch, content);
        EXPECT_TRUE(moved.empty());
        EXPECT_EQ(v->motion_countdown, 0);
        EXPECT_EQ(cache.forgotten, 1) << "the capture goes";
        break;
    }
  }
  // `cache` lives on this test's stack, so the thread must not keep pointing at it after the
  // return.
  set_thread_motion_cache(installed);
}

}  // namespace
}  // namespace qel_platform_windows::view
