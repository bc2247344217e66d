// The pointer road through a window's view tree: records go through
// `dispatch_pointer_event` as the window procedure hands them over, and the
// engine's end of the link shows what the script would hear.
#include "qel_platform_windows/input/dispatch.h"
#include "qel_platform_windows/input/pointer_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "os/clock/source.h"
#include "os/testing/fault.h"
#include "os/window/timers.h"
#include "os/window/input.h"
#include "os/window/metrics.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_core/text/text_system.h"
#include "qel_platform_windows/input/gesture_settings.h"
#include "qel_platform_windows/input/pinch.h"
#include "qel_platform_windows/input/pointer_messages.h"
#include "qel_platform_windows/input/press.h"
#include "qel_platform_windows/input/release.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::input {
namespace {

namespace vu = qel_core::records;
namespace ee = qel_core::messages;
using vu::EventKind;


// The view's origin is (50, 40), so a pointer at (60, 50) is (10, 10) in the view, and a release
// at (62, 52) is (12, 12). The page position keeps the window's numbers. The different release
// point lets the checks tell which record each event took its place from.
TEST_F(PointerDispatch, AClickPressesDownThenMouseUpPressUpAndPressWithLocalAndWindowPositions) {
  view::ViewRef v = add(*surface->root_view, 2, {50, 40, 100, 60}, kPressFamily);
  // MouseUp is numbered 64 or above, so its bit lies in the high word, at the kind's number less
  // 64. The handler mask given to add is a single 64-bit word and has no room for it. Shifting by
  // the unreduced number would be undefined.
  v->side.edit().event_flags.high = std::uint64_t{1} << (static_cast<unsigned>(EventKind::MouseUp) - 64);
  mouse(PointerPhase::Down, 60, 50);
  mouse(PointerPhase::Up, 62, 52);
  // Reading the events also takes them: heard() and kinds() return what arrived since the last
  // read by either. Later checks therefore see just the records sent after this line, and a
  // forgotten read would spill events into the next expectation.
  const std::vector<Heard> got = heard();
  // An assertion that stops the test is needed here, because the lines below index up to got[3]
  // and would read past the end of a shorter list.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].kind, EventKind::PressDown);
  EXPECT_EQ(got[1].kind, EventKind::MouseUp);
  EXPECT_EQ(got[2].kind, EventKind::PressUp);
  EXPECT_EQ(got[3].kind, EventKind::Press);
  const auto* down = std::get_if<vu::PointerClick>(&got[0].payload);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->position, (vu::PointF{10, 10}));
  EXPECT_EQ(down->page_position, (vu::PointF{60, 50}));
  const auto* up = std::get_if<vu::Mouse>(&got[1].payload);
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->position, (vu::PointF{12, 12}));
  EXPECT_EQ(up->button, 0);
  // The button field names the button that changed, while pressed_button names one still held.
  // After the release of the single button none is held.
  EXPECT_EQ(up->pressed_button, vu::kNoButton);
  const auto* press = std::get_if<vu::PointerClick>(&got[3].payload);
  ASSERT_NE(press, nullptr);
  EXPECT_EQ(press->page_position, (vu::PointF{62, 52}));
  EXPECT_EQ(press->click_count, 1u);
  // The second press of a double click counts 2.
  mouse(PointerPhase::Down, 60, 50, kLeftButton, 2);
  // No release follows this press, so the one event is its PressDown. That event already carries
  // the count 2, taken from the record and not worked out from the earlier click.
  const std::vector<Heard> second = heard();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(std::get<vu::PointerClick>(second[0].payload).click_count, 2u);
  EXPECT_EQ(modality_notices, 1) << "the engine hears of the pointer once";
}

TEST_F(PointerDispatch, OnlyTheLeftButtonPressesAndTheBackButtonSendsNothingItself) {
  add(*surface->root_view, 2, {0, 0, 100, 100}, kPressFamily);
  for (std::uint8_t button : {kRightButton, kMiddleButton, kBackButton, kForwardButton}) {
    // The button is a std::uint8_t, which a stream would print as a character; the conversion to
    // int makes the trace show its number.
    SCOPED_TRACE(int{button});
    mouse(PointerPhase::Down, 10, 10, button);
    mouse(PointerPhase::Up, 10, 10, button);
    EXPECT_EQ(kinds(), Kinds{});
    // A button that presses nothing must leave no tracker behind after its release either, or the
    // next record of the same pointer would meet the old one's state.
    EXPECT_TRUE(surface->pointer.trackers.borrow()->empty());
  }
  // A press on nothing does nothing either.
  mouse(PointerPhase::Down, 300, 200);
  mouse(PointerPhase::Up, 300, 200);
  EXPECT_EQ(kinds(), Kinds{});
}

// A press held past the long-press delay, then released, on an inner view
// inside an outer one.
TEST_F(PointerDispatch, PressTargetsOnTheHitPath) {
  // Each view hears just the kinds whose bits it has, so masks of a single bit show who was chosen
  // as target without the rest of the press family in the list.
  const std::uint64_t only_long = testing::handler_bit(EventKind::LongPress);
  const std::uint64_t only_out = testing::handler_bit(EventKind::PressUp);
  struct Case {
    const char* what;
    std::uint64_t outer, inner;
    Kinds expected;
  };
  // The press and the long press look for their targets separately along the hit path, each taking
  // the innermost view that listens for it. In the first case the inner view has no press
  // handlers, so the outer one gets PressDown and PressUp while the inner one gets LongPress. The
  // fired long press is also why no Press follows there.
  const Case cases[] = {
      {"a long press inside a button: the button presses, the inner view long-presses", kPressFamily, only_long,
       {{2, EventKind::PressDown}, {3, EventKind::LongPress}, {2, EventKind::PressUp}}},
      {"two nested long presses: the inner one is the target", only_long, only_long, {{3, EventKind::LongPress}}},
      {"a view with only onPressOut is a target by itself", 0, only_out, {{3, EventKind::PressUp}}},
      {"the inner pressable view wins", kPressFamily, kPressFamily,
       {{3, EventKind::PressDown}, {3, EventKind::PressUp}, {3, EventKind::Press}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view::ViewRef outer = add(*surface->root_view, 2, {0, 0, 200, 200}, c.outer);
    // The inner view covers 10 to 60 on both axes of the outer one, so the point (20, 20) hits
    // both views and the handlers alone decide between them.
    add(*outer, 3, {10, 10, 50, 50}, c.inner);
    mouse(PointerPhase::Down, 20, 20);
    // The wait equals the default long-press delay. The last case still ends in a Press after it,
    // since no view there listens for LongPress and so nothing fires to suppress the Press.
    wait_ms(500);
    mouse(PointerPhase::Up, 20, 20);
    EXPECT_EQ(kinds(), c.expected);
    // Each case builds nodes 2 and 3 anew. Left in the tree, the old pair would lie under the same
    // point as the next one.
    view::remove_from_parent(*outer);
  }
}

TEST_F(PointerDispatch, ALongPressGoesToTheInnerViewAndSuppressesPress) {
  view::ViewRef button = add(*surface->root_view, 2, {0, 0, 200, 200}, kPressFamily);
  add(*button, 3, {10, 10, 50, 50}, testing::handler_bit(EventKind::LongPress));
  mouse(PointerPhase::Down, 20, 20);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::PressDown}}));
  // The two waits of 499 and 1 ms pin the delay to exactly 500 ms: nothing may come during the
  // first, and the event must come with the second.
  wait_ms(499);
  EXPECT_EQ(kinds(), Kinds{});
  wait_ms(1);
  EXPECT_EQ(kinds(), (Kinds{{3, EventKind::LongPress}}));
  // The release goes to the button although the long press went to the inner view: the button had
  // its PressDown and is owed a PressUp.
  mouse(PointerPhase::Up, 20, 20);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::PressUp}})) << "a fired long press leaves no Press";
}

