// Shared-element transitions through the watch step: a named element that
// leaves the tree and a new element of the same name mounted in the same
// batch make the new element travel from the old rectangle to its own.
#include "qel_core/frame/transitions/shared_transitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "qel_core/executor/timer.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/transitions/timing.h"

namespace qel_core::frame::transitions {
namespace {

namespace vu = records;
namespace pv = messages;
using frame::testing::CoreFixture;
using style::StyleInput;
using Lines = std::vector<std::string>;

// One tree with its helpers; the table cases make one each.
struct SharedTransitionsTree : CoreFixture {
  std::shared_ptr<records::ManualClock> clock = std::make_shared<records::ManualClock>(records::to_steady({100, 0}));
  records::ClockSetting previous;

  // The tree's timers run on a manual clock for as long as it lives.
  // Its runtime is the thread's, as on the engine thread, so that the
  // executor's timers register.
  reactive::ReactiveRuntime* previous_runtime = reactive::try_current_runtime();
  SharedTransitionsTree() {
    previous = records::set_thread_clock({true, clock});
    reactive::set_current_runtime(&runtime);
  }
  ~SharedTransitionsTree() {
    reactive::set_current_runtime(previous_runtime);
    records::set_thread_clock(std::move(previous));
  }

  void name(records::NodeId id, const char* text, pv::PropKind kind = pv::PropKind::SharedElement) {
    messages::PropValue v;
    v.kind = pv::to_byte(kind);
    v.payload = std::make_shared<const std::string>(text);
    apply({messages::SetNativeProp{id, std::move(v)}});
  }
  void timing(records::NodeId id, const Timing& t) {
    messages::PropValue v;
    v.kind = pv::to_byte(pv::PropKind::SharedTransition);
    v.payload = std::shared_ptr<const void>(std::make_shared<const Timing>(t));
    apply({messages::SetNativeProp{id, std::move(v)}});
  }
  // The root holds a spacer (11, 300 × 30) and a container (7, 300 × 100)
  // below the hero (3, 100 × 50, named "hero") at the top.
  void build() {
    style(1, {{"flexDirection", StyleInput::str("column")}});
    box(3, 100, 50);
    name(3, "hero");
    box(11, 300, 30);
    box(7, 300, 100);
    for (records::NodeId id : {3, 11, 7}) insert(1, id);
    (void)step();
  }
  // Two named elements, 3 (100 × 50) and 13 (`second_size` square or, for
  // 0, 100 × 50), above the container 7 (`container_width` × 100).
  void build_two(const char* first, const char* second, double second_size, double container_width) {
    style(1, {{"flexDirection", StyleInput::str("column")}});
    box(3, 100, 50);
    name(3, first);
    if (second_size > 0) {
      box(13, second_size, second_size);
    } else {
      box(13, 100, 50);
    }
    name(13, second);
    box(7, container_width, 100);
    for (records::NodeId id : {3, 13, 7}) insert(1, id);
    (void)step();
  }
  // The hero leaves; 5 (40 × 20) of the same name goes into the container.
  void replace_hero(const char* new_name = "hero") {
    remove(1, 3);
    release(3);
    box(5, 40, 20);
    name(5, new_name);
    insert(7, 5);
  }
  static Lines from_first_transaction(const Lines& lines) {
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.starts_with("Transaction"); });
    return {first, lines.end()};
  }
  std::int32_t order(records::NodeId id) { return core.tree().element(key(id)).z_index(); }
  void advance_ms(std::uint64_t ms) {
    const records::Instant now = records::monotonic_now();
    clock->set(records::to_steady(records::add(now, records::Duration::from_millis(ms))));
    executor->run_ready();
  }
  // How long the end timer waits from now, in ms.
  double timer_ms() {
    executor->run_ready();  // the end timer's task registers its deadline
    const std::optional<records::Instant> due = executor->timers()->next_deadline();
    if (!due) return -1;
    return records::saturating_sub(*due, records::monotonic_now()).as_secs_f64() * 1000;
  }
};

struct SharedTransitions : ::testing::Test, SharedTransitionsTree {};

