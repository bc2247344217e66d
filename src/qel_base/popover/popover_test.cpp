/*
 * Drives a Popover by hand from a press to the script events it causes, with frames, time and
 * transition lengths supplied by the test. The first fixture makes and views the component,
 * renders its trigger and panel children on demand and gives them node ids. Tests fire events at
 * those elements, then move the deferred work on with settle(), next_frame(), advance_ms() or
 * answer_transition(), and compare what take_events() hands back, in order, with strings such as
 * "open null". The second fixture puts the Popover among a toolbar's items and checks how its
 * trigger joins and leaves the group.
 */
#include "qel_base/popover/popover.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "qel_base/button/button.h"
#include "qel_base/popup/element.h"
#include "qel_base/roving/group.h"
#include "qel_base/testing/group_fixture.h"
#include "qel_base/toolbar/toolbar.h"
#include "qel_base/terminal/parts.h"
#include "qel_base/testing/overlay_fixture.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/executor/task.h"
#include "qel_core/executor/watch_registry.h"
#include "qel_core/records/time.h"
#include "qel_core/state/query_records.h"
#include "testing/capturing_logger.h"

namespace qel_base {
namespace {

namespace ex = qel_core::executor;
namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace r = qel_core::reactive;
namespace rec = qel_core::records;
using rec::EventKind;

// Node ids written into the elements' handle cells after rendering. They differ from each other so
// that a request naming the wrong element shows up in a comparison.
constexpr rec::NodeId kTrigger = 40;
constexpr rec::NodeId kPanel = 50;

// A Popover made from its row and viewed, with an executor whose requests
// the test keeps, a manual clock, and the trigger and the panel as the
// component runtime would build them (their node ids set as mounted).
class PopoverTest : public testing::OverlayFixture {
 protected:
  // The builders are members of this class and would outlive the base's teardown, so they are
  // dropped first, then the made components, then the executor, and the base runs last.
  void TearDown() override {
    panel_.clear();
    trigger_.clear();
    root_ = {};
    made_.clear();
    rt_.executor.reset();
    OverlayFixture::TearDown();
  }
  // Starts from a fresh environment, so everything except the system and the idiom has its
  // default. The phone test calls it before popover(), so that the view is made under the phone
  // idiom.
  void use_phone() {
    qel_core::ambient::AmbientEnvironment environment;
    environment.os = qel_core::ambient::PlatformOs::Ios;
    environment.idiom = qel_core::ambient::Idiom::Phone;
    ASSERT_TRUE(qel_core::ambient::set_environment(rt_, environment));
  }
  void reduce_motion() {
    // Copies the environment in force, so that the flag is the one thing that changes. Nothing
    // here turns it back, so it holds for the rest of the test.
    qel_core::ambient::AmbientEnvironment environment = *qel_core::ambient::environment();
    environment.reduce_motion = true;
    ASSERT_TRUE(qel_core::ambient::set_environment(rt_, environment));
  }

  // Made with `props` (name, JSON), a trigger and children, then viewed.
  registry::TableComponent& popover(std::vector<std::pair<std::string, std::string>> props = {}) {
    // Props, slot and children are all in place before view() runs, because a prop such as
    // `defaultOpen` has no effect once the view is made.
    registry::TableComponent& p = make(popover::kTypeName);
    for (const auto& [name, json] : props) set(p, name, json);
    p.slot_filled("trigger", true);
    p.has_children(true);
    root_ = *p.view();
    // trigger_element() renders only when this list is empty, so a trigger left from an earlier
    // popover in the same test has to go first. The panel's list is not cleared here: a test that
    // makes a second popover clears panel_ itself.
    trigger_.clear();
    // The id goes in before settle(), so that deferred work already finds the trigger mounted. An
    // unset cell would read as node 0, which trigger_anchor() treats as no anchor.
    node_of(trigger()) = kTrigger;
    settle();
    return p;
  }
  // Whether the panel is present; builds it (as the component runtime
  // would) when it became so.
  bool present() {
    // Child 1 is the panel's conditional node. The rendered elements are kept between calls while
    // the panel stays, so handlers and node id remain the same; they are dropped only when a call
    // finds the panel gone. A change of presence is therefore noticed here, not at the moment it
    // happens.
    const bool now = shown(root_.children.at(1));
    if (now && panel_.empty()) {
      panel_ = render(root_.children.at(1));
      // The panel is the last element: on a phone a backdrop is rendered before it, on the desktop
      // it stands alone.
      node_of(panel_.back()) = kPanel;
    }
    if (!now) panel_.clear();
    return now;
  }
  const c::ElementBuilder& panel() {
    // Call it only while the panel is mounted, its leaving phase included; it is also what renders
    // the panel on first use.
    EXPECT_TRUE(present());
    return panel_.back();
  }
  std::string panel_class() {
    const c::ElementProps props = applied(panel());
    if (!props.extras || props.extras->classes.empty()) return "<none>";
    return *props.extras->classes.front();
  }
  const m::PropValue* option(uint8_t sub_kind) {
    // Static so that the returned pointer stays valid after the return. The next call overwrites
    // it, so read one option before asking for another. Null means the panel carries no entry with
    // that sub kind.
    static c::ElementProps props;
    props = applied(panel());
    return entry(props, m::PropKind::PopoverGroup, sub_kind);
  }
  // The trigger element, built (as the component runtime would) while the
  // slot is filled; none while it is not.
  const c::ElementBuilder* trigger_element() {
    // Child 0 is the trigger's conditional node. Like the panel, the trigger is rendered once and
    // kept, which preserves the node id that popover() wrote.
    if (!shown(root_.children.at(0))) {
      trigger_.clear();
      return nullptr;
    }
    if (trigger_.empty()) trigger_ = render(root_.children.at(0));
    return &trigger_.front();
  }
  const c::ElementBuilder& trigger() {
    const c::ElementBuilder* element = trigger_element();
    EXPECT_NE(element, nullptr);
    return *element;
  }
  void press_trigger() { fire(trigger(), EventKind::Press); }