TEST_F(PointerDispatch, ANegativeLongPressDelayFiresAtOnce) {
  view::ViewRef v = add(*surface->root_view, 2, {0, 0, 100, 100}, testing::handler_bit(EventKind::LongPress));
  // A negative delay must become 0 before it reaches the timer, whose delay is unsigned; converted
  // as it stands it could turn into a wait of weeks. timer_delay does this, as PressTimerDelay
  // checks.
  v->side.edit().press.edit().long_press_delay = -5.0f;
  mouse(PointerPhase::Down, 20, 20);
  // A timer of 0 ms waits the system's minimum of 10 ms.
  wait_ms(10);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::LongPress}}));
}

// The engine's press settings reach the view through mounting and the
// pointer road reads them at each press: the long press comes after the
// element's delay, or after 500 ms without one; settings cleared again
// give the default back.
TEST_F(PointerDispatch, TheElementsLongPressDelayReachesThePress) {
  view::ViewRef v = add(*surface->root_view, 2, {0, 0, 100, 100}, testing::handler_bit(EventKind::LongPress));
  // The updates below name their view by node id 2, and the mount table is where that id is tied
  // to the view. Adding the view to the tree puts it under the pointer but is a separate step.
  surface->mount_table.borrow_mut()->views[2] = v;
  struct Case {
    const char* what;
    std::optional<float> delay;
    int fires_at;
  };
  const Case cases[] = {{"delayLongPress 200", 200.0f, 200}, {"no delay given", std::nullopt, 500},
                        {"delayLongPress 1200", 1200.0f, 1200}};
  // The same view takes the settings one after another, so the middle case also shows that an
  // absent delay replaces the 200 ms set before it and does not keep it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)surface::apply_view_updates(*surface, std::vector<vu::ViewUpdate>{vu::SetPressSettings{2, c.delay}});
    mouse(PointerPhase::Down, 20, 20);
    // One millisecond short of the delay, then the last one: for 200 that is 199 ms of silence and
    // the event at 200.
    wait_ms(c.fires_at - 1);
    EXPECT_EQ(kinds(), Kinds{}) << "not yet";
    wait_ms(1);
    EXPECT_EQ(kinds(), (Kinds{{2, EventKind::LongPress}}));
    // The press has to end before the next round, because a pointer still down would carry its
    // tracker, and its fired long press, into that round.
    mouse(PointerPhase::Up, 20, 20);
    (void)heard();
  }
  (void)surface::apply_view_updates(*surface, std::vector<vu::ViewUpdate>{vu::SetPressSettings{2}});
  EXPECT_EQ(v->side->press.block(), nullptr) << "default settings hold no block";
}

// A pan configured by the element: it starts only when the move goes its
// way past its activation offset, and an edge pan only from its window
// edge.
TEST_F(PointerDispatch, TheElementsPanActivationDecidesWhenItsPanStarts) {
  view::ViewRef v = add(*surface->root_view, 2, {0, 0, 400, 300},
                        testing::handler_bit(EventKind::PanStart) | testing::handler_bit(EventKind::PanEnd));
  surface->mount_table.borrow_mut()->views[2] = v;
  // The pan is to start on a rightward move past 30 DIPs. The left bound of the offset stays
  // unset, so a move to the left has no distance at which it could start.
  qel_core::input::DirectionRecord right{.kind = 0};
  right.active_offset = {30.0f, std::nullopt};
  right.direction = {1, 255};
  struct Case {
    const char* what;
    std::optional<qel_core::input::DirectionRecord> pan;
    std::uint8_t edge;
    float from_x, to_x;
    bool starts;
  };
  // The distances are chosen around the limits: 200 to 185 is 15 DIPs, past the default 10; 100 to
  // 140 is 40, past the configured 30; 100 to 120 is 20, past the default but short of the
  // configured one. The last two cases both move 50 DIPs to the right and differ in where they
  // begin, so the edge alone decides them.
  const Case cases[] = {
      {"no configuration: past 10 DIPs any way", std::nullopt, 255, 200, 185, true},
      {"rightwards past 30 DIPs", right, 255, 100, 140, true},
      {"rightwards but only 20 DIPs", right, 255, 100, 120, false},
      {"leftwards", right, 255, 200, 150, false},
      {"from the left edge", right, 0, 10, 60, true},
      {"away from the left edge", right, 0, 100, 150, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)surface::apply_view_updates(*surface,
                                      std::vector<vu::ViewUpdate>{vu::SetPressSettings{2, {}, c.pan, c.edge}});
    mouse(PointerPhase::Down, c.from_x, 100);
    // The way is split into four moves, since a pan is judged move by move. From 200 to 185 the
    // steps are 196.25, 192.5, 188.75 and 185, and the third is the first past 10 DIPs. The moves
    // after the start must not send another PanStart.
    for (int step = 1; step <= 4; ++step) mouse(PointerPhase::Move, c.from_x + (c.to_x - c.from_x) * step / 4, 100);
    mouse(PointerPhase::Up, c.to_x, 100);
    // A pan that did not start must not report an end either, so the failing cases expect no event
    // at all.
    const Kinds expected = c.starts ? Kinds{{2, EventKind::PanStart}, {2, EventKind::PanEnd}} : Kinds{};
    EXPECT_EQ(kinds(), expected);
  }
}

