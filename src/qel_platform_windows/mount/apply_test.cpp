/*
 * Sends hand-built engine updates through the mount functions and checks what they leave on the
 * views, the window tables and the requests a fake window records. `apply` runs a whole batch and
 * ends it; `apply_update` and `take_update` are called directly where a single update, or the
 * state before the batch ends, matters. Most tests mount a small tree, call `settle` so that
 * earlier requests don't count, note the change stamp, apply one more batch and compare. An epoch
 * equal to the current stamp means that the last change touched that view. The closing tests run
 * equivalent lists on separate surfaces and compare their printed state.
 */
#include "qel_platform_windows/mount/apply.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/records/accessibility_info.h"
#include "qel_core/records/view_update_fusion.h"
#include "qel_platform_windows/input/press_focus.h"
#include "qel_platform_windows/mount/handlers.h"
#include "qel_platform_windows/mount/mount_test_support.h"
#include "qel_platform_windows/selectable_view/selection_owner.h"
#include "qel_platform_windows/view/animator.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/focus_order.h"
#include "qel_platform_windows/view/view_test_support.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::mount {
namespace {

using namespace testing;  // NOLINT: the harness's builders
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = view::RepaintRequest::Kind;

// Eight updates in one batch: both views are created before either is placed, and each is inserted
// before its frame and paint or text arrive. The root receives no update of its own, yet its
// content stamp must be the current one, because what it shows below itself has changed.
TEST_F(MountTest, ABoxWithATextChildBuildsTheTreeAndAsksTheWindowToRepaint) {
  NodePaint box_paint;
  box_paint.background_color = 0xFF0000FF;
  box_paint.radii = {4, 4, 4, 4};
  // Kept in a local so that the params and layout the view ends up with can be compared with the
  // very ones that were sent.
  const auto text = text_of(4, "Hello", false);
  apply({vu::CreateView{2, ViewKind::Plain}, vu::CreateView{4, ViewKind::Text},
         vu::InsertView{std::nullopt, 1, 2}, vu::InsertView{std::nullopt, 2, 4},
         vu::SetFrame{{10, 20, 200, 100}, 2}, vu::SetFrame{{8, 8, 50, 20}, 4}, paint_of(2, box_paint), text});

  EXPECT_THAT(child_ids(1), ElementsAre(2));
  EXPECT_THAT(child_ids(2), ElementsAre(4));
  EXPECT_EQ(view_of(2).frame, (RectF{10, 20, 200, 100}));
  EXPECT_EQ(view_of(4).frame, (RectF{8, 8, 50, 20}));
  EXPECT_EQ(*view_of(2).paint_props, box_paint);
  ASSERT_TRUE(view_of(4).text);
  EXPECT_EQ(view_of(4).text->params, text.params);
  EXPECT_EQ(view_of(4).text->layout, text.layout);
  EXPECT_FALSE(view_of(4).text->selection);
  EXPECT_THAT(window.kinds(), ElementsAre(Kind::View, Kind::View));  // each view queued once
  EXPECT_EQ(root->content_epoch, view::current_change_stamp());
  EXPECT_TRUE(take_tree_changed());
}

// Covers an unknown node as the target of an update and, through the two InsertView entries, as
// the child and as the parent. View 2 exists so that in those two just one side is missing; each
// then logs one line for 42, not two.
TEST_F(MountTest, AnUpdateForANodeWithoutAViewLogsAndChangesNothing) {
  mount_plain({2});
  const std::vector<vu::ViewUpdate> updates = {
      vu::SetFrame{{0, 0, 1, 1}, 42},      vu::HitRect{42, RectF{}},
      paint_of(42, NodePaint{}),           vu::SetTransform{42, std::make_shared<const vu::NodeTransform>()},
      text_of(42, "x", true),              vu::SetEventMask{42, 1, 0},
      vu::SetInputFlags{42, 1},            vu::RemoveView{42},
      vu::InsertView{std::nullopt, 2, 42}, vu::InsertView{std::nullopt, 42, 2},
      vu::SetImageSource{42},              vu::SetContentSize{42, 1, 1},
      vu::SetScrollFlag{42, 1},            vu::SetInputValue{42, "x", 0},
      vu::SetCanvas{42, nullptr},          vu::RefreshShader{42},
      vu::CaptureChildren{42, 0, 300},     vu::Command{42, vu::ViewCommand{10, {}}},  // Focus
  };
  // Each update gets its own logger and a newly read stamp, so an update that logs twice, or that
  // marks something before it finds the view missing, fails under its own tag instead of being
  // hidden by its neighbours.
  for (const auto& update : updates) {
    qel_testing::CapturingLogger log;
    const std::uint64_t stamp = view::current_change_stamp();
    apply_update(state, tables, update);
    EXPECT_THAT(log.lines, ElementsAre("DEBUG qel_platform_windows::mount: mount: no view 42"))
        << "tag " << vu::to_word(update.tag());
    EXPECT_EQ(view::current_change_stamp(), stamp);
    EXPECT_THAT(window.requests, IsEmpty());
  }
  qel_testing::CapturingLogger log;
  apply({vu::ReleaseView{42}});  // a release looks up silently
  EXPECT_THAT(log.lines, IsEmpty());
  // View 2 was named as parent in one insert and as child in another; it must still sit under the
  // root, so a failed insert may not detach the child first.
  EXPECT_THAT(child_ids(1), ElementsAre(2));
}

// Three frames that must be ignored: two for window roots, whose frames stay at `RectF{}` even
// though 800x600 and 300x200 are sent, and one equal to the frame that view 2 already has. The
// popup has its own window, so both request lists are checked.
TEST_F(MountTest, AFrameForAWindowRootOrEqualToTheCurrentOneMarksNothing) {
  TestWindow popup{9};
  make_window_root(state, tables, 9, popup.hook());
  mount_plain({2});
  apply({vu::SetFrame{{0, 0, 10, 10}, 2}});
  // The first frame of view 2 is a real change; without settling here its request would still be
  // in the window's list and the emptiness check below would fail.
  settle();
  const std::uint64_t stamp = view::current_change_stamp();

  apply({vu::SetFrame{{0, 0, 800, 600}, 1}, vu::SetFrame{{0, 0, 300, 200}, 9}, vu::SetFrame{{0, 0, 10, 10}, 2}});

  EXPECT_EQ(view::current_change_stamp(), stamp);
  EXPECT_EQ(root->frame, RectF{});
  EXPECT_EQ(view_of(9).frame, RectF{});
  EXPECT_THAT(window.requests, IsEmpty());
  EXPECT_THAT(popup.requests, IsEmpty());
}

// One new frame for a view that starts at 0,0 with size 10x10. `content_stamped` tells whether the
// view's own content must count as changed, or just its place in the parent.
struct FrameCase {
  const char* name;
  friend void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }
  RectF next;
  bool content_stamped;
};

class FrameChangeTest : public MountTest, public ::testing::WithParamInterface<FrameCase> {};

// A move keeps the view's drawn content valid: going from {0,0,10,10} to {5,7,10,10} advances
// `change_epoch` but leaves `content_epoch` at the value read before. The parent's content is
// stamped in either case, since the child looks different inside it, and the window gets one
// request.
TEST_P(FrameChangeTest, OnlyAResizeStampsTheContent) {
  mount_plain({2});
  apply({vu::SetFrame{{0, 0, 10, 10}, 2}});
  settle();
  const std::uint64_t content = view_of(2).content_epoch;

  apply({vu::SetFrame{GetParam().next, 2}});

  const std::uint64_t stamp = view::current_change_stamp();
  EXPECT_EQ(view_of(2).change_epoch, stamp);
  EXPECT_EQ(view_of(2).content_epoch, GetParam().content_stamped ? stamp : content);
  EXPECT_EQ(root->content_epoch, stamp);
  EXPECT_THAT(window.kinds(), ElementsAre(Kind::View));
}