  // Answers the frame waits queued so far.
  void next_frame() {
    std::deque<ex::TaskCellRef> cells;
    // take() removes the waits from the list, so each cell is answered by one frame and a wait
    // queued later needs another call.
    for (ex::TaskRecord& record : take(rec::TaskKind::FrameWait))
      cells.push_back(std::get<ex::FrameWaitTask>(record.payload).cell);
    // Starting the frame completes the cells; settle() then runs what was waiting on them, so a
    // caller sees the phase that follows.
    ex::start_frame(*executor_, cells);
    settle();
  }
  // Answers the transition-time questions with `d`.
  void answer_transition(rec::Duration d) {
    // Lets pending work run first, so that a question about to be asked is already in the list
    // when it is searched.
    settle();
    for (ex::TaskRecord& record : take(rec::TaskKind::MeasureTransition)) {
      // The record wraps a node query, which in turn holds the transition query with its reply.
      // The reply is moved out, as a question can be answered once.
      auto& query = std::get<qel_core::state::TransitionQuery>(std::get<ex::NodeQueryTask>(record.payload).query->query);
      // The time asked for must be the panel's own, not the trigger's or the backdrop's.
      EXPECT_EQ(query.node, kPanel);
      ex::complete_reply(std::move(query.reply), d);
    }
    settle();
  }
  std::vector<ex::TaskRecord> take(rec::TaskKind kind) {
    std::vector<ex::TaskRecord> out;
    // Moves the matching requests out in their order and leaves the others for a later take().
    // erase() already yields the next position, so the iterator is advanced only when nothing was
    // removed. Because taken records are gone, an empty result later proves that no new request
    // was made.
    for (auto it = records_.begin(); it != records_.end();) {
      if (it->kind == kind) {
        out.push_back(std::move(*it));
        it = records_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }
  void focus_within_panel(bool within) {
    // Plays the focus entering or leaving by calling the registered watches directly; no element
    // really gets focus.
    for (const ex::FocusWatch& watch : executor_->watches->focus_watches) (*watch.changed)(within);
  }

  // The view's plain element: child 0 leads to the trigger, child 1 to the panel.
  c::ElementBuilder root_;
  // Empty while the panel has not been rendered; with a backdrop it holds two elements, backdrop
  // first.
  std::vector<c::ElementBuilder> panel_;
  std::vector<c::ElementBuilder> trigger_;
};

uint8_t byte_of(const qel_core::style::StyleValue& entry) {
  // Both std::get calls throw when the entry is not a declaration or its value is not a byte, so a
  // wrong kind of entry fails the test instead of comparing as some number.
  return std::get<qel_core::style::Byte>(std::get<qel_core::style::DeclarationEntry>(entry).value.payload).value;
}

// Events are compared as the event's name, a space and the payload's JSON, with `null` for an
// event that carries no data.
const std::string kOpenByTrigger = R"(openChange {"open":true,"reason":"triggerPress"})";
const std::string kCloseByTrigger = R"(openChange {"open":false,"reason":"triggerPress"})";

// Follows one full cycle. The starting classes "opacity-0  scale-95", with two spaces, come out as
// "opacity-0! scale-95!": the text is split at blanks and each class gets its own mark. The base
// class "card" stays unmarked in all phases.
TEST_F(PopoverTest, UncontrolledTriggerPressesEnterAndLeaveWithTheirClasses) {
  popover({{"popupClass", R"("card")"},
           {"popupStartingClass", R"("opacity-0  scale-95")"},
           {"popupEndingClass", R"("opacity-0")"}});
  EXPECT_FALSE(present());
  EXPECT_TRUE(take_events().empty());

  press_trigger();
  EXPECT_EQ(take_events(), std::vector<std::string>{kOpenByTrigger});
  EXPECT_EQ(panel_class(), "card opacity-0! scale-95!") << "mounted in the starting phase";
  // The press reports openChange at once, whereas "open" comes from a deferred call and so needs
  // settle().
  settle();
  EXPECT_EQ(take_events(), std::vector<std::string>{"open null"}) << "after the deferred call";
  next_frame();
  EXPECT_EQ(panel_class(), "card") << "open after one frame";

  press_trigger();
  EXPECT_EQ(take_events(), std::vector<std::string>{kCloseByTrigger});
  // While leaving, the panel takes no presses, and the closing option tells the overlay so as
  // well.
  EXPECT_EQ(panel_class(), "card opacity-0! pointer-events-none!");
  EXPECT_EQ(std::get<bool>(option(popup::kOptionClosing)->payload), true);
  answer_transition({5, 0});
  // The answer was five seconds. Stopping at 1999 ms and then adding one pins the cap to exactly
  // 2000 ms, and "close" is reported only when the panel is gone.
  advance_ms(1999);
  EXPECT_TRUE(present()) << "a reported 5 s is capped at 2 s";
  EXPECT_TRUE(take_events().empty());
  advance_ms(1);
  EXPECT_FALSE(present());
  EXPECT_EQ(take_events(), std::vector<std::string>{"close null"});
}

// No frame is ever answered here, so the timer alone must end the starting phase: the class is
// still there at 49 ms and gone at 50.
TEST_F(PopoverTest, EntryReachesTheOpenPhaseAfter50MsWithoutAFrame) {
  popover({{"popupStartingClass", R"("opacity-0")"}});
  press_trigger();
  EXPECT_EQ(panel_class(), "opacity-0!");
  advance_ms(49);
  EXPECT_EQ(panel_class(), "opacity-0!");
  advance_ms(1);
  EXPECT_EQ(panel_class(), "<none>");
}

// An ending style without an ending class is enough to make the panel leave in a phase of its own.
// The class text then consists of the pointer-events class alone.
TEST_F(PopoverTest, ExitEndsAsSoonAsAZeroTransitionTimeArrives) {
  popover({{"popupEndingStyle", R"({"opacity": 0})"}, {"defaultOpen", "true"}});
  EXPECT_TRUE(present());
  take_events();
  press_trigger();
  EXPECT_TRUE(present()) << "leaving";
  EXPECT_EQ(panel_class(), "pointer-events-none!");
  // A zero duration, with no time advanced afterwards: the panel must go when the answer arrives,
  // not at the cap.
  answer_transition({});
  EXPECT_FALSE(present());
}

TEST_F(PopoverTest, WithoutTransitionsOrWithReducedMotionPresenceIsImmediate) {
  // The plain case runs first, since reduced motion stays on once set. The second case gives
  // classes for both phases, so that only the motion setting can explain why no phase is seen.
  for (bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "no transition");
    if (reduced) reduce_motion();
    popover(reduced ? std::vector<std::pair<std::string, std::string>>{{"popupStartingClass", R"("a")"},
                                                                        {"popupEndingClass", R"("b")"}}
                    : std::vector<std::pair<std::string, std::string>>{});
    press_trigger();
    // No settle() and no frame in between: the panel comes and goes within the press itself.
    EXPECT_TRUE(present());
    EXPECT_EQ(panel_class(), "<none>");
    press_trigger();
    EXPECT_FALSE(present());
    EXPECT_EQ(executor_->task_count(), 0u) << "no task was spawned";
    panel_.clear();
    take_events();
  }
}

TEST_F(PopoverTest, ShowWhileLeavingStaysMountedAndTheOldExitDoesNothing) {
  popover({{"popupStartingClass", R"("in")"}, {"popupEndingClass", R"("out")"}});
  press_trigger();
  // Completes the entry, so that the next press starts from the open phase and "open" has been
  // reported.
  next_frame();
  press_trigger();
  EXPECT_EQ(panel_class(), "out! pointer-events-none!");
  // This press arrives during the exit. The panel turns back to open without passing the starting
  // phase, so "in" must not appear again.
  press_trigger();
  EXPECT_EQ(panel_class(), "<none>") << "back to open, no entry";
  // Plays both ways in which the abandoned exit could still end, its time running out and its
  // transition answer coming late. Neither may remove a panel that has been reopened since.
  advance_ms(2000);
  answer_transition({});
  EXPECT_TRUE(present()) << "the stale exit tasks found a new generation";
  EXPECT_EQ(take_events(), (std::vector<std::string>{kOpenByTrigger, "open null", kCloseByTrigger, kOpenByTrigger}))
      << "no close for an exit that did not finish";
}

TEST_F(PopoverTest, HideWhileEnteringLeavesAndTheEntryTasksDoNothing) {
  popover({{"popupStartingClass", R"("in")"}, {"popupEndingClass", R"("out")"}});
  // Two presses with no settle() between them, so the exit begins while the entry still waits for
  // its frame.
  press_trigger();
  press_trigger();
  EXPECT_EQ(panel_class(), "out! pointer-events-none!");
  // Gives the entry both of its chances to finish, the frame and the 50 ms timer. If either still
  // counted, the panel would lose its ending classes and return to open.
  next_frame();
  advance_ms(50);
  EXPECT_EQ(panel_class(), "out! pointer-events-none!") << "the entry's finish found another generation";
  EXPECT_EQ(take_events(), (std::vector<std::string>{kOpenByTrigger, kCloseByTrigger, "open null"}))
      << "the content is still mounted while it leaves, so it was reported open";
  // The transition question is left unanswered here, so the 2 s limit must end the exit without a
  // reply.
  advance_ms(2000);
  EXPECT_FALSE(present());
  EXPECT_EQ(take_events(), std::vector<std::string>{"close null"}) << "and closed once it unmounted";
}

TEST_F(PopoverTest, ControlledRequestsWaitForTheScript) {
  // Giving `open`, even as false, makes the popover controlled: a press only asks through
  // openChange, and presence follows the prop.
  registry::TableComponent& p = popover({{"open", "false"}});
  press_trigger();
  press_trigger();
  EXPECT_EQ(take_events(), std::vector<std::string>{kOpenByTrigger}) << "a repeat before the deferred call";
  // The deferred call ends the pending request. The prop is still false, so the next press may ask
  // once more; until then repeats are swallowed.
  settle();
  press_trigger();
  EXPECT_EQ(take_events(), std::vector<std::string>{kOpenByTrigger}) << "asked again once answered";
  settle();
  EXPECT_FALSE(present()) << "it never opens by itself";
  set(p, "open", "true");
  settle();
  EXPECT_TRUE(present());
  EXPECT_EQ(take_events(), std::vector<std::string>{"open null"}) << "the script opened it: no openChange";
  set(p, "open", "false");
  settle();
  EXPECT_EQ(take_events(), std::vector<std::string>{"close null"});
}

// The popover is open from the first view, and popover() has already settled, so "open" is waiting
// when the test looks. There is no openChange, as nobody asked for a change.
TEST_F(PopoverTest, DefaultOpenReportsOpenOnceAndLaterValuesChangeNothing) {
  registry::TableComponent& p = popover({{"defaultOpen", "true"}});
  EXPECT_TRUE(present());
  EXPECT_EQ(take_events(), std::vector<std::string>{"open null"});
  set(p, "defaultOpen", "false");
  settle();
  EXPECT_TRUE(present());
  EXPECT_TRUE(take_events().empty());
}

TEST_F(PopoverTest, DesktopPressOutsideCancelsAndClosesUnlessTold) {
  // `passes` is the opposite of closing: a press that dismisses the panel is kept from what lies
  // under it, and one that does not dismiss goes on to it.
  const struct {
    const char* close_on_press;
    std::vector<std::string> events;
    bool passes;
  } cases[] = {
      {"true", {"cancel null", R"(openChange {"open":false,"reason":"pressOutside"})", "close null"}, false},
      {"false", {"cancel null"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.close_on_press);
    popover({{"defaultOpen", "true"}, {"closeOnPressOutside", c.close_on_press}});
    // Drops the "open" event caused by `defaultOpen`, so that the comparison sees only what the
    // press produced. No ending class is given, so "close" follows at once, without waiting.
    take_events();
    EXPECT_EQ(std::get<bool>(option(popup::kOptionPassesPresses)->payload), c.passes);
    fire(panel(), EventKind::PressOutside);
    EXPECT_EQ(take_events(), c.events);
    // popover() keeps old panel elements, so without this the next case would fire at the panel of
    // the one before.
    panel_.clear();
  }
}

TEST_F(PopoverTest, EscapeCancelsClosesUnlessToldAndIsIgnoredWhileLeaving) {
  popover({{"defaultOpen", "true"}, {"closeOnEscape", "false"}, {"popupEndingClass", R"("out")"}});
  take_events();
  fire(panel(), EventKind::Cancel);
  EXPECT_EQ(take_events(), std::vector<std::string>{"cancel null"});
  EXPECT_TRUE(present());
  // With an ending class the panel is still mounted after this press and can receive a cancel,
  // which is the situation checked next.
  press_trigger();
  take_events();
  fire(panel(), EventKind::Cancel);
  EXPECT_TRUE(take_events().empty()) << "nothing while the panel leaves";

  // The first popover is still leaving; its elements must not stand in for those of the second.
  panel_.clear();
  popover({{"defaultOpen", "true"}});
  take_events();
  fire(panel(), EventKind::Cancel);
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{"cancel null", R"(openChange {"open":false,"reason":"cancel"})", "close null"}));
}

TEST_F(PopoverTest, PhoneBackdropTakesPressesOutsideWhileItMayClose) {
  use_phone();
  popover({{"defaultOpen", "true"}});
  take_events();
  ASSERT_TRUE(present());
  ASSERT_EQ(panel_.size(), 2u) << "a backdrop under the panel";
  auto pointer_events = [&] {
    // The backdrop's style comes from a binding, so its entries are computed on each call. The
    // pointer-events declaration is the last of them and is compared by its byte with one made
    // from the keyword.
    std::expected<qel_core::style::StyleEntries, r::Failure> entries = panel_.front().style.binding->entries();
    EXPECT_TRUE(entries);
    return byte_of(entries->back());
  };
  const std::vector<std::string> closed_outside = {
      "cancel null", R"(openChange {"open":false,"reason":"pressOutside"})", "close null"};
  EXPECT_EQ(pointer_events(), byte_of(terminal::declaration(qel_core::style::PropertyId::PointerEvents, "auto")));
  // The backdrop gets an ordinary press, yet the script must see the same three events as for a
  // press outside the panel.
  fire(panel_.front(), EventKind::Press);
  EXPECT_EQ(take_events(), closed_outside);
  EXPECT_TRUE(executor_->watches->focus_watches.empty()) << "no focus handling on a phone";
  EXPECT_TRUE(take(rec::TaskKind::RememberFocus).empty());

  // The backdrop fills only the overlay's own window: a press on the page
  // beyond comes as the panel's outside press and does the backdrop's work.
  panel_.clear();
  popover({{"defaultOpen", "true"}});
  ASSERT_TRUE(present());
  take_events();
  fire(panel_.back(), EventKind::PressOutside);
  EXPECT_EQ(take_events(), closed_outside);

  panel_.clear();
  popover({{"defaultOpen", "true"}, {"closeOnPressOutside", "false"}});
  ASSERT_TRUE(present());
  take_events();
  EXPECT_EQ(pointer_events(), byte_of(terminal::declaration(qel_core::style::PropertyId::PointerEvents, "none")))
      << "presses pass through the backdrop";
  fire(panel_.back(), EventKind::PressOutside);
  EXPECT_TRUE(take_events().empty()) << "a press that passes the backdrop says nothing, not even cancel";
}

TEST_F(PopoverTest, AnchorIsTheAnchorNodeElseTheTriggerElseNone) {
  registry::TableComponent& p = popover({{"defaultOpen", "true"}});
  // One entry at a time says what the panel is placed against, and its sub kind tells the source:
  // 4 for the trigger, 1 for the `anchor` node and 0 when there is neither.
  ASSERT_NE(option(4), nullptr) << "the trigger's node";
  EXPECT_EQ(std::get<int64_t>(option(4)->payload), kTrigger);
  // Read from the element's own props without applying bindings, which shows that this entry is
  // written once at build time.
  const m::PropValue* trigger_option = entry(panel().props, m::PropKind::PopoverGroup, popup::kOptionTrigger);
  ASSERT_NE(trigger_option, nullptr) << "a fixed entry";
  // The node id sits in the low 32 bits with bit 32 set above it: for node 40 that is 4294967296 +
  // 40 = 4294967336.
  EXPECT_EQ(std::get<int64_t>(trigger_option->payload), static_cast<int64_t>((uint64_t{1} << 32) | kTrigger));
  auto ref = r::make_value<m::PropNodeRef>(m::PropNodeRef{77, nullptr});
  // Unlike `defaultOpen`, `anchor` is followed after the view is made: the panel moves from node
  // 40 to node 77 without being rendered again.
  ASSERT_TRUE(p.update_prop("anchor", ref));
  ASSERT_NE(option(1), nullptr);
  EXPECT_EQ(std::get<int64_t>(option(1)->payload), 77);
  EXPECT_EQ(option(4), nullptr) << "one anchor entry, replaced in place";

  panel_.clear();
  // Made directly because popover() always fills the trigger slot, and this case needs a popover
  // with neither trigger nor anchor.
  registry::TableComponent& bare = make(popover::kTypeName);
  set(bare, "defaultOpen", "true");
  root_ = *bare.view();
  settle();
  EXPECT_NE(option(0), nullptr);
  EXPECT_EQ(option(1), nullptr);
}

TEST_F(PopoverTest, FocusReturnsToTheTriggerExceptAfterAPressOutside) {
  // Three closes in a row: by cancel with the focus inside, by a press outside with the focus
  // inside, and by the trigger with the focus elsewhere. Only the first may ask for the focus
  // back.
  popover();
  press_trigger();
  settle();
  // Opening asks to remember the focus, once, under the trigger's node id.
  std::vector<ex::TaskRecord> remembered = take(rec::TaskKind::RememberFocus);
  ASSERT_EQ(remembered.size(), 1u);
  EXPECT_EQ(remembered.front().id, kTrigger);
  // Renders the panel and gives it its node id, which the request below must carry as its scope.
  present();
  focus_within_panel(true);
  fire(panel(), EventKind::Cancel);
  settle();
  std::vector<ex::TaskRecord> returned = take(rec::TaskKind::PopupFocus);
  ASSERT_EQ(returned.size(), 1u);
  const auto& task = std::get<ex::PopupFocusTask>(returned.front().payload);
  EXPECT_EQ(task.node, kTrigger);
  EXPECT_EQ(task.scope, std::optional<uint32_t>(kPanel));
  EXPECT_EQ(task.mode, 2);

  press_trigger();
  present();
  focus_within_panel(true);
  fire(panel(), EventKind::PressOutside);
  settle();
  // The first request was taken out above, so anything found here would come from this second
  // close.
  EXPECT_TRUE(take(rec::TaskKind::PopupFocus).empty()) << "a press outside leaves the focus where it went";

  press_trigger();
  present();
  focus_within_panel(false);
  press_trigger();
  settle();
  EXPECT_TRUE(take(rec::TaskKind::PopupFocus).empty()) << "focus was not inside the panel";
}

TEST_F(PopoverTest, RefusedPropsKeepTheirMessages) {
  registry::TableComponent& p = make(popover::kTypeName);
  // Each message is a part of the full error text, so it is searched for, not compared whole.
  // `trigger` and `children` are given as content, so as props they are refused like unknown
  // names.
  const struct {
    const char* name;
    const char* json;
    const char* message;
  } cases[] = {
      {"placement", R"("middle")", R"(expected one of "top" | "bottom" | "left" | "right", got )"},
      {"offset", R"("4")", "expected a number, got "},
      {"trigger", R"(true)", "unknown prop `trigger`"},
      {"children", R"(true)", "unknown prop `children`"},
  };
  for (const auto& c : cases) {
    const qel_util::JsonValue value = *qel_util::json::parse(c.json);
    // The refusal comes back as an error value, and its text is what the script's author reads.
    auto done = p.set_named_prop(c.name, &value);
    ASSERT_FALSE(done) << c.name;
    EXPECT_NE(done.error().find(c.message), std::string::npos) << done.error();
  }
}

// A props record is taken before the view is made; one given after it is
// reported to the script's log and changes nothing.
TEST_F(PopoverTest, APropsRecordAfterTheViewIsLoggedAndIgnored) {
  registry::TableComponent& from = make(popover::kTypeName);
  set(from, "placement", R"("top")");
  // The record is a row together with a copy of its slots, here borrowed from a component that was
  // set up but not viewed.
  const registry::TableProps record{&from.row(), std::vector<m::PropSlot>(from.slots().begin(), from.slots().end())};
  registry::TableComponent& early = make(popover::kTypeName);
  early.set_props(r::make_value<registry::TableProps>(record));
  // Slot 2 holds `placement` in this row, so it shows whether the record was taken: Top here, and
  // for the viewed component below still Bottom, which nobody set.
  EXPECT_EQ(*r::get<m::Placement>(early.slots()[2].handle(), m::kPropWord, false), m::Placement::Top);

  registry::TableComponent& late = popover();
  // Created after the view is made, so that the captured lines belong to the late props alone.
  qel_testing::CapturingLogger log;
  late.set_props(r::make_value<registry::TableProps>(record));
  EXPECT_EQ(log.lines,
            std::vector<std::string>{"ERROR js: qel_base::popover::Popover: props given after its view was made"});
  EXPECT_EQ(*r::get<m::Placement>(late.slots()[2].handle(), m::kPropWord, false), m::Placement::Bottom);
}

TEST_F(PopoverTest, PositionReportsBecomeEventsEachTime) {
  popover({{"defaultOpen", "true"}});
  take_events();
  rec::FieldList report;
  // An unknown word is read as "bottom" by decode_position(). The rectangle {1, 2, 3, 4} becomes
  // origin 1, 2 with width 3 and height 4, and the `available` size that is left out is reported
  // as zeros.
  report.fields.push_back({"placement", std::string("middle")});
  report.fields.push_back({"bounds", rec::RectF{1, 2, 3, 4}});
  fire(panel(), EventKind::Position, report);
  // The same report again must give a second event, as equal positions are not merged.
  fire(panel(), EventKind::Position, report);
  fire(panel(), EventKind::Position, rec::FieldList{});
  const std::string expected =
      R"(position {"available":{"height":0.0,"width":0.0},"bounds":{"origin":{"x":1.0,"y":2.0},"size":{"height":4.0,"width":3.0}},"placement":"bottom"})";
  EXPECT_EQ(take_events(), (std::vector<std::string>{expected, expected})) << "a report without placement is dropped";
}

// A Popover among a toolbar's Buttons, made the way the element tree
// places them; its trigger is built under an owner of its own, as the
// trigger's conditional node is, so that emptying the slot can be played by
// disposing that owner.
class PopoverInToolbarTest : public testing::GroupFixture {
 protected:
  // Elements together with the owner they were rendered under, so that a test can dispose the
  // owner and see what the trigger undoes.
  struct Trigger {
    r::OptionalHandle owner;
    std::vector<c::ElementBuilder> elements;
  };
  // Makes and views the popover under the toolbar's owner, which is how its view finds the group;
  // a null toolbar uses the outer owner, where there is no group. The trigger is not rendered yet,
  // so nothing has joined.
  c::ElementBuilder popover_root(const registry::TableComponent* toolbar, bool with_trigger = true) {
    c::ElementBuilder root;
    testing::under(toolbar ? toolbar->props_owner() : outer_, [&] {
      registry::TableComponent& p = make(popover::kTypeName);
      p.slot_filled("trigger", with_trigger);
      root = *p.view();
    });
    return root;
  }
  // Tests the condition of child 0 without rendering its content, so asking cannot make the
  // trigger join the group.
  static bool trigger_shown(const c::ElementBuilder& root) {
    const c::Show& show = std::get<c::Show>(std::get<c::FlowPayload>(root.children.at(0).payload).child);
    return *std::get<c::ConditionRef>(show.condition)->test();
  }
  // Renders the trigger whatever its condition says, so use it only when the slot is filled. The
  // node id is written after rendering, as mounting would do.
  Trigger trigger_of(const c::ElementBuilder& root, rec::NodeId node) {
    Trigger out;
    out.owner = testing::kept_owner();
    testing::under(out.owner, [&] {
      const c::Show& show = std::get<c::Show>(std::get<c::FlowPayload>(root.children.at(0).payload).child);
      out.elements = *show.children->render();
    });
    *c::node_handle_cell(out.elements.front().props.extras->node_handle) = node;
    return out;
  }
  static bool has_handler(const c::ElementBuilder& element, EventKind kind) {
    for (const c::HandlerEntry& h : element.handlers)
      if (h.event_kind == rec::to_byte(kind)) return true;
    return false;
  }
  // The group is found by context, so the lookup has to run under the toolbar's owner; without a
  // group there the dereference has nothing to read.
  roving::Group group_in(const registry::TableComponent& toolbar) {
    roving::Group group;
    testing::under(toolbar.props_owner(), [&] { group = roving::group_of(*roving::lookup_group_context()); });
    return group;
  }
  uint64_t version(const roving::Group& group) { return *r::get<uint64_t>(group->version, "a signal", false); }
  roving::ItemId focused(const roving::Group& group) {
    return *r::get<roving::ItemId>(group->focused, "a signal", false);
  }
};

TEST_F(PopoverInToolbarTest, TheTriggerIsAToolbarItemUntilItGoes) {
  Made bar = build(toolbar::kToolbarTypeName);
  // Joins before the popover, so the Button holds the tab stop and the trigger is the last item of
  // the group.
  Made first = item(button::kTypeName, *bar.component, 100);
  const roving::Group group = group_in(*bar.component);
  const c::ElementBuilder root = popover_root(bar.component);
  Trigger trigger = trigger_of(root, kTrigger);
  const c::ElementBuilder& element = trigger.elements.front();
  ASSERT_EQ(group->items->items.size(), 2u);
  // Taken after both items have joined, so that the check at the end counts the trigger's leaving
  // alone.
  const uint64_t joined = version(group);
  EXPECT_EQ(tab_entry(first.root), 1) << "the first item keeps the tab stop";
  EXPECT_EQ(tab_entry(element), roving::kOffTabStop) << "the trigger's focusable follows its tab stop";

  fire(element, EventKind::Focus);
  const uint64_t trigger_item = group->items->items.back().id;
  EXPECT_EQ(focused(group), roving::ItemId(trigger_item)) << "its focus makes it the current item";
  EXPECT_EQ(tab_entry(element), 1);
  EXPECT_EQ(tab_entry(first.root), roving::kOffTabStop);
  press("left");
  EXPECT_EQ(focus_requests(), std::vector<uint32_t>{100}) << "the arrows move among the Buttons and the trigger";
  // Arrow keys only queue a focus request, and nothing here carries it out. The focus event is
  // fired by hand, so that the next arrow starts from the right item.
  fire(first.root, EventKind::Focus);
  press("right");
  EXPECT_EQ(focus_requests(), std::vector<uint32_t>{kTrigger});
  fire(element, EventKind::Focus);
  fire(element, EventKind::Blur);
  EXPECT_EQ(focused(group), roving::ItemId()) << "blurred, nothing is current";

  // Makes the trigger current again, so that disposing its owner has to clear the group's current
  // item as well as remove the entry.
  fire(element, EventKind::Focus);
  r::dispose_owner_handle(trigger.owner);
  EXPECT_EQ(group->items->items.size(), 1u) << "the trigger left";
  EXPECT_EQ(version(group), joined + 1) << "and bumped the items version";
  EXPECT_EQ(focused(group), roving::ItemId()) << "it was current: nothing is now";
}

TEST_F(PopoverInToolbarTest, ADisabledToolbarDisablesTheTrigger) {
  Made bar = build(toolbar::kToolbarTypeName);
  const c::ElementBuilder root = popover_root(bar.component);
  Trigger trigger = trigger_of(root, kTrigger);
  // Applies the bindings on each call, so it sees the toolbar's change without a new trigger. A
  // missing entry counts as enabled.
  auto disabled = [&] {
    const c::ElementProps props = applied(trigger.elements.front());
    const m::PropValue* v = entry(props, m::PropKind::WebViewVideoGroup, pressable::kDisabledSubKind);
    return v != nullptr && std::get<bool>(v->payload);
  };
  EXPECT_FALSE(disabled());
  set(*bar.component, "disabled", "true");
  EXPECT_TRUE(disabled());
}

TEST_F(PopoverInToolbarTest, OutsideAGroupOrWithoutTriggerNothingJoins) {
  const c::ElementBuilder lone = popover_root(nullptr);
  Trigger trigger = trigger_of(lone, kTrigger);
  const c::ElementBuilder& element = trigger.elements.front();
  // Without a group the trigger gets none of the group's bindings, but it must still open the
  // popover, so the press handler stays.
  EXPECT_EQ(tab_entry(element), -1) << "focusable is not bound";
  EXPECT_FALSE(has_handler(element, EventKind::Focus));
  EXPECT_FALSE(has_handler(element, EventKind::Blur));
  EXPECT_TRUE(has_handler(element, EventKind::Press));

  // This toolbar has no other item, so an empty list proves that viewing a popover without trigger
  // content adds none.
  Made bar = build(toolbar::kToolbarTypeName);
  const c::ElementBuilder bare = popover_root(bar.component, false);
  EXPECT_FALSE(trigger_shown(bare)) << "no trigger element without content under \"trigger\"";
  EXPECT_TRUE(group_in(*bar.component)->items->items.empty());
}

}  // namespace
}  // namespace qel_base
