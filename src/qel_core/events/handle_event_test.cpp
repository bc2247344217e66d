/*
 * Drives `handle_event` and its flush functions against a real core from the frame fixture, with
 * small script deliveries that turn each call into a line of text. Most tests send messages and
 * compare those lines, so both the order and the number of deliveries are checked. Others look at
 * the core between two messages, to see what is parked there, or call `step()` to let a frame
 * update act on what a report recorded. The fixtures differ in their element trees and in how much
 * detail their script keeps.
 */
#include "qel_core/events/handle_event.h"

#include <gtest/gtest.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/events/deliver_events.h"
#include "testing/capturing_logger.h"

namespace qel_core::events {
namespace {

namespace ee = messages;
namespace ev = records;
using records::EventKind;

// What reached the script: "kind target x".
struct RecordingDelivery final : state::ScriptDelivery {
  // Each entry is one call of `deliver`, in call order, so an event that bubbles through two nodes
  // leaves two entries.
  std::vector<std::string> delivered;
  int frame_callbacks = 0;
  std::size_t displays = 0;
  void deliver(ev::ElementEvent event) override {
    // Payloads other than Mouse print 0, which is why a press appears as "PressDown 9 0" in the
    // expectations.
    float x = 0;
    if (auto* m = std::get_if<ev::Mouse>(&event.payload)) x = m->position.x;
    delivered.push_back(fmt::format("{} {} {}", records::name(event.kind), event.target, x));
  }
  void run_frame_callbacks() override { ++frame_callbacks; }
  // The list is a shared handle that may be null, which counts as no displays.
  void update_displays(const ambient::DisplayList& list) override { displays = list ? list->size() : 0; }
  void run_touch_dispatch(records::NodeId, EventKind, const ev::EventPayload&) override {}
};

struct HandleEvent : ::testing::Test, frame::testing::CoreFixture {
  RecordingDelivery host;
  // Sends with the recording script attached; tests of the case without a script call
  // `handle_event` with a null host themselves.
  bool send(ee::EngineEvent event) { return handle_event(&host, core, std::move(event)); }
  static ev::ElementEvent move(records::NodeId target, float x) {
    // The same point fills both position fields, so x alone identifies a move in the recorded
    // lines.
    return {ev::Mouse{{x, 0}, {x, 0}}, target, EventKind::MouseMove};
  }
};

// Node 7 is not in the tree, yet its move is delivered: a flushed move goes straight to its target
// without a walk through ancestors. The second move for 7 replaces the first, so x is 2, and 7
// still comes before 9.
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
  // All four messages count, including the move that was replaced and never reached the script.
  EXPECT_EQ(core.element_event_count, 4u);
}

// The move is parked as usual; it is the press after it that triggers the flush, and with no host
// the flush empties the list without delivering.
TEST_F(HandleEvent, WithoutAScriptHostNothingIsDeliveredAndMovesAreDropped) {
  EXPECT_TRUE(handle_event(nullptr, core, move(7, 1)));
  EXPECT_TRUE(handle_event(nullptr, core, ev::ElementEvent{ev::NoPayload{}, 7, EventKind::Press}));
  EXPECT_TRUE(core.coalesced_moves.empty());
  EXPECT_TRUE(host.delivered.empty());
}

TEST_F(HandleEvent, AScrollReportMovesWhereHitTestsLookInsideTheScrollView) {
  // The second argument selects the element's kind: 3 yields a scroll view here, while node 4 is
  // created without it and has none.
  create(3, 3);
  insert(1, 3);
  create(4);
  insert(1, 4);
  EXPECT_TRUE(send(ee::ScrollOffset{{0, 120}, 3, 1}));
  // A report for the wrong kind of element or an unknown node must still return true and leave the
  // tree usable.
  EXPECT_TRUE(send(ee::ScrollOffset{{0, 7}, 4, 1}));   // not a scroll view: ignored
  EXPECT_TRUE(send(ee::ScrollOffset{{0, 7}, 99, 1}));  // no such node
  const tree::ElementNode& scroll = core.tree().element(key(3));
  ASSERT_TRUE(scroll.scroll_view());
  EXPECT_TRUE(scroll.scroll_view()->position_valid);
  // The stored offset is the one from the first report, so neither of the two ignored reports has
  // leaked into node 3.
  EXPECT_EQ(tree::reported_offset(*scroll.scroll_view()), (std::pair<float, float>{0, 120}));
  EXPECT_FALSE(core.tree().element(key(4)).scroll_view());
}

TEST_F(HandleEvent, TheCountersComeFromTheCoreAndCountTheRoot) {
  ee::CoreCounters seen{};
  EXPECT_TRUE(send(ee::CountersQuery{[&](const ee::CoreCounters& c) { seen = c; }}));
  // Before anything is created the root alone accounts for one element and one layout node.
  EXPECT_EQ(seen[0], 1u);
  EXPECT_EQ(seen[1], 1u);
  create(3);
  insert(1, 3);
  (void)step();
  EXPECT_TRUE(send(ee::CountersQuery{[&](const ee::CoreCounters& c) { seen = c; }}));
  // Root and node 3 give two elements and two layout nodes. The element event count stays 0
  // because a counters query is not an element event, and the single `step()` accounts for one
  // batch and one frame update.
  EXPECT_EQ(seen, (ee::CoreCounters{2, 2, 0, 1, 1}));
}

TEST_F(HandleEvent, StopEndsTheEngineAndTheOtherKindsKeepItRunning) {
  // False is the signal to end the engine, so a kind that returned it by mistake would stop
  // everything. Wake covers the default case and EnvironmentChanged a handled one.
  EXPECT_FALSE(send(ee::Stop{}));
  EXPECT_TRUE(send(ee::Wake{}));
  EXPECT_TRUE(send(ee::EnvironmentChanged{}));
}

// A task that waits for the next frame start through a pooled cell, as
// engine-thread code does; it records each instant it was given.
struct FrameWaiter {
  // Held across polls, so a task that is polled again asks about the same wait instead of starting
  // another.
  executor::TaskCellRef cell;
  std::vector<records::Instant> seen;
  executor::Poll poll(const executor::Waker& waker) {
    // The first poll takes a cell and returns Pending; the poll after the tick finds the instant,
    // records it and gives the cell back before the task ends.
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
    // The lambda copies the pointer, since `w` changes with the loop. Both waiters are locals of
    // the test and outlive the tasks that point to them.
    executor->insert_task(executor::kCoreOwnerTag,
                          executor::make_future([w](const executor::Waker& waker) { return w->poll(waker); }));
  }
  // The first run polls each task once, which is what registers their waits.
  executor->run_ready();
  // The runner moved both cells to the core's frame waiters.
  EXPECT_EQ(core.frame_waiters.size(), 2u);
  EXPECT_TRUE(first.seen.empty());
  // Set by hand, so that the check after the tick proves the tick cleared it.
  core.frame_wait = true;
  EXPECT_TRUE(send(ee::FrameTick{}));
  EXPECT_FALSE(core.frame_wait);
  EXPECT_TRUE(core.ticks_started && core.ticked_since_batch);
  EXPECT_TRUE(core.frame_waiters.empty());
  EXPECT_EQ(host.frame_callbacks, 1);
  // The tick only makes the tasks ready. They read their instants when the executor runs again, so
  // `seen` can't be checked before this.
  executor->run_ready();
  ASSERT_EQ(first.seen.size(), 1u);
  ASSERT_EQ(second.seen.size(), 1u);
  EXPECT_EQ(first.seen[0], second.seen[0]) << "waits of one turn share the frame's instant";
  // Both tasks returned Ready and have left the executor.
  EXPECT_EQ(executor->task_count(), 0u);
  // A later tick wakes nobody again.
  EXPECT_TRUE(send(ee::FrameTick{}));
  executor->run_ready();
  EXPECT_EQ(first.seen.size(), 1u);
}

TEST_F(HandleEvent, AFrameWaitDroppedBeforeTheTickLeavesItsCellForTheNextWait) {
  reactive::RuntimeScope scope(runtime);
  // The task and the test share the waiter, so the test can read the cell's address while the task
  // is waiting.
  auto waiter = std::make_shared<FrameWaiter>();
  const std::uint64_t task = executor->insert_task(
      executor::kCoreOwnerTag,
      executor::make_future([waiter](const executor::Waker& waker) { return waiter->poll(waker); }));
  executor->run_ready();
  // Kept only to compare addresses later; it is not dereferenced after the waiter is gone.
  const executor::TaskCell* cell = waiter->cell.get();
  ASSERT_NE(cell, nullptr);
  // Removing the task drops the closure's share and the reset drops the test's. The waiter is
  // destroyed only after both, and its hold on the cell ends with it.
  executor->remove_task(task);
  waiter.reset();
  // The tick clears the core's list of frame waiters, so the abandoned wait no longer keeps the
  // cell from being reused.
  EXPECT_TRUE(send(ee::FrameTick{}));
  FrameWaiter next;
  executor->insert_task(executor::kCoreOwnerTag,
                        executor::make_future([&next](const executor::Waker& waker) { return next.poll(waker); }));
  executor->run_ready();
  // The same address shows that the cell went back to the pool. The wait that follows must then
  // resolve normally, free of anything left by the dropped one.
  EXPECT_EQ(next.cell.get(), cell);
  EXPECT_TRUE(send(ee::FrameTick{}));
  executor->run_ready();
  EXPECT_EQ(next.seen.size(), 1u);
}

TEST_F(HandleEvent, CollectingHostWorkBatchesThePausedIdsAfterTheQueuedEvents) {
  int ran = 0;
  {
    reactive::RuntimeScope scope(runtime);
    // Deferred, not run: the closure sits in `pending` until `collect_host_work` moves it to the
    // run list.
    executor::push_pending(*executor, [&ran] { ++ran; });
  }
  // Nothing queued for the script: the deferred closures still move.
  std::vector<state::ScriptEvent> out;
  collect_host_work(core, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(executor->pending.empty());
  EXPECT_EQ(executor->run_list.size(), 1u);

  core.script_events.push_back({ev::ElementEvent{ev::NoPayload{}, 7, EventKind::Press}});
  // Set after the press was queued. The ids would come second in any case, since the batch is
  // appended to the queue when it is collected.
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
  // Collecting twice more has not run the closure either; handing it over and running it are
  // separate steps.
  EXPECT_EQ(ran, 0);
}

TEST_F(HandleEvent, AWindowSizeReportLaysTheRootOutAgain) {
  create(3);
  // A percentage width makes the frame depend on the root's size, so a new layout becomes visible
  // as a changed frame.
  style(3, {{"width", style::StyleInput::str("50%")}, {"height", style::StyleInput::num(10)}});
  insert(1, 3);
  (void)step();
  EXPECT_TRUE(send(ee::RootSize{{400, 300}}));
  // Half of the reported 400 gives the width 200, while the fixed height stays 10. The frame from
  // the first step has been taken already, so this one comes from the resize alone.
  EXPECT_EQ(only(step(), "SetFrame"), (std::vector<std::string>{"SetFrame 3 0 0 200 10"}));
}

TEST_F(HandleEvent, ScreensGoToTheEnvironmentAndTheScript) {
  // Two default displays are enough, as only their number and the identity of the list are
  // checked.
  auto screens = std::make_shared<const std::vector<ambient::Display>>(2);
  EXPECT_TRUE(send(ee::ScreensReport{screens}));
  EXPECT_EQ(host.displays, 2u);
  // This compares shared handles, so the core must hold the very same list and not an equal copy.
  EXPECT_EQ(core.displays, screens);
}

TEST_F(HandleEvent, ThePerformanceTraceNamesTheEventAndItsView) {
  qel_testing::CapturingLogger log;
  core.perf_trace = true;
  // Node 7 is not in the tree. Both lines appear all the same, since the timing surrounds the
  // bubble call and not a successful delivery.
  EXPECT_TRUE(send(ev::ElementEvent{ev::NoPayload{}, 7, EventKind::PressDown}));
  // The name line, then the time of the script delivery in whole µs.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "INFO qel::perf: event PressDown on view 7");
  EXPECT_TRUE(log.lines[1].starts_with("INFO qel::perf: event js: ") && log.lines[1].ends_with("\u00b5s"))
      << log.lines[1];
  core.perf_trace = false;
  EXPECT_TRUE(send(ev::ElementEvent{ev::NoPayload{}, 7, EventKind::PressDown}));
  // The count is unchanged, so with tracing off neither the name line nor the time line is
  // written.
  EXPECT_EQ(log.lines.size(), 2u);
}

TEST(HandleEventDeathTest, TheDriversOwnMessagesStopTheThread) {
  frame::testing::CoreFixture fixture;
  // A death test runs its statement in a child process, so the fixture here is still intact for
  // the next two.
  EXPECT_DEATH(handle_event(nullptr, fixture.core, ee::AdvanceClock{}), "the driver moves the clock");
  EXPECT_DEATH(handle_event(nullptr, fixture.core, ee::RunClosure{}), "the driver moves the clock");
  EXPECT_DEATH(handle_event(nullptr, fixture.core, ee::Settle{}), "the driver moves the clock");
}


// A touch of one point at x; a move when `move` is set.
ev::ElementEvent touch(records::NodeId target, float x, input::Phase phase) {
  auto record = std::make_shared<input::TouchEvent>();
  input::TouchPoint point;
  point.identifier = 1;
  point.page_x = x;
  point.changed = 1;
  record->points.push_back(point);
  // The timestamp follows x, so a touch further along is also a later one.
  record->timestamp = x;
  record->detail.phase = phase;
  // The byte decides whether `handle_event` holds the touch: 1 for a Move, 0 for the other phases,
  // which are delivered at once.
  const std::uint8_t move = phase == input::Phase::Move ? 1 : 0;
  return {ev::TouchPayload{std::move(record), move}, target, EventKind::Touch};
}

// What reached the script: "kind target page-x of the first point" for
// touches, "kind target" for the rest, and the responder dispatches.
struct TouchScript final : state::ScriptDelivery {
  // Deliveries and responder runs share one list, so their relative order can be checked.
  std::vector<std::string> seen;
  void deliver(ev::ElementEvent event) override {
    if (const auto* t = std::get_if<ev::TouchPayload>(&event.payload)) {
      const input::TouchEvent& r = *t->record;
      // Prints the newest position together with the number of earlier ones merged into the
      // record, which tells a merged move from a single one.
      seen.push_back(fmt::format("{} {} {} ({} samples)", records::name(event.kind), event.target,
                                 r.points.at(0).page_x, r.points.at(0).coalesced.size()));
      return;
    }
    seen.push_back(fmt::format("{} {}", records::name(event.kind), event.target));
  }
  void run_frame_callbacks() override {}
  void update_displays(const ambient::DisplayList&) override {}
  void run_touch_dispatch(records::NodeId node, EventKind kind, const ev::EventPayload&) override {
    seen.push_back(fmt::format("responder {} {}", records::name(kind), node));
  }
};

struct HeldTouches : ::testing::Test, frame::testing::CoreFixture {
  TouchScript script;
  HeldTouches() {
    // Node 4 sits directly below the root, so each touch that bubbles is seen twice: at 4 and then
    // at 1.
    create(4);
    insert(1, 4);
  }
  void send(ev::ElementEvent event) { EXPECT_TRUE(handle_event(&script, core, std::move(event))); }
};

TEST_F(HeldTouches, MovesMergeIntoOneRecordDeliveredBeforeTheNextOtherTouch) {
  // The move at 10 starts the held record; 20 and 30 are folded in. The record ends at 30 with 10
  // and 20 as its two samples.
  send(touch(4, 10, input::Phase::Move));
  send(touch(4, 20, input::Phase::Move));
  send(touch(4, 30, input::Phase::Move));
  EXPECT_TRUE(script.seen.empty());
  ASSERT_TRUE(core.pending_touch);
  // The end has no samples of its own, and it must come after both deliveries of the held move.
  send(touch(4, 35, input::Phase::End));
  // The merged move keeps the skipped positions as samples; both bubble to
  // the root.
  EXPECT_EQ(script.seen, (std::vector<std::string>{"Touch 4 30 (2 samples)", "Touch 1 30 (2 samples)",
                                                   "Touch 4 35 (0 samples)", "Touch 1 35 (0 samples)"}));
  EXPECT_FALSE(core.pending_touch);
}

TEST_F(HeldTouches, TheTurnDeliversTheHeldMoveOnceAndWithoutAScriptReleasesIt) {
  send(touch(4, 10, input::Phase::Move));
  send(touch(4, 12, input::Phase::Move));
  flush_pending_touch(&script, core);
  // One flush gives two lines, for node 4 and the root, so the later size checks against 2 mean
  // that nothing more was delivered.
  EXPECT_EQ(script.seen, (std::vector<std::string>{"Touch 4 12 (1 samples)", "Touch 1 12 (1 samples)"}));
  flush_pending_touch(&script, core);
  EXPECT_EQ(script.seen.size(), 2u) << "delivered once";

  send(touch(4, 14, input::Phase::Move));
  // Without a script the held move is released and not kept for later, so the flush with a script
  // that follows finds nothing.
  flush_pending_touch(nullptr, core);
  EXPECT_FALSE(core.pending_touch);
  flush_pending_touch(&script, core);
  EXPECT_EQ(script.seen.size(), 2u);
}

TEST_F(HeldTouches, PointerMovesStayPendingAcrossATouchMoveAndFlushAtTheNextOtherEvent) {
  send({ev::Mouse{{5, 0}, {5, 0}}, 4, EventKind::MouseMove});
  // A touch move is the one event that doesn't flush the pointer moves, so both kinds are now
  // waiting side by side.
  send(touch(4, 10, input::Phase::Move));
  EXPECT_EQ(core.coalesced_moves.size(), 1u);
  EXPECT_TRUE(script.seen.empty());
  send({ev::NoPayload{}, 4, EventKind::PressDown});
  // The pointer move appears once, at its own element, while the press also reaches the root.
  EXPECT_EQ(script.seen, (std::vector<std::string>{"MouseMove 4", "PressDown 4", "PressDown 1"}));
  EXPECT_TRUE(core.coalesced_moves.empty());
  EXPECT_TRUE(core.pending_touch) << "only another touch or the turn delivers the held move";
}

// A chain root 1 > 5 > 6 > input 7, where 5 listens for KeyDown and 6 for
// KeyUp only; the root listens for nothing.
struct KeyRouting : ::testing::Test, frame::testing::CoreFixture {
  TouchScript script;
  KeyRouting() {
    create(5);
    insert(1, 5);
    create(6);
    insert(5, 6);
    create(7, 6);
    insert(6, 7);
    // Listening decides whether an ancestor gets the key and whether a responder dispatch runs.
    // The target gets its delivery either way, which the KeyUp cases show for node 7.
    listen(5, records::to_byte(EventKind::KeyDown));
    listen(6, records::to_byte(EventKind::KeyUp));
    listen(7, records::to_byte(EventKind::KeyDown));
    (void)step();
  }
};

TEST_F(KeyRouting, AKeyGoesToItsTargetAndTheAncestorsThatTakeItEachOnce) {
  struct Case {
    EventKind kind;
    bool queued_by_core;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {EventKind::KeyDown, false, {"KeyDown 7", "responder KeyDown 7", "KeyDown 5", "responder KeyDown 5"}},
      {EventKind::KeyUp, false, {"KeyUp 7", "KeyUp 6", "responder KeyUp 6"}},
      {EventKind::KeyDown, true, {"KeyDown 7", "responder KeyDown 7", "KeyDown 5", "responder KeyDown 5"}},
      {EventKind::KeyUp, true, {"KeyUp 7", "KeyUp 6", "responder KeyUp 6"}},
  };
  for (const Case& c : cases) {
    script.seen.clear();
    if (c.queued_by_core) {
      // This is the route of events the core queues itself: they don't enter `handle_event`, yet
      // must end up with the same receivers as a posted key.
      core.script_events.push_back({ev::ElementEvent{ev::NoPayload{}, 7, c.kind}});
      deliver_events(core, &script);
    } else {
      EXPECT_TRUE(handle_event(&script, core, ev::ElementEvent{ev::NoPayload{}, 7, c.kind}));
    }
    EXPECT_EQ(script.seen, c.expected) << records::name(c.kind) << (c.queued_by_core ? " queued" : " posted");
  }
}

TEST_F(KeyRouting, OtherEventsStillBubbleAndAKeyForAnUnknownNodeGoesNowhere) {
  EXPECT_TRUE(handle_event(&script, core, ev::ElementEvent{ev::NoPayload{}, 7, EventKind::Press}));
  // Press visits each ancestor whether it listens or not, in contrast to the keys, and no
  // responder dispatch is recorded.
  EXPECT_EQ(script.seen, (std::vector<std::string>{"Press 7", "Press 6", "Press 5", "Press 1"}));
  script.seen.clear();
  EXPECT_TRUE(handle_event(&script, core, ev::ElementEvent{ev::NoPayload{}, 99, EventKind::KeyDown}));
  EXPECT_TRUE(script.seen.empty());
}

TEST_F(KeyRouting, AnAncestorWhoseComponentKeepsAKeyHandlerTakesKeys) {
  std::vector<std::string> handled;
  struct Handler final : components::EventHandler {
    std::vector<std::string>& out;
    explicit Handler(std::vector<std::string>& o) : out(o) {}
    void call(const ev::EventPayload&) override { out.push_back("component 6"); }
  };
  components::ComponentInstance& host =
      core.components.put(6, components::new_instance_record(components::NoObject{}, nullptr, {}, std::nullopt));
  // The entry is filed under node 6 for KeyDown, a kind the node itself does not listen for.
  // Whatever makes 6 a receiver below is therefore this handler.
  host.handler_table[6] = {components::HandlerEntry{records::to_byte(EventKind::KeyDown),
                                                    components::EventHandlerRef(new Handler(handled)), {}}};
  EXPECT_TRUE(handle_event(&script, core, ev::ElementEvent{ev::NoPayload{}, 7, EventKind::KeyDown}));
  EXPECT_EQ(handled, std::vector<std::string>{"component 6"});
  // Node 6 now gets a delivery between 7 and 5, but no responder run, because its own listener is
  // still for KeyUp only.
  EXPECT_EQ(script.seen,
            (std::vector<std::string>{"KeyDown 7", "responder KeyDown 7", "KeyDown 6", "KeyDown 5",
                                      "responder KeyDown 5"}));
}

TEST_F(HandleEvent, WithTracingEachScriptDeliveryLogsItsTimeOnce) {
  qel_testing::CapturingLogger logger;
  create(3);
  insert(1, 3);
  // Counts only the time lines, so the name lines that tracing also writes don't affect the
  // numbers.
  auto js_lines = [&] {
    return std::count_if(logger.lines.begin(), logger.lines.end(),
                         [](const std::string& l) { return l.starts_with("INFO qel::perf: event js: "); });
  };
  EXPECT_TRUE(send(ev::ElementEvent{ev::NoPayload{}, 3, EventKind::Press}));
  EXPECT_EQ(js_lines(), 0) << "tracing is off";
  core.perf_trace = true;
  EXPECT_TRUE(send(ev::ElementEvent{ev::NoPayload{}, 3, EventKind::Press}));
  EXPECT_EQ(js_lines(), 1);
  // The move is parked before the timed section, so it adds a name line but no time line.
  EXPECT_TRUE(send(move(3, 1)));
  EXPECT_EQ(js_lines(), 1) << "a held move enters no script";
  // The press also flushes the parked move, which is dropped for want of a script. Timing needs a
  // host as well as tracing, so the count stays at 1.
  EXPECT_TRUE(handle_event(nullptr, core, ev::ElementEvent{ev::NoPayload{}, 3, EventKind::Press}));
  EXPECT_EQ(js_lines(), 1) << "no script, no delivery to time";
}

}  // namespace
}  // namespace qel_core::events
