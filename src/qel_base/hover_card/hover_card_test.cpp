/*
 * Drives a hover card through its element handlers on a manual clock and compares the events it
 * emits. The fixture makes the component, renders the trigger and, on demand, the card, and the
 * tests fire events at those builders. `at` moves the clock, `settle` lets pending reactive work
 * run, and `take_events` hands over the events gathered so far, so the order of these calls
 * decides what a check sees. The task count shows whether a delayed change is still waiting. Later
 * tests switch the idiom to cover presses and focus.
 */
#include "qel_base/hover_card/hover_card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qel_base/popup/element.h"
#include "qel_base/testing/overlay_fixture.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/executor/task.h"
#include "qel_core/records/time.h"

namespace qel_base {
namespace {

namespace ex = qel_core::executor;
namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace r = qel_core::reactive;
namespace rec = qel_core::records;
using rec::EventKind;

// Two different ids, so that the placement test can tell that the card is anchored to the trigger
// and not to itself.
constexpr rec::NodeId kTrigger = 40;
constexpr rec::NodeId kCard = 50;

// A HoverCard made from its row and viewed, with a manual clock, its
// trigger and its card built as the component runtime would (their node
// ids set as mounted).
class HoverCardTest : public testing::OverlayFixture {
 protected:
  // The builders hold handlers and cells tied to the fixture's runtime, so they are released
  // before the base class tears down.
  void TearDown() override {
    card_.clear();
    trigger_.clear();
    root_ = {};
    OverlayFixture::TearDown();
  }
  // The props are set before `view`, so that `defaultOpen` and the idiom-dependent handlers are in
  // place from the start. The trigger slot is marked filled first, or the first child would show
  // nothing to render. A second call replaces the root and the trigger but leaves `card_` alone,
  // so a test that makes several cards clears it in between.
  registry::TableComponent& hover_card(std::vector<std::pair<std::string, std::string>> props = {}) {
    registry::TableComponent& h = make(hover_card::kTypeName);
    for (const auto& [name, json] : props) set(h, name, json);
    h.slot_filled("trigger", true);
    h.has_children(true);
    root_ = *h.view();
    trigger_ = render(root_.children.at(0));
    node_of(trigger_.back()) = kTrigger;
    settle();
    return h;
  }
  // Renders the card once when it first shows and keeps that builder until it is gone, so
  // successive events reach the same handlers. Call it, or `card()`, again after a state change,
  // since `card_` is only brought up to date here.
  bool present() {
    const bool now = shown(root_.children.at(1));
    if (now && card_.empty()) {
      card_ = render(root_.children.at(1));
      node_of(card_.back()) = kCard;
    }
    if (!now) card_.clear();
    return now;
  }
  const c::ElementBuilder& card() {
    EXPECT_TRUE(present());
    return card_.back();
  }
  const c::ElementBuilder& trigger() const { return trigger_.back(); }

  // The focus as the UI delivers it: the view that takes it (a Button or a
  // focusable box the script put in the trigger, never the trigger's own
  // element around the slot) hears Focus, and it and each element above it
  // that the focus enters hear FocusIn; when the focus moves on, the view
  // hears Blur, and each element the focus left hears FocusOut. A chain
  // lists the focused element first, then its ancestors up to the page.
  using FocusChain = std::vector<const c::ElementBuilder*>;
  // Works on the difference of the two chains, leaving before entering. Moving from {first,
  // trigger, page} to {second, trigger, page} fires Blur and FocusOut on first, then Focus and
  // FocusIn on second; trigger and page are in both chains and hear nothing.
  void move_focus(const FocusChain& next) {
    auto in = [](const FocusChain& chain, const c::ElementBuilder* e) {
      return std::find(chain.begin(), chain.end(), e) != chain.end();
    };
    if (!focus_chain_.empty()) fire(*focus_chain_.front(), EventKind::Blur);
    for (const c::ElementBuilder* e : focus_chain_) {
      if (!in(next, e)) fire(*e, EventKind::FocusOut);
    }
    if (!next.empty()) fire(*next.front(), EventKind::Focus);
    for (const c::ElementBuilder* e : next) {
      if (!in(focus_chain_, e)) fire(*e, EventKind::FocusIn);
    }
    focus_chain_ = next;
  }