TEST_F(SharedTransitions, AMatchMovesTheNewElementFromTheOldRectangleAndTheOldViewAlong) {
  build();
  replace_hero();
  EXPECT_EQ(from_first_transaction(step()), (Lines{
                                                // The new element, in its parent's coordinates.
                                                "Transaction",
                                                "SetFrame 5 0 -30 100 50",
                                                "Transaction ease-in-out 300ms",
                                                "SetFrame 5 0 0 40 20",
                                                "Transaction",
                                                "SetTransform 5 steps 0",
                                                "SetTransform 5 steps 0",
                                                // The old view, kept, travels in the root.
                                                "Transaction",
                                                "InsertView 3 in 1",
                                                "SetFrame 3 0 0 100 50",
                                                "Transaction ease-in-out 300ms",
                                                "SetFrame 3 0 30 40 20",
                                                "RemoveView 3",
                                                "Transaction",
                                                "SetTraversalOrder 1 11 7 5",
                                            }));
  // The transform goes from the old look to the new one under the timing.
  // The element and the container, which does not hold both rectangles,
  // are raised; the root is not.
  EXPECT_EQ(order(5), kRaisedOrder);
  EXPECT_EQ(order(7), kRaisedOrder);
  EXPECT_EQ(order(11), 0);
  EXPECT_NEAR(timer_ms(), 300, 0.01);

  // The end timer gives the order back and releases the kept view.
  advance_ms(299);
  EXPECT_EQ(order(5), kRaisedOrder);
  advance_ms(1);
  EXPECT_EQ(order(5), 0);
  EXPECT_EQ(order(7), 0);
  EXPECT_TRUE(core.running_transitions.active.empty());
  EXPECT_TRUE(core.running_transitions.raised.empty());
  EXPECT_EQ(step(), (Lines{"ReleaseView 3"}));
}

// The departure is measured where the window showed the element: a hero
// inside a scrolled view starts from its scrolled place, and one scrolled
// out of sight departs from nowhere, so nothing travels.
TEST_F(SharedTransitions, AHeroInAScrolledViewDepartsFromWhereItWasSeen) {
  constexpr std::uint8_t kScrollTag = 3;
  struct Case {
    const char* name;
    float scrolled;
    std::optional<std::string> first_frame;
  };
  const Case cases[] = {
      // The hero's content place (0, 60) less the offset 40, in the
      // container's coordinates (it stands at 100).
      {"scrolled by 40", 40, "SetFrame 5 0 -80 100 50"},
      {"not scrolled", 0, "SetFrame 5 0 -40 100 50"},
      {"scrolled past it", 110, std::nullopt},
  };
  for (const Case& c : cases) {
    SharedTransitionsTree t;
    // The root holds a scroll view (4, 300 x 100) with a spacer (11,
    // 300 x 60) above the hero (3), and the container (7) below it.
    t.style(1, {{"flexDirection", StyleInput::str("column")}});
    t.create(4, kScrollTag);
    t.style(4, {{"width", StyleInput::num(300)}, {"height", StyleInput::num(100)}});
    t.box(11, 300, 60);
    t.box(3, 100, 50);
    t.name(3, "hero");
    t.insert(4, 11);
    t.insert(4, 3);
    t.box(7, 300, 100);
    t.insert(1, 4);
    t.insert(1, 7);
    (void)t.step();
    tree::ScrollViewRecord& scroll = *t.core.tree().element_mut(t.key(4)).scroll_view();
    scroll.position_valid = true;
    scroll.reported_y = c.scrolled;
    // The hero leaves; 5 (40 x 20) of its name goes into the container.
    t.remove(4, 3);
    t.release(3);
    t.box(5, 40, 20);
    t.name(5, "hero");
    t.insert(7, 5);
    const Lines lines = t.step();
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.starts_with("SetFrame 5"); });
    const bool travels = std::find(lines.begin(), lines.end(), "Transaction ease-in-out 300ms") != lines.end();
    EXPECT_EQ(travels, c.first_frame.has_value()) << c.name;
    if (c.first_frame) {
      ASSERT_NE(first, lines.end()) << c.name;
      EXPECT_EQ(*first, *c.first_frame) << c.name;
    }
  }
}

TEST_F(SharedTransitions, TheTransformGoesFromTheDepartedLookToTheNewOneUnderTheTiming) {
  build();
  replace_hero();
  const std::optional<std::vector<vu::ViewUpdate>> batch = watch_step(core);
  ASSERT_TRUE(batch);
  std::vector<const vu::NodeTransform*> transforms;
  for (const vu::ViewUpdate& u : *batch) {
    if (const auto* t = u.get_if<vu::SetTransform>(); t && t->node == 5) transforms.push_back(t->transform.get());
  }
  ASSERT_EQ(transforms.size(), 2u) << "the mounting's own transform is replaced";
  const vu::NodeTransform& from = *transforms[0];
  const vu::NodeTransform& to = *transforms[1];
  EXPECT_FALSE(from.transition) << "the start jumps";
  EXPECT_EQ(std::pair(from.width, from.height), std::pair(100.0f, 50.0f)) << "the departed element's box";
  EXPECT_EQ(std::pair(to.width, to.height), std::pair(40.0f, 20.0f));
  ASSERT_TRUE(to.transition);
  EXPECT_EQ(to.transition->curve, 2u);
  EXPECT_EQ(to.transition->bezier, (std::array<float, 4>{0.42f, 0.0f, 0.58f, 1.0f}));
  EXPECT_EQ(to.transition->duration_ms, 300);
  EXPECT_EQ(to.animated_property, kTransformProperty);
}