// The last case changes place and size together, which shows that the size decides: a move doesn't
// take the content stamp away from a resize.
INSTANTIATE_TEST_SUITE_P(Cases, FrameChangeTest,
                         ::testing::Values(FrameCase{"Move", {5, 7, 10, 10}, false},
                                           FrameCase{"Wider", {0, 0, 11, 10}, true},
                                           FrameCase{"TallerAndMoved", {3, 3, 10, 12}, true}),
                         [](const auto& info) { return info.param.name; });

// The stack drops the position of the frame it is sent: {10,10,100,100} is stored as
// {0,0,100,100}. The second frame differs in position alone, so once that is dropped it equals the
// stored one and nothing may be stamped.
TEST_F(MountTest, AStackChangesSizeNeverPosition) {
  apply({vu::CreateView{2, ViewKind::NavigationStack}, vu::InsertView{std::nullopt, 1, 2},
         vu::SetFrame{{10, 10, 100, 100}, 2}});
  EXPECT_EQ(view_of(2).frame, (RectF{0, 0, 100, 100}));
  settle();
  const std::uint64_t stamp = view::current_change_stamp();
  apply({vu::SetFrame{{50, 60, 100, 100}, 2}});
  EXPECT_EQ(view::current_change_stamp(), stamp);  // nothing changed
}

// The host starts with a rectangle unlike the coming frame. After the frame {5,5,40,30} it must
// cover {0,0,40,30}: the size is taken over while the origin stays zero, since the view itself
// already carries the 5,5 offset.
TEST_F(MountTest, NativeHostedContentFillsTheNewFrame) {
  apply({vu::CreateView{2, ViewKind::NativeComponent}, vu::InsertView{std::nullopt, 1, 2}});
  view::attach_host(view_of(2), qel_util::Rc<view::Host>::make(), RectF{1, 1, 1, 1});
  apply({vu::SetFrame{{5, 5, 40, 30}, 2}});
  EXPECT_EQ(view_of(2).side->hosted[0].rect, (RectF{0, 0, 40, 30}));
}

// A paint record before and after one change. `content_stamped` is false where the change can be
// made while compositing the picture already drawn, and true where the view must be drawn anew.
struct PaintCase {
  const char* name;
  friend void PrintTo(const PaintCase& c, std::ostream* os) { *os << c.name; }
  NodePaint before;
  NodePaint after;
  bool content_stamped;
};

// Builds a record that differs from the default in its transition alone, so that comparing two of
// them isolates a change of the spec.
NodePaint with_transition(float ms) {
  NodePaint p;
  p.transition = vu::TransitionSpec{.duration_ms = ms};
  return p;
}

NodePaint background(std::uint32_t color) {
  NodePaint p;
  p.background_color = color;
  return p;
}

// Makes a list of `n` equal blurs, for testing the length of a filter list apart from the filters
// in it.
std::vector<StoredFilter> many_blurs(int n) { return std::vector<StoredFilter>(n, StoredFilter{FilterKind::Blur, 2}); }

class PaintChangeTest : public MountTest, public ::testing::WithParamInterface<PaintCase> {};

// Whatever the kind of change, the new record must be stored, `change_epoch` advanced and one view
// repaint requested; the cases differ just in whether `content_epoch` moves along. A content stamp
// missing where it is due would leave an outdated picture in use.
TEST_P(PaintChangeTest, CompositingOnlyChangesKeepTheContentStamp) {
  mount_plain({2});
  apply({paint_of(2, GetParam().before)});
  settle();
  const std::uint64_t content = view_of(2).content_epoch;

  apply({paint_of(2, GetParam().after)});

  EXPECT_EQ(*view_of(2).paint_props, GetParam().after);
  EXPECT_EQ(view_of(2).change_epoch, view::current_change_stamp());
  EXPECT_EQ(view_of(2).content_epoch, GetParam().content_stamped ? view::current_change_stamp() : content);
  EXPECT_THAT(window.kinds(), ElementsAre(Kind::View));
}

// The filter kind matters as well as its amount: brightness 0.5 keeps the content stamp while
// saturate 0.5 moves it. A contrast of 1 changes nothing visible and keeps it too. Going from
// seventeen blurs to sixteen stamps the content although a changed blur amount doesn't, so a long
// list is treated differently from a short one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaintChangeTest,
    ::testing::Values(
        PaintCase{"BlurAmount", with_filters({{FilterKind::Blur, 1}}), with_filters({{FilterKind::Blur, 6}}), false},
        PaintCase{"BrightnessAdded", NodePaint{}, with_filters({{FilterKind::Brightness, 0.5f}}), false},
        PaintCase{"TransitionSpec", with_transition(100), with_transition(250), false},
        PaintCase{"IdentityContrastAdded", NodePaint{}, with_filters({{FilterKind::Contrast, 1}}), false},
        PaintCase{"Background", background(0xFF0000FF), background(0x00FF00FF), true},
        PaintCase{"FullGrayscaleAdded", NodePaint{}, with_filters({{FilterKind::Grayscale, 1}}), true},
        PaintCase{"SaturateHalved", NodePaint{}, with_filters({{FilterKind::Saturate, 0.5f}}), true},
        PaintCase{"VisibleDropShadowAdded", NodePaint{},
                  with_filters({{FilterKind::DropShadow, 2, 2, 4, 0x000000FF}}), true},
        PaintCase{"SeventeenFilters", with_filters(many_blurs(17)), with_filters(many_blurs(16)), true}),
    [](const auto& info) { return info.param.name; });

// A paint sent twice with the same value; `repaints` tells whether the second sending must still
// mark the view.
struct ResentPaintCase {
  const char* name;
  friend void PrintTo(const ResentPaintCase& c, std::ostream* os) { *os << c.name; }
  NodePaint paint;
  bool repaints;
};

// Builds the record that is the exception among the resent paints: one with a motion preset, which
// has to be looked at again even when nothing in it differs.
NodePaint with_motion() {
  NodePaint p;
  p.motion = vu::MotionPreset{.kind = 2, .duration_ms = 1000};
  return p;
}

class ResentPaintTest : public MountTest, public ::testing::WithParamInterface<ResentPaintCase> {};

