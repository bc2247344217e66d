// Hover between presses and native pointer grabs, through the dispatch as
// the window procedure hands records over.
#include "qel_platform_windows/input/hover.h"

#include <gtest/gtest.h>

#include <vector>

#include "os/window/window_values.h"
#include "qel_core/records/accessibility_info.h"
#include "qel_platform_windows/input/cursor.h"
#include "qel_platform_windows/input/pointer_test_support.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/view/animator.h"

namespace qel_platform_windows::input {
namespace {

using vu::EventKind;
using HoverTest = PointerDispatch;

// Leaves MouseMove out, so a view listening with this mask hears nothing while the mouse moves
// about inside it, and an expected empty list means what it says.
constexpr std::uint64_t kEnterLeave =
    testing::handler_bit(EventKind::MouseEnter) | testing::handler_bit(EventKind::MouseLeave);

// Child frames are relative to their parent: the inner view starts at 50 + 20 = 70 on both axes
// and covers x 70 to 130 and y 70 to 110 of the window. So (60, 60) is on the outer view alone,
// while (80, 80) and (85, 85) are on both.
TEST_F(HoverTest, MovesEnterAndLeaveOnlyTheViewsThatChange) {
  view::ViewRef outer = add(*surface->root_view, 2, {50, 50, 200, 150}, 0);
  view::ViewRef inner = add(*outer, 3, {20, 20, 60, 40}, 0);
  view::ViewRef beside = add(*surface->root_view, 4, {300, 50, 50, 50}, 0);
  for (view::View* v : {outer.get(), inner.get(), beside.get()}) listen(*v, kEnterLeave);
  struct Step {
    const char* what;
    PointerPhase phase;
    float x, y;
    Kinds expected;
  };
  const Step steps[] = {
      {"into the outer view", PointerPhase::Move, 60, 60, {{2, EventKind::MouseEnter}}},
      {"into its child: the child only", PointerPhase::Move, 80, 80, {{3, EventKind::MouseEnter}}},
      {"within the child: nothing", PointerPhase::Move, 85, 85, {}},
      {"back to the parent: the child leaves", PointerPhase::Move, 62, 62, {{3, EventKind::MouseLeave}}},
      {"to the sibling", PointerPhase::Move, 310, 60, {{2, EventKind::MouseLeave}, {4, EventKind::MouseEnter}}},
      {"straight into the nested child: outer first",
       PointerPhase::Move,
       80,
       80,
       {{4, EventKind::MouseLeave}, {2, EventKind::MouseEnter}, {3, EventKind::MouseEnter}}},
      {"out of the window: everything hovered leaves",
       PointerPhase::Leave,
       -1,
       -1,
       {{3, EventKind::MouseLeave}, {2, EventKind::MouseLeave}}},
  };
  // The steps share one surface, and each starts from the hovered list the one before it left, so
  // their order is part of the test. `kinds()` yields what was heard since it was last called.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    mouse(step.phase, step.x, step.y);
    EXPECT_EQ(kinds(), step.expected);
  }
  // The chain holds view references, so an emptied chain also shows that the leave let go of the
  // views, not just that the events were sent.
  EXPECT_TRUE(surface->window_tables.borrow()->pointer_interest.hover_chain.empty());
}

TEST_F(HoverTest, ALeaveIsHeardAtTheLastPointerPosition) {
  view::ViewRef v = add(*surface->root_view, 2, {50, 50, 100, 100}, 0);
  listen(*v, kEnterLeave);
  mouse(PointerPhase::Move, 70, 80);
  (void)heard();
  // The record's own point of (-1, -1) must not reach the payload; the handler gets the position
  // of the move before it.
  mouse(PointerPhase::Leave, -1, -1);
  const std::vector<Heard> got = heard();
  // The enter was drained before the leave, so exactly one event remains; the size is asserted
  // first because the next line indexes the list.
  ASSERT_EQ(got.size(), 1u);
  const auto& payload = std::get<vu::Mouse>(got[0].payload);
  EXPECT_EQ(payload.page_position, (vu::PointF{70, 80}));
  // Local to the view, whose origin is (50, 50): 70 - 50 = 20 and 80 - 50 = 30.
  EXPECT_EQ(payload.position, (vu::PointF{20, 30}));
}

TEST_F(HoverTest, HoverStylesWithoutHandlersStillReportTheHoveredBit) {
  view::ViewRef styled = add(*surface->root_view, 2, {50, 50, 100, 100}, 0);
  // No handler bits at all: the hovered state in the third argument is the view's whole interest
  // in hovering.
  listen(*styled, 0, view::kStateHovered);
  mouse(PointerPhase::Move, 60, 60);
  mouse(PointerPhase::Move, 70, 70);
  mouse(PointerPhase::Move, 300, 250);
  EXPECT_EQ(kinds(), Kinds{}) << "no handler hears anything";
  using States = std::vector<std::pair<vu::NodeId, std::uint16_t>>;
  // Three moves give two reports. The first sets the bit, the second finds the same hovered list
  // and reports nothing, and the third is off the view and clears the bit.
  EXPECT_EQ(states, (States{{2, view::kStateHovered}, {2, 0}}));
}

// Press handlers do not count as interest in hovering, so the view stays out of the hovered list
// and no state report is made for it.
TEST_F(HoverTest, WithoutHoverInterestAMoveChangesNoHoveredBit) {
  view::ViewRef pressable = add(*surface->root_view, 2, {50, 50, 100, 100}, 0);
  listen(*pressable, kPressFamily);
  mouse(PointerPhase::Move, 60, 60);
  mouse(PointerPhase::Move, 300, 250);
  EXPECT_EQ(kinds(), Kinds{});
  EXPECT_TRUE(states.empty());
  EXPECT_EQ(pressable->state_flags, 0);
}

TEST_F(HoverTest, MouseMoveReachesEveryHandlingAncestorInnermostFirst) {
  const std::uint64_t moves = testing::handler_bit(EventKind::MouseMove);
  view::ViewRef outer = add(*surface->root_view, 2, {50, 50, 200, 150}, 0);
  // Gets no handler: it lies on the hit path between the two listeners and must be passed over
  // without stopping the walk to the outer view.
  view::ViewRef middle = add(*outer, 3, {10, 10, 100, 100}, 0);
  view::ViewRef inner = add(*middle, 4, {10, 10, 50, 50}, 0);
  listen(*outer, moves);
  listen(*inner, moves);
  mouse(PointerPhase::Move, 80, 90);
  std::vector<Heard> got = heard();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].node, 4u);
  EXPECT_EQ(got[1].node, 2u);
  const auto& first = std::get<vu::Mouse>(got[0].payload);
  // The payload is made anew for each view. The inner origin is 50 + 10 + 10 = 70, which gives (80
  // - 70, 90 - 70) = (10, 20); the outer origin is 50, which gives (30, 40) for the same window
  // point.
  EXPECT_EQ(first.position, (vu::PointF{10, 20}));
  EXPECT_EQ(first.page_position, (vu::PointF{80, 90}));
  EXPECT_EQ(first.pressure, 0.0f);
  EXPECT_EQ(first.pressed_button, kNoPrimaryButton);
  EXPECT_EQ(std::get<vu::Mouse>(got[1].payload).position, (vu::PointF{30, 40}));
  // With the left button held the moves carry it and a pressure.
  mouse(PointerPhase::Down, 80, 90);
  mouse(PointerPhase::Move, 81, 91);
  got = heard();
  // Still two: the press between the moves sends nothing to views that handle only MouseMove.
  ASSERT_EQ(got.size(), 2u);
  for (const Heard& h : got) {
    EXPECT_EQ(h.kind, EventKind::MouseMove);
    EXPECT_EQ(std::get<vu::Mouse>(h.payload).pressure, 0.5f);
    EXPECT_EQ(std::get<vu::Mouse>(h.payload).pressed_button, kLeftButton);
  }
}