// An edge pan of the right or bottom edge with the root as real runs leave
// it, without a frame: the edges are the window's client area's.
TEST_F(PointerDispatch, AnEdgePanStartsOnlyAtItsEdgeOfTheWindowsClientArea) {
  leave_root_frameless(*surface);
  const float width = surface->environment.window_size.width;
  const float height = surface->environment.window_size.height;
  // The cases move 50 DIPs away from the middle. A client area wider and higher than 100 keeps
  // those points inside the window, and keeps the middle clear of the edges.
  ASSERT_GT(width, 100);
  ASSERT_GT(height, 100);
  view::ViewRef v = add(*surface->root_view, 2, {0, 0, width, height},
                        testing::handler_bit(EventKind::PanStart) | testing::handler_bit(EventKind::PanEnd));
  surface->mount_table.borrow_mut()->views[2] = v;
  constexpr std::uint8_t kRightEdge = 1, kBottomEdge = 3;
  struct Case {
    const char* what;
    std::uint8_t edge;
    float from_x, from_y, to_x, to_y;
    bool starts;
  };
  // Each edge is tried from the middle and from 5 DIPs inside it, with the same move of 50 DIPs
  // inwards. A check that let every start through would fail on the first of each pair, one that
  // refused every start on the second.
  const Case cases[] = {
      {"right edge, from the middle", kRightEdge, width / 2, height / 2, width / 2 - 50, height / 2, false},
      {"right edge, from the right edge", kRightEdge, width - 5, height / 2, width - 55, height / 2, true},
      {"bottom edge, from the middle", kBottomEdge, width / 2, height / 2, width / 2, height / 2 - 50, false},
      {"bottom edge, from the bottom edge", kBottomEdge, width / 2, height - 5, width / 2, height - 55, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)surface::apply_view_updates(*surface,
                                      std::vector<vu::ViewUpdate>{vu::SetPressSettings{2, {}, {}, c.edge}});
    // The settings above hold neither a delay nor a pan record, so the edge is the one condition
    // on top of the default distance.
    mouse(PointerPhase::Down, c.from_x, c.from_y);
    for (int step = 1; step <= 4; ++step) {
      // Both axes are stepped by the same formula; in each case one of the two differences is 0,
      // so the pointer moves straight along the other.
      mouse(PointerPhase::Move, c.from_x + (c.to_x - c.from_x) * step / 4, c.from_y + (c.to_y - c.from_y) * step / 4);
    }
    mouse(PointerPhase::Up, c.to_x, c.to_y);
    const Kinds expected = c.starts ? Kinds{{2, EventKind::PanStart}, {2, EventKind::PanEnd}} : Kinds{};
    EXPECT_EQ(kinds(), expected);
  }
}

TEST(PressTimerDelay, ClampsToTheTimerRange) {
  EXPECT_EQ(timer_delay(-5), 0u);
  // NaN compares false with everything, so a clamp made of plain comparisons can let it through,
  // and converting it to an integer is undefined. It has to come out as 0.
  EXPECT_EQ(timer_delay(std::nanf("")), 0u);
  // The fraction is cut off, not rounded: 499.9 gives 499.
  EXPECT_EQ(timer_delay(499.9f), 499u);
  // 1e10 is beyond the 4294967295 that 32 bits hold, so the result stops at the largest value
  // instead of wrapping to a shorter wait.
  EXPECT_EQ(timer_delay(1e10f), std::numeric_limits<std::uint32_t>::max());
}

TEST_F(PointerDispatch, ATouchInAScrollViewPressesDownAfter130Ms) {
  // The scroll view has no handlers of its own. Being a scroll view above the pressed one is
  // enough to hold a touch's PressDown back, because the finger may be about to scroll.
  view::ViewRef scroller = add(*surface->root_view, 2, {0, 0, 200, 200}, 0, view::ViewKind::Scroll);
  add(*scroller, 3, {0, 0, 200, 50}, kPressFamily);
  touch(PointerPhase::Down, 7, 20, 20);
  EXPECT_EQ(kinds(), Kinds{});
  // 129 ms and then 1 ms more fix the delay at exactly 130 ms.
  wait_ms(129);
  EXPECT_EQ(kinds(), Kinds{});
  wait_ms(1);
  EXPECT_EQ(kinds(), (Kinds{{3, EventKind::PressDown}}));
  // PressDown has gone out by now, so the release adds just PressUp and Press and must not send
  // the first one again.
  touch(PointerPhase::Up, 7, 20, 20);
  EXPECT_EQ(kinds(), (Kinds{{3, EventKind::PressUp}, {3, EventKind::Press}}));
  // A tap that ends before the delay presses down at its release.
  touch(PointerPhase::Down, 8, 20, 20);
  // The release comes before the 130 ms are over, so it has to supply the missing PressDown
  // itself; the script would otherwise hear a PressUp without its beginning.
  touch(PointerPhase::Up, 8, 20, 20);
  EXPECT_EQ(kinds(), (Kinds{{3, EventKind::PressDown}, {3, EventKind::PressUp}, {3, EventKind::Press}}));
  // 200 ms is well past the 130 ms of the tap just finished. Its timer must not bring a second
  // PressDown.
  wait_ms(200);
  EXPECT_EQ(kinds(), Kinds{}) << "the timer of a finished press does nothing";
}

TEST_F(PointerDispatch, AFailingTimerIsLoggedAndThePressGoesOn) {
  qel_testing::CapturingLogger log;
  // The view is outside any scroll view, so its PressDown needs no timer. The LongPress handler is
  // what makes this press ask for one, and without it the fault below would have nothing to hit.
  add(*surface->root_view, 2, {0, 0, 100, 100}, kPressFamily | testing::handler_bit(EventKind::LongPress));
  // The fault has to be armed before the click, since the timer is requested as the button goes
  // down.
  os::testing::fail_next(os::window::kFaultSetTimer, 1, 0);
  click(20, 20);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::PressDown}, {2, EventKind::PressUp}, {2, EventKind::Press}}));
  EXPECT_NE(std::ranges::find(log.lines, "WARN qel::input: SetTimer failed"), log.lines.end());
}

TEST_F(PointerDispatch, AReleaseNearTheViewStillPresses) {
  add(*surface->root_view, 2, {50, 50, 100, 100}, kPressFamily);
  struct Case {
    float release_x;
    bool presses;
  };
  // The view ends at x 150. A release at 157 is 7 DIPs outside and still presses; one at 159 is 9
  // outside and does not. PressUp comes in both cases. The release is not measured as a drag: 157
  // is 17 DIPs from the press at 140, and a move that far would have ended the press.
  for (const Case c : {Case{157, true}, Case{159, false}}) {
    SCOPED_TRACE(c.release_x);
    mouse(PointerPhase::Down, 140, 100);
    // Moves of 9 DIPs or less keep the press.
    mouse(PointerPhase::Move, 148, 100);
    mouse(PointerPhase::Up, c.release_x, 100);
    Kinds expected{{2, EventKind::PressDown}, {2, EventKind::PressUp}};
    if (c.presses) expected.push_back({2, EventKind::Press});
    EXPECT_EQ(kinds(), expected);
  }
}

