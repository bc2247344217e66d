#include "qel_core/events/handle_event.h"

#include <gtest/gtest.h>

#include "qel_core/frame/frame_test_support.h"
#include "testing/capturing_logger.h"

namespace qel_core::events {
namespace {

namespace ee = messages;
namespace ev = records;
using records::EventKind;

// What reached the script: "kind target x".
struct RecordingDelivery final : state::ScriptDelivery {
  std::vector<std::string> delivered;
  int frame_callbacks = 0;
  std::size_t displays = 0;
  void deliver(ev::ElementEvent event) override {
    float x = 0;
    if (auto* m = std::get_if<ev::Mouse>(&event.payload)) x = m->position.x;
    delivered.push_back(fmt::format("{} {} {}", records::name(event.kind), event.target, x));
  }
  void run_frame_callbacks() override { ++frame_callbacks; }
  void update_displays(const ambient::DisplayList& list) override { displays = list ? list->size() : 0; }
  void run_touch_dispatch(records::NodeId, EventKind, const ev::EventPayload&) override {}
};

struct HandleEvent : ::testing::Test, frame::testing::CoreFixture {
  RecordingDelivery host;
  bool send(ee::EngineEvent event) { return handle_event(&host, core, std::move(event)); }
  static ev::ElementEvent move(records::NodeId target, float x) {
    return {ev::Mouse{{x, 0}, {x, 0}}, target, EventKind::MouseMove};
  }
};

TEST_F(HandleEvent, MovesWaitOnePerElementUntilTheNextOtherEvent) {
  create(9);
  insert(1, 9);
  EXPECT_TRUE(send(move(7, 1)));
  EXPECT_TRUE(send(move(7, 2)));
  EXPECT_TRUE(send(move(9, 3)));
  EXPECT_TRUE(host.delivered.empty());
  EXPECT_TRUE(send(ev::ElementEvent{ev::NoPayload{}, 9, EventKind::PressDown}));
  // The press bubbles from its target to the root.
  EXPECT_EQ(host.delivered,
            (std::vector<std::string>{"MouseMove 7 2", "MouseMove 9 3", "PressDown 9 0", "PressDown 1 0"}));
  EXPECT_EQ(core.element_event_count, 4u);
}

TEST_F(HandleEvent, WithoutAScriptHostNothingIsDeliveredAndMovesAreDropped) {
  EXPECT_TRUE(handle_event(nullptr, core, move(7, 1)));
  EXPECT_TRUE(handle_event(nullptr, core, ev::ElementEvent{ev::NoPayload{}, 7, EventKind::Press}));
  EXPECT_TRUE(core.coalesced_moves.empty());
  EXPECT_TRUE(host.delivered.empty());
}

TEST_F(HandleEvent, AScrollReportMovesWhereHitTestsLookInsideTheScrollView) {
  create(3, 3);
  insert(1, 3);
  create(4);
  insert(1, 4);
  EXPECT_TRUE(send(ee::ScrollOffset{{0, 120}, 3, 1}));
  EXPECT_TRUE(send(ee::ScrollOffset{{0, 7}, 4, 1}));   // not a scroll view: ignored
  EXPECT_TRUE(send(ee::ScrollOffset{{0, 7}, 99, 1}));  // no such node
  const tree::ElementNode& scroll = core.tree().element(key(3));
  ASSERT_TRUE(scroll.scroll_view);
  EXPECT_TRUE(scroll.scroll_view->position_valid);
  EXPECT_EQ(tree::scroll_extent(scroll, *scroll.scroll_view), (std::pair<float, float>{0, 120}));
  EXPECT_FALSE(core.tree().element(key(4)).scroll_view);
}

TEST_F(HandleEvent, TheCountersComeFromTheCoreAndCountTheRoot) {
  ee::CoreCounters seen{};
  EXPECT_TRUE(send(ee::CountersQuery{[&](const ee::CoreCounters& c) { seen = c; }}));
  EXPECT_EQ(seen[0], 1u);
  EXPECT_EQ(seen[1], 1u);
  create(3);
  insert(1, 3);
  (void)step();
  EXPECT_TRUE(send(ee::CountersQuery{[&](const ee::CoreCounters& c) { seen = c; }}));
  EXPECT_EQ(seen, (ee::CoreCounters{2, 2, 0, 1, 1}));
}

TEST_F(HandleEvent, StopEndsTheEngineAndTheOtherKindsKeepItRunning) {
  EXPECT_FALSE(send(ee::Stop{}));
  EXPECT_TRUE(send(ee::Wake{}));
  EXPECT_TRUE(send(ee::EnvironmentChanged{}));
}

// A task that waits for the next frame start through a pooled cell, as
// engine-thread code does; it records each instant it was given.
struct FrameWaiter {
  executor::TaskCellRef cell;
  std::vector<records::Instant> seen;
  executor::Poll poll(const executor::Waker& waker) {
    if (!cell) cell = executor::acquire_task_cell();
    std::optional<records::Instant> at = executor::await_frame(*cell, waker);
    if (!at) return executor::Poll::Pending;
    seen.push_back(*at);
    cell.reset();
    return executor::Poll::Ready;
  }
};

TEST_F(HandleEvent, AFrameWaitResolvesAtTheNextFrameTickOnce) {
  reactive::RuntimeScope scope(runtime);
  FrameWaiter first;
  FrameWaiter second;
  for (FrameWaiter* w : {&first, &second}) {
    executor->insert_task(executor::kCoreOwnerTag,
                          executor::make_future([w](const executor::Waker& waker) { return w->poll(waker); }));
  }
  executor->run_ready();
  // The runner moved both cells to the core's frame waiters.
  EXPECT_EQ(core.frame_waiters.size(), 2u);
  EXPECT_TRUE(first.seen.empty());
  core.frame_wait = true;
  EXPECT_TRUE(send(ee::FrameTick{}));
  EXPECT_FALSE(core.frame_wait);
  EXPECT_TRUE(core.ticks_started && core.ticked_since_batch);
  EXPECT_TRUE(core.frame_waiters.empty());
  EXPECT_EQ(host.frame_callbacks, 1);
  executor->run_ready();
  ASSERT_EQ(first.seen.size(), 1u);
  ASSERT_EQ(second.seen.size(), 1u);
  EXPECT_EQ(first.seen[0], second.seen[0]) << "waits of one turn share the frame's instant";
  EXPECT_EQ(executor->task_count(), 0u);
  // A later tick wakes nobody again.
  EXPECT_TRUE(send(ee::FrameTick{}));
  executor->run_ready();
  EXPECT_EQ(first.seen.size(), 1u);
}

TEST_F(HandleEvent, AFrameWaitDroppedBeforeTheTickLeavesItsCellForTheNextWait) {
  reactive::RuntimeScope scope(runtime);
  auto waiter = std::make_shared<FrameWaiter>();
  const std::uint64_t task = executor->insert_task(
      executor::kCoreOwnerTag,
      executor::make_future([waiter](const executor::Waker& waker) { return waiter->poll(waker); }));
  executor->run_ready();
  const executor::TaskCell* cell = waiter->cell.get();
  ASSERT_NE(cell, nullptr);
  executor->remove_task(task);
  waiter.reset();
  EXPECT_TRUE(send(ee::FrameTick{}));
  FrameWaiter next;
  executor->insert_task(executor::kCoreOwnerTag,
                        executor::make_future([&next](const executor::Waker& waker) { return next.poll(waker); }));
  executor->run_ready();
  EXPECT_EQ(next.cell.get(), cell);
  EXPECT_TRUE(send(ee::FrameTick{}));
  executor->run_ready();
  EXPECT_EQ(next.seen.size(), 1u);
}

TEST_F(HandleEvent, CollectingHostWorkBatchesThePausedIdsAfterTheQueuedEvents) {
  int ran = 0;
  {
    reactive::RuntimeScope scope(runtime);
    executor::push_pending(*executor, [&ran] { ++ran; });
  }
  // Nothing queued for the script: the deferred closures still move.
  std::vector<state::ScriptEvent> out;
  collect_host_work(core, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(executor->pending.empty());
  EXPECT_EQ(executor->run_list.size(), 1u);

  core.script_events.push_back({ev::ElementEvent{ev::NoPayload{}, 7, EventKind::Press}});
  core.paused_estimates = {3, 5};
  collect_host_work(core, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ev::ElementEvent>(out[0].record));
  const auto* ids = std::get_if<std::vector<records::NodeId>>(&out[1].record);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(*ids, (std::vector<records::NodeId>{3, 5}));
  EXPECT_TRUE(core.paused_estimates.empty());
  EXPECT_TRUE(core.script_events.empty());
  out.clear();
  collect_host_work(core, out);
  EXPECT_TRUE(out.empty()) << "the batch is handed out once";
  EXPECT_EQ(ran, 0);
}

TEST_F(HandleEvent, AWindowSizeReportLaysTheRootOutAgain) {
  create(3);
  style(3, {{"width", style::StyleInput::str("50%")}, {"height", style::StyleInput::num(10)}});
  insert(1, 3);
  (void)step();
  EXPECT_TRUE(send(ee::RootSize{{400, 300}}));
  EXPECT_EQ(only(step(), "SetFrame"), (std::vector<std::string>{"SetFrame 3 0 0 200 10"}));
}

TEST_F(HandleEvent, ScreensGoToTheEnvironmentAndTheScript) {
  auto screens = std::make_shared<const std::vector<ambient::Display>>(2);
  EXPECT_TRUE(send(ee::ScreensReport{screens}));
  EXPECT_EQ(host.displays, 2u);
  EXPECT_EQ(core.displays, screens);
}

TEST_F(HandleEvent, ThePerformanceTraceNamesTheEventAndItsView) {
  qel_testing::CapturingLogger log;
  core.perf_trace = true;
  EXPECT_TRUE(send(ev::ElementEvent{ev::NoPayload{}, 7, EventKind::PressDown}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"INFO qel::perf: event PressDown on view 7"}));
  core.perf_trace = false;
  EXPECT_TRUE(send(ev::ElementEvent{ev::NoPayload{}, 7, EventKind::PressDown}));
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST(HandleEventDeathTest, TheDriversOwnMessagesStopTheThread) {
  frame::testing::CoreFixture fixture;
  EXPECT_DEATH(handle_event(nullptr, fixture.core, ee::AdvanceClock{}), "the driver moves the clock");
  EXPECT_DEATH(handle_event(nullptr, fixture.core, ee::RunClosure{}), "the driver moves the clock");
  EXPECT_DEATH(handle_event(nullptr, fixture.core, ee::Settle{}), "the driver moves the clock");
}

}  // namespace
}  // namespace qel_core::events