TEST_F(HoverTest, LinksEnterAndLeaveOnTheirOwnNode) {
  // "see the link": the link is characters 8 to 12 (x 80 to 120).
  view::ViewRef text = add_text(*surface->root_view, 5, {0, 200, 200, 20}, "see the link", {span_of(8, 12, 9, kEnterLeave)});
  // The view and its link listen separately, under nodes 5 and 9. Moving onto the link therefore
  // enters 9 while 5 stays hovered and hears no leave.
  listen(*text, kEnterLeave);
  struct Step {
    const char* what;
    float x;
    Kinds expected;
  };
  const Step steps[] = {
      {"onto the text", 25, {{5, EventKind::MouseEnter}}},
      {"onto the link", 95, {{9, EventKind::MouseEnter}}},
      {"along the link", 105, {}},
      {"off the link, still on the text", 35, {{9, EventKind::MouseLeave}}},
      {"back onto the link", 85, {{9, EventKind::MouseEnter}}},
      {"off the text", 250, {{5, EventKind::MouseLeave}, {9, EventKind::MouseLeave}}},
  };
  // Characters are 10 wide, so x 95 is in character 9, inside the link, and x 35 is in character
  // 3, outside it. The last step pins an order as well: the hovered views are updated before the
  // mouse target, so the text view's leave comes ahead of the link's.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    mouse(PointerPhase::Move, step.x, 210);
    EXPECT_EQ(kinds(), step.expected);
  }
}