// Past 10 DIPs the press ends: no Press and no long press come, but its
// PressUp waits for the button to come up, at the release point; a cancel
// sends it too.
TEST_F(PointerDispatch, ADragOfMoreThanTenDipsEndsThePressButItsPressUpComesAtTheRelease) {
  view::ViewRef v = add(*surface->root_view, 2, {0, 0, 300, 300}, kPressFamily);
  // From the press at 20 the moves go 5 DIPs, then 10.5, then far away. The second is the one that
  // ends the press, and the third must not send anything more.
  mouse(PointerPhase::Down, 20, 20);
  mouse(PointerPhase::Move, 25, 20);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::PressDown}}));
  mouse(PointerPhase::Move, 30.5f, 20);
  mouse(PointerPhase::Move, 120, 40);
  EXPECT_EQ(kinds(), Kinds{}) << "the button is still down";
  // The pressed bit is cleared as soon as the drag ends the press, even though PressUp is still
  // owed. The look and the event are separate here.
  EXPECT_EQ(v->state_flags & view::kStatePressed, 0) << "no pressed look after the press ended";
  mouse(PointerPhase::Up, 130, 45);
  const std::vector<Heard> got = heard();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, EventKind::PressUp);
  EXPECT_EQ(std::get<vu::PointerClick>(got[0].payload).page_position, (vu::PointF{130, 45}));

  // The second round checks that the cancel pays the owed PressUp. The move of 40 DIPs ends the
  // press first, so at the cancel nothing else is left to send.
  mouse(PointerPhase::Down, 20, 20);
  mouse(PointerPhase::Move, 60, 20);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::PressDown}}));
  mouse(PointerPhase::Cancel, 60, 20);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::PressUp}})) << "a cancelled pointer";
}

TEST_F(PointerDispatch, OnlyPenAndTouchDragTheContentOfScrollViews) {
  view::ViewRef scroller = add(*surface->root_view, 2, {0, 0, 200, 200},
                               testing::handler_bit(EventKind::ScrollDragStart) |
                                   testing::handler_bit(EventKind::ScrollDragEnd),
                               view::ViewKind::Scroll);
  // The content is 1000 high in a view of 200, which leaves 800 DIPs to scroll. Without that room
  // the offset could stay 0 for a reason other than the mouse.
  scroller->scroll->content_size = {200, 1000};
  mouse(PointerPhase::Down, 100, 150);
  mouse(PointerPhase::Move, 100, 120);
  mouse(PointerPhase::Up, 100, 120);
  EXPECT_EQ(scroller->scroll->offset[1], 0) << "a mouse drag never scrolls";
  EXPECT_EQ(kinds(), Kinds{});
  touch(PointerPhase::Down, 5, 100, 150);
  // Moving up from 150 to 142 is 8 DIPs, enough to start the drag, and the offset takes those 8 at
  // once. The content thus stays under the finger instead of lagging by the starting distance; at
  // 130 the offset is 150 - 130 = 20.
  touch(PointerPhase::Move, 5, 100, 142);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::ScrollDragStart}}));
  EXPECT_FLOAT_EQ(scroller->scroll->offset[1], 8) << "the first step covers the distance from the press";
  touch(PointerPhase::Move, 5, 100, 130);
  EXPECT_FLOAT_EQ(scroller->scroll->offset[1], 20);
  touch(PointerPhase::Up, 5, 100, 130);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::ScrollDragEnd}}));
}

TEST_F(PointerDispatch, APanReportsItsStartAndItsTranslationAtTheEnd) {
  add(*surface->root_view, 2, {0, 0, 300, 300},
      testing::handler_bit(EventKind::PanStart) | testing::handler_bit(EventKind::PanEnd));
  // A move to 104 is 4 DIPs and starts nothing; 112 is 12 DIPs, past the default of 10.
  mouse(PointerPhase::Down, 100, 100);
  mouse(PointerPhase::Move, 104, 100);
  EXPECT_EQ(kinds(), Kinds{});
  mouse(PointerPhase::Move, 112, 100);
  std::vector<Heard> got = heard();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, EventKind::PanStart);
  const auto& start = std::get<vu::PanPayload>(got[0].payload).pan;
  // The pan starts with a translation of 0 although the pointer is already 12 DIPs from the press,
  // and its origin is the press point, not the point where it was recognised.
  EXPECT_EQ(start.translation, (vu::PointF{0, 0}));
  EXPECT_EQ(start.origin, (vu::PointF{100, 100}));
  mouse(PointerPhase::Move, 140, 90);
  mouse(PointerPhase::Up, 140, 90);
  got = heard();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, EventKind::PanEnd);
  // The final translation counts from the press: 140 - 100 = 40 and 90 - 100 = -10. Counted from
  // the point of recognition at 112 it would be 28.
  EXPECT_EQ(std::get<vu::PanPayload>(got[0].payload).pan.translation, (vu::PointF{40, -10}));
}

TEST_F(PointerDispatch, TwoFingersPinchAndTurnTheView) {
  add(*surface->root_view, 2, {0, 0, 400, 300},
      testing::handler_bit(EventKind::PinchEnd) | testing::handler_bit(EventKind::RotationEnd) | kPressFamily);
  touch(PointerPhase::Down, 1, 100, 100);
  // With two fingers down the gesture is a pinch, so the first finger's press ends with PressUp
  // and without a Press.
  touch(PointerPhase::Down, 2, 200, 100);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::PressDown}, {2, EventKind::PressUp}}))
      << "the second finger ends the first finger's press";
  // Apart to 150 DIPs and a quarter turn: the second finger goes below the
  // first.
  touch(PointerPhase::Move, 2, 100, 250);
  // Lifting one of the two fingers is enough to end both gestures, the pinch reported before the
  // rotation.
  touch(PointerPhase::Up, 2, 100, 250);
  const std::vector<Heard> got = heard();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, EventKind::PinchEnd);
  EXPECT_NEAR(*std::get<vu::FieldList>(got[0].payload).find<double>("scale"), 1.5, 1e-5);
  EXPECT_EQ(got[1].kind, EventKind::RotationEnd);
  // The absolute value leaves the sign of the turn open; the test fixes just its size, in degrees.
  EXPECT_NEAR(std::abs(*std::get<vu::FieldList>(got[1].payload).find<double>("rotation")), 90.0, 1e-3);
  // The other finger stays consumed: moving it starts nothing.
  touch(PointerPhase::Move, 1, 160, 100);
  touch(PointerPhase::Up, 1, 160, 100);
  EXPECT_EQ(kinds(), Kinds{});
}

