// Mounting animates removals, frame changes, paint changes with a
// transition and single-coloured text colour changes; the surface steps
// them at each frame and removes a view whose exit ended.
#include "qel_platform_windows/mount/view_animations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "os/clock/source.h"
#include "qel_core/transition/interpolate.h"
#include "qel_platform_windows/mount/handlers.h"
#include "qel_platform_windows/mount/mount_test_support.h"
#include "qel_platform_windows/render/colour_host.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/view/animator.h"
#include "qel_platform_windows/view/placement.h"

namespace qel_platform_windows::mount {
namespace {

using namespace testing;  // NOLINT: the harness's builders
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The colours differ in two bytes, so a blend caught halfway between them equals neither; the
// tests rely on that when they check a middle colour without naming its exact value.
constexpr std::uint32_t kAnimRed = 0xFF0000FFu;
constexpr std::uint32_t kAnimBlue = 0x0000FFFFu;

// The linear curve and the zero delay make the expected values plain fractions: 50 ms into a 100
// ms transition is exactly 0.5. The property matters to entries and exits; a frame glide does not
// read it.
vu::LayoutTransition anim_linear(float ms) { return {vu::SimpleCurve::Linear, vu::LayoutProperty::Opacity, ms, 0}; }

// Put at the head of a batch, this sets the transitions for the updates after it. An argument left
// as nullopt makes that kind of change happen at once, so a test can animate frames without
// animating removals, or the reverse.
vu::Transaction anim_group(std::optional<vu::LayoutTransition> update, std::optional<vu::LayoutTransition> remove) {
  return {vu::kNoTransaction, std::make_shared<const vu::LayoutAnimation>(
                                  vu::LayoutAnimation{.update = update, .remove = remove})};
}

// The transition travels in the paint block itself, and animate_paint reads it from the new block,
// not the old one. A test that expects a blend must therefore pass it with the block being blended
// to.
NodePaint anim_paint(std::uint32_t background, std::optional<vu::TransitionSpec> transition) {
  NodePaint p;
  p.background_color = background;
  p.transition = transition;
  return p;
}

// A 100 ms linear paint transition of the groups in `properties`.
vu::TransitionSpec anim_spec(std::uint8_t properties, float ms = 100) {
  vu::TransitionSpec spec;
  // Curve 2 is the number that layout_timing gives a linear transition (see LayoutTiming below),
  // so paint blends run at the same even pace as anim_linear.
  spec.curve = 2;
  spec.bezier = {0, 0, 1, 1};
  spec.properties = properties;
  spec.duration_ms = ms;
  return spec;
}

// Builds text with one run per colour, since animate_text_color compares the colours of runs and
// finds none in a text without runs. Equal colours given twice still count as one colour; two
// different ones make the text unfit for a blend.
vu::SetTextLayout anim_text(NodeId node, std::vector<std::uint32_t> colors) {
  vu::SetTextLayout t = text_of(node, "colours", false);
  auto params = std::make_shared<qel_core::text::TextParams>(*t.params);
  std::uint32_t at = 0;
  for (std::uint32_t c : colors) {
    qel_core::text::TextRun run;
    run.style.color = c;
    run.start = at;
    // The end moves on first and is then stored, so the runs touch without overlapping: two
    // colours give 0 to 2 and 2 to 4. The seven letters of the text have room for three such runs.
    run.end = at += 2;
    params->styled.runs.push_back(run);
  }
  t.params = params;
  return t;
}

// Mounts through the tables alone, with no surface, and steps the animator directly. What
// step_view does after a step is therefore absent here: a finished animator stays readable until a
// later batch drops it, an ended exit leaves the view in its parent, and the `animating` list is
// not emptied between batches.
class ViewAnimations : public MountTest {
 protected:
  // Null when the view has no animator. Fetch it again after each batch, because mounting drops an
  // idle animator and an earlier pointer would then dangle.
  view::ViewAnimator* animator(NodeId node) { return view_of(node).side->animator.get(); }
  // Steps the view's animations at `ms` after the first step (at 0).
  view::StepResult step(NodeId node, double ms) { return view::step_animator(view_of(node), ms / 1000.0); }
};

TEST_F(ViewAnimations, AFrameChangeGlidesFromTheOldFrameButAFirstFrameIsPlacedAtOnce) {
  // A freshly mounted view has an all-zero frame, which animate_frame takes as not laid out yet.
  // The first SetFrame below therefore places it even though the batch carries an update
  // transition.
  mount_plain({2});
  apply({anim_group(anim_linear(100), std::nullopt), vu::SetFrame{{10, 10, 40, 40}, 2}});
  EXPECT_EQ(view_of(2).frame, (RectF{10, 10, 40, 40})) << "a first frame does not glide from zero";
  EXPECT_EQ(animator(2), nullptr);

  apply({anim_group(anim_linear(100), std::nullopt), vu::SetFrame{{110, 10, 80, 40}, 2}});
  EXPECT_EQ(view_of(2).frame, (RectF{10, 10, 40, 40})) << "shown where it was until it steps";
  ASSERT_THAT(tables.animating, ElementsAre(view::ViewRef(&view_of(2))));
  EXPECT_EQ(frame_heading_to(view_of(2)), (RectF{110, 10, 80, 40}));

  // The first step sets the moment the channel counts from, so a step at 0 has to come before the
  // ones whose values are checked.
  step(2, 0);
  EXPECT_TRUE(step(2, 50).running);
  // Halfway, x is 10 + 100 * 0.5 = 60 and the width 40 + 40 * 0.5 = 60.
  EXPECT_EQ(view_of(2).frame, (RectF{60, 10, 60, 40}));

  // The target sent again while it glides restarts nothing.
  apply({anim_group(anim_linear(100), std::nullopt), vu::SetFrame{{110, 10, 80, 40}, 2}});
  // The stored frame is the midway one and differs from the frame sent, so it is the comparison
  // with frame_heading_to that recognises the target.
  EXPECT_EQ(view_of(2).frame, (RectF{60, 10, 60, 40}));
  EXPECT_TRUE(step(2, 75).running);
  // At 75 ms x is 10 + 75 = 85 and the width 40 + 30 = 70, still measured from the first start. A
  // restarted glide would take this step as its first and stand at 60.
  EXPECT_EQ(view_of(2).frame, (RectF{85, 10, 70, 40}));
  EXPECT_THAT(tables.animating, ElementsAre(view::ViewRef(&view_of(2)))) << "listed once";

  EXPECT_FALSE(step(2, 100).running);
  EXPECT_EQ(view_of(2).frame, (RectF{110, 10, 80, 40}));

  // A frame change outside an animated group is placed at once.
  apply({vu::SetFrame{{0, 0, 10, 10}, 2}});
  EXPECT_EQ(view_of(2).frame, (RectF{0, 0, 10, 10}));
  // The last step left the finished animator in place. This batch has no update transition, so
  // animate_frame clears the frame channel and then drops the animator, as nothing else runs on
  // it.
  EXPECT_EQ(animator(2), nullptr) << "an idle animator is dropped";
}

// Covers animate_removal and cancel_exit: view 2 fades to its end with a second removal on the
// way, and view 3 is inserted again just before its exit would end.
TEST_F(ViewAnimations, ARemovedViewFadesOutOnceAndAReturningOneStays) {
  mount_plain({2, 3});
  apply({anim_group(std::nullopt, anim_linear(200)), vu::RemoveView{2}});
  EXPECT_THAT(child_ids(1), ElementsAre(2, 3)) << "the removal waits for the fade";
  ASSERT_NE(animator(2), nullptr);
  EXPECT_TRUE(animator(2)->exiting);

  step(2, 0);
  step(2, 100);
  EXPECT_FLOAT_EQ(animator(2)->opacity, 0.5f);
  apply({anim_group(std::nullopt, anim_linear(200)), vu::RemoveView{2}});
  // A new exit would start from the current factor, 0.5 here, so `from` still being 1 shows that
  // the running channel was kept.
  EXPECT_FLOAT_EQ(animator(2)->exit->from, 1.0f) << "a second removal restarts nothing";
  // Nothing empties the list in this fixture, so a second enlisting would show up as a second
  // entry; the `registered` flag prevents it.
  EXPECT_EQ(tables.animating.size(), 1u);
  EXPECT_TRUE(step(2, 200).exit_finished);

  // A view shrinking out that is inserted again is drawn whole.
  apply({anim_group(std::nullopt, vu::LayoutTransition{vu::SimpleCurve::Linear, vu::LayoutProperty::Scale, 100, 0}),
         vu::RemoveView{3}});
  step(3, 0);
  // At 99.5 of 100 ms the plain factor would be 0.005, which is below the floor of 0.01 that the
  // scale is held to.
  step(3, 99.5);
  EXPECT_FLOAT_EQ(animator(3)->scale, 0.01f) << "never scaled to nothing";
  apply({vu::InsertView{std::nullopt, 1, 3}});
  // The insertion reaches cancel_exit, which clears the exit, restores the factors and drops the
  // animator because no other channel runs.
  EXPECT_EQ(animator(3), nullptr);
}

TEST_F(ViewAnimations, NavigationViewsAndReduceMotionStartNothing) {
  // The stack is laid out here so that its later frame change is not a first frame. Otherwise the
  // check on view 5 would pass for the wrong reason.
  apply({vu::CreateView{5, ViewKind::NavigationStack}, vu::InsertView{std::nullopt, 1, 5},
         vu::SetFrame{{0, 0, 100, 100}, 5}});
  mount_plain({2});
  // Gives view 2 a laid-out frame, a non-default paint block and a text of one colour, so that the
  // next batch would animate all three if reduce motion were off. None of these first values
  // animates, even with motion allowed.
  apply({vu::SetFrame{{0, 0, 10, 10}, 2}, paint_of(2, anim_paint(kAnimRed, anim_spec(0xFF))),
         anim_text(2, {kAnimRed})});
  settle();
  tables.reduce_motion = true;
  apply({anim_group(anim_linear(100), anim_linear(100)), vu::SetFrame{{5, 5, 20, 20}, 2},
         paint_of(2, anim_paint(kAnimBlue, anim_spec(0xFF))), anim_text(2, {kAnimBlue})});
  EXPECT_EQ(animator(2), nullptr);
  EXPECT_EQ(view_of(2).frame, (RectF{5, 5, 20, 20}));
  EXPECT_EQ(view_of(2).paint_props->background_color, kAnimBlue);
  apply({anim_group(std::nullopt, anim_linear(100)), vu::RemoveView{2}});
  EXPECT_THAT(child_ids(1), ElementsAre(5)) << "removed at once";

  tables.reduce_motion = false;
  // Reduce motion is off again, so the kind of the view is what stops both the glide and the fade
  // here.
  apply({anim_group(anim_linear(100), anim_linear(100)), vu::SetFrame{{0, 0, 100, 50}, 5}, vu::RemoveView{5}});
  EXPECT_EQ(animator(5), nullptr) << "a stack is moved by navigation alone";
  // Nothing clears the list in this fixture, so this covers the whole test, not just the last
  // batch.
  EXPECT_THAT(tables.animating, IsEmpty());
}

// Sets the `create` transition alone; frame changes and removals in the same batch still happen at
// once.
vu::Transaction appear_group(vu::LayoutTransition create) {
  return {vu::kNoTransaction, std::make_shared<const vu::LayoutAnimation>(vu::LayoutAnimation{.create = create})};
}

TEST_F(ViewAnimations, AViewThatAppearsFadesOrGrowsInFromNothing) {
  struct Case {
    const char* what;
    vu::LayoutProperty property;
  };
  const Case cases[] = {{"fading", vu::LayoutProperty::Opacity}, {"growing", vu::LayoutProperty::Scale}};
  NodeId node = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vu::LayoutTransition create = anim_linear(100);
    create.property = c.property;
    // The insertion comes before the frame on purpose: animate_appearance starts an entry only
    // while the frame is still all zero. The SetFrame after it is then a first frame and is placed
    // without a glide.
    apply({appear_group(create), vu::CreateView{node, ViewKind::Plain}, vu::InsertView{std::nullopt, 1, node},
           vu::SetFrame{{0, 0, 40, 40}, node}});
    ASSERT_NE(animator(node), nullptr);
    // Looks the animator up at every call and reads the factor that the case's property drives.
    const auto factor = [&] { return c.property == vu::LayoutProperty::Scale ? animator(node)->scale : animator(node)->opacity; };
    EXPECT_LE(factor(), 0.01f) << "it starts from nothing";
    EXPECT_TRUE(step(node, 0).running);
    EXPECT_TRUE(step(node, 50).running);
    EXPECT_FLOAT_EQ(factor(), 0.5f);
    // The entry is over, but the animator is still there to read, because stepping it directly
    // does not drop it.
    EXPECT_FALSE(step(node, 100).running);
    EXPECT_FLOAT_EQ(factor(), 1.0f);
    // The next case needs a view that has not been laid out, so it takes a new id: 2 for the fade,
    // 4 for the growth.
    node += 2;
  }
}

TEST_F(ViewAnimations, ALaidOutViewAReducedMotionAndANavigationViewDoNotAppearAnimated) {
  mount_plain({2});
  // Without a `remove` transition the view leaves at once. RemoveView keeps it in the table with
  // its frame, so it can be inserted again below, and that non-zero frame is what rules out an
  // entry.
  apply({vu::SetFrame{{0, 0, 40, 40}, 2}, vu::RemoveView{2}});
  apply({appear_group(anim_linear(100)), vu::InsertView{std::nullopt, 1, 2}});
  EXPECT_EQ(animator(2), nullptr) << "inserted again after it was laid out";
  apply({appear_group(anim_linear(100)), vu::CreateView{4, ViewKind::NavigationStack}, vu::InsertView{std::nullopt, 1, 4}});
  EXPECT_EQ(animator(4), nullptr);
  tables.reduce_motion = true;
  // A plain view without a frame would fade in here; reduce motion is the one condition that
  // prevents it.
  apply({appear_group(anim_linear(100)), vu::CreateView{6, ViewKind::Plain}, vu::InsertView{std::nullopt, 1, 6}});
  EXPECT_EQ(animator(6), nullptr);
}

TEST_F(ViewAnimations, APaintChangeBlendsTheGroupsItsTransitionNames) {
  mount_plain({2});
  apply({paint_of(2, anim_paint(kAnimRed, anim_spec(qel_core::transition::kColors)))});
  EXPECT_EQ(animator(2), nullptr) << "a view's first paint block never animates";

  NodePaint next = anim_paint(kAnimBlue, anim_spec(qel_core::transition::kColors));
  next.opacity = 0.5f;  // a group the transition does not name changes at once
  apply({paint_of(2, next)});
  ASSERT_NE(animator(2), nullptr);
  // animate_paint swaps the stored block for the start of the blend, so drawing does not flash the
  // new colour before the first step.
  EXPECT_EQ(view_of(2).paint_props->background_color, kAnimRed) << "shown with the old colour until it steps";
  // The start block is a copy of the new one with the named groups set back to their old values.
  // Opacity is outside kColors, so its 0.5 is already in place.
  EXPECT_FLOAT_EQ(view_of(2).paint_props->opacity, 0.5f);
  step(2, 0);
  step(2, 50);
  const std::uint32_t mid = view_of(2).paint_props->background_color;
  EXPECT_NE(mid, kAnimRed);
  EXPECT_NE(mid, kAnimBlue);
  // This block equals the one the blend heads for. animate_paint then puts the half-blended block
  // back in place of the one just stored, and the channel runs on.
  apply({paint_of(2, next)});
  EXPECT_EQ(view_of(2).paint_props->background_color, mid) << "the target sent again restarts nothing";
  EXPECT_FALSE(step(2, 100).running);
  // The blend must end on exactly the block that was sent, because later batches are compared with
  // it.
  EXPECT_EQ(*view_of(2).paint_props, next);

  // A change only in a group the transition leaves out is applied at once.
  NodePaint faded = next;
  faded.opacity = 0.25f;
  apply({paint_of(2, faded)});
  // Only the opacity differs, 0.5 against 0.25, and groups_differ looks at the colours alone. No
  // blend starts, and the animator left from the finished one is dropped.
  EXPECT_EQ(animator(2), nullptr);
  EXPECT_EQ(*view_of(2).paint_props, faded);
}

// Without `repeat` the preset runs until it is replaced or stopped. The block carries no
// transition, so storing it starts no paint blend beside the preset.
NodePaint preset_paint(std::uint8_t kind, float ms, std::optional<std::uint32_t> repeat = std::nullopt,
                       float delay = 0) {
  NodePaint p;
  p.motion = vu::MotionPreset{.kind = kind, .duration_ms = ms, .delay_ms = delay, .repeat = repeat};
  return p;
}

// Each preset's cycle, on a linear curve, as drawing reads it.
TEST_F(ViewAnimations, AMotionPresetLoopsOnTheViewAsItsKindMoves) {
  // The expected values follow from a 1000 ms cycle. Spin at 250 ms is a quarter of 2 pi, and at
  // 1500 ms half of the second turn. Ping grows during the first 750 ms, so 375 ms gives scale 1.5
  // and opacity 0.5. Pulse falls from 1 to 0.5 in 500 ms and climbs back, passing 0.75 at 250 and
  // 750 ms. Bounce starts a quarter of the height up and is down at 500 ms.
  struct Case {
    const char* what;
    std::uint8_t kind;
    double ms;
    float opacity, scale, rotation, lift;
  } cases[] = {
      {"spin, a quarter", 0, 250, 1, 1, 1.5707963f, 0},
      {"spin, the next cycle", 0, 1500, 1, 1, 3.1415927f, 0},
      {"ping, growing", 1, 375, 0.5f, 1.5f, 0, 0},
      {"ping, gone for the last quarter", 1, 900, 0, 2, 0, 0},
      {"pulse, fading", 2, 250, 0.75f, 1, 0, 0},
      {"pulse, coming back", 2, 750, 0.75f, 1, 0, 0},
      {"bounce, up at the start", 3, 0, 1, 1, 0, -0.25f},
      {"bounce, down halfway", 3, 500, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    mount_plain({2});
    apply({vu::SetFrame{{10, 20, 40, 40}, 2}, paint_of(2, preset_paint(c.kind, 1000))});
    ASSERT_NE(animator(2), nullptr) << c.what;
    step(2, 0);
    EXPECT_TRUE(step(2, c.ms).running) << c.what << ": it never ends";
    const view::ViewAnimator& a = *animator(2);
    EXPECT_NEAR(a.opacity, c.opacity, 1e-4) << c.what;
    EXPECT_NEAR(a.scale, c.scale, 1e-4) << c.what;
    EXPECT_NEAR(a.rotation, c.rotation, 1e-4) << c.what;
    EXPECT_NEAR(a.lift, c.lift, 1e-4) << c.what;
    // Drawing turns and scales it about its centre and lifts it by a part
    // of its height.
    const transform::Mat4 m = view::placement_in_parent(*view_of(2).parent(), view_of(2));
    // The frame's centre is (30, 40). Lift is a share of the height, so the bounce at its start
    // moves the centre by -0.25 * 40 = -10, up to y 30.
    const float cx = 10 + 20, cy = 20 + 20 + c.lift * 40;
    // Maps the view's own centre (20, 20) through the matrix: the translation plus 20 times each
    // of the two column entries for x. Turning or scaling about any other point would shift the
    // result.
    EXPECT_NEAR(m.m[12] + 20 * (m.m[0] + m.m[4]), cx, 1e-3) << c.what << ": the centre stays";
    EXPECT_NEAR(m.m[13] + 20 * (m.m[1] + m.m[5]), cy, 1e-3) << c.what;
    // The length of the first column is the scale whatever the rotation, since the cosine and sine
    // parts square and add up to one.
    EXPECT_NEAR(std::hypot(m.m[0], m.m[1]), c.scale, 1e-4) << c.what;
    // Only the bounce moves the picture without changing it.
    EXPECT_EQ(motion::translation_offset(a, view_of(2)).has_value(), c.kind == motion::kBouncePreset) << c.what;
    // Removing and releasing the view lets the next case create id 2 afresh, without the preset of
    // this one.
    apply({vu::RemoveView{2}, vu::ReleaseView{2}});
  }
}

TEST_F(ViewAnimations, APresetEndsAfterItsCyclesAndOneOfNoLengthAtOnce) {
  mount_plain({2});
  // Such a preset is still given an animator and listed; it takes one step to find that it has
  // nothing to run.
  apply({paint_of(2, preset_paint(2, 0))});
  ASSERT_NE(animator(2), nullptr);
  EXPECT_FALSE(step(2, 0).running) << "a preset of no length ends at once";
  EXPECT_FALSE(animator(2)->preset);
  EXPECT_FLOAT_EQ(animator(2)->opacity, 1);

  // Two cycles of 100 ms after 50 ms: the wake-up is the end, 1 ms after.
  apply({paint_of(2, preset_paint(2, 100, 2, 50))});
  const view::StepResult first = step(2, 0);
  EXPECT_TRUE(first.running);
  ASSERT_TRUE(first.wake.has_value());
  // The delay of 50 ms and two cycles of 100 ms end at 250 ms, and the wake-up lies 1 ms past
  // that, so the step it causes falls after the end.
  EXPECT_NEAR(*first.wake, 0.251, 1e-9);
  EXPECT_FLOAT_EQ(animator(2)->opacity, 1) << "waiting for its delay";
  EXPECT_TRUE(step(2, 249).running);
  EXPECT_FALSE(step(2, 250).running);
  EXPECT_FLOAT_EQ(animator(2)->opacity, 1);

  // An endless preset names no wake-up; the same preset sent again goes on,
  // a block without one stops it, and reduce motion starts none.
  apply({paint_of(2, preset_paint(0, 1000))});
  // Without an end there is no time to report, and step_view passes on NaN in its place.
  EXPECT_FALSE(step(2, 0).wake.has_value());
  step(2, 100);
  const float turned = animator(2)->rotation;
  apply({paint_of(2, preset_paint(0, 1000))});
  EXPECT_FLOAT_EQ(animator(2)->rotation, turned);
  EXPECT_FALSE(step(2, 200).wake.has_value());
  // The turn is linear, so 200 ms gives twice the angle of 100 ms. A preset started anew by the
  // repeated block would count this step as its first and stand at 0.
  EXPECT_NEAR(animator(2)->rotation, 2 * turned, 1e-4);
  // A block without a preset makes animate_motion clear the running one and, as nothing else is
  // animating, drop the animator.
  apply({paint_of(2, NodePaint{})});
  EXPECT_EQ(animator(2), nullptr);
  tables.reduce_motion = true;
  apply({paint_of(2, preset_paint(0, 1000))});
  EXPECT_EQ(animator(2), nullptr);
}

// A preset that turns, scales or fades the view draws it anew at each step;
// one that only lifts it moves its picture.
TEST_F(ViewAnimations, ATurningOrScalingPresetRepaintsTheViewAndALiftOnlyMovesIt) {
  struct Case {
    const char* what;
    std::uint8_t kind;
    bool repaints;
  } cases[] = {
      {"spin", 0, true},
      {"ping", 1, true},
      {"pulse", 2, true},
      {"bounce", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mount_plain({2});
    apply({vu::SetFrame{{10, 20, 40, 40}, 2}, paint_of(2, preset_paint(c.kind, 1000))});
    step(2, 0);
    step(2, 100);
    // Both epochs are read between two running steps, so what mounting and the first step changed
    // does not count. The content epoch tells whether the view must be drawn again, the change
    // epoch whether anything has to be shown.
    const std::uint64_t content = view_of(2).content_epoch;
    const std::uint64_t change = view_of(2).change_epoch;
    EXPECT_TRUE(step(2, 250).running);
    EXPECT_NE(view_of(2).change_epoch, change) << "every step is shown";
    EXPECT_EQ(view_of(2).content_epoch != content, c.repaints);
    apply({vu::RemoveView{2}, vu::ReleaseView{2}});
  }
}

// Whether a view's animations only move its picture, channel by channel.
TEST_F(ViewAnimations, OnlyAnimationsThatMoveThePictureKeepItsCapture) {
  namespace tr = qel_core::transition;
  // The start frame is 40 x 40, so the target's size alone decides whether the glide is a pure
  // move or a resize.
  const auto glide = [](view::RectF to) { return view::FrameChannel{{}, {0, 0, 40, 40}, to}; };
  // `from` stays the default block, so the two ends differ in the background colour alone,
  // whichever groups are named.
  const auto blend = [](std::uint32_t to_colour, std::uint8_t groups) {
    view::PaintChannel p;
    p.to.background_color = to_colour;
    p.groups = groups;
    return p;
  };
  struct Case {
    const char* what;
    void (*set)(view::ViewAnimator&, view::View&);
    bool moves;
  };
  // These are static because the cases are plain function pointers: a lambda that captures cannot
  // become one, but it may still name a static.
  static const auto kGlide = glide({30, 10, 40, 40});
  static const auto kResize = glide({0, 0, 50, 40});
  static const auto kBlend = blend(kAnimBlue, tr::kColors);
  // The colours differ, but the blend names opacity, which is equal at both ends. No step changes
  // the picture, so its capture stays good.
  static const auto kOpacityOnly = blend(kAnimBlue, tr::kOpacity);
  const Case cases[] = {
      {"a glide that keeps the size", [](view::ViewAnimator& a, view::View&) { a.frame = kGlide; }, true},
      {"a glide that resizes", [](view::ViewAnimator& a, view::View&) { a.frame = kResize; }, false},
      {"a colour blend", [](view::ViewAnimator& a, view::View&) { a.paint = kBlend; }, false},
      {"a blend of a group that does not change",
       [](view::ViewAnimator& a, view::View&) { a.paint = kOpacityOnly; }, true},
      {"a glide while the text colour changes",
       [](view::ViewAnimator& a, view::View&) {
         a.frame = kGlide;
         a.text_color = view::TextColorChannel{};
       },
       false},
      {"a glide while the view fades in",
       [](view::ViewAnimator& a, view::View&) {
         a.frame = kGlide;
         a.enter = view::EnterChannel{};
       },
       false},
      {"a glide of a faded view",
       [](view::ViewAnimator& a, view::View&) {
         a.frame = kGlide;
         a.opacity = 0.5f;
       },
       false},
      {"a glide of a view its transform moves",
       [](view::ViewAnimator& a, view::View& v) {
         a.frame = kGlide;
         auto t = std::make_shared<vu::NodeTransform>();
         t->steps = {{0, 12}, {2, 1}};
         // The transform is stored on the view, not on the animator, so it lasts until the view is
         // released at the end of the case.
         v.side.edit().transform = t;
       },
       true},
      {"a glide of a view its transform turns",
       [](view::ViewAnimator& a, view::View& v) {
         a.frame = kGlide;
         auto t = std::make_shared<vu::NodeTransform>();
         t->steps = {{5, 0.3f}};
         v.side.edit().transform = t;
       },
       false},
      {"nothing animating", [](view::ViewAnimator&, view::View&) {}, false},
  };
  for (const Case& c : cases) {
    mount_plain({2});
    view::View& v = view_of(2);
    // The animator is a local one that is not attached to the view. translation_offset is asked
    // about it directly, with no mounting or stepping involved.
    view::ViewAnimator a;
    c.set(a, v);
    // An empty answer means that the capture cannot simply be moved and the view has to be drawn
    // again.
    const auto offset = motion::translation_offset(a, v);
    EXPECT_EQ(offset.has_value(), c.moves) << c.what;
    if (offset) {
      // The view still has its zero frame and nothing has been stepped, so even the glide towards
      // (30, 10) has not moved the picture yet.
      EXPECT_EQ(*offset, (std::array<float, 2>{0, 0})) << c.what;
    }
    apply({vu::RemoveView{2}, vu::ReleaseView{2}});
  }
}

// Layout transitions reach the channels with the curves and times the
// core's timing gives them.
TEST(LayoutTiming, CurvesAndTimesOfTheChannel) {
  // The keyboard curve has no shape of its own here: it gives the same timing as ease in and out,
  // down to the control points.
  const auto keyboard = view::layout_timing({vu::SimpleCurve::Keyboard, vu::LayoutProperty::Opacity, 200, 10});
  const auto ease = view::layout_timing({vu::SimpleCurve::EaseInEaseOut, vu::LayoutProperty::Opacity, 200, 10});
  EXPECT_EQ(keyboard, ease);
  EXPECT_EQ(keyboard.curve, 3);
  EXPECT_EQ(keyboard.data, (std::array<float, 4>{0.42f, 0, 0.58f, 1}));
  EXPECT_EQ(keyboard.duration_ms, 200);
  EXPECT_EQ(keyboard.delay_ms, 10);

  // The spring's own constants decide how long it runs, so the 5000 ms given here are ignored. The
  // negative delay is held at 0 instead of starting the channel partway.
  const auto spring = view::layout_timing(
      {vu::SpringCurve{100, 20, 1, 2.5f, std::nullopt}, vu::LayoutProperty::Scale, 5000, -4});
  EXPECT_EQ(spring.curve, 0);
  EXPECT_EQ(spring.spring, (std::array<float, 3>{100, 20, 1}));
  EXPECT_EQ(spring.data[0], 2.5f) << "the release velocity";
  EXPECT_NEAR(spring.duration_ms, 923.3f, 0.05f) << "its settling time, not the transition's duration";
  EXPECT_EQ(spring.delay_ms, 0);

  // A negative duration becomes 0, so a channel cannot be given an end that lies before its start.
  const auto linear = view::layout_timing({vu::SimpleCurve::Linear, vu::LayoutProperty::Opacity, -1, 0});
  EXPECT_EQ(linear.curve, 2);
  EXPECT_EQ(linear.duration_ms, 0);
}

// The appearance progress starts at 0 with the transition's resolved
// curve, whatever ran before: a fade stands at opacity 0 and full size, a
// growth at scale 0.01 and full opacity, and an exit running beside it
// still multiplies in.
TEST(StartProgress, StartsFromNothingWithTheTransitionsCurveAndProperty) {
  struct Case {
    const char* what;
    vu::LayoutProperty property;
    float opacity;
    float scale;
  };
  const Case cases[] = {{"a fade", vu::LayoutProperty::Opacity, 0.0f, 1.0f},
                        {"a growth", vu::LayoutProperty::Scale, 1.0f, 0.01f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view::ViewAnimator a;
    const vu::LayoutTransition spring{vu::SpringCurve{100, 20, 1, std::nullopt, std::nullopt}, c.property, 50, 0};
    // An entry already at 0.6, with another curve and, in the growth case, another property, shows
    // that start_progress replaces the whole channel and keeps nothing of it.
    a.enter = view::EnterChannel{view::layout_timing({vu::SimpleCurve::Linear, c.property, 300, 0}), 0.6f,
                                 vu::LayoutProperty::Opacity};
    view::start_progress(a, spring);
    ASSERT_TRUE(a.enter);
    EXPECT_EQ(a.enter->current, 0.0f) << "a running entry starts over";
    EXPECT_EQ(a.enter->property, c.property);
    EXPECT_EQ(a.enter->timing, view::layout_timing(spring));
    EXPECT_NEAR(a.enter->timing.duration_ms, 923.3f, 0.05f) << "the spring's settling time";
    EXPECT_FLOAT_EQ(a.opacity, c.opacity);
    EXPECT_FLOAT_EQ(a.scale, c.scale);
  }
  view::ViewAnimator fading_out;
  // The exit stands at 0.5 on opacity while the entry drives the scale, so each factor shows one
  // channel: opacity 0.5 * 1 and scale 1 * 0.01.
  fading_out.exit = view::ExitChannel{{}, 1.0f, 0.5f, vu::LayoutProperty::Opacity};
  view::start_progress(fading_out, {vu::SimpleCurve::Linear, vu::LayoutProperty::Scale, 100, 0});
  EXPECT_FLOAT_EQ(fading_out.opacity, 0.5f);
  EXPECT_FLOAT_EQ(fading_out.scale, 0.01f);
}

// A channel's progress over time: it waits at 0 through its delay, then
// follows its curve, and a curve fitted to the duration has (almost) come
// to its end when the duration is over.
TEST(ChannelProgress, DelayCurveAndEnd) {
  struct Step {
    double at_ms;  // after the start
    float value;
    bool done;
  };
  struct Case {
    const char* what;
    view::ChannelTiming timing;
    std::vector<Step> steps;
  };
  // With 100 ms of delay and 200 ms of duration, 200 ms after the start is halfway and 300 ms is
  // the end.
  view::ChannelTiming delayed;
  delayed.delay_ms = 100;
  delayed.duration_ms = 200;
  // At 399 ms the value is already 1 within the tolerance, yet the channel is not done: the
  // elapsed time ends it, not the value reached.
  view::ChannelTiming fitted;
  fitted.curve = 4;
  fitted.data = {0.5f, 0, 0, 0};
  fitted.duration_ms = 400;
  // The last check is placed from the computed settling time, not from the 5000 ms given, which a
  // spring does not use.
  view::ChannelTiming spring = view::layout_timing(
      {vu::SpringCurve{100, 20, 1, std::nullopt, std::nullopt}, vu::LayoutProperty::Scale, 5000, 0});
  const Case cases[] = {
      {"linear after a delay", delayed, {{0, 0, false}, {99, 0, false}, {100, 0, false}, {200, 0.5f, false},
                                         {300, 1, true}}},
      {"damped ease", fitted, {{0, 0, false}, {399, 1, false}, {400, 1, true}}},
      {"spring over its settling time", spring, {{0, 0, false}, {spring.duration_ms - 1, 1, false}}},
  };
  for (const Case& c : cases) {
    view::ChannelTiming timing = c.timing;
    // The start is set by hand, so no first step is needed. Times are in seconds and durations in
    // milliseconds, hence the division by 1000 below.
    timing.start = 10.0;
    for (const Step& s : c.steps) {
      const view::ChannelProgress p = view::channel_progress(timing, 10.0 + s.at_ms / 1000.0);
      EXPECT_NEAR(p.value, s.value, 2e-3) << c.what << " at " << s.at_ms;
      EXPECT_EQ(p.done, s.done) << c.what << " at " << s.at_ms;
    }
  }
}

TEST_F(ViewAnimations, OnlyTextOfOneColourChangesColourSmoothly) {
  // The paint block comes before the text so that its transition is in force when the text
  // arrives. The first text still starts nothing, because there are no old runs to take a colour
  // from.
  apply({vu::CreateView{2, ViewKind::Text}, vu::InsertView{std::nullopt, 1, 2},
         paint_of(2, anim_paint(0, anim_spec(qel_core::transition::kColors))), anim_text(2, {kAnimRed, kAnimRed})});
  EXPECT_EQ(view::animated_text_color(view_of(2)), std::nullopt) << "no colour before the first text";

  apply({anim_text(2, {kAnimBlue, kAnimBlue})});
  // The colour stands at the old value until the first step, as a blended paint block does.
  ASSERT_EQ(view::animated_text_color(view_of(2)), kAnimRed);
  step(2, 0);
  step(2, 50);
  const std::uint32_t mid = *view::animated_text_color(view_of(2));
  EXPECT_NE(mid, kAnimRed);
  EXPECT_NE(mid, kAnimBlue);

  // Runs of two colours change at once, stopping the change that ran.
  apply({anim_text(2, {kAnimRed, kAnimBlue})});
  // single_color finds no common colour in the new runs, so there is nothing to head for, and the
  // running change to blue is cleared.
  EXPECT_EQ(view::animated_text_color(view_of(2)), std::nullopt);
  apply({anim_text(2, {kAnimRed})});
  EXPECT_EQ(view::animated_text_color(view_of(2)), std::nullopt) << "from two colours, nothing blends";
}

// A surface on a manual clock with view 2, a 50 x 50 box at the origin,
// gliding to x 100 over 100 ms; `at` ticks the surface `ms` after its
// origin.
class ViewAnimationsSurface : public ::testing::Test {
 protected:
  // The manual clock goes in before the surface is made, and the surface's origin is set from it,
  // so that `at` can count its milliseconds from a known point.
  void SetUp() override {
    os::clock::install(clock);
    surface = surface::make_surface();
    surface->origin = clock->now();
    std::vector<vu::ViewUpdate> mount{vu::CreateView{2, ViewKind::Plain}, vu::InsertView{std::nullopt, 1, 2},
                                      vu::SetFrame{{0, 0, 50, 50}, 2}};
    surface::apply_view_updates(*surface, mount);
    // The fixture holds its own reference, so the tests can still look at the view after
    // ReleaseView has taken it out of the table.
    v = surface->mount_table.borrow()->views.at(2);
    std::vector<vu::ViewUpdate> move{anim_group(anim_linear(100), std::nullopt), vu::SetFrame{{100, 0, 50, 50}, 2}};
    surface::apply_view_updates(*surface, move);
  }
  // Undoes SetUp in reverse: the view and the surface go while the manual clock is still
  // installed.
  void TearDown() override {
    v.reset();
    surface.reset();
    os::clock::install(nullptr);
  }
  // A 10 x 10 child of view 2.
  view::ViewRef child(NodeId node) {
    // Sent without a layout transition and as a first frame, so the child is in place at once and
    // only view 2 is gliding.
    apply({vu::CreateView{node, ViewKind::Plain}, vu::InsertView{std::nullopt, 2, node},
           vu::SetFrame{{0, 0, 10, 10}, node}});
    return surface->mount_table.borrow()->views.at(node);
  }
  void apply(std::vector<vu::ViewUpdate> updates) { surface::apply_view_updates(*surface, updates); }
  // Moves the clock to `ms` and runs one frame. An animation counts from the first tick after its
  // batch, so a test ticks once to start it and again to look at it.
  void at(int ms) {
    clock->set(surface->origin + std::chrono::milliseconds(ms));
    surface::on_frame_tick(*surface, false);
  }

  std::shared_ptr<os::clock::ManualClock> clock = std::make_shared<os::clock::ManualClock>(os::clock::source().now());
  surface::SurfaceRef surface;
  view::ViewRef v;
};

// Through the surface: the batch gives the view a frame callback, the
// frame ticks step it, and the exit that ends removes it.
TEST_F(ViewAnimationsSurface, FrameTicksStepTheGlideAndEndTheExit) {
  // The mounting batch animated nothing; the one callback comes from the second batch, which
  // listed the gliding view.
  EXPECT_EQ(surface->frame_callbacks.borrow()->size(), 1u);
  at(0);
  at(50);
  EXPECT_EQ(v->frame, (RectF{50, 0, 50, 50}));
  at(100);
  // By this tick the glide has ended, step_view has dropped the idle animator, and the answer it
  // gave has let the callback go.
  at(116);
  EXPECT_EQ(v->frame, (RectF{100, 0, 50, 50}));
  EXPECT_EQ(v->side->animator, nullptr);
  EXPECT_TRUE(surface->frame_callbacks.borrow()->empty());

  // ReleaseView takes the view out of the node table as well. The fade still runs, because
  // step_view does not ask for an exiting view to be in the table.
  std::vector<vu::ViewUpdate> remove{anim_group(std::nullopt, anim_linear(100)), vu::ReleaseView{2}};
  surface::apply_view_updates(*surface, remove);
  EXPECT_EQ(v->parent(), surface->root_view.get()) << "still shown while it fades";
  // The fade's first tick is at 200 ms, so it is at half at 250 and ends at 300, when step_view
  // unmounts the view.
  at(200);
  at(250);
  EXPECT_FLOAT_EQ(v->side->animator->opacity, 0.5f);
  at(300);
  EXPECT_EQ(v->parent(), nullptr);
  EXPECT_TRUE(surface->frame_callbacks.borrow()->empty());
}

// A view removed inside a view that is itself removed does not fade on its
// own: it goes with its ancestor's fade, or at once when the ancestor is
// inserted again (unless it was inserted again itself).
TEST_F(ViewAnimationsSurface, AViewRemovedInsideARemovedViewGoesWithIt) {
  const view::ViewRef c = child(3);
  // The child comes first, while view 2 is not exiting yet, so both start an exit of their own.
  // The child's is handed to its ancestor later, at its first step, by carry_nested_exit.
  apply({anim_group(std::nullopt, anim_linear(100)), vu::ReleaseView{3}, vu::ReleaseView{2}});
  at(0);
  at(50);
  EXPECT_FLOAT_EQ(v->side->animator->opacity, 0.5f);
  // Either state will do: the child's factors are reset when its exit is handed over, and its
  // animator goes once it is idle.
  EXPECT_TRUE(c->side->animator == nullptr || c->side->animator->opacity == 1) << "the child does not fade on its own";
  EXPECT_EQ(c->parent(), v.get());
  at(100);
  EXPECT_EQ(v->parent(), nullptr) << "the ancestor's fade took the subtree away";
  EXPECT_TRUE(surface->frame_callbacks.borrow()->empty());
}

TEST_F(ViewAnimationsSurface, AnAncestorInsertedAgainLeavesItsRemovedChildrenBehindUnlessTheyReturned) {
  const view::ViewRef removed = child(4);
  const view::ViewRef returned = child(5);
  apply({anim_group(std::nullopt, anim_linear(100)), vu::RemoveView{4}, vu::RemoveView{5}, vu::RemoveView{2}});
  // This tick puts views 4 and 5 on view 2's `carried` list. Until then each has an unstarted exit
  // of its own.
  at(0);
  EXPECT_EQ(removed->parent(), v.get());
  // View 5 has to return before its ancestor does: cancel_exit takes it off view 2's list, so the
  // next batch, which unmounts what is left there, passes it by.
  apply({vu::InsertView{std::nullopt, 2, 5}});
  apply({vu::InsertView{std::nullopt, 1, 2}});
  EXPECT_EQ(v->parent(), surface->root_view.get());
  EXPECT_EQ(removed->parent(), nullptr) << "removed while its ancestor faded";
  EXPECT_EQ(returned->parent(), v.get());
  // The animator itself may remain, since the glide begun in SetUp has had a single tick; what
  // must be gone is the exit.
  EXPECT_FALSE(v->side->animator && v->side->animator->exiting);
}

// Through the surface: a preset of no length is gone after one tick, a
// counted one asks to be woken when it ends.
TEST_F(ViewAnimationsSurface, APresetOfNoLengthEndsAtOnceAndACountedOneWakesAtItsEnd) {
  at(0);
  // Lets the glide from SetUp run out, so that the callbacks counted below belong to the presets
  // alone.
  at(116);
  ASSERT_TRUE(surface->frame_callbacks.borrow()->empty()) << "the glide ended";
  NodePaint none;
  none.motion = vu::MotionPreset{.kind = 1, .duration_ms = 0};
  apply({paint_of(2, none)});
  // The length is not looked at when the preset starts, so a callback is made and the next tick
  // ends it.
  ASSERT_EQ(surface->frame_callbacks.borrow()->size(), 1u);
  at(132);
  EXPECT_EQ(v->side->animator, nullptr);
  EXPECT_TRUE(surface->frame_callbacks.borrow()->empty());

  NodePaint twice;
  twice.motion = vu::MotionPreset{.kind = 2, .duration_ms = 100, .repeat = 2};
  apply({paint_of(2, twice)});
  at(200);
  ASSERT_EQ(surface->frame_callbacks.borrow()->size(), 1u);
  // The first tick at 200 ms starts the two cycles of 100 ms; they end at 400 ms, and the wake-up
  // is 1 ms later, in seconds.
  EXPECT_NEAR(surface->frame_callbacks.borrow()->front().value, 0.401, 1e-9);
  at(300);
  // 300 ms is the border between the two cycles, where the pulse is back at full opacity, but the
  // animator is still there for the second one.
  EXPECT_FLOAT_EQ(v->side->animator->opacity, 1);
  at(401);
  EXPECT_EQ(v->side->animator, nullptr);
  EXPECT_TRUE(surface->frame_callbacks.borrow()->empty());
}

// A gliding view taken out of its tree stops stepping and keeps its glide.
// Content hosted in a child window of its own follows the size of its
// gliding view; content drawn by a plain view keeps the place it was given.
TEST_F(ViewAnimationsSurface, HostedContentOfAChildWindowFillsItsGlidingView) {
  struct Case {
    NodeId node;
    ViewKind kind;
    // The view grows from 40 x 20 to 80 x 40, so it is 60 x 30 halfway. step_view refits hosted
    // content for the kinds from WebView to Video; under the plain view it keeps the 40 x 20 it
    // was attached with.
    RectF midway;  // the host's rectangle halfway
  } cases[] = {
      {3, ViewKind::NativeComponent, {0, 0, 60, 30}},
      {4, ViewKind::WebView, {0, 0, 60, 30}},
      {5, ViewKind::Plain, {0, 0, 40, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    apply({vu::CreateView{c.node, c.kind}, vu::InsertView{std::nullopt, 1, c.node}, vu::SetFrame{{0, 0, 40, 20}, c.node}});
    view::View& hosting = *surface->mount_table.borrow()->views.at(c.node);
    (void)render::attach_colour_host(hosting);
    apply({anim_group(anim_linear(100), std::nullopt), vu::SetFrame{{0, 0, 80, 40}, c.node}});
    // The node id sets the time, 3000 ms for node 3 and 4000 ms for node 4, so the clock runs
    // forward from case to case and an earlier glide is long over.
    at(1000 * static_cast<int>(c.node));
    at(1000 * static_cast<int>(c.node) + 50);
    EXPECT_EQ(hosting.frame, (RectF{0, 0, 60, 30}));
    // Without an entry the loop below would check nothing and pass.
    ASSERT_FALSE(hosting.side->hosted.empty());
    for (const view::HostedEntry& entry : hosting.side->hosted) EXPECT_EQ(entry.rect, c.midway);
  }
}

TEST_F(ViewAnimationsSurface, AViewThatLeftItsTreeStopsStepping) {
  at(0);
  at(50);
  ASSERT_EQ(v->frame.x, 50);
  // Takes the view out of its parent behind mounting's back: no exit starts, and the table still
  // maps node 2 to it. The missing parent alone is what stops the stepping.
  view::remove_from_parent(*v);
  at(75);
  EXPECT_EQ(v->frame.x, 50) << "not stepped off its tree";
  ASSERT_NE(v->side->animator, nullptr) << "the glide is kept";
  // With the flag cleared and the glide kept, a later insertion lets animate_appearance list the
  // view again, and the glide goes on.
  EXPECT_FALSE(v->side->animator->registered);
  EXPECT_TRUE(surface->frame_callbacks.borrow()->empty());
}

}  // namespace
}  // namespace qel_platform_windows::mount