// A box fading out of the tree over a button: while it fades it takes
// neither presses nor hover nor the cursor, so they reach the button
// beneath; a box that is not leaving covers the button as before.
TEST_F(HoverTest, AViewFadingOutOfTheTreeLetsThePointerThrough) {
  struct Case {
    const char* what;
    bool leaving;
    vu::NodeId pressed;
    std::uint32_t cursor;
  };
  const Case cases[] = {{"a box in the tree covers the button", false, 3, os::window::IDC_HAND},
                        {"a fading box lets the button take the press", true, 2, os::window::IDC_ARROW}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Added before the box, so it lies beneath it. Both have the same frame, and whatever the box
    // lets through lands on the button.
    view::ViewRef button = add(*surface->root_view, 2, {0, 0, 200, 100}, 0);
    view::ViewRef box = add(*surface->root_view, 3, {0, 0, 200, 100}, 0);
    // The test point (20, 20) falls on this child, which spans 10 to 60. Fading therefore has to
    // take the whole subtree out of the hit test, not just the box itself.
    add(*box, 4, {10, 10, 50, 50}, 0);
    listen(*button, kPressFamily);
    listen(*box, kPressFamily | kEnterLeave);
    box->paint_props.edit().cursor = 2;
    if (c.leaving) {
      // Marks the box as leaving while it stays attached to the root; its frame, handlers and
      // cursor are the same in both cases.
      box->side.edit().animator = std::make_unique<view::ViewAnimator>();
      box->side->animator->exiting = true;
    }
    mouse(PointerPhase::Move, 20, 20);
    // The button has press handlers only, so when the box is passed over no view on the path takes
    // part in hovering and nothing is heard.
    const Kinds entered = c.leaving ? Kinds{} : Kinds{{3, EventKind::MouseEnter}};
    EXPECT_EQ(kinds(), entered) << "hover";
    EXPECT_EQ(cursor_at(*surface->root_view, 20, 20), (CursorShape{CursorShape::Kind::System, c.cursor, {}}));
    click(20, 20);
    EXPECT_EQ(kinds(), (Kinds{{c.pressed, EventKind::PressDown}, {c.pressed, EventKind::PressUp},
                              {c.pressed, EventKind::Press}}));
    // Empties the hovered list before the views go, and the leave it causes is drained, so the
    // next case starts with nothing hovered and nothing pending.
    mouse(PointerPhase::Leave, -1, -1);
    (void)heard();
    // The next case adds views with the same node ids to the same root, so both must be gone by
    // then.
    view::remove_from_parent(*box);
    view::remove_from_parent(*button);
  }
}

