// Views that leave the tree take their input state with them: a batch that
// removes them ends what they drove with the events the script expects.
#include "qel_platform_windows/input/forget_subtree.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <span>
#include <variant>
#include <vector>

#include "qel_platform_windows/input/hover.h"
#include "qel_platform_windows/input/wheel.h"
#include "qel_platform_windows/input/pointer_test_support.h"
#include "qel_platform_windows/surface/drain.h"

namespace qel_platform_windows::input {
namespace {

using vu::EventKind;

// Fixture whose views stand both in the tree and in the mount table, where an update batch can
// find them by node id. Tests act through `touch`, `mouse` and `apply`; `kinds` and `heard` then
// hand over the events sent since the last such call.
class ForgetSubtreeTest : public PointerDispatch {
 protected:
  // A view the view table knows, as mounting made it.
  view::ViewRef mounted(view::View& parent, vu::NodeId id, view::RectF frame, std::uint64_t handlers) {
    view::ViewRef v = add(parent, id, frame, handlers);
    surface->mount_table.borrow_mut()->views[id] = v;
    return v;
  }
  void apply(std::vector<vu::ViewUpdate> updates) { (void)surface::apply_view_updates(*surface, updates); }
};

// The finger goes down at (50, 30), inside both the list and the button (10 to 110 by 10 to 50),
// so one pointer drives a press on node 3 and a pan on node 2. Removing the list has to close
// both, the pan first.
TEST_F(ForgetSubtreeTest, RemovingAListMidPanEndsThePanAndPressesNothing) {
  const std::uint64_t pans = testing::handler_bit(EventKind::PanStart) | testing::handler_bit(EventKind::PanEnd);
  view::ViewRef list = mounted(*surface->root_view, 2, {0, 0, 300, 200}, pans);
  (void)mounted(*list, 3, {10, 10, 100, 40}, kPressFamily);
  touch(PointerPhase::Down, 5, 50, 30);
  touch(PointerPhase::Move, 5, 70, 30);
  touch(PointerPhase::Move, 5, 100, 30);
  const Kinds before = kinds();
  ASSERT_NE(std::ranges::find(before, std::pair<vu::NodeId, EventKind>{2, EventKind::PanStart}), before.end());
  EXPECT_EQ(std::ranges::find(before, std::pair<vu::NodeId, EventKind>{3, EventKind::PressUp}), before.end())
      << "the button's PressUp waits for the finger to lift";
  apply({vu::RemoveView{2}});
  // The pan ends, and the button, which leaves with the list, hears its
  // held PressUp.
  const std::vector<Heard> got = heard();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].node, 2u);
  EXPECT_EQ(got[0].kind, EventKind::PanEnd);
  EXPECT_EQ(got[1].node, 3u);
  EXPECT_EQ(got[1].kind, EventKind::PressUp);
  const auto& pan = std::get<vu::PanPayload>(got[0].payload).pan;
  // The translation runs from where the finger went down, not from where the pan was recognised:
  // 100 - 50 = 50 across and 30 - 30 = 0 down.
  EXPECT_EQ(pan.translation, (vu::PointF{50, 0}));
  EXPECT_TRUE(surface->pointer.trackers.borrow()->empty());
  // The finger's next move and its lift start nothing.
  touch(PointerPhase::Move, 5, 120, 30);
  touch(PointerPhase::Up, 5, 120, 30);
  EXPECT_EQ(kinds(), Kinds{});
}

// PressDown has gone out, so the removal owes the script a PressUp, but no Press, since the button
// has not been released yet.
TEST_F(ForgetSubtreeTest, RemovingAPressedButtonSendsOnlyPressUp) {
  (void)mounted(*surface->root_view, 2, {50, 50, 100, 40}, kPressFamily);
  mouse(PointerPhase::Down, 60, 60);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::PressDown}}));
  apply({vu::RemoveView{2}});
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::PressUp}}));
  mouse(PointerPhase::Up, 60, 60);
  EXPECT_EQ(kinds(), Kinds{}) << "the release presses nothing";
}

TEST_F(ForgetSubtreeTest, RemovingAButtonWhosePressADragEndedSendsItsHeldPressUp) {
  (void)mounted(*surface->root_view, 2, {50, 50, 100, 40}, kPressFamily);
  mouse(PointerPhase::Down, 60, 60);
  // Thirty units to the right stays inside the button's frame (50 to 150) but is far enough to end
  // the press as a drag. No event tells of it yet: the PressUp is held until the lift or, as here,
  // the removal.
  mouse(PointerPhase::Move, 90, 60);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::PressDown}}));
  apply({vu::RemoveView{2}});
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::PressUp}}));
  mouse(PointerPhase::Up, 90, 60);
  EXPECT_EQ(kinds(), Kinds{}) << "the release sends nothing more";
}