TEST_F(SharedTransitions, WhatMovesNothingOrIsSwitchedOffStartsNothing) {
  struct Case {
    const char* what;
    bool reduce_motion;
    double width, height;
    const char* name;
  };
  const Case cases[] = {
      {"an element mounted exactly at the old place", false, 100, 50, "hero"},
      {"transitions switched off", true, 40, 20, "hero"},
      {"another name", false, 40, 20, "villain"},
  };
  for (const Case& c : cases) {
    SharedTransitionsTree t;
    t.build();
    t.core.environment.reduce_motion = c.reduce_motion;
    t.remove(1, 3);
    t.release(3);
    t.box(5, c.width, c.height);
    t.name(5, c.name);
    t.insert_before(1, 5, 11);
    const Lines lines = t.step();
    EXPECT_TRUE(only(lines, "Transaction").empty()) << c.what;
    EXPECT_TRUE(t.core.running_transitions.active.empty()) << c.what;
    EXPECT_EQ(t.executor->timers()->size(), 0u) << c.what;
    EXPECT_TRUE(t.core.tree().shared().departures.empty()) << c.what << ": the departure is dropped";
  }
}

TEST_F(SharedTransitions, SharedBoundsMoveWithoutTheirLookAndTheFirstDepartureOfANameIsUsed) {
  build_two("card", "card", 60, 300);
  // 13 leaves first, so its departure comes first.
  remove(1, 13);
  remove(1, 3);
  box(5, 40, 20);
  name(5, "card", pv::PropKind::SharedBounds);
  insert(7, 5);
  const Lines lines = from_first_transaction(step());
  EXPECT_EQ(only(lines, "SetFrame 5"), (Lines{"SetFrame 5 0 50 60 60", "SetFrame 5 0 0 40 20"}));
  EXPECT_TRUE(only(lines, "SetTransform").empty()) << "bounds only";
  EXPECT_TRUE(only(lines, "InsertView").empty());
  EXPECT_TRUE(core.tree().shared().departures.empty()) << "the second departure is dropped";
}

TEST_F(SharedTransitions, TheEndTimerFollowsTheTimingAndAnInfiniteDelayStopsAtItsCap) {
  struct Case {
    const char* what;
    Timing timing;
    double ms;
  };
  Timing spring;
  spring.curve = {0, {100, 20, 1, 0}};
  Timing endless = default_timing();
  endless.delay = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"a critically damped spring, omega 10", spring, 923.3},
      {"an infinite delay", endless, 10'300},
  };
  for (const Case& c : cases) {
    SharedTransitionsTree t;
    t.build();
    t.remove(1, 3);
    t.release(3);
    t.box(5, 40, 20);
    t.name(5, "hero");
    t.timing(5, c.timing);
    t.insert(7, 5);
    (void)t.step();
    EXPECT_NEAR(t.timer_ms(), c.ms, 0.1) << c.what;
    t.advance_ms(static_cast<std::uint64_t>(c.ms) + 1);
    EXPECT_TRUE(t.core.running_transitions.active.empty()) << c.what;
  }
}

TEST_F(SharedTransitions, AnAncestorRaisedByTwoTransitionsKeepsItsOrderUntilBothEnd) {
  // The container is too narrow to hold either path.
  build_two("a", "b", 0, 50);
  remove(1, 3);
  remove(1, 13);
  box(5, 40, 20);
  name(5, "a");
  box(15, 40, 20);
  name(15, "b");
  Timing slow = default_timing();
  slow.duration = 600;
  timing(15, slow);
  insert(7, 5);
  insert(7, 15);
  (void)step();
  EXPECT_EQ(core.running_transitions.raised.at(7).count, 2u);
  advance_ms(300);
  EXPECT_EQ(order(5), 0) << "its own transition ended";
  EXPECT_EQ(order(7), kRaisedOrder) << "still raised by the other";
  advance_ms(300);
  EXPECT_EQ(order(7), 0);
  EXPECT_EQ(order(15), 0);
}

TEST_F(SharedTransitions, AnElementThatLeavesEndsItsTransition) {
  build();
  replace_hero();
  (void)step();
  EXPECT_EQ(order(7), kRaisedOrder);
  remove(7, 5);
  release(5);
  const Lines lines = step();
  EXPECT_EQ(order(7), 0) << "the container it raised is lowered again";
  EXPECT_TRUE(core.running_transitions.active.empty());
  EXPECT_EQ(executor->timers()->size(), 0u) << "the timer is cancelled";
  EXPECT_EQ(only(lines, "ReleaseView 3"), (Lines{"ReleaseView 3"})) << "the kept view goes too";
}

}  // namespace
}  // namespace qel_core::frame::transitions