TEST_F(PointerDispatch, ANativeZoomPastItsMaximumReturnsToIt) {
  view::ViewRef scroller = add(*surface->root_view, 2, {0, 0, 400, 300}, 0, view::ViewKind::Scroll);
  view::ScrollState& s = *scroller->scroll;
  s.config.min_zoom = 1;
  s.config.max_zoom = 3;
  s.config.zoom_enabled = 1;
  s.content_size = {400, 300};
  // 4 is clearly over the maximum of 3 and needs the way back. 3.00005 is over by 0.00005, which
  // is below the tolerance of 0.0001, so no animation starts for it.
  for (const float end : {4.0f, 3.00005f}) {
    SCOPED_TRACE(end);
    PinchGesture g = pinch_begin(*surface, *scroller);
    ASSERT_TRUE(g.native);
    EXPECT_FALSE(g.pinch_reported);
    // The scale is written straight into the state in place of finger moves, so pinch_end meets
    // exactly the value under test.
    s.zoom_scale = end;
    // Both rounds start pinch_end from the idle phase, so the phase found afterwards is its own
    // doing and not the animation left by the round before.
    s.phase_data = view::IdlePhase{};
    g.focal = {200, 150};
    pinch_end(*surface, g);
    if (end == 4.0f) {
      const auto* zoom = std::get_if<view::ZoomAnimationPhase>(&s.phase_data);
      ASSERT_NE(zoom, nullptr);
      EXPECT_EQ(zoom->to_zoom, 3);
      // The focal point set above becomes the anchor, which keeps the content under the fingers in
      // place while the zoom runs back.
      EXPECT_EQ(zoom->anchor, (view::Vec2{200, 150}));
    } else {
      EXPECT_EQ(s.phase(), view::phase::kIdle) << "within 0.0001 nothing happens";
    }
  }
  EXPECT_EQ(kinds(), Kinds{}) << "a zoomable scroll view hears no pinch events";
}

TEST_F(PointerDispatch, APullPastTheThresholdRefreshesOnce) {
  struct Case {
    float pull;
    bool refreshing;
    Kinds expected;
  };
  // The threshold lies between 60 and 70 DIPs: a pull of 70 refreshes and one of 60 does not. A
  // list that is already refreshing gets no second Refresh for the same 70. ScrollDragEnd comes
  // first in each case.
  const Case cases[] = {
      {70, false, {{2, EventKind::ScrollDragEnd}, {2, EventKind::Refresh}}},
      {60, false, {{2, EventKind::ScrollDragEnd}}},
      {70, true, {{2, EventKind::ScrollDragEnd}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pull);
    view::ViewRef list = add(*surface->root_view, 2, {0, 0, 200, 300},
                             testing::handler_bit(EventKind::ScrollDragEnd) | testing::handler_bit(EventKind::Refresh),
                             view::ViewKind::Scroll);
    list->scroll->content_size = {200, 1000};
    list->scroll->refreshing = c.refreshing;
    // end_scroll_drag is called directly, without a finger, so the phase of a running drag has to
    // be put in place by hand.
    list->scroll->phase_data = view::DragPhase{};
    // A negative vertical offset means the content is pulled down past its top, so a pull of 70 is
    // an offset of -70.
    list->scroll->offset = {0, -c.pull};
    end_scroll_drag(*surface, *list, 0, 0);
    EXPECT_EQ(kinds(), c.expected);
    // The flag must be set afterwards when it was set before or when this pull raised Refresh,
    // which is the case with two expected events.
    EXPECT_TRUE(list->scroll->refreshing == (c.refreshing || c.expected.size() == 2));
    view::remove_from_parent(*list);
  }
}

TEST_F(PointerDispatch, PressedStylesFollowThePress) {
  view::ViewRef v = add(*surface->root_view, 2, {0, 0, 100, 100}, kPressFamily);
  // Asks for the pressed state to be reported for this view, as a style that depends on it would.
  v->reported_states = view::kStatePressed;
  mouse(PointerPhase::Down, 20, 20);
  mouse(PointerPhase::Up, 20, 20);
  (void)heard();
  // The press gives the pressable view the keyboard focus (bit 2) first;
  // the pressed bit comes and goes over it.
  EXPECT_EQ(states, (std::vector<std::pair<vu::NodeId, std::uint16_t>>{{2, 4}, {2, 5}, {2, 4}}));
}

TEST_F(PointerDispatch, ATimerOfAGoneSurfaceOrAnEarlierPressDoesNothing) {
  add(*surface->root_view, 2, {0, 0, 100, 100}, kPressFamily | testing::handler_bit(EventKind::LongPress));
  mouse(PointerPhase::Down, 20, 20);
  (void)heard();
  // The serial tells one press from another of the same pointer. It has to be read while the
  // button is down, as the tracker goes away with the press.
  const std::uint32_t serial = surface->pointer.trackers.borrow()->front().serial;
  // The first call names a surface key that is not this one's, the second the right surface with a
  // serial that is one too high. A timer message can arrive late, so both must be matched before
  // anything is sent.
  long_press_fired(PressTimer{surface->key + 1000, 0, kMousePointerId, serial});
  long_press_fired(PressTimer{surface->key, 0, kMousePointerId, serial + 1});
  EXPECT_EQ(kinds(), Kinds{});
  // The same call with matching values fires. This shows that the two before it failed on key and
  // serial, and not because the press could not long-press.
  long_press_fired(PressTimer{surface->key, 0, kMousePointerId, serial});
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::LongPress}}));
}