TEST_F(ForgetSubtreeTest, RemovingAChildOfThePressedViewKeepsThePress) {
  view::ViewRef button = mounted(*surface->root_view, 2, {50, 50, 100, 40}, kPressFamily);
  view::ViewRef label = mounted(*button, 3, {10, 10, 50, 20}, 0);
  // Asks for the pressed state on the label, so that the press marks a view that later leaves
  // while its press target stays.
  label->reported_states = view::kStatePressed;
  // The label covers 60 to 110 by 60 to 80 in the window (the button's 50 plus its own 10), so the
  // pointer hits the label while the press handlers are the button's.
  mouse(PointerPhase::Down, 65, 65);
  (void)kinds();
  EXPECT_EQ(label->state_flags, view::kStatePressed);
  apply({vu::RemoveView{3}});
  EXPECT_EQ(kinds(), Kinds{});
  EXPECT_EQ(label->state_flags, 0) << "the child's pressed state goes with it";
  {
    // The borrow lives in this block so that the list is free again when the release below is
    // handled.
    const auto trackers = surface->pointer.trackers.borrow();
    ASSERT_EQ(trackers->size(), 1u);
    EXPECT_EQ((*trackers)[0].target.get(), button.get()) << "the pointer the label was hit by moves to the button";
  }
  mouse(PointerPhase::Up, 65, 65);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::PressUp}, {2, EventKind::Press}}));
}

TEST_F(ForgetSubtreeTest, TheViewUnderAFileDragHearsItLeave) {
  const std::uint64_t drops = testing::handler_bit(EventKind::FileDrop) | testing::handler_bit(EventKind::FileDragLeave);
  struct Case {
    const char* what;
    std::vector<vu::ViewUpdate> updates;
  };
  // The removed view is in turn the drag's target, a target that the same batch also destroys, and
  // the target's parent. In the second case the node's id may be all that is left to know it by.
  const Case cases[] = {
      {"removed", {vu::RemoveView{3}}},
      {"removed and destroyed", {vu::RemoveView{3}, vu::ReleaseView{3}}},
      {"its parent removed", {vu::RemoveView{2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view::ViewRef parent = mounted(*surface->root_view, 2, {0, 0, 300, 200}, 0);
    view::ViewRef target = mounted(*parent, 3, {10, 10, 100, 100}, 0);
    listen(*target, drops);
    surface->window_tables.borrow_mut()->drop_targets.drag_over = 3;
    apply(c.updates);
    EXPECT_EQ(kinds(), (Kinds{{3, EventKind::FileDragLeave}}));
    EXPECT_FALSE(surface->window_tables.borrow()->drop_targets.drag_over);
    // Each round mounts ids 2 and 3 afresh in the same place, so the old parent leaves the tree
    // and the table is emptied.
    view::remove_from_parent(*parent);
    surface->mount_table.borrow_mut()->views.clear();
  }
}

TEST_F(ForgetSubtreeTest, ARemovedHoveredViewLosesItsHoverWithoutMouseLeave) {
  view::ViewRef card = mounted(*surface->root_view, 2, {50, 50, 100, 100}, 0);
  listen(*card, testing::handler_bit(EventKind::MouseEnter) | testing::handler_bit(EventKind::MouseLeave),
         view::kStateHovered);
  mouse(PointerPhase::Move, 60, 60);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::MouseEnter}}));
  states.clear();
  apply({vu::RemoveView{2}});
  EXPECT_EQ(kinds(), Kinds{});
  using States = std::vector<std::pair<vu::NodeId, std::uint16_t>>;
  EXPECT_EQ(states, (States{{2, 0}}));
  // A view left in the chain would get a MouseLeave from `set_hovered` at the next move elsewhere.
  EXPECT_TRUE(surface->window_tables.borrow()->pointer_interest.hover_chain.empty());
}

// Native content that takes the whole of its area and accepts pointers, which is what
// `route_to_grab` needs to make a grab, and that notes the phase of each event it is handed.
class GrabbingContent final : public view::Host, public NativePointerHandler {
 public:
  bool hit_test(float, float, float, float) const override { return true; }
  bool accepts_pointer_input() const override { return true; }
  void pointer_event(const NativePointerEvent& event) override { phases.push_back(event.phase); }
  std::vector<std::uint8_t> phases;
};

TEST_F(ForgetSubtreeTest, ANativeGrabOnARemovedViewIsCancelled) {
  view::ViewRef host = mounted(*surface->root_view, 2, {50, 50, 100, 100}, 0);
  qel_util::Rc<GrabbingContent> content(new GrabbingContent);
  view::attach_host(*host, content, {0, 0, 100, 100});
  mouse(PointerPhase::Down, 60, 60);
  apply({vu::RemoveView{2}});
  // Phase 0 is the press that made the grab; 3 is the cancel that the removal sends in place of
  // the release.
  EXPECT_EQ(content->phases, (std::vector<std::uint8_t>{0, 3}));
  EXPECT_TRUE(surface->pointer.hover.grabs.borrow()->empty());
  mouse(PointerPhase::Up, 60, 60);
  EXPECT_EQ(content->phases.size(), 2u);
}