// The same through mounting: a box removed under a delete transition
// fades out, and a click during the fade presses the button beneath.
TEST_F(HoverTest, ABoxRemovedUnderADeleteTransitionTakesNoPressWhileItFades) {
  view::ViewRef button = add(*surface->root_view, 2, {0, 0, 200, 100}, 0);
  view::ViewRef box = add(*surface->root_view, 3, {0, 0, 200, 100}, 0);
  listen(*button, kPressFamily);
  listen(*box, kPressFamily);
  // The removal below names its view by node id, so the views are entered in the mount table under
  // their ids.
  surface->mount_table.borrow_mut()->views[2] = button;
  surface->mount_table.borrow_mut()->views[3] = box;
  // The transaction carrying this animation goes ahead of the removal in the same batch. The test
  // does not advance the clock before it clicks, so the click falls within the 5000 ms.
  auto fade = std::make_shared<vu::LayoutAnimation>();
  fade->remove = vu::LayoutTransition{.duration_ms = 5000};
  (void)surface::apply_view_updates(*surface, std::vector<vu::ViewUpdate>{vu::Transaction{1, fade}, vu::RemoveView{3}});
  // Without this the test could pass for the wrong reason: a box already detached would let the
  // click through too.
  ASSERT_EQ(box->parent(), surface->root_view.get()) << "still drawn while it fades";
  ASSERT_TRUE(box->side->animator && box->side->animator->exiting);
  click(20, 20);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::PressDown}, {2, EventKind::PressUp}, {2, EventKind::Press}}));
}

// The cursor over text: the hand over a span with a press handler; the
// I-beam over text that selects, itself or as part of a selection scope
// around it, unless a control stands between the text and the scope (a
// press on the control presses it); else the arrow.
TEST_F(HoverTest, TheCursorOverTextShowsWhatAPressWouldDo) {
  const std::uint64_t press = testing::handler_bit(EventKind::Press);
  struct Case {
    const char* what;
    std::uint64_t span_handlers;
    bool text_selectable;
    bool scope;
    std::uint64_t between_handlers;
    std::uint8_t between_role;
    float x;
    std::uint32_t want;
  };
  constexpr std::uint32_t kHand = os::window::IDC_HAND, kIBeam = os::window::IDC_IBEAM, kArrow = os::window::IDC_ARROW;
  // An x of 95 is in character 9, inside the span of 8 to 12, and 25 is in character 2, outside
  // it. The two rows with a pressable view around the text differ only in where the selection
  // comes from: the text's own wins over that view, a scope's does not.
  const Case cases[] = {
      {"over a pressable span", press, false, false, 0, 0, 95, kHand},
      {"beside the pressable span", press, false, false, 0, 0, 25, kArrow},
      {"over a span that only hovers", kEnterLeave, false, false, 0, 0, 95, kArrow},
      {"over a pressable span of selectable text", press, true, false, 0, 0, 95, kHand},
      {"selectable text", 0, true, false, 0, 0, 25, kIBeam},
      {"selectable text inside a pressable view", 0, true, false, press, 0, 25, kIBeam},
      {"text inside a selection scope", 0, false, true, 0, 0, 25, kIBeam},
      {"text in a scope, inside a pressable view", 0, false, true, press, 0, 25, kArrow},
      {"text in a scope, inside a button by its role", 0, false, true, 0, 1, 25, kArrow},
      {"text in a scope, inside a view of another role", 0, false, true, 0, 3, 25, kIBeam},
      {"text outside any scope", 0, false, false, 0, 0, 25, kArrow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view::ViewRef scope = add(*surface->root_view, 2, {0, 0, 300, 100}, 0);
    if (c.scope) scope->side.edit().semantics.edit().selectable = 1;
    // Always present and as large as the scope, so every case has the same tree; with no handlers
    // and no role it is a plain container that blocks nothing.
    view::ViewRef between = add(*scope, 3, {0, 0, 300, 100}, c.between_handlers);
    if (c.between_role != 0) {
      auto info = std::make_shared<vu::AccessibilityInfo>();
      info->role = c.between_role;
      set_side(*between, &view::ViewSideRecord::accessibility, info);
    }
    view::ViewRef text = add_text(*between, 5, {0, 0, 200, 20}, "see the link", {span_of(8, 12, 9, c.span_handlers)},
                                  c.text_selectable);
    EXPECT_EQ(cursor_at(*surface->root_view, c.x, 10), (CursorShape{CursorShape::Kind::System, c.want, {}}));
    // Takes the view between and the text away with it, which frees their node ids for the next
    // case.
    view::remove_from_parent(*scope);
  }
}

// A view that stops taking the pointer under a mouse at rest: after the
// batch the hover runs again where the mouse is and the view hears
// MouseLeave, with no MouseMove; nothing runs while a button is down or
// when the batch changed nothing of the kind.
TEST_F(HoverTest, TheHoverRunsAgainUnderAStillMouseAfterABatchThatChangedIt) {
  view::ViewRef v = add(*surface->root_view, 2, {0, 0, 100, 100}, 0);
  listen(*v, kEnterLeave | testing::handler_bit(EventKind::MouseMove));
  mouse(PointerPhase::Move, 20, 20);
  // The order matters: the hover step runs first, so a view hears that it was entered before it
  // hears the move.
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::MouseEnter}, {2, EventKind::MouseMove}}));
  // Edited directly rather than through a batch, so `hover_changed` stays down and the first
  // refresh has no reason to run.
  v->paint_props.edit().hidden = true;
  refresh_hover(*surface);
  EXPECT_EQ(kinds(), Kinds{}) << "the batch said nothing changed";
  // Raised by hand in place of a batch that changed what lies under the mouse.
  surface->window_tables.borrow_mut()->hover_changed = true;
  mouse_held = 1;
  surface->pointer.mouse_buttons = 1;
  refresh_hover(*surface);
  EXPECT_EQ(kinds(), Kinds{}) << "not while a button is down";
  surface->pointer.mouse_buttons = 0;
  // Raised again so that this step does not depend on what the refresh held back by the button did
  // with the flag.
  surface->window_tables.borrow_mut()->hover_changed = true;
  refresh_hover(*surface);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::MouseLeave}}));
  // The refresh uses the flag up; left raised, it would run the hover step again after batches
  // that changed nothing.
  EXPECT_FALSE(surface->window_tables.borrow()->hover_changed);
}