// A press on a span of a text with press handlers of its own is the
// span's: its node hears the press family, the long press and the cancel,
// as a view's would; beside the span, or on a span that only hovers, the
// text's own handlers take it; a disabled text's spans take nothing. A
// span with only onLongPress takes the long press and leaves the press to
// the text, as an inner view with only onLongPress does. "see the link":
// the span is characters 8 to 12 (x 80 to 120).
TEST_F(PointerDispatch, APressOnAPressableSpanIsTheSpans) {
  const std::uint64_t long_press = testing::handler_bit(EventKind::LongPress);
  const std::uint64_t hovers =
      testing::handler_bit(EventKind::MouseEnter) | testing::handler_bit(EventKind::MouseLeave);
  enum class End { Release, Cancel };
  // The last two fields have defaults, so just the cases that differ in the text itself spell them
  // out.
  struct Case {
    const char* what;
    std::uint64_t span_handlers;
    float x;
    int hold_ms;
    End end;
    Kinds expected;
    bool text_disabled = false;
    std::uint64_t text_handlers = kPressFamily;
  };
  // Characters are 10 DIPs wide here, so x 95 falls on character 9, inside the span, and x 25 on
  // character 2, before it. Node 9 is the span and node 5 the text; the node of each expected
  // event shows who took it. In the case where both listen for a long press alone, the span wins
  // as the inner target.
  const Case cases[] = {
      {"a click on the span", kPressFamily, 95, 0, End::Release,
       {{9, EventKind::PressDown}, {9, EventKind::PressUp}, {9, EventKind::Press}}},
      {"a click beside the span", kPressFamily, 25, 0, End::Release,
       {{5, EventKind::PressDown}, {5, EventKind::PressUp}, {5, EventKind::Press}}},
      {"a click on a span that only hovers", hovers, 95, 0, End::Release,
       {{5, EventKind::PressDown}, {5, EventKind::PressUp}, {5, EventKind::Press}}},
      {"a long press on the span: no Press after it", kPressFamily | long_press, 95, 500, End::Release,
       {{9, EventKind::PressDown}, {9, EventKind::LongPress}, {9, EventKind::PressUp}}},
      {"a long press on a span with only onLongPress: the text presses, the span long-presses", long_press, 95, 500,
       End::Release, {{5, EventKind::PressDown}, {9, EventKind::LongPress}, {5, EventKind::PressUp}}},
      {"a click on a span with only onLongPress: the text's press", long_press, 95, 0, End::Release,
       {{5, EventKind::PressDown}, {5, EventKind::PressUp}, {5, EventKind::Press}}},
      {"a span with only onLongPress in a text that hears only that", long_press, 95, 500, End::Release,
       {{9, EventKind::LongPress}}, false, long_press},
      {"a cancelled press on the span", kPressFamily, 95, 0, End::Cancel,
       {{9, EventKind::PressDown}, {9, EventKind::PressUp}}},
      {"a click on the span of a disabled text", kPressFamily, 95, 0, End::Release, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view::ViewRef text = add_text(*surface->root_view, 5, {0, 100, 200, 20}, "see the link",
                                  {span_of(8, 12, 9, c.span_handlers)});
    listen(*text, c.text_handlers);
    text->side.edit().semantics.edit().disabled = c.text_disabled;
    mouse(PointerPhase::Down, c.x, 110);
    // The cases without a hold wait 0 ms; the others wait the default delay of 500 ms, so that the
    // long press fires before the release.
    wait_ms(c.hold_ms);
    mouse(c.end == End::Release ? PointerPhase::Up : PointerPhase::Cancel, c.x, 110);
    EXPECT_EQ(kinds(), c.expected);
    // However the press ended, by release, by cancel or by being refused by a disabled text, no
    // tracker may remain for the next case.
    EXPECT_TRUE(surface->pointer.trackers.borrow()->empty());
    view::remove_from_parent(*text);
  }
}

// The span's press events are placed in its text: the point is the
// text's local one.
TEST_F(PointerDispatch, ASpansPressIsPlacedInItsText) {
  view::ViewRef text = add_text(*surface->root_view, 5, {40, 100, 200, 20}, "see the link",
                                {span_of(8, 12, 9, kPressFamily)});
  // The text begins at (40, 100), so the click at (135, 110) is (95, 10) in it, on the span.
  // Measured from the span's own start at 80, x would be 15.
  click(135, 110);
  const std::vector<Heard> got = heard();
  ASSERT_EQ(got.size(), 3u);
  // The event goes to the span's node 9, while its position is relative to the text, node 5.
  EXPECT_EQ(got[2].node, 9u);
  EXPECT_EQ(std::get<vu::PointerClick>(got[2].payload).position, (vu::PointF{95, 10}));
  EXPECT_EQ(std::get<vu::PointerClick>(got[2].payload).page_position, (vu::PointF{135, 110}));
}

// A batch that sets a text again under a press: a press aimed at a span
// that no longer listens for presses ends there (its PressUp goes at once)
// and its release presses nothing; a press on a span that still listens,
// wherever its text now lies, and a press on the text itself go on.
TEST_F(PointerDispatch, ASetTextEndsOnlyThePressesOfSpansThatStoppedListening) {
  const std::uint64_t hovers =
      testing::handler_bit(EventKind::MouseEnter) | testing::handler_bit(EventKind::MouseLeave);
  struct Case {
    const char* what;
    float x;  // the press, on "see the link" (the span at x 80 to 120)
    const char* text;
    std::vector<qel_core::text::TextSpan> spans;
    // The first list is what the new text sends by itself, the second what the later release adds.
    // An empty second list also stands for a press that has ended, which the tracker check below
    // relies on.
    Kinds at_once, at_release;
  };
  const Kinds span_released{{9, EventKind::PressUp}, {9, EventKind::Press}};
  // The press is kept by node, not by place. With node 11 on the same characters, node 9's press
  // ends; with node 9 moved from characters 8 to 12 to characters 12 to 16, it goes on, although x
  // 95 is no longer on the span. The press on the text itself is not tied to a span and survives a
  // text without any.
  const Case cases[] = {
      {"the span lost its handlers", 95, "see the link", {span_of(8, 12, 9, hovers)},
       {{9, EventKind::PressUp}}, {}},
      {"the span is gone", 95, "see no link", {}, {{9, EventKind::PressUp}}, {}},
      {"another node's span stands there", 95, "see the link", {span_of(8, 12, 11, kPressFamily)},
       {{9, EventKind::PressUp}}, {}},
      {"the span still listens, moved", 95, "now see the link", {span_of(12, 16, 9, kPressFamily)}, {},
       span_released},
      {"the same text again", 95, "see the link", {span_of(8, 12, 9, kPressFamily)}, {}, span_released},
      {"a press on the text itself, its text changed", 25, "seen", {}, {},
       {{5, EventKind::PressUp}, {5, EventKind::Press}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view::ViewRef text = add_text(*surface->root_view, 5, {0, 0, 200, 40}, "see the link",
                                  {span_of(8, 12, 9, kPressFamily)});
    listen(*text, kPressFamily);
    surface->mount_table.borrow_mut()->views[5] = text;
    // The button goes down before the update and up after it. The PressDown in between is read
    // away, so that the next check shows the update's own events.
    mouse(PointerPhase::Down, c.x, 10);
    (void)heard();
    auto params = std::make_shared<qel_core::text::TextParams>();
    params->styled.text = c.text;
    params->styled.spans = c.spans;
    (void)surface::apply_view_updates(
        *surface, std::vector<vu::ViewUpdate>{vu::SetTextLayout{.node = 5, .params = params, .box = {0, 0, 200, 40}}});
    EXPECT_EQ(kinds(), c.at_once);
    // A press ended by the update gives up its tracker at once; one that goes on keeps it until
    // the release.
    EXPECT_EQ(surface->pointer.trackers.borrow()->empty(), c.at_release.empty());
    // The release uses the old x even where the span has moved, and the Press still comes.
    mouse(PointerPhase::Up, c.x, 10);
    EXPECT_EQ(kinds(), c.at_release);
    // The table holds a reference of its own, so removing the text from the tree alone would leave
    // the old view registered under node 5.
    surface->mount_table.borrow_mut()->views.erase(5);
    view::remove_from_parent(*text);
  }
}

// Through the window procedure: the desktop's mouse and touch input reach
// the dispatch once each; mouse input promoted from a touch is dropped.
TEST_F(PointerDispatch, TheWindowProcedureTurnsMessagesIntoRecordsOnce) {
  const os::window::Hwnd hwnd = surface->window_cell->get();
  (void)os::window::show_window(hwnd, os::window::SW_SHOWNORMAL);
  add(*surface->root_view, 2, {0, 0, 100, 100}, kPressFamily);
  // The injector works on the desktop and takes screen coordinates, while the view is placed in
  // the client area.
  const auto screen = [&](std::int32_t x, std::int32_t y) { return os::window::client_to_screen(hwnd, {x, y}); };
  os::window::testing::Injector desktop;
  // Injected input waits as messages until the loop runs, so each group of input must be settled
  // before its events are read.
  const auto settle = [] { (void)os::window::testing::pump_until_idle(); };
  const Kinds tap{{2, EventKind::PressDown}, {2, EventKind::PressUp}, {2, EventKind::Press}};
  desktop.click(screen(20, 20));
  settle();
  EXPECT_EQ(kinds(), tap);
  EXPECT_EQ(os::window::get_capture(), os::window::Hwnd{}) << "the release gave the capture back";
  // Windows marks mouse input made from a pen or a touch with this signature in the message's
  // extra information, and the bit 0x80 tells touch from pen. The touch itself arrives as pointer
  // messages, so taking the mouse copy too would press twice.
  desktop.move(screen(30, 30), os::window::MI_WP_SIGNATURE | 0x80);
  desktop.button_down();
  desktop.button_up();
  settle();
  EXPECT_EQ(kinds(), Kinds{}) << "promoted mouse input is dropped";
  desktop.touch(os::window::WM_POINTERDOWN, 9, screen(40, 40));
  desktop.touch(os::window::WM_POINTERUP, 9, screen(40, 40));
  settle();
  // One tap and not two: the touch yields the same three events as the mouse click above.
  EXPECT_EQ(kinds(), tap) << "a touch arrives once, as a pointer record";
}

TEST(ClickCount, SameButtonCloseInTimeAndPlaceCountsOn) {
  const std::uint32_t t = os::window::get_double_click_time();
  // The system's width is that of a whole rectangle centred on the first press, so a press may lie
  // at most half of it to either side.
  const std::int32_t half = os::window::get_system_metrics(os::window::SM_CXDOUBLECLK) / 2;
  struct Press {
    std::uint8_t button;
    std::int32_t x;
    std::uint32_t time;
    std::uint32_t expected;
  };
  // The series is carried from row to row, so the order matters. The second row sits exactly on
  // both limits and still counts. The third is more than t after the first press but 1 ms after
  // the second, which shows that the time runs from the latest press. Then another button starts
  // over, a distance of half + 1 is too far, and a gap of 2t + 1 is too long.
  const Press presses[] = {
      {kLeftButton, 10, 1000, 1},
      {kLeftButton, 10 + half, 1000 + t, 2},
      {kLeftButton, 10 + half, 1000 + t + 1, 3},
      {kRightButton, 10 + half, 1000 + t + 2, 1},
      {kRightButton, 10 + 2 * half + 1, 1000 + t + 3, 1},
      {kRightButton, 10 + 2 * half + 1, 1000 + 3 * t + 4, 1},
  };
  ClickSeries series;
  for (const Press& p : presses) {
    EXPECT_EQ(click_count(series, p.button, p.x, 5, p.time), p.expected) << int{p.button} << " " << p.x << " " << p.time;
  }
}

// A second press 4 pixels right of the first, in time, counts on only when
// half the double-click width reaches it.
TEST(ClickCount, ASecondPressFourPixelsAwayCountsByTheDoubleClickWidth) {
  // The metric is changed below, so the value found here is put back at the end for the tests that
  // run afterwards.
  const int width = os::window::get_system_metrics(os::window::SM_CXDOUBLECLK);
  const std::uint32_t t = os::window::get_double_click_time();
  struct Case {
    int double_click_width;
    std::uint32_t expected;
  };
  // Half of 8 is 4 and just reaches the second press, half of 10 is 5, and half of 6 is 3 and
  // falls short.
  for (const Case c : {Case{8, 2}, Case{10, 2}, Case{6, 1}}) {
    os::window::testing::set_system_metric(os::window::SM_CXDOUBLECLK, c.double_click_width);
    ClickSeries series;
    ASSERT_EQ(click_count(series, kLeftButton, 100, 50, 5000), 1u);
    EXPECT_EQ(click_count(series, kLeftButton, 104, 50, 5000 + t / 2), c.expected) << c.double_click_width;
  }
  os::window::testing::set_system_metric(os::window::SM_CXDOUBLECLK, width);
}

// The time between two presses is the signed difference of their message
// times: a tick count that wrapped between them, or a second press stamped
// a little earlier than the first, is within the double-click time.
TEST(ClickCount, TheTimeBetweenPressesIsTheSignedDifferenceOfTheirTicks) {
  const std::uint32_t t = os::window::get_double_click_time();
  struct Case {
    const char* what;
    std::uint32_t first;
    std::uint32_t second;
    std::uint32_t expected;
  };
  // 0xFFFFFFF0 is 16 ticks before the wrap, so a second press at t / 2 - 16 comes t / 2 later, and
  // one at t comes t + 16 later, which is too long. From 5000 back to 4990 the signed difference
  // is -10; unsigned it would be 4294967286 and break the series. From 5 to 0xFFFFFFFB it is also
  // -10.
  const Case cases[] = {
      {"within the time", 5000, 5000 + t, 2},
      {"just past the time", 5000, 5000 + t + 1, 1},
      {"the tick wrapped between them", 0xFFFFFFF0u, t / 2 - 16, 2},
      {"the tick wrapped and the time passed", 0xFFFFFFF0u, t, 1},
      {"stamped earlier than the first", 5000, 4990, 2},
      {"stamped earlier, across the wrap", 5, 0xFFFFFFFBu, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClickSeries series;
    ASSERT_EQ(click_count(series, kLeftButton, 100, 50, c.first), 1u);
    EXPECT_EQ(click_count(series, kLeftButton, 100, 50, c.second), c.expected);
  }
}

TEST(WindowIdOf, TheMainWindowUnlessTheViewIsInAFurtherWindow) {
  mount::MountState state;
  mount::WindowTables tables;
  view::ViewRef main = mount::make_window_root(state, tables, 1, {});
  view::ViewRef overlay = mount::make_window_root(state, tables, 42, {});
  view::ViewRef in_main = view::new_view(5, view::ViewKind::Plain);
  view::ViewRef in_overlay = view::new_view(6, view::ViewKind::Plain);
  view::ViewRef detached = view::new_view(7, view::ViewKind::Plain);
  view::insert_child(*main, *in_main, nullptr);
  view::insert_child(*overlay, *in_overlay, nullptr);
  // The id comes from the window root the view hangs under: 1 for the first root, 42 for the
  // second.
  EXPECT_EQ(mount::window_id_of(tables, *in_main), 1u);
  EXPECT_EQ(mount::window_id_of(tables, *in_overlay), 42u);
  // A view under no window root also gives 1, so the id alone does not show that a view is
  // attached to the main window.
  EXPECT_EQ(mount::window_id_of(tables, *detached), 1u);
}

TEST(PointerVelocity, LooksBackOverTheLastHundredMilliseconds) {
  struct Case {
    const char* what;
    std::vector<Sample> samples;
    view::Vec2 expected;
  };
  // In the last case the newest sample is at 150 ms, and the one at 50 ms is exactly 100 ms old
  // and still counts: (40 - 10) / 0.1 s = 300 and (20 - 0) / 0.1 s = 200. After a rest of 150 ms
  // no earlier sample is recent enough, so the speed is 0. Samples 0.5 ms apart would give 60000
  // from 30 units, so so short a span gives 0 as well.
  const Case cases[] = {
      {"one sample", {{0, 0, 0}}, {0, 0}},
      {"a rest of 150 ms before the last sample", {{0, 0, 0}, {150, 30, 0}}, {0, 0}},
      {"two samples 0.5 ms apart", {{0, 0, 0}, {0.5, 30, 0}}, {0, 0}},
      {"the oldest sample within 100 ms", {{0, 0, 0}, {50, 10, 0}, {100, 20, 10}, {150, 40, 20}}, {300, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PointerTracker t;
    for (const Sample& s : c.samples) t.add_sample(s.time, {s.x, s.y});
    EXPECT_EQ(t.velocity(), c.expected);
  }
}

TEST(GestureSettingsMap, ClearingRemovesAndSettingDropsViewsThatLeftTheirWindow) {
  view::ViewRef root = view::new_view(1, view::ViewKind::Plain);
  view::set_repaint_hook(*root, view::RepaintHookRef::make([](const view::RepaintRequest&) {}));
  view::ViewRef a = view::new_view(2, view::ViewKind::Plain);
  view::ViewRef b = view::new_view(3, view::ViewKind::Plain);
  view::insert_child(*root, *a, nullptr);
  view::insert_child(*root, *b, nullptr);
  GestureSettingsMap map;
  set_gesture_settings(map, *a, {.pinch = 1});
  EXPECT_TRUE(gesture_settings_of(map, *a).takes_pinch());
  // Settings with nothing set are not stored; they take the entry out, so the map holds just views
  // that have a gesture setting.
  set_gesture_settings(map, *a, {});
  EXPECT_TRUE(map.empty());
  set_gesture_settings(map, *a, {.rotation = 1});
  // Removing the view is not told of the map, so a's entry is dropped by the next
  // set_gesture_settings call, here the one for b.
  view::remove_from_parent(*a);
  set_gesture_settings(map, *b, {.horizontal = 1});
  EXPECT_FALSE(map.contains(2)) << "a's view left its window";
  EXPECT_TRUE(gesture_settings_of(map, *b).pans_horizontally());
  // Only the very view of the entry has its settings.
  view::ViewRef other = view::new_view(3, view::ViewKind::Plain);
  // The new view has b's id 3 but is another object. An entry found by id is therefore checked
  // against the view itself, and a reused id does not inherit the old settings.
  EXPECT_FALSE(gesture_settings_of(map, *other).any());
}

// Content hosted by a view that claims a press takes the pointer: its
// moves and release reach the content, relative to its origin, with the
// event's click count.
class RecordingContent final : public view::Host {
 public:
  // The point is relative to the content's origin. The left and top edges belong to the content,
  // the right and bottom ones do not, so at a width of 60 an x of 0 hits and an x of 60 misses.
  bool hit_test(float x, float y, float width, float height) const override {
    return x >= 0 && y >= 0 && x < width && y < height;
  }
  // Returning true claims the pointer. The input is copied into the list, so the test can look at
  // it after the dispatch has returned.
  bool pointer_event(const view::LayerPointerInput& input) override {
    heard.push_back(input);
    return true;
  }
  std::vector<view::LayerPointerInput> heard;
};

TEST_F(PointerDispatch, HostedContentThatClaimsAPressTakesThePointer) {
  view::ViewRef box = add(*surface->root_view, 2, {100, 50, 200, 100}, testing::handler_bit(EventKind::Press));
  qel_util::Rc<RecordingContent> content(new RecordingContent);
  // The content begins at (20, 10) in a box at (100, 50), which is (120, 60) in the window. The
  // press at (125, 65) is therefore (5, 5) in the content, and (140, 70) is (20, 10).
  view::attach_host(*box, content, {20, 10, 60, 40});
  mouse(PointerPhase::Down, 125, 65, kLeftButton, 2);
  mouse(PointerPhase::Move, 140, 70);
  mouse(PointerPhase::Up, 140, 70);
  ASSERT_EQ(content->heard.size(), 3u);
  const std::uint8_t phases[] = {0, 1, 2};
  const float xs[] = {5, 20, 20}, ys[] = {5, 10, 10};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(content->heard[i].phase, phases[i]);
    EXPECT_FLOAT_EQ(content->heard[i].x, xs[i]);
    EXPECT_FLOAT_EQ(content->heard[i].y, ys[i]);
  }
  EXPECT_EQ(content->heard[0].clicks, 2u);
  // A press beside the content is the view's own.
  (void)heard();
  // (250, 120) is (150, 70) in the box and so inside its 200 by 100, but (130, 60) from the
  // content's origin and outside its 60 by 40. The content's list must stay at three entries.
  click(250, 120);
  EXPECT_EQ(content->heard.size(), 3u);
  bool pressed = false;
  for (const auto& [node, kind] : kinds()) pressed |= node == 2 && kind == EventKind::Press;
  EXPECT_TRUE(pressed);
}

}  // namespace
}  // namespace qel_platform_windows::input