  c::ElementBuilder root_;
  std::vector<c::ElementBuilder> trigger_, card_;
  FocusChain focus_chain_;
};

// The expected form of an event is its name, a space and its payload as JSON; the events without a
// payload read "open null" and "close null".
const std::string kOpenByHover = R"(openChange {"open":true,"reason":"hover"})";
const std::string kCloseByHover = R"(openChange {"open":false,"reason":"hover"})";

TEST_F(HoverCardTest, TheDefaultDelaysCarryThePointerFromTheTriggerToTheCard) {
  hover_card();
  fire(trigger(), EventKind::MouseEnter);
  at(599);
  EXPECT_FALSE(present());
  at(600);
  EXPECT_EQ(take_events(), (std::vector<std::string>{kOpenByHover, "open null"}));
  EXPECT_TRUE(present());
  at(1000);
  // This leave schedules a close for 1300 ms. The card is entered at 1100 ms, and the check at
  // 1500 ms lies past the deadline, so silence there proves the cancel. The leave at 2000 ms is
  // not interrupted and closes at 2300 ms.
  fire(trigger(), EventKind::MouseLeave);
  at(1100);
  fire(card(), EventKind::MouseEnter);
  at(1500);
  EXPECT_TRUE(take_events().empty()) << "the close the leave scheduled was cancelled";
  at(2000);
  fire(card(), EventKind::MouseLeave);
  at(2299);
  EXPECT_TRUE(take_events().empty());
  at(2300);
  EXPECT_EQ(take_events(), (std::vector<std::string>{kCloseByHover, "close null"}));
  EXPECT_FALSE(present());
  EXPECT_EQ(executor_->task_count(), 0u) << "one timer at a time, none left";
}

TEST_F(HoverCardTest, ShortVisitsChangeNothing) {
  const struct {
    // In the first case the open due at 600 ms is dropped by the leave at 200 ms. In the other two
    // the leave at 100 ms sets a close for 400 ms, and the return at 350 ms comes 50 ms ahead of
    // it.
    const char* name;
    bool start_open;
    std::vector<std::pair<uint64_t, int>> steps;  // time, then 0 trigger enter, 1 trigger leave, 2 card enter, 3 card leave
  } cases[] = {
      {"entering and leaving the trigger within 200 ms", false, {{0, 0}, {200, 1}}},
      {"leaving the trigger and coming back within 300 ms", true, {{0, 0}, {100, 1}, {350, 0}}},
      {"leaving the card and coming back within 300 ms", true, {{0, 2}, {100, 3}, {350, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hover_card({{"defaultOpen", c.start_open ? "true" : "false"}});
    settle();
    take_events();
    for (const auto& [time, what] : c.steps) {
      at(time);
      // Even step codes are enters and odd ones leaves; codes below 2 go to the trigger, the
      // others to the card.
      const EventKind kind = what % 2 == 0 ? EventKind::MouseEnter : EventKind::MouseLeave;
      fire(what < 2 ? trigger() : card(), kind);
    }
    // Far past the delays in these cases, so a change that was wrongly left waiting would have
    // fired by now.
    at(5000);
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(present(), c.start_open);
    // The next case makes a new component; without this its card events would go to the previous
    // card's handlers, and its step times count from a fresh clock.
    card_.clear();
    time_.restart();
  }
}

TEST_F(HoverCardTest, ZeroAndNegativeDelaysActWithinTheHandler) {
  hover_card({{"openDelay", "0"}, {"closeDelay", "-5"}});
  // Nothing settles between the event and the check, so only the change request made inside the
  // handler is listed, without the "open null" that follows once the card is shown.
  fire(trigger(), EventKind::MouseEnter);
  EXPECT_EQ(take_events(), std::vector<std::string>{kOpenByHover}) << "inside the enter handler";
  fire(trigger(), EventKind::MouseLeave);
  EXPECT_EQ(take_events(), std::vector<std::string>{kCloseByHover}) << "inside the leave handler";
  EXPECT_EQ(executor_->task_count(), 0u);
}

TEST_F(HoverCardTest, ADelayAboveTheLongestNeverOpens) {
  hover_card({{"openDelay", "3000000000"}});
  fire(trigger(), EventKind::MouseEnter);
  // This is the deciding check: 100000 ms is far less than the delay, so the silence below would
  // also hold if a timer were waiting.
  EXPECT_EQ(executor_->task_count(), 0u) << "nothing scheduled";
  at(100000);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(HoverCardTest, ADelayChangedWhilePendingKeepsTheOneScheduled) {
  registry::TableComponent& h = hover_card();
  // The delay is read when the change is scheduled. The enter fixes the deadline at 600 ms, and
  // the new value of 100 ms would matter only to a later enter.
  fire(trigger(), EventKind::MouseEnter);
  set(h, "openDelay", "100");
  at(100);
  EXPECT_TRUE(take_events().empty());
  at(600);
  EXPECT_EQ(take_events(), (std::vector<std::string>{kOpenByHover, "open null"}));
}

TEST_F(HoverCardTest, UnmountingRemovesThePendingChange) {
  hover_card();
  fire(trigger(), EventKind::MouseEnter);
  EXPECT_EQ(executor_->task_count(), 1u);
  // The test's own builders go first, then the component itself; its disposal has to take the
  // waiting task out of the executor.
  trigger_.clear();
  root_ = {};
  made_.clear();
  EXPECT_EQ(executor_->task_count(), 0u);
  at(1000);
  EXPECT_TRUE(rt_.component_events.empty());
}

// With `open` given, a request only emits the event and the prop keeps deciding. The rounds start
// at 0 and 2000 ms and ask at 600 and 2600 ms. The leave that follows has 900 ms to act, well over
// the 300 ms close delay, yet a card that never opened has nothing to close.
TEST_F(HoverCardTest, AControlledCardAsksOncePerHover) {
  hover_card({{"open", "false"}});
  for (int hover = 0; hover < 2; ++hover) {
    SCOPED_TRACE(hover);
    const uint64_t from = hover * 2000;
    at(from);
    fire(trigger(), EventKind::MouseEnter);
    at(from + 600);
    EXPECT_EQ(take_events(), std::vector<std::string>{kOpenByHover});
    fire(trigger(), EventKind::MouseLeave);
    at(from + 1500);
    EXPECT_TRUE(take_events().empty()) << "still closed: nothing to close";
    EXPECT_FALSE(present());
  }
}

TEST_F(HoverCardTest, CancelAndPressOutsideCloseAnOpenCardAndDropThePendingChange) {
  for (EventKind kind : {EventKind::Cancel, EventKind::PressOutside}) {
    SCOPED_TRACE(static_cast<int>(kind));
    hover_card({{"defaultOpen", "true"}});
    take_events();
    // Entering and leaving an open card's trigger puts a close on the timer, which the event fired
    // next must drop; otherwise a task would remain after the card has closed.
    fire(trigger(), EventKind::MouseEnter);
    fire(trigger(), EventKind::MouseLeave);
    fire(card(), kind);
    const std::string reason = kind == EventKind::Cancel ? "cancel" : "pressOutside";
    EXPECT_EQ(take_events(),
              (std::vector<std::string>{R"(openChange {"open":false,"reason":")" + reason + R"("})", "close null"}));
    EXPECT_EQ(executor_->task_count(), 0u) << "the pending close went first";
    card_.clear();
  }
  // An ending class keeps the card mounted after the close, so `card()` can still deliver an
  // outside press to it while the popup state is already closed.
  hover_card({{"defaultOpen", "true"}, {"popupEndingClass", R"("out")"}});
  take_events();
  fire(card(), EventKind::Cancel);
  take_events();
  fire(card(), EventKind::PressOutside);
  EXPECT_TRUE(take_events().empty()) << "nothing while the card leaves";
}

TEST_F(HoverCardTest, EachPlacementReportIsAPositionEvent) {
  hover_card({{"defaultOpen", "true"}, {"placement", R"("top")"}});
  take_events();
  EXPECT_EQ(std::get<int64_t>(entry(applied(card()), m::PropKind::PopoverGroup, popup::kOptionPlacement)->payload), 0);
  EXPECT_EQ(std::get<int64_t>(entry(applied(card()), m::PropKind::PopoverGroup, 4)->payload), kTrigger)
      << "anchored to the trigger";
  const rec::EventPayload report =
      rec::FieldList{{{std::string("placement"), std::string("bottom")},
                      {std::string("bounds"), rec::RectF{1, 2, 30, 40}},
                      {std::string("available"), rec::SizeF{100, 50}}}};
  // The same report is sent twice on purpose: two equal events must come out, so repeated
  // positions are not merged.
  fire(card(), EventKind::Position, report);
  fire(card(), EventKind::Position, report);
  const std::string position =
      R"(position {"available":{"height":50.0,"width":100.0},"bounds":{"origin":{"x":1.0,"y":2.0},"size":{"height":40.0,"width":30.0}},"placement":"bottom"})";
  EXPECT_EQ(take_events(), (std::vector<std::string>{position, position}));
}

TEST_F(HoverCardTest, OnAPhoneATriggerPressTogglesAndMarksTheTriggerExpanded) {
  use_idiom(qel_core::ambient::Idiom::Phone);
  qel_core::ambient::AmbientEnvironment environment = *qel_core::ambient::environment();
  environment.os = qel_core::ambient::PlatformOs::Ios;
  // Both the system and the idiom are set, since the desktop test in `view` takes both, and this
  // must happen before `hover_card()` because the view chooses its handlers once.
  ASSERT_TRUE(qel_core::ambient::set_environment(rt_, environment));
  hover_card();
  fire(trigger(), EventKind::MouseEnter);
  at(1000);
  EXPECT_TRUE(take_events().empty()) << "no hover on a phone";
  EXPECT_EQ(state_of(trigger()).expanded, 0);
  EXPECT_EQ(state_of(trigger()).has_popup, 1);
  fire(trigger(), EventKind::Press);
  settle();
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{R"(openChange {"open":true,"reason":"triggerPress"})", "open null"}));
  // The accessibility state follows the open state on the trigger already rendered, without
  // rendering it anew.
  EXPECT_EQ(state_of(trigger()).expanded, 1);
  fire(trigger(), EventKind::Press);
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{R"(openChange {"open":false,"reason":"triggerPress"})", "close null"}));
}

TEST_F(HoverCardTest, InTheTerminalFocusEnteringTheTriggerOpensAndLeavingClosesUnlessThePointerIsOver) {
  use_idiom(qel_core::ambient::Idiom::Terminal);
  hover_card();
  // Two focusable views in the trigger, and one elsewhere on the page.
  c::ElementBuilder first, second, elsewhere, page;
  // Both inner chains contain the trigger and the page, so a move between them must not reach the
  // trigger's focus handlers. `outside` shares only the page, so moving there does fire FocusOut
  // on the trigger.
  const FocusChain in_first{&first, &trigger(), &page}, in_second{&second, &trigger(), &page},
      outside{&elsewhere, &page};
  move_focus(in_first);
  settle();
  EXPECT_EQ(take_events(), (std::vector<std::string>{R"(openChange {"open":true,"reason":"focus"})", "open null"}));
  move_focus(in_second);
  settle();
  EXPECT_TRUE(take_events().empty()) << "the focus moved inside the trigger";
  EXPECT_TRUE(present());
  fire(card(), EventKind::MouseEnter);
  move_focus(outside);
  EXPECT_TRUE(take_events().empty()) << "the pointer is over the card";
  // With the pointer off both parts this schedules a close by hover. The focus entering again
  // drops it and asks for a state the card already has, so no event comes of it; the focus leaving
  // then closes at once with reason "focus".
  fire(card(), EventKind::MouseLeave);
  move_focus(in_first);
  move_focus(outside);
  settle();
  EXPECT_EQ(take_events(), (std::vector<std::string>{R"(openChange {"open":false,"reason":"focus"})", "close null"}));
  EXPECT_EQ(executor_->task_count(), 0u) << "the focus dropped the close the card's leave scheduled";
}

// The component is made without the fixture's helper, so the trigger slot stays unfilled and its
// child is not shown. The card depends only on the presence, so setting `open` is enough to mount
// it.
TEST_F(HoverCardTest, WithoutATriggerOnlyTheScriptOpensIt) {
  registry::TableComponent& h = make(hover_card::kTypeName);
  root_ = *h.view();
  EXPECT_FALSE(shown(root_.children.at(0))) << "no trigger element";
  set(h, "open", "true");
  settle();
  EXPECT_TRUE(present());
}

TEST_F(HoverCardTest, ADelayedChangeWithoutAnExecutorStopsTheThread) {
  hover_card();
  // Removed only after the view is made: the executor is needed once the enter handler has a
  // delayed change to schedule.
  rt_.executor.reset();
  EXPECT_DEATH(fire(trigger(), EventKind::MouseEnter), "the core sets the executor");
}

}  // namespace
}  // namespace qel_base