TEST_F(ForgetSubtreeTest, AWheelTurnOnARemovedViewLetsGoOfIt) {
  // Event flags past the first 64 kinds live in a second word, so the Wheel bit is counted from
  // 64.
  constexpr std::uint64_t kWheelHigh = std::uint64_t{1} << (static_cast<unsigned>(EventKind::Wheel) - 64);
  const std::uint64_t drags = testing::handler_bit(EventKind::ScrollDragStart) |
                              testing::handler_bit(EventKind::ScrollDragEnd) |
                              testing::handler_bit(EventKind::PinchStart) | testing::handler_bit(EventKind::PinchEnd);
  struct Case {
    const char* what;
    float dy;
    bool precise;
    bool control;
    bool handler;  // the list listens to the wheel itself
    Kinds at_removal;
  };
  const Case cases[] = {
      {"a notch latched on the list", 48, false, false, false, {}},
      {"a Wheel handler owning the turn", 48, false, false, true, {}},
      {"a touchpad scroll", 10, true, false, false, {}},
      {"a Control-wheel zoom", -48, false, true, false, {{2, EventKind::PinchEnd}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view::ViewRef list = mounted(*surface->root_view, 2, {0, 0, 300, 200}, drags);
    if (c.handler) {
      list->side.edit().event_flags.high = kWheelHigh;
    } else {
      list->kind = view::ViewKind::Scroll;
      list->scroll = std::make_unique<view::ScrollState>();
      // The content is 2800 taller than the 200 high frame and no wider, so the list has room to
      // scroll vertically only.
      list->scroll->content_size = {300, 3000};
    }
    wheel_input(*surface, WheelInput{.time = now_s(), .x = 50, .y = 50, .dy = c.dy,
                                     .modifiers = {0, static_cast<std::uint8_t>(c.control ? 1 : 0), 0, 0},
                                     .precise = static_cast<std::uint8_t>(c.precise ? 1 : 0)});
    (void)kinds();
    const WheelState& wheel = surface->wheel;
    // Looks in all four places where the wheel state keeps a view, so the check holds whichever of
    // them a case fills and would catch a second one left behind.
    const auto holds_list = [&] {
      return (wheel.scroll_latch && wheel.scroll_latch->view == list) ||
             (wheel.event_latch && wheel.event_latch->view == list) ||
             (wheel.sequence && wheel.sequence->view == list) || (wheel.zoom && wheel.zoom->gesture.view == list);
    };
    ASSERT_TRUE(holds_list());
    apply({vu::RemoveView{2}});
    // The list also listens to ScrollDragEnd, so an empty expectation means that none was sent;
    // only the zoom has a closing event.
    EXPECT_EQ(kinds(), c.at_removal);
    EXPECT_FALSE(holds_list());
    if (c.precise) {
      EXPECT_TRUE(std::holds_alternative<view::IdlePhase>(list->scroll->phase_data)) << "the list stops where it is";
    }
    // The timers that were armed find nothing left to end.
    wait_ms(400);
    EXPECT_EQ(kinds(), Kinds{});
    // The next case mounts a new view as node 2 and must not meet this one's table entry or
    // latches.
    surface->mount_table.borrow_mut()->views.clear();
    surface->wheel = {};
  }
}

TEST_F(ForgetSubtreeTest, ChromeRolesLeaveWithTheirViewsButStayWithAMovedOne) {
  view::ViewRef bar = mounted(*surface->root_view, 2, {0, 0, 400, 32}, 0);
  view::ViewRef other = mounted(*surface->root_view, 3, {0, 40, 400, 32}, 0);
  view::ViewRef handle = mounted(*bar, 4, {0, 0, 300, 32}, 0);
  view::ViewRef close = mounted(*other, 5, {360, 0, 40, 32}, 0);
  handle->side.edit().semantics.edit().window_drag = 1;
  close->side.edit().semantics.edit().window_control = 2;
  const auto chrome = [&] {
    const auto& set = surface->window_tables.borrow()->chrome_views;
    return std::set<vu::NodeId>(set.begin(), set.end());
  };
  surface->window_tables.borrow_mut()->chrome_views = {4, 5};
  // The close button moves to the bar within one batch: it keeps its role.
  apply({vu::RemoveView{5}, vu::InsertView{.parent = 2, .child = 5}});
  // RemoveView takes node 5 out and InsertView puts it under the bar before the cleanup, which
  // runs after the whole batch, so the view is judged by where it ended up.
  EXPECT_EQ(chrome(), (std::set<vu::NodeId>{4, 5}));
  // The bar leaves with both.
  apply({vu::RemoveView{2}});
  // Neither node was removed itself: 4 was mounted in the bar and 5 moved there, so both go as
  // descendants.
  EXPECT_EQ(chrome(), std::set<vu::NodeId>{});
}

// Which trackers hold the removed subtree, link by link: each tracker holds
// one kind of link, into the subtree or beside it.
TEST(SubtreeRecordIdsTest, ATrackerIsNamedByAnyOfItsLinksIntoTheSubtree) {
  using text_input::PointerTargetKind;
  const view::ViewRef root = view::new_view(1, view::ViewKind::Plain);
  const view::ViewRef removed = view::new_view(2, view::ViewKind::Plain);
  const view::ViewRef inner = view::new_view(3, view::ViewKind::Plain);
  const view::ViewRef beside = view::new_view(4, view::ViewKind::Plain);
  view::insert_child(*root, *removed, nullptr);
  view::insert_child(*removed, *inner, nullptr);
  view::insert_child(*root, *beside, nullptr);
  // The table has lost the removed view's own entry; node 9 is in none.
  ViewTableCell views;
  views.borrow_mut()->views = {{1, root}, {3, inner}, {4, beside}};
  struct Case {
    const char* what;
    // Sets the fields of one kind of link on an otherwise blank tracker, so that a match can come
    // from that link alone.
    std::function<void(PointerTracker&)> link;
    bool inside;
  };
  const Case cases[] = {
      {"the view it hit", [&](PointerTracker& t) { t.target = inner; }, true},
      {"the view it hit, beside", [&](PointerTracker& t) { t.target = beside; }, false},
      {"its press target", [&](PointerTracker& t) { t.press = PressRecord{.state = 0, .target = removed}; }, true},
      {"the node of a long press that goes elsewhere",
       [&](PointerTracker& t) { t.press = PressRecord{.state = 1, .long_press_node = 3, .target = beside}; }, true},
      {"a long press node it does not use",
       [&](PointerTracker& t) { t.press = PressRecord{.state = 0, .long_press_node = 3, .target = beside}; }, false},
      {"the text field that took the press",
       [&](PointerTracker& t) { t.text_target = {.kind = PointerTargetKind::TextField, .view = inner}; }, true},
      {"the container selecting across a piece beside it",
       [&](PointerTracker& t) {
         // The pressed piece lies outside, so the container alone decides, and it counts for this
         // kind; the Host case below sets the same two views and is not matched.
         t.text_target = {.kind = PointerTargetKind::SelectionContainer, .view = beside, .container = removed};
       },
       true},
      {"a container held by content of another kind",
       [&](PointerTracker& t) { t.text_target = {.kind = PointerTargetKind::Host, .view = beside, .container = removed}; },
       false},
      {"the view its gesture drives", [&](PointerTracker& t) { t.gesture_view = removed; }, true},
      {"the view a second finger would pinch", [&](PointerTracker& t) { t.pinch_view = inner; }, true},
      {"a view it pressed", [&](PointerTracker& t) { t.pressed_views = {beside, inner}; }, true},
      {"a view it may pan", [&](PointerTracker& t) { t.candidates = {GestureCandidate{.view = inner}}; }, true},
      {"a node its touch stream reports",
       [&](PointerTracker& t) {
         t.touch_reporting = true;
         // The first node is outside and the second inside: one node in the subtree is enough.
         t.touch_nodes = {4, 3};
       },
       true},
      {"a touch node while the stream reports nothing", [&](PointerTracker& t) { t.touch_nodes = {3}; }, false},
      {"the removed node itself, gone from the table",
       [&](PointerTracker& t) {
         t.touch_reporting = true;
         t.touch_nodes = {2};
       },
       true},
      {"a node no table has",
       [&](PointerTracker& t) {
         t.touch_reporting = true;
         t.touch_nodes = {9};
       },
       false},
  };
  std::vector<PointerTracker> records;
  std::vector<PointerIds> expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    PointerTracker t;
    t.pointer_flag = 1;
    t.pointer_id = static_cast<std::uint32_t>(i);
    cases[i].link(t);
    // Each tracker is tried alone first, which ties a failure to one link; a size of exactly 1
    // also rejects a pointer named twice.
    const bool alone = subtree_record_ids(std::span(&t, 1), *removed, views).size() == 1;
    EXPECT_EQ(alone, cases[i].inside) << cases[i].what;
    if (cases[i].inside) expected.emplace_back(1, t.pointer_id);
    records.push_back(std::move(t));
  }
  // The 16 trackers together must give the 11 inside ones, starting with ids 0, 2, 3 and 5.
  EXPECT_EQ(subtree_record_ids(records, *removed, views), expected) << "in list order";
}

}  // namespace
}  // namespace qel_platform_windows::input