// A native component's content: takes the pointer when `accepts`, and
// records what it hears.
class NativeContent final : public view::Host, public NativePointerHandler {
 public:
  explicit NativeContent(bool accepts) : accepts_(accepts) {}
  // Half open: the left and top edges hit, the right and bottom ones miss. For content of 50 by
  // 30, (0, 0) is inside and (50, 30) is not.
  bool hit_test(float x, float y, float width, float height) const override {
    return x >= 0 && y >= 0 && x < width && y < height;
  }
  bool accepts_pointer_input() const override { return accepts_; }
  void pointer_event(const NativePointerEvent& event) override { heard.push_back(event); }
  std::vector<NativePointerEvent> heard;

 private:
  bool accepts_;
};

TEST_F(HoverTest, ANativeGrabKeepsTheMouseUntilItsButtonsRise) {
  view::ViewRef host = add(*surface->root_view, 6, {100, 100, 100, 50}, kPressFamily);
  qel_util::Rc<NativeContent> content(new NativeContent(true));
  // The content's origin within its view. With the view at (100, 100) the content covers x 110 to
  // 160 and y 105 to 135 of the window.
  view::attach_host(*host, content, {10, 5, 50, 30});
  // `held` is the button mask after the event, not before it: a release passes the mask without
  // its own button, and the last release passes 0.
  const auto press = [&](PointerPhase phase, float x, float y, std::uint8_t button, std::uint8_t held) {
    mouse_held = held;
    dispatch_pointer_event(*surface, PointerInput{.time = now_s(), .x = x, .y = y, .clicks = 1, .button = button,
                                                  .buttons = held, .phase = phase});
  };
  press(PointerPhase::Down, 115, 110, kLeftButton, 1);
  // The position is not reported from within the dispatch: the list is still empty here and has
  // its entry once `heard()` has run.
  ASSERT_EQ(pointer_positions.size(), 0u);
  (void)heard();
  ASSERT_EQ(pointer_positions.size(), 1u);
  EXPECT_EQ(pointer_positions[0].node, 6u);
  // In window coordinates, unlike the point the component gets, which has the view's and the
  // content's origins taken off.
  EXPECT_EQ(pointer_positions[0].position, (vu::PointF{115, 110}));
  press(PointerPhase::Move, 350, 250, kLeftButton, 1);
  // A second button joins the grab already held instead of starting another. The held mask goes 1,
  // 3, 1, 0, so the right button's release leaves the grab in place and the left one's ends it.
  press(PointerPhase::Down, 350, 250, kRightButton, 3);
  press(PointerPhase::Up, 350, 250, kRightButton, 1);
  press(PointerPhase::Move, 340, 240, kLeftButton, 1);
  press(PointerPhase::Up, 340, 240, kLeftButton, 0);
  // Lies over the content, yet is not routed to it: only a press starts a grab.
  press(PointerPhase::Move, 130, 120, kLeftButton, 0);
  ASSERT_EQ(content->heard.size(), 6u) << "the move after the last button rose is not the component's";
  const std::uint8_t phases[] = {0, 1, 0, 2, 1, 2};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(content->heard[i].phase, phases[i]) << i;
  // 115 - 100 - 10 = 5 across, and 110 - 100 - 5 = 5 down.
  EXPECT_EQ(content->heard[0].x, 5.0f);
  EXPECT_EQ(content->heard[0].y, 5.0f);
  // 350 - 100 - 10 = 240, well past the content's width of 50; the point is not clamped.
  EXPECT_EQ(content->heard[1].x, 240.0f) << "outside the view the point is still local to it";
  EXPECT_EQ(content->heard[2].button, kRightButton);
  EXPECT_EQ(kinds(), Kinds{}) << "the element tree heard no press of the grabbed mouse";
  EXPECT_TRUE(surface->pointer.hover.grabs.borrow()->empty());
}