// A parent of many children sent its own paint again by a restyle that came
// to the same record: marked, its whole subtree would be drawn again.
TEST_P(ResentPaintTest, AnEqualRecordSentAgainMarksNothingUnlessAPresetDecides) {
  mount_plain({2});
  mount_plain({3, 4, 5}, 2);
  apply({paint_of(2, GetParam().paint)});
  settle();
  // Read after settling, so that a difference later can come from the second sending alone and not
  // from the first paint or from mounting the children.
  const std::uint64_t stamp = view::current_change_stamp();

  apply({paint_of(2, GetParam().paint)});  // another block of the same value

  EXPECT_EQ(*view_of(2).paint_props, GetParam().paint);
  // The stamp and the request list have to agree: a marked view has moved the counter and queued
  // one request, an ignored record has done neither. Checking one alone would miss a stamp without
  // a repaint, which throws away drawn content for nothing.
  if (GetParam().repaints) {
    EXPECT_NE(view::current_change_stamp(), stamp);
    EXPECT_THAT(window.kinds(), ElementsAre(Kind::View));
  } else {
    EXPECT_EQ(view::current_change_stamp(), stamp);
    EXPECT_THAT(window.requests, IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResentPaintTest,
                         ::testing::Values(ResentPaintCase{"Background", background(0xFF0000FF), false},
                                           ResentPaintCase{"Filters", with_filters({{FilterKind::Blur, 2}}), false},
                                           ResentPaintCase{"Transition", with_transition(100), false},
                                           ResentPaintCase{"MotionPreset", with_motion(), true}),
                         [](const auto& info) { return info.param.name; });

// Equality is judged against what the view holds at that moment, not against the record from
// before the batch. From red, the first green record is a change and marks the view; the second
// equals what the first has just left and adds nothing, so green remains with one request.
TEST_F(MountTest, AnEqualRecordStillEndsWhatDiffersFromIt) {
  mount_plain({2});
  apply({paint_of(2, background(0xFF0000FF))});
  settle();
  apply({paint_of(2, background(0x00FF00FF)), paint_of(2, background(0x00FF00FF))});
  EXPECT_EQ(view_of(2).paint_props->background_color, 0x00FF00FFu);
  EXPECT_THAT(window.kinds(), ElementsAre(Kind::View));
}

// A cursor change sets a flag for the window and isn't news for accessibility clients; hiding the
// view is. The second record keeps cursor 2, so `hidden` is the single difference and the one note
// in the list must come from it.
TEST_F(MountTest, PaintChangesOfCursorAndVisibilityReachTheWindowTables) {
  mount_plain({2});
  // Has to be on before the paints are applied, because without a listening client no
  // accessibility change is noted and the last checks would have nothing to see.
  tables.accessibility_listening = true;
  NodePaint pointer;
  pointer.cursor = 2;
  apply({paint_of(2, pointer)});
  EXPECT_TRUE(tables.cursor_changed);
  EXPECT_THAT(tables.accessibility_changes, IsEmpty());
  pointer.hidden = true;
  apply({paint_of(2, pointer)});
  ASSERT_EQ(tables.accessibility_changes.size(), 1u);
  EXPECT_EQ(tables.accessibility_changes[0].get(), &view_of(2));
}

// A transform is applied to the drawn picture, so it advances `change_epoch` and leaves
// `content_epoch` alone. The second update carries a separate copy with the same steps; it is
// compared by value, and being equal must not move the counter.
TEST_F(MountTest, AChangedTransformOnlyMovesTheView) {
  mount_plain({2});
  const std::uint64_t content = view_of(2).content_epoch;
  auto scaled = std::make_shared<vu::NodeTransform>();
  scaled->steps.push_back({2, 1.5f});
  apply({vu::SetTransform{2, scaled}});
  EXPECT_EQ(view_of(2).side->transform, scaled);
  EXPECT_EQ(view_of(2).content_epoch, content);
  EXPECT_EQ(view_of(2).change_epoch, view::current_change_stamp());
  settle();
  const std::uint64_t stamp = view::current_change_stamp();
  apply({vu::SetTransform{2, std::make_shared<const vu::NodeTransform>(*scaled)}});  // equal
  EXPECT_EQ(view::current_change_stamp(), stamp);
}

// Follows the optional side block through its life: a plain view holds none, the record makes one,
// and a null record, with nothing else left in the block, gives it back. Views without extras thus
// return to the small form after use.
TEST_F(MountTest, TheAccessibilityRecordIsKeptAsSentAndReachesTheAccessibilityList) {
  mount_plain({2});
  EXPECT_FALSE(view_of(2).side.holds_block());
  tables.accessibility_listening = true;
  auto info = std::make_shared<qel_core::records::AccessibilityInfo>();
  info->role = 1;
  info->label = std::make_shared<const std::string>("Close");
  apply({vu::SetAccessibility{2, info}});
  EXPECT_EQ(view_of(2).side->accessibility, info);
  ASSERT_EQ(tables.accessibility_changes.size(), 1u);
  EXPECT_THAT(window.requests, IsEmpty());  // nothing to repaint
  apply({vu::SetAccessibility{2, nullptr}});
  EXPECT_FALSE(view_of(2).side->accessibility);
  EXPECT_FALSE(view_of(2).side.holds_block());
}

// The element's semantics decide whether a press gives its view the
// keyboard focus: `focusable` over the Press-handler rule, and disabled
// over both.
TEST_F(MountTest, SemanticsDecideWhetherAViewTakesTheFocus) {
  // The cases below run on this one view in turn, and each SetSemantics replaces the whole record,
  // so no case inherits `disabled` or `focusable` from the one before it. The Press handler set
  // here stays in place for all of them.
  mount_plain({2});
  apply({vu::SetFrame{{0, 0, 40, 20}, 2}, vu::SetEventMask{2, 1, 0}});  // a Press handler
  ASSERT_TRUE(input::can_focus(view_of(2)));
  struct Case {
    const char* name;
    bool disabled;
    std::uint8_t focusable;
    bool can_focus;
  };
  // For `focusable`, 0 means no, 1 means yes and 2 means not given. With the Press handler
  // present, 2 yields true and 0 overrides the handler to false; `disabled` wins even over 1.
  const Case cases[] = {
      {"focusable false over the Press handler", false, 0, false},
      {"focusable true", false, 1, true},
      {"not given: the Press handler decides", false, 2, true},
      {"disabled though focusable", true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apply({vu::SetSemantics{2, c.disabled, c.focusable, {1, 2, 3, 4}}});
    EXPECT_EQ(input::can_focus(view_of(2)), c.can_focus);
    EXPECT_EQ(view_of(2).side->semantics->hit_slop, (std::array<float, 4>{1, 2, 3, 4}));
  }
  // Without a Press handler only focusable true gives the focus.
  apply({vu::SetEventMask{2, 0, 0}, vu::SetSemantics{2, false, 2, {}}});
  // With the mask at 0 there is no handler to fall back on, so 2 now gives false where it gave
  // true in the cases above.
  EXPECT_FALSE(input::can_focus(view_of(2)));
  apply({vu::SetSemantics{2, false, 1, {}}});
  EXPECT_TRUE(input::can_focus(view_of(2)));
}

// Views given equal semantics hold one block; the default holds none; a
// change to one view leaves the others' as they were; a text told that it
// continues the paragraph before it keeps that until an update says
// otherwise.
TEST_F(MountTest, EqualSemanticsShareOneBlockAndTheDefaultHoldsNone) {
  // Three views are needed: 2 and 3 share a block, while 4 goes from the default to a record of
  // its own and back.
  mount_plain({2, 3, 4});
  apply({vu::SetSemantics{2, true, 1, {1, 2, 3, 4}}, vu::SetSemantics{3, true, 1, {1, 2, 3, 4}},
         vu::SetSemantics{.node = 4, .continues = true}});
  ASSERT_TRUE(view_of(2).side->semantics.block());
  // Compares the blocks themselves and not their values: two views with equal semantics must point
  // at the same one.
  EXPECT_EQ(view_of(2).side->semantics.block(), view_of(3).side->semantics.block());
  EXPECT_TRUE(view_of(4).side->semantics->continues);
  EXPECT_EQ(view_of(4).side->semantics->focusable, 2);
  apply({vu::SetSemantics{4, false, 2, {}}});
  EXPECT_FALSE(view_of(4).side->semantics->continues);
  EXPECT_FALSE(view_of(4).side->semantics.block()) << "back to the default";

  // Views 2 and 3 share a block at this point. The change must give 3 another block; writing into
  // the shared one would also turn `disabled` off and set `focusable` to 0 on view 2, which the
  // next checks rule out.
  apply({vu::SetSemantics{3, false, 0, {}}});
  EXPECT_TRUE(view_of(2).side->semantics->disabled);
  EXPECT_EQ(view_of(2).side->semantics->focusable, 1);
  EXPECT_EQ(view_of(3).side->semantics->focusable, 0);
  EXPECT_FALSE(view_of(3).side->semantics->disabled);

  apply({vu::SetSemantics{2, false, 2, {}}});
  // No block is held, yet reading through the handle still works and yields the default
  // `Semantics`, so readers need no null check.
  EXPECT_FALSE(view_of(2).side->semantics.block());
  EXPECT_EQ(*view_of(2).side->semantics, view::Semantics{});
}

// The interaction record's focus fields order the Tab walk: a container
// that orders its children by position, a child that follows another, a
// container that leaves its children out. Each record repaints its view
// and counts as a change of the tree; one for a node without a view does
// nothing more.
TEST_F(MountTest, TheInteractionRecordPlacesTheViewInTheFocusOrder) {
  mount_plain({2});
  mount_plain({3, 4, 5}, 2);
  // The children's heights differ from their order in the tree: 3 is at y 40, 4 at 0 and 5 at 20.
  // Document order is 3, 4, 5 and order by y is 4, 5, 3, so the two can't be mistaken for one
  // another.
  apply({vu::SetFrame{{0, 0, 100, 100}, 2}, vu::SetFrame{{0, 40, 10, 10}, 3}, vu::SetFrame{{0, 0, 10, 10}, 4},
         vu::SetFrame{{0, 20, 10, 10}, 5}});
  settle();
  // Collects the Tab order from view 2 downwards. The walk includes its starting view, which is
  // why 2 heads every expected list.
  const auto order = [&] {
    view::FocusWalk walk;
    view::collect_focus_order(walk, view_of(2));
    std::vector<NodeId> ids;
    for (const view::ViewRef& v : walk.order) ids.push_back(v->node_id);
    return ids;
  };
  struct Case {
    const char* what;
    std::vector<vu::ViewUpdate> batch;
    std::vector<NodeId> want;
  };
  // These cases build on each other, as the records stay on the views. In "4 follows 3" view 2
  // still orders by y from the case before: 4, 5, 3 becomes 5, 3, 4 once 4 is moved behind 3.
  // Starting from document order it would be 3, 4, 5. The last case must therefore replace both
  // records to get back to 4, 5, 3.
  const Case cases[] = {
      {"document order", {vu::SetSemantics{.node = 2}}, {2, 3, 4, 5}},
      {"by y", {vu::SetSemantics{.node = 2, .focus_axis = 0}}, {2, 4, 5, 3}},
      {"4 follows 3", {vu::SetSemantics{.node = 4, .focus_after = 3}}, {2, 5, 3, 4}},
      {"children left out", {vu::SetSemantics{.node = 2, .focus_excluded = true, .focus_axis = 0}}, {2}},
      {"back in, 4 in its place",
       {vu::SetSemantics{.node = 2, .focus_axis = 0}, vu::SetSemantics{.node = 4}},
       {2, 4, 5, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case table is const, so the batch is copied before it is handed over by move.
    std::vector<vu::ViewUpdate> batch = c.batch;
    apply(std::move(batch));
    EXPECT_EQ(order(), c.want);
    EXPECT_TRUE(take_tree_changed());
    EXPECT_THAT(window.kinds(), ::testing::Contains(Kind::View));
    // Clears this case's request, so the next pass sees its own; after the last pass it also
    // leaves the list empty for the missing-node check below.
    settle();
  }
  // The last record for 4 didn't mention `focus_after`, and that clears it: a field left out goes
  // back to its default instead of keeping the earlier value.
  EXPECT_EQ(view_of(4).side->semantics->focus_after, std::nullopt);
  EXPECT_EQ(view_of(2).side->semantics->focus_axis, 0);

  apply({vu::SetSemantics{.node = 77, .focus_excluded = true}});
  EXPECT_THAT(window.kinds(), IsEmpty()) << "no view: nothing repaints";
}

// The bounds start at -5,-5, outside the view's own area, as they do when a child spills over its
// parent's edge. An empty value means that nothing spills, and dropping it must also free the side
// block that held it.
TEST_F(MountTest, HitRectStoresTheSubtreeBoundsAndRepaints) {
  mount_plain({2});
  apply({vu::HitRect{2, RectF{-5, -5, 30, 30}}});
  EXPECT_EQ(view_of(2).side->subtree_bounds, (RectF{-5, -5, 30, 30}));
  EXPECT_THAT(window.kinds(), ElementsAre(Kind::View));
  // Nothing spilling any more: the view goes back to holding no side block.
  apply({vu::HitRect{2, std::nullopt}});
  EXPECT_FALSE(view_of(2).side->subtree_bounds);
  EXPECT_FALSE(view_of(2).side.holds_block());
}

// The flags sent say which states the engine wants reported. Asking for hover alone drops the
// pressed bit; asking for none drops hover as well. The focused bit survives both although it was
// in neither mask, since losing it would make the view look unfocused while it still has the
// focus.
TEST_F(MountTest, ClearingReportedStatesLeavesOnlyTheFocusedBit) {
  mount_plain({2});
  view_of(2).state_flags = view::kStateFocused | view::kStatePressed | view::kStateHovered;
  apply({vu::SetInputFlags{2, view::kStateHovered}});
  EXPECT_EQ(view_of(2).state_flags, view::kStateFocused | view::kStateHovered);
  // Wanting the hover state reported is enough to enter the hover set, with no mouse handler on
  // the view; the entry must go when the flag does.
  EXPECT_TRUE(tables.pointer_interest.hover.contains(2));
  apply({vu::SetInputFlags{2, 0}});
  EXPECT_EQ(view_of(2).reported_states, 0);
  EXPECT_EQ(view_of(2).state_flags, view::kStateFocused);
  EXPECT_FALSE(tables.pointer_interest.hover.contains(2));
}

// A MouseEnter handler puts the node in the hover set, a MouseMove handler in both sets, and a
// Press handler in neither. Each mask replaces the one before, so entries left from the old mask
// have to be taken out.
TEST_F(MountTest, EventHandlersDecidePointerInterest) {
  mount_plain({2});
  auto& interest = tables.pointer_interest;
  apply({vu::SetEventMask{2, bit(EventKind::MouseEnter), 0}});
  EXPECT_TRUE(interest.hover.contains(2));
  EXPECT_FALSE(interest.move.contains(2));
  apply({vu::SetEventMask{2, bit(EventKind::MouseMove), 0}});
  EXPECT_TRUE(interest.hover.contains(2));
  EXPECT_TRUE(interest.move.contains(2));
  // Pretends that the pointer is over view 2. When the view loses its interest it must leave this
  // chain too, while the root ahead of it stays; a view left behind could still be treated as
  // hovered.
  interest.hover_chain = {root, view::ViewRef(&view_of(2))};
  apply({vu::SetEventMask{2, bit(EventKind::Press), 0}});
  EXPECT_FALSE(interest.hover.contains(2));
  EXPECT_FALSE(interest.move.contains(2));
  ASSERT_EQ(interest.hover_chain.size(), 1u);
  EXPECT_EQ(interest.hover_chain[0], root);
}

// Two ways for a target to go, with different treatment of a drag that is over it. Losing the
// handler clears `drag_over` at once. Releasing the node keeps `drag_over` and puts the view in
// `left_tree`, so that the drag can still be told about it afterwards.
TEST_F(MountTest, ADropTargetLeavesWithItsHandlerOrItsNode) {
  mount_plain({2, 4});
  auto& drops = tables.drop_targets;
  apply({vu::SetEventMask{2, bit(EventKind::FileDrop), 0}, vu::SetEventMask{4, bit(EventKind::FileDrop), 0}});
  EXPECT_TRUE(drops.registered);
  drops.drag_over = 2;
  apply({vu::SetEventMask{2, 0, 0}});
  EXPECT_FALSE(drops.accepting.contains(2));
  EXPECT_FALSE(drops.drag_over);
  // Node 4 still accepts files, so the window stays registered; the registration ends when the
  // last accepting node is gone, as the release below shows.
  EXPECT_TRUE(drops.registered);
  drops.drag_over = 4;
  apply({vu::ReleaseView{4}});
  EXPECT_TRUE(drops.accepting.empty());
  EXPECT_EQ(drops.drag_over, 4u) << "the drag hears it left once the batch is applied";
  ASSERT_EQ(tables.left_tree.size(), 1u);
  EXPECT_EQ(tables.left_tree[0]->node_id, 4u);
  EXPECT_FALSE(drops.registered);
}

// The same two kinds of update are sent before and after a client starts listening. The second
// round uses another mask and another text so that both are real changes; each view then has one
// note, and nothing is made up for the time before.
TEST_F(MountTest, TheAccessibilityListStaysEmptyWithoutAListeningClient) {
  mount_plain({2, 4});
  apply({vu::SetEventMask{2, 1, 0}, text_of(4, "a", false)});
  EXPECT_THAT(tables.accessibility_changes, IsEmpty());
  tables.accessibility_listening = true;
  apply({vu::SetEventMask{2, 3, 0}, text_of(4, "b", false)});
  EXPECT_EQ(tables.accessibility_changes.size(), 2u);
}

// Releasing 2 removes that node alone from the table: its child 4 stays until its own release. The
// focus is judged by subtree, so window 1 loses its focused view 4, which sits below 2, while
// window 9 keeps the root, which doesn't.
TEST_F(MountTest, ReleaseTakesTheViewOutOfTheTableTheTreeAndTheFocus) {
  mount_plain({2});
  mount_plain({4}, 2);
  tables.focused_views[1] = view::ViewRef(&view_of(4));
  tables.focused_views[9] = root;
  // Keeps the view alive once the table and the tree have let go of it, so that its parent can
  // still be read.
  view::ViewRef held(&view_of(2));

  apply({vu::ReleaseView{2}});

  EXPECT_FALSE(state.views.contains(2));
  EXPECT_TRUE(state.views.contains(4));
  EXPECT_EQ(held->parent(), nullptr);
  EXPECT_THAT(child_ids(1), IsEmpty());
  EXPECT_FALSE(tables.focused_views.contains(1));
  EXPECT_TRUE(tables.focused_views.contains(9));
}

TEST_F(MountTest, ARemovedViewStaysInTheTableAndCanBeInsertedAgain) {
  mount_plain({2});
  // Nothing is drawn in these tests, so the painted area is set by hand. With it, the removal has
  // a place in the window to clear and asks for that area, since the view itself is no longer
  // there to be repainted.
  view_of(2).painted = view::PixelRect{0, 0, 10, 10};
  apply({vu::RemoveView{2}});
  EXPECT_THAT(window.kinds(), ElementsAre(Kind::WindowArea));
  EXPECT_THAT(child_ids(1), IsEmpty());
  settle();
  apply({vu::InsertView{std::nullopt, 1, 2}});
  EXPECT_THAT(child_ids(1), ElementsAre(2));
  EXPECT_THAT(window.kinds(), ElementsAre(Kind::View));
}

// A screen removed halfway through a page movement would otherwise come back shifted by the 40 set
// here. Undoing the shift changes what is drawn, so the content must be stamped as well.
TEST_F(MountTest, UnmountingAScreenResetsItsPageTranslation) {
  apply({vu::CreateView{2, ViewKind::NavigationScreen}, vu::InsertView{std::nullopt, 1, 2}});
  view_of(2).side.edit().translate = {40, 0};
  apply({vu::RemoveView{2}});
  EXPECT_EQ(view_of(2).side->translate, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(view_of(2).content_epoch, view::current_change_stamp());
}

// An anchor given to the insert and the root's children expected afterwards, with the new view
// being 8.
struct AnchorCase {
  const char* name;
  friend void PrintTo(const AnchorCase& c, std::ostream* os) { *os << c.name; }
  std::optional<NodeId> anchor;
  std::vector<NodeId> order;
};

class InsertAnchorTest : public MountTest, public ::testing::WithParamInterface<AnchorCase> {};

// The root holds 2, 4, 6 and view 2 holds 10. The anchor must be a child of
// the parent the view goes into: any other (a nephew, an id without a
// view) appends, as no anchor does.
TEST_P(InsertAnchorTest, InsertsBeforeTheAnchorSibling) {
  mount_plain({2, 4, 6});
  mount_plain({10}, 2);
  apply({vu::CreateView{8, ViewKind::Plain}, vu::InsertView{GetParam().anchor, 1, 8}});
  EXPECT_EQ(child_ids(1), GetParam().order);
  // The nephew case names view 10 as anchor; view 2's children must remain untouched, so the
  // anchor's own parent can't be taken for the target.
  EXPECT_THAT(child_ids(2), ElementsAre(10));
}

// "Last" means that the anchor is the last child: 8 goes before 6 and not behind it. To become the
// last child a view is inserted without an anchor.
INSTANTIATE_TEST_SUITE_P(Cases, InsertAnchorTest,
                         ::testing::Values(AnchorCase{"First", 2, {8, 2, 4, 6}},
                                           AnchorCase{"Middle", 4, {2, 8, 4, 6}},
                                           AnchorCase{"Last", 6, {2, 4, 8, 6}},
                                           AnchorCase{"UnderAnotherParent", 10, {2, 4, 6, 8}},
                                           AnchorCase{"WithoutAView", 99, {2, 4, 6, 8}},
                                           AnchorCase{"None", std::nullopt, {2, 4, 6, 8}}),
                         [](const auto& info) { return info.param.name; });

// A view already in the parent moves to its new place before the anchor.
TEST_F(MountTest, InsertingAPlacedViewBeforeAnAnchorMovesIt) {
  // No RemoveView is sent first. From 2, 4, 6 the insert of 6 before 2 must give 6, 2, 4, with 6
  // present once.
  mount_plain({2, 4, 6});
  apply({vu::InsertView{2, 1, 6}});
  EXPECT_EQ(child_ids(1), (std::vector<NodeId>{6, 2, 4}));
}

// View 4 is a child of 2, so placing 2 under 4 would close a loop, and code that walks the
// children would not come to an end. Placing 2 under itself is the shortest such loop. Both are
// refused before anything is detached: the tree stays as it was and each attempt logs one line.
TEST_F(MountTest, AViewIsNeverInsertedIntoItsOwnSubtree) {
  mount_plain({2});
  mount_plain({4}, 2);
  qel_testing::CapturingLogger log;
  apply({vu::InsertView{std::nullopt, 4, 2}, vu::InsertView{std::nullopt, 2, 2}});
  EXPECT_THAT(child_ids(1), ElementsAre(2));
  EXPECT_THAT(child_ids(2), ElementsAre(4));
  EXPECT_THAT(child_ids(4), IsEmpty());
  EXPECT_THAT(log.lines, ElementsAre("DEBUG qel_platform_windows::mount: mount: view 2 cannot go under its own "
                                     "subtree at 4",
                                     "DEBUG qel_platform_windows::mount: mount: view 2 cannot go under its own "
                                     "subtree at 2"));
}

// The line comes from the text input code and its log target, not from mounting. The batch both
// creates and inserts the accessory, yet one line is expected in all, and the root gains no child.
TEST_F(MountTest, AnInputAccessoryIsOnlyLogged) {
  qel_testing::CapturingLogger log;
  apply({vu::CreateView{7, ViewKind::InputAccessory}, vu::InsertView{std::nullopt, 1, 7}});
  EXPECT_THAT(log.lines,
              ElementsAre("DEBUG qel_platform_windows::text_input: input accessory 7 is not shown on Windows"));
  EXPECT_THAT(child_ids(1), IsEmpty());
}

// The update names 2 as parent, but the modal lands behind 2 under the root, so the engine's
// parent and the view's parent differ for this kind.
TEST_F(MountTest, AModalIsNeverInsertedUnderItsParent) {
  mount_plain({2});
  apply({vu::CreateView{4, ViewKind::Modal}, vu::InsertView{std::nullopt, 2, 4}});
  EXPECT_THAT(child_ids(2), IsEmpty());
  EXPECT_THAT(child_ids(1), ElementsAre(2, 4)) << "presented over the main window";
}

// The focused view 6 is put inside the header item before the item itself is placed. Inserting the
// item then has to drop the window's focus entry, although the update names 4 and not the focused
// 6.
TEST_F(MountTest, AHeaderItemIsInsertedWithoutTheFocusInside) {
  mount_plain({2});
  apply({vu::CreateView{4, ViewKind::HeaderItem}, vu::CreateView{6, ViewKind::Plain},
         vu::InsertView{std::nullopt, 4, 6}});
  tables.focused_views[1] = view::ViewRef(&view_of(6));
  apply({vu::InsertView{std::nullopt, 2, 4}});
  EXPECT_THAT(child_ids(2), ElementsAre(4));
  EXPECT_FALSE(tables.focused_views.contains(1));
  EXPECT_EQ(view_of(2).content_epoch, view::current_change_stamp());
}

// The fixture has already made the root for node 1. A CreateView for it must keep that view: a new
// one would lack the repaint hook, and changes below it would no longer reach the window. Other
// nodes do get a new view on a second create, as the next test shows.
TEST_F(MountTest, CreatingAWindowRootsViewKeepsTheRootAndItsHook) {
  apply({vu::CreateView{1, ViewKind::Plain}});
  EXPECT_EQ(&view_of(1), root.get());
  EXPECT_TRUE(root->repaint_hook());
}

TEST_F(MountTest, ASecondCreateReplacesTheTablesView) {
  apply({vu::CreateView{2, ViewKind::Plain}});
  view::View* first = &view_of(2);
  apply({vu::CreateView{2, ViewKind::Image}});
  EXPECT_NE(&view_of(2), first);
  EXPECT_EQ(view_of(2).kind, ViewKind::Image);
}

TEST_F(MountTest, TheTreeChangedFlagFollowsStructuralAndContentUpdates) {
  // Reading clears the flag. It is shared by the whole thread, so what the fixture or an earlier
  // test raised has to be dropped before the first check.
  take_tree_changed();
  apply({vu::CreateView{2, ViewKind::Plain}, vu::SetEventMask{2, 0, 0}});
  EXPECT_FALSE(take_tree_changed());
  apply({vu::InsertView{std::nullopt, 1, 2}});
  EXPECT_TRUE(take_tree_changed());
  EXPECT_FALSE(take_tree_changed());
  apply({vu::SetFrame{{0, 0, 1, 1}, 2}});
  EXPECT_TRUE(take_tree_changed());
  // This record is all defaults and the transform below has no steps; both must raise the flag all
  // the same, whereas a changed event mask must not.
  apply({vu::SetPaint{2, std::make_shared<const NodePaint>()}});
  EXPECT_TRUE(take_tree_changed());
  apply({vu::SetTransform{2, std::make_shared<const vu::NodeTransform>()}});
  EXPECT_TRUE(take_tree_changed());
  apply({vu::SetEventMask{2, 1, 0}});
  EXPECT_FALSE(take_tree_changed());
}

// The flag belongs to the surface and not to one view, so it names no node and each window root
// gets a request for its whole window, the popup's included.
TEST_F(MountTest, ASurfaceFlagRepaintsEveryWindow) {
  TestWindow popup{9};
  make_window_root(state, tables, 9, popup.hook());
  apply({vu::SetSurfaceFlag{3}});
  EXPECT_EQ(state.surface_flag, 3);
  EXPECT_THAT(window.kinds(), ElementsAre(Kind::Window));
  EXPECT_THAT(popup.kinds(), ElementsAre(Kind::Window));
}

// Neither update changes a stored property, so there is nothing to compare: the content has to be
// stamped unconditionally for the view to be drawn again. Settling in each pass keeps the two
// requests apart.
TEST_F(MountTest, AShaderRefreshOrACaptureOnlyRepaintsTheView) {
  mount_plain({2});
  const vu::ViewUpdate updates[] = {vu::RefreshShader{2}, vu::CaptureChildren{2, 0, 300}};
  for (const vu::ViewUpdate& update : updates) {
    settle();
    apply({update});
    EXPECT_THAT(window.kinds(), ElementsAre(Kind::View)) << "tag " << vu::to_word(update.tag());
    EXPECT_EQ(view_of(2).content_epoch, view::current_change_stamp());
  }
}

TEST_F(MountTest, ATransactionSetsTheBatchsLayoutAnimationUntilTheNextOne) {
  vu::LayoutAnimation fade;
  fade.remove = vu::LayoutTransition{.duration_ms = 200};
  // `apply` can't be used here: it also ends the batch, which would clear the animation before it
  // could be checked. An empty Transaction then replaces the first one and leaves no animation.
  apply_update(state, tables, vu::Transaction{1, std::make_shared<const vu::LayoutAnimation>(fade)});
  EXPECT_EQ(state.layout_animation, fade);
  apply_update(state, tables, vu::Transaction{});
  EXPECT_FALSE(state.layout_animation);
}

TEST_F(MountTest, FinishingABatchForgetsItsStaleValuesAndAnimation) {
  state.stale_values.push_back(4);
  state.layout_animation = vu::LayoutAnimation{};
  // Even an empty batch has to do the clean-up, or stale values and an animation would carry over
  // into the following one.
  apply({});
  EXPECT_THAT(state.stale_values, IsEmpty());
  EXPECT_FALSE(state.layout_animation);
}

// --- The selection record across text changes ---

class TextSelectionTest : public MountTest {
 protected:
  TextSelectionTest() {
    apply({vu::CreateView{4, ViewKind::Text}, vu::InsertView{std::nullopt, 1, 4}, text_of(4, "one", true)});
  }
  // The selection owner is kept outside the fixture, so it must be reset here; otherwise the next
  // test would begin with this test's view as the owner.
  ~TextSelectionTest() override { selectable_view::set_selection_owner(nullptr); }

  // Makes a selection as a user's would be: an active record with the range 0 to 2, and the view
  // registered as owner. The two belong together, and the tests check that they end together.
  void select() {
    view_of(4).text->selection = view::SelectionRecord{true, std::pair{0u, 2u}};
    selectable_view::set_selection_owner(view::ViewRef(&view_of(4)));
  }
};

TEST_F(TextSelectionTest, SelectableTextGetsAnInactiveRecord) {
  ASSERT_TRUE(view_of(4).text->selection);
  EXPECT_FALSE(view_of(4).text->selection->active);
}

// The text arrives as a new update but with the same content, as after a restyle, so neither the
// selection nor its ownership may end.
TEST_F(TextSelectionTest, TheSameTextKeepsTheActiveSelection) {
  select();
  apply({text_of(4, "one", true)});
  EXPECT_TRUE(view_of(4).text->selection->active);
  EXPECT_EQ(selectable_view::selection_owner().get(), &view_of(4));
}

// The range 0 to 2 referred to the old text. The record itself stays, since the new text is
// selectable too, but it goes back to inactive and the owner is cleared.
TEST_F(TextSelectionTest, ChangedTextEndsTheSelectionAndItsOwnership) {
  select();
  apply({text_of(4, "two", true)});
  ASSERT_TRUE(view_of(4).text->selection);
  EXPECT_FALSE(view_of(4).text->selection->active);
  EXPECT_FALSE(selectable_view::selection_owner());
}

// The text is the same as before, so the lost selectability alone must remove the whole record, in
// contrast to a changed text, which keeps an inactive one.
TEST_F(TextSelectionTest, TextThatIsNotSelectableDropsTheRecord) {
  select();
  apply({text_of(4, "one", false)});
  EXPECT_FALSE(view_of(4).text->selection);
  EXPECT_FALSE(selectable_view::selection_owner());
}

// What a surface's views hold, depth first: each view's node, frame,
// background colour and children, one line a view.
std::string describe_views(const view::View& v, int depth = 0) {
  // The first placeholder pads an empty string to twice the depth, which indents each level by two
  // spaces. Children are printed in their tree order, so a wrong order shows up in a comparison
  // just as a wrong frame does.
  std::string out = fmt::format("{:{}}{} at {},{} {}x{} paint {:x}\n", "", depth * 2, v.node_id, v.frame.x, v.frame.y,
                                v.frame.width, v.frame.height, v.paint_props->background_color);
  for (const auto& c : v.children()) out += describe_views(*c, depth + 1);
  return out;
}

// One list as the core writes it (a start that also moves and removes
// views), applied as written and as the hand-over fuses it: the views end
// the same, and the fused list made a record for each plain view appended
// and none for the view placed before an anchor.
TEST(MountViewTest, AFusedListLeavesTheViewsAsItsFourRecordsDo) {
  // Holds all that one run of a list changes, so that two runs can use the same node ids without
  // meeting.
  struct Surface {
    Surface() { root = make_window_root(state, tables, 1, window.hook()); }
    TestWindow window{1};
    MountState state;
    WindowTables tables;
    view::ViewRef root;
  };
  // Builds the list anew on each call, because fusing rewrites the list it is given.
  const auto written = [] {
    std::vector<vu::ViewUpdate> list;
    NodePaint p;
    const auto plain = [&](NodeId node, NodeId parent) {
      list.emplace_back(vu::CreateView{node, ViewKind::Plain});
      list.emplace_back(vu::InsertView{std::nullopt, parent, node});
    };
    plain(2, 1);
    plain(4, 2);
    plain(6, 2);
    plain(8, 1);
    // Node 10 goes in before 4 instead of at the end. That keeps it out of the fusing and makes
    // the order count: view 2 holds 4, 6, then 10, 4, 6, and after the later move of 6 it holds 6,
    // 10, 4.
    list.emplace_back(vu::CreateView{10, ViewKind::Plain});
    list.emplace_back(vu::InsertView{NodeId{4}, 2, 10});
    for (NodeId node : {2, 4, 6, 8, 10}) {
      // Gives each node its own colour, with the node number in the top digit: 2 becomes 200000ff
      // and 10 becomes a00000ff. A paint that lands on the wrong view is then visible in the
      // output.
      p.background_color = 0x10000000u * node + 0xffu;
      list.emplace_back(paint_of(node, p));
    }
    list.emplace_back(vu::SetFrame{{0, 0, 100, 40}, 2});
    list.emplace_back(vu::SetFrame{{20, 0, 20, 20}, 4});
    list.emplace_back(vu::SetFrame{{40, 0, 20, 20}, 6});
    list.emplace_back(vu::SetFrame{{0, 50, 20, 20}, 8});
    list.emplace_back(vu::SetFrame{{0, 0, 20, 20}, 10});
    // Later in the list: 6 moves to the front of its parent, 8 goes.
    list.emplace_back(vu::InsertView{NodeId{10}, 2, 6});
    list.emplace_back(vu::RemoveView{8});
    list.emplace_back(vu::ReleaseView{8});
    return list;
  };
  Surface as_written;
  Surface fused;
  apply_batch(as_written.state, as_written.tables, written());
  std::vector<vu::ViewUpdate> list = written();
  // The four are 2, 4, 6 and 8, each appended to its parent; 8 counts although it is removed later
  // in the list.
  EXPECT_EQ(vu::fuse_new_views(list), 4u);
  apply_batch(fused.state, fused.tables, list);
  EXPECT_EQ(describe_views(*fused.root), describe_views(*as_written.root));
  // Also compared with a fixed text, since two surfaces that went wrong in the same way would
  // still equal each other.
  EXPECT_EQ(describe_views(*fused.root), "1 at 0,0 0x0 paint 0\n"
                                         "  2 at 0,0 100x40 paint 200000ff\n"
                                         "    6 at 40,0 20x20 paint 600000ff\n"
                                         "    10 at 0,0 20x20 paint a00000ff\n"
                                         "    4 at 20,0 20x20 paint 400000ff\n");
  EXPECT_FALSE(fused.state.views.contains(8));
}

// What mounting left on a surface's views and its window beyond the tree:
// each view's epochs (counted from `first_stamp`, the UI thread's change
// counter before the batch), damage, queue mark and animations, the
// window's requests, and the tables' notes of a cursor, hover or
// accessibility change.
std::string describe_marks(const MountState& state, const WindowTables& tables, const TestWindow& window,
                           std::uint64_t first_stamp) {
  // Epochs come from one rising counter, so their plain values differ from run to run. The signed
  // result keeps an epoch older than the batch readable: with a first stamp of 100, an epoch of 98
  // prints as -2 and not as a huge number.
  const auto since = [&](std::uint64_t epoch) { return static_cast<std::int64_t>(epoch - first_stamp); };
  std::string out;
  for (const auto& [node, v] : state.views) {
    // Null for a view that isn't animated, so each use below tests the pointer before reading
    // through it.
    const view::ViewAnimator* a = v->side->animator.get();
    out += fmt::format("{}: epochs {} {}, damage {}, below {}, queued {}, animator {}{}{}{}{}\n", node, since(v->change_epoch),
                       since(v->content_epoch),
                       v->damage ? fmt::format("{},{} {},{}", v->damage->left, v->damage->top, v->damage->right,
                                               v->damage->bottom)
                                 : "none",
                       v->subtree_damaged, v->pending_in.value_or(0), a != nullptr, a && a->frame ? " frame" : "",
                       a && a->enter ? " enter" : "", a && a->preset ? " preset" : "",
                       a && a->paint ? fmt::format(" paint {:x} to {:x}", a->paint->from.background_color,
                                                   a->paint->to.background_color)
                                     : "");
  }
  for (const auto& r : window.requests) {
    // Requests for a window or an area may carry no view; they print as node 0.
    out += fmt::format("request {} of {}\n", static_cast<int>(r.kind), r.view ? r.view->node_id : 0);
  }
  out += fmt::format("cursor {}, hover {}, accessibility {}, animating {}\n", tables.cursor_changed, tables.hover_changed,
                     tables.accessibility_changes.size(), tables.animating.size());
  return out;
}

// A MountView takes a short way for a fresh view (its paint and frame set
// before its insertion, one mark in the window instead of three) and the
// records' own order where something reads the view as it is inserted.
// Either way the views, their repaint bookkeeping and their animations end
// as the CreateView, InsertView, SetPaint and SetFrame it stands for leave
// them: on a window drawn before (the root's painted area widens the new
// views' damage), under a parent mounted in the same list, in a batch that
// animates layout (the new view appears from no frame), with a paint that
// starts a motion preset or changes the cursor, a hidden view heard by
// accessibility clients, with reduce motion on, and with a paint that only
// blurs (it composites: the view is marked moved). A frame without a size
// (one that only places the view, or none) marks the view moved too, so
// its picture keeps the stamp that the paint or the insertion before it
// gave. Records before and after the views (a parent made outside any
// window and inserted later, a navigator, a node mounted again, later
// changes of the same views, a later paint that blends in) leave the same
// either way. Taken from the list (`take_update`, as the surface applies
// the engine's list) rather than read, the records leave the same again,
// the list keeps no paint and each paint's block is held by its view
// alone.
TEST(MountViewTest, AMountViewLeavesWhatItsFourRecordsLeave) {
  // `Placed` has a position but no size and `None` is all zero, the two kinds of frame that don't
  // give a new view an extent.
  enum class Frames { Sized, Placed, None };
  // Two views under a parent (the root unless a case says), the second
  // with a child of its own.
  using Placement = std::vector<std::pair<NodeId, NodeId>>;
  // Pairs of a node and its parent, parents first: 6 goes under 4, so 4 must already have been
  // made when 6 is mounted.
  const Placement kUnderRoot{{2, 1}, {4, 1}, {6, 4}};
  const Placement kUnder8{{2, 8}, {4, 8}, {6, 4}};
  // One variation of the same small mount. The flags shape the surface, the paints and the frames;
  // `before` and `after` are placed around the mounted views in every list, so that the runs
  // differ just in how those views are made.
  struct Case {
    const char* name;
    bool root_painted = false;
    bool layout_animation = false;
    bool motion = false;
    bool cursor = false;
    bool hidden = false;
    bool reduce_motion = false;
    bool blur_only = false;  // the paint is only a blur: it composites, drawing nothing new
    bool transition = false;  // the paint blends its changes in
    Frames frames = Frames::Sized;
    Placement views;
    std::vector<vu::ViewUpdate> before = {};
    std::vector<vu::ViewUpdate> after = {};
  };
  NodePaint later_paint;
  later_paint.background_color = 0x123456ffu;
  NodePaint blended = with_transition(300);
  blended.background_color = 0x654321ffu;
  const Case cases[] = {
      {.name = "plain", .views = kUnderRoot},
      {.name = "a window drawn before", .root_painted = true, .views = kUnderRoot},
      {.name = "a batch animating layout", .layout_animation = true, .views = kUnderRoot},
      {.name = "a motion preset", .motion = true, .views = kUnderRoot},
      {.name = "a motion preset, reduce motion on", .motion = true, .reduce_motion = true, .views = kUnderRoot},
      {.name = "a cursor", .root_painted = true, .cursor = true, .views = kUnderRoot},
      {.name = "hidden, heard by accessibility", .hidden = true, .views = kUnderRoot},
      {.name = "frames that only place", .root_painted = true, .frames = Frames::Placed, .views = kUnderRoot},
      {.name = "no frame, a paint that only blurs", .blur_only = true, .frames = Frames::None, .views = kUnderRoot},
      {.name = "sized frames, a paint that only blurs", .blur_only = true, .views = kUnderRoot},
      {.name = "under a parent outside any window, inserted after",
       .root_painted = true,
       .views = kUnder8,
       .before = {vu::CreateView{8, ViewKind::Plain}},
       .after = {vu::InsertView{std::nullopt, 1, 8}}},
      {.name = "under a navigator",
       .views = kUnder8,
       .before = {vu::CreateView{8, ViewKind::Navigator}, vu::InsertView{std::nullopt, 1, 8}}},
      {.name = "a node mounted again",
       .views = kUnderRoot,
       .before = {vu::CreateView{4, ViewKind::Plain}, vu::InsertView{std::nullopt, 1, 4}}},
      {.name = "later changes of the same views",
       .root_painted = true,
       .motion = true,
       .views = kUnderRoot,
       .after = {vu::SetFrame{{0, 0, 40, 40}, 6}, paint_of(2, later_paint), paint_of(4, NodePaint{}),
                 vu::SetTransform{6, std::make_shared<const view::NodeTransform>()}, vu::RemoveView{2}}},
      {.name = "a later paint that blends in",
       .root_painted = true,
       .transition = true,
       .views = kUnderRoot,
       .after = {paint_of(2, blended), paint_of(4, blended), paint_of(4, later_paint)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Surface {
      // Sets up what must be in place before the batch starts. The painted area stands for a
      // window drawn earlier, since nothing draws in this test.
      explicit Surface(const Case& c) {
        root = make_window_root(state, tables, 1, window.hook());
        if (c.root_painted) root->painted = view::PixelRect{0, 0, 300, 200};
        tables.accessibility_listening = c.hidden;
        tables.reduce_motion = c.reduce_motion;
      }
      TestWindow window{1};
      MountState state;
      WindowTables tables;
      view::ViewRef root;
    };
    // Makes a new block on each call, so no two lists share one and the holder count at the end
    // means something. The preset and `hidden` go to node 4 alone, which leaves plain views next
    // to it in the same batch. A blur-only paint keeps the default colour, as any colour would be
    // new content to draw.
    const auto paint = [&](NodeId node) {
      NodePaint p = c.blur_only ? with_filters({{FilterKind::Blur, 4}}) : c.transition ? with_transition(300) : NodePaint{};
      if (!c.blur_only) p.background_color = 0x10000000u * node + 0xffu;
      if (c.motion && node == 4) p.motion = vu::MotionPreset{.kind = 2, .duration_ms = 1000};
      if (c.cursor) p.cursor = 2;
      if (c.hidden && node == 4) p.hidden = true;
      return std::make_shared<const NodePaint>(p);
    };
    // Spreads the views by node number: node 4 gets {40,5,20,20} when sized and {40,5,0,0} when
    // placed.
    const auto frame = [&](NodeId node) {
      switch (c.frames) {
        case Frames::Sized:
          return RectF{10.0f * node, 5, 20, 20};
        case Frames::Placed:
          return RectF{10.0f * node, 5, 0, 0};
        case Frames::None:
          break;
      }
      return RectF{};
    };
    std::vector<vu::ViewUpdate> four;
    vu::LayoutAnimation fade;
    fade.create = vu::LayoutTransition{.duration_ms = 300};
    fade.update = vu::LayoutTransition{.duration_ms = 300};
    // The Transaction has to come first, because the animation must be in force when the views are
    // made and framed.
    if (c.layout_animation) four.emplace_back(vu::Transaction{1, std::make_shared<const vu::LayoutAnimation>(fade)});
    four.insert(four.end(), c.before.begin(), c.before.end());
    for (const auto& [node, parent] : c.views) {
      four.emplace_back(vu::CreateView{node, ViewKind::Plain});
      four.emplace_back(vu::InsertView{std::nullopt, parent, node});
      four.emplace_back(vu::SetPaint{node, paint(node)});
      four.emplace_back(vu::SetFrame{frame(node), node});
    }
    four.insert(four.end(), c.after.begin(), c.after.end());
    // Each list its own paint blocks.
    const auto fused = [&] {
      std::vector<vu::ViewUpdate> list;
      if (c.layout_animation) list.emplace_back(vu::Transaction{1, std::make_shared<const vu::LayoutAnimation>(fade)});
      list.insert(list.end(), c.before.begin(), c.before.end());
      for (const auto& [node, parent] : c.views) list.emplace_back(vu::MountView{paint(node), frame(node), node, parent});
      list.insert(list.end(), c.after.begin(), c.after.end());
      return list;
    };
    // Two separate lists from the same recipe: `mounts` is read and must keep its paints, while
    // `to_take` is emptied of them.
    const std::vector<vu::ViewUpdate> mounts = fused();
    std::vector<vu::ViewUpdate> to_take = fused();
    Surface in_order(c);
    Surface mounted(c);
    Surface taken(c);
    // The three runs share the thread's change counter, so each one's starting value is read just
    // before its batch, after all three surfaces have been set up.
    const std::uint64_t in_order_from = view::current_change_stamp();
    apply_batch(in_order.state, in_order.tables, four);
    const std::uint64_t mounted_from = view::current_change_stamp();
    apply_batch(mounted.state, mounted.tables, mounts);
    // Noted before the list is applied, since taking an update leaves its paint null. Plain
    // pointers are used so that this list doesn't add to the blocks' holder counts.
    std::vector<const NodePaint*> mounted_blocks;
    for (const vu::ViewUpdate& update : to_take) {
      if (const auto* m = update.get_if<vu::MountView>()) mounted_blocks.push_back(m->paint.get());
    }
    const std::uint64_t taken_from = view::current_change_stamp();
    for (vu::ViewUpdate& update : to_take) take_update(taken.state, taken.tables, update);
    // `apply_batch` would end the batch itself, but it reads its updates as const and can't take
    // from them, so the loop needs this call of its own.
    finish_batch(taken.state);
    const std::string marks = describe_marks(in_order.state, in_order.tables, in_order.window, in_order_from);
    EXPECT_EQ(describe_views(*mounted.root), describe_views(*in_order.root));
    EXPECT_EQ(describe_marks(mounted.state, mounted.tables, mounted.window, mounted_from), marks);
    EXPECT_EQ(describe_views(*taken.root), describe_views(*in_order.root));
    EXPECT_EQ(describe_marks(taken.state, taken.tables, taken.window, taken_from), marks);
    for (const vu::ViewUpdate& update : to_take) {
      if (const auto* m = update.get_if<vu::MountView>()) {
        EXPECT_EQ(m->paint, nullptr) << m->node;
      }
      if (const auto* p = update.get_if<vu::SetPaint>()) {
        EXPECT_EQ(p->paint, nullptr) << p->node;
      }
    }
    // Just the views that still hold a block from a MountView are checked. A paint set by a later
    // record comes from the case table, which is copied into several lists, so its block rightly
    // has other holders. For the rest, a count of 1 proves that the paint was moved to the view
    // and not shared with it.
    for (const auto& [node, v] : taken.state.views) {
      if (std::ranges::find(mounted_blocks, v->paint_props.block().get()) != mounted_blocks.end()) {
        EXPECT_EQ(v->paint_props.block().use_count(), 1) << node;
      }
    }
  }
}

}  // namespace
}  // namespace qel_platform_windows::mount