TEST_F(HoverTest, ATouchGrabEndsAtItsReleaseAndARefusingComponentTakesNothing) {
  view::ViewRef host = add(*surface->root_view, 6, {100, 100, 100, 50}, 0);
  qel_util::Rc<NativeContent> content(new NativeContent(true));
  view::attach_host(*host, content, {0, 0, 100, 50});
  touch(PointerPhase::Down, 7, 120, 120);
  touch(PointerPhase::Move, 7, 130, 125);
  touch(PointerPhase::Up, 7, 130, 125);
  // Same pointer id, still over the content, but after the release: the count of three below shows
  // that it was not delivered.
  touch(PointerPhase::Move, 7, 131, 126);
  ASSERT_EQ(content->heard.size(), 3u);
  EXPECT_EQ(content->heard[0].touch, 1);
  EXPECT_EQ(content->heard[0].pointer_id, 7u);
  EXPECT_TRUE(surface->pointer.hover.grabs.borrow()->empty());

  view::ViewRef other = add(*surface->root_view, 7, {0, 0, 50, 50}, kPressFamily);
  // The click lands inside this content and would hit it, so its refusal is the only thing that
  // keeps the grab from starting.
  qel_util::Rc<NativeContent> refusing(new NativeContent(false));
  view::attach_host(*other, refusing, {0, 0, 50, 50});
  (void)heard();
  click(10, 10);
  EXPECT_TRUE(refusing->heard.empty());
  EXPECT_TRUE(surface->pointer.hover.grabs.borrow()->empty());
}

TEST_F(HoverTest, TheMouseOnAFadedScrollBarThumbBringsItBack) {
  view::ViewRef list = add(*surface->root_view, 2, {0, 0, 200, 100}, 0, view::ViewKind::Scroll);
  view::ScrollState& s = *list->scroll;
  s.indicator_shown = true;
  s.indicator_opacity = 0;
  // Taller than the 100 high view, so there is something to scroll and the bar has a thumb. The
  // list is not scrolled here, so the thumb is at the top, where (195, 10) meets it.
  s.content_size = {200, 400};
  // Puts the present well away from zero, so the activity time checked at the end can only pass if
  // the move stamped it anew.
  clock->advance(std::chrono::seconds(5));
  mouse(PointerPhase::Move, 50, 50);
  EXPECT_EQ(s.indicator_opacity, 0.0f) << "away from the bar nothing changes";
  mouse(PointerPhase::Move, 195, 10);
  EXPECT_EQ(s.indicator_opacity, 1.0f);
  EXPECT_FALSE(s.indicator_fading);
  EXPECT_GT(s.indicator_activity, 4000.0) << "the bar rests again from now";
  // Showing the bar must also queue a frame step; without one nothing would start the fade again
  // once the mouse rests.
  EXPECT_TRUE(s.tick_queued) << "the frame step fades it later";
}

}  // namespace
}  // namespace qel_platform_windows::input
