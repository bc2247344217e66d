// The engine main's wait loop and quit phase, run on a thread of their own
// against an engine started on the test thread: the quit listeners' bounded
// wait, the messages of the quit wait, the frame records and performance
// lines after each wait, and the commits after the overlay summary.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cstring>
#include <mutex>
#include <regex>
#include <thread>

#include "os/clock/manual_sleepers.h"
#include "qel_core/executor/quit_hooks.h"
#include "qel_core/executor/task.h"
#include "qel_core/records/time.h"
#include "qel_core/messages/engine_event.h"
#include "qel_engine/engine/core_handler.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/context/state.h"
#include "qel_js/host/host.h"
#include "testing/capturing_logger.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;
namespace ee = qel_core::messages;
namespace task = qel_core::executor;
using Clock = std::chrono::steady_clock;
using qel_core::messages::SettleReport;

// Counts what reaches the UI thread; any thread may ask.
class CountingSink final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    std::lock_guard lock(mutex_);
    if (!updates.empty()) batch_times_.push_back(Clock::now());
  }
  std::vector<Clock::time_point> batch_times() const {
    std::lock_guard lock(mutex_);
    return batch_times_;
  }
  bool wait_for_batches(size_t count, std::chrono::milliseconds limit = 5s) const {
    const auto end = Clock::now() + limit;
    while (batch_times().size() < count) {
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> batch_times_;
};

// Work that ends when `finish` is called (on the engine thread).
struct Completion {
  bool done = false;
  std::optional<task::Waker> waker;
  void finish() {
    done = true;
    if (auto w = std::exchange(waker, std::nullopt)) w->wake();
  }
};

task::BoxedFuture work_until(std::shared_ptr<Completion> completion) {
  return task::make_future([completion](const task::Waker& waker) {
    if (completion->done) return task::Poll::Ready;
    completion->waker = waker;
    return task::Poll::Pending;
  });
}

class EngineMainTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (state) drop_engine_state(std::move(state), record->receiver);
  }

  void start_here(EngineSetup setup) {
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    record.emplace(EngineStart{std::move(setup), sink, std::move(tx), std::move(rx)});
    state = start(*record);
    ASSERT_TRUE(state);
  }

  void add_quit_listener(std::function<task::BoxedFuture()> listener) {
    quit_registrations.push_back(task::quit_hooks::add(state->executor->quit_hooks->quit, std::move(listener)));
  }
  std::vector<task::quit_hooks::Registration<task::quit_hooks::QuitHook>> quit_registrations;

  // The wait loop on a thread of its own, with the script runtime's stack
  // limit measured from that thread's stack.
  std::thread loop_thread() {
    return std::thread([this] {
      if (state->host && state->host->context.borrow()->has_value())
        qel_js::host::enter_lock_only(*state->host, [](JSContext* ctx) { JS_UpdateStackTop(JS_GetRuntime(ctx)); });
      run_loop(*state, record->receiver);
    });
  }

  // Runs the wait loop on its own thread, posts a Stop once it runs, and
  // answers how long after the Stop the loop ended.
  std::chrono::nanoseconds run_and_stop() {
    EventSender sender = record->sender;
    std::thread loop = loop_thread();
    const auto stopped = Clock::now();
    (void)sender.send(EngineEvent(ee::Stop{}));
    loop.join();
    return Clock::now() - stopped;
  }

  size_t count_lines(std::string_view text) const {
    return static_cast<size_t>(std::count_if(logger.lines.begin(), logger.lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  }

  qel_testing::CapturingLogger logger;
  std::shared_ptr<CountingSink> sink = std::make_shared<CountingSink>();
  std::optional<EngineStart> record;
  std::unique_ptr<EngineState> state;
};

const std::string kLateWarning = "WARN qel_engine: the app's quit listeners did not finish in 200 ms";

// How the quit wait ends, by the listeners' work: work that never ends is
// given 200 ms of real time (also under a manual clock, which nobody moves
// while the engine quits), the rest ends the wait at once.
TEST_F(EngineMainTest, TheQuitWaitEndsWhenTheListenersWorkEndsOrAfter200ms) {
  enum class Work { None, NeverEnds, EndsAtOnce, NoWork };
  struct Case {
    const char* name;
    Work work;
    bool manual_clock;
    bool late;
  };
  const Case cases[] = {
      {"no listeners", Work::None, true, false},
      {"work that never ends", Work::NeverEnds, false, true},
      {"work that never ends, manual clock", Work::NeverEnds, true, true},
      {"work that ends at once", Work::EndsAtOnce, true, false},
      {"a listener without work", Work::NoWork, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger.lines.clear();
    EngineSetup setup = qel_engine::testing::script_setup("");
    if (!c.manual_clock) setup.clock.reset();
    start_here(std::move(setup));
    int calls = 0;
    switch (c.work) {
      case Work::None: break;
      case Work::NeverEnds:
        add_quit_listener([&] {
          ++calls;
          return work_until(std::make_shared<Completion>());
        });
        break;
      case Work::EndsAtOnce:
        add_quit_listener([&] {
          ++calls;
          return task::make_future([](const task::Waker&) { return task::Poll::Ready; });
        });
        break;
      case Work::NoWork:
        add_quit_listener([&] {
          ++calls;
          return task::BoxedFuture{};
        });
        break;
    }
    bool exited = false;
    state->exit_hook = [&] { exited = true; };
    const std::chrono::nanoseconds took = run_and_stop();
    EXPECT_EQ(calls, c.work == Work::None ? 0 : 1);
    EXPECT_TRUE(exited);
    EXPECT_EQ(count_lines(kLateWarning), c.late ? 1u : 0u);
    EXPECT_EQ(state->quitting, c.work != Work::None);
    if (c.late) {
      EXPECT_GE(took, 200ms);
      EXPECT_LT(took, 1s);
    } else {
      EXPECT_LT(took, 150ms);
    }
    drop_engine_state(std::move(state), record->receiver);
  }
}

// A listener's work that waits for a message: the quit wait still
// dispatches messages, and the work's end ends the wait early.
TEST_F(EngineMainTest, MessagesOfTheQuitWaitAreDispatchedSoTheListenersWorkCanEnd) {
  start_here(qel_engine::testing::script_setup(""));
  auto completion = std::make_shared<Completion>();
  EventSender sender = record->sender;
  add_quit_listener([&, completion] {
    (void)sender.send(EngineEvent(ee::RunClosure{[completion] { completion->finish(); }, false}));
    return work_until(completion);
  });
  const std::chrono::nanoseconds took = run_and_stop();
  EXPECT_TRUE(completion->done);
  EXPECT_LT(took, 150ms);
  EXPECT_EQ(count_lines(kLateWarning), 0u);
}

// Host events that arrive during the quit wait reach the host channel's
// kept queue for the next engine, in order; a second Stop is dropped.
TEST_F(EngineMainTest, HostEventsOfTheQuitWaitAreKeptForTheNextEngine) {
  EngineSetup setup = qel_engine::testing::script_setup(R"(
    import { host } from 'qel';
    host.on('ping', v => console.log('script got ' + v));
  )");
  auto [link, counter] = host_channel::new_host_link();
  setup.host_link = link;
  setup.host_call_counter = counter;
  start_here(std::move(setup));
  EventSender sender = record->sender;
  add_quit_listener([&] {
    (void)sender.send(EngineEvent(ee::HostEvent{"ping", qel_util::JsonValue(1)}));
    (void)sender.send(EngineEvent(ee::Stop{}));
    (void)sender.send(EngineEvent(ee::HostEvent{"ping", qel_util::JsonValue(2)}));
    return work_until(std::make_shared<Completion>());
  });
  (void)run_and_stop();
  drop_engine_state(std::move(state), record->receiver);
  EXPECT_EQ(count_lines("script got"), 0u);
  std::lock_guard lock(link->mutex);
  ASSERT_EQ(link->kept_events.size(), 2u);
  EXPECT_EQ(link->kept_events[0].first, "ping");
  EXPECT_EQ(link->kept_events[0].second, qel_util::JsonValue(1));
  EXPECT_EQ(link->kept_events[1].second, qel_util::JsonValue(2));
}

// After the wait that applied the script's commands, the frame record is
// logged and stored; the record is taken, so a quiet wait logs none.
TEST_F(EngineMainTest, EachWaitWithCommandsLogsOneFrameRecord) {
  EngineSetup setup = qel_engine::testing::script_setup(qel_engine::testing::kRtBundle);
  setup.clock.reset();
  setup.perf_log = true;
  start_here(std::move(setup));
  auto recorder = std::make_shared<perf::PerfStats>();
  state->perf = recorder;
  const size_t before = sink->batch_times().size();
  EventSender sender = record->sender;
  std::thread loop = loop_thread();
  (void)sender.send(EngineEvent(ee::RunClosure{
      [this] {
        qel_js::host::enter_js(*state->host, [](JSContext* ctx) {
          const char* code = "rt.append(root, rt.element('view'));";
          JSValue result = JS_Eval(ctx, code, std::strlen(code), "t.js", JS_EVAL_TYPE_GLOBAL);
          if (JS_IsException(result)) {
            qel_js::handles::Value e = qel_js::handles::take_exception(ctx);
            ADD_FAILURE() << "the script threw " << qel_js::handles::CString(ctx, e.get()).str();
          }
          JS_FreeValue(ctx, result);
        });
      },
      false}));
  const bool applied = sink->wait_for_batches(before + 1);
  // A wake-up without commands.
  (void)sender.send(EngineEvent(ee::RunClosure{[] {}, false}));
  (void)sender.send(EngineEvent(ee::Stop{}));
  loop.join();
  ASSERT_TRUE(applied);
  std::vector<std::string> records;
  for (const std::string& line : logger.lines) {
    if (line.find("INFO qel::perf: record:") == 0) records.push_back(line);
  }
  ASSERT_EQ(records.size(), 1u);
  // Create and insert: two commands.
  EXPECT_TRUE(std::regex_match(records[0],
                               std::regex(R"(INFO qel::perf: record: js \d+µs, layout \d+µs, 2 ops, [1-9]\d* items)")))
      << records[0];
  EXPECT_EQ(state->frame_record.ops, 0u);
  EXPECT_EQ(state->frame_record.items, 0u);
}

// The overlay summary writes the script's perfStats; what the script does
// with it is committed in the same wake-up, not at the next one a second
// later.
TEST_F(EngineMainTest, WhatTheOverlaySummaryChangesReachesTheUiInTheSameWakeUp) {
  EngineSetup setup = qel_engine::testing::script_setup(R"(
    import { effect, perfStats } from 'qel';
    import { element, append } from 'qel:rt';
    effect(() => { if (perfStats()) append(root, element('view')); });
  )");
  setup.clock.reset();
  start_here(std::move(setup));
  const size_t before = sink->batch_times().size();
  EventSender sender = record->sender;
  std::thread loop = loop_thread();
  const auto switched = Clock::now();
  (void)sender.send(EngineEvent(ee::PerfRecorderSwitch{std::make_shared<perf::PerfStats>()}));
  const bool arrived = sink->wait_for_batches(before + 1, 3s);
  const auto got = Clock::now();
  (void)sender.send(EngineEvent(ee::Stop{}));
  loop.join();
  ASSERT_TRUE(arrived);
  EXPECT_GE(got - switched, 900ms);
  EXPECT_LT(got - switched, 1600ms) << "the next wake-up is a second after the summary";
}

// The core's handler, adding a quit listener (without work) with the first
// message it handles.
class ListeningCore final : public CoreHandler {
 public:
  bool handle_event(qel_js::host::JsHost* host, EngineState& state, EngineEvent event) override {
    if (!hook.active()) {
      hook = task::quit_hooks::add(state.executor->quit_hooks->quit,
                                   task::quit_hooks::QuitHook([] { return task::BoxedFuture{}; }));
    }
    return fallback.handle_event(host, state, std::move(event));
  }
  CoreEventHandler fallback;
  task::quit_hooks::Registration<task::quit_hooks::QuitHook> hook;
};

// Listeners the application registered while it started are published to
// the UI thread, which then gives them their time before it stops the
// engine.
TEST_F(EngineMainTest, QuitListenersRegisteredDuringStartUpArePublished) {
  EngineSetup setup = qel_engine::testing::script_setup("");
  setup.core = std::make_shared<ListeningCore>();
  auto [tx, rx] = qel_util::channel<EngineEvent>();
  EngineStart start_record{std::move(setup), sink, tx, std::move(rx)};
  std::shared_ptr<std::atomic<bool>> published = start_record.quit_listeners;
  (void)tx.send(EngineEvent(ee::Wake{}));
  auto thread = start_engine_thread(std::move(start_record));
  ASSERT_TRUE(thread.has_value());
  std::promise<void> settled;
  (void)tx.send(EngineEvent(ee::Settle{[&](const SettleReport&) { settled.set_value(); }}));
  ASSERT_EQ(settled.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(published->load());
  (void)tx.send(EngineEvent(ee::Stop{}));
  thread->join();
}

// The engine main on the test thread: whether the start-up fails (a Stop
// before the application runs) or the engine runs and quits (a Stop posted
// once it runs), the thread's clock setting is its own again afterwards.
TEST_F(EngineMainTest, TheThreadsClockSettingComesBackWhenTheEngineEnds) {
  for (const bool starts : {false, true}) {
    SCOPED_TRACE(starts ? "the engine ran" : "the start-up failed");
    ASSERT_FALSE(qel_core::records::has_manual_clock());
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    EngineStart start_record{qel_engine::testing::script_setup(""), sink, tx, std::move(rx)};
    if (starts) {
      EventSender own = tx;
      (void)tx.send(EngineEvent(ee::RunClosure{[own] { (void)own.send(EngineEvent(ee::Stop{})); }, false}));
    } else {
      (void)tx.send(EngineEvent(ee::Stop{}));
    }
    engine_main(std::move(start_record));
    EXPECT_FALSE(qel_core::records::has_manual_clock());
  }
}

// --- Wake-up sources ----------------------------------------------------------

// A thread asleep on the engine's manual clock until `deadline`, registered
// before the constructor returns.
class ClockSleeper {
 public:
  ClockSleeper(std::shared_ptr<qel_util::ManualClock> clock, Instant deadline) : clock_(std::move(clock)) {
    const size_t before = clock_->sleepers_for_testing();
    thread_ = std::thread([this, deadline] { clock_->wait_until(deadline, token_); });
    while (clock_->sleepers_for_testing() == before) std::this_thread::yield();
  }
  ~ClockSleeper() {
    token_.wake();
    thread_.join();
  }

 private:
  std::shared_ptr<qel_util::ManualClock> clock_;
  os::clock::WakeToken token_;
  std::thread thread_;
};

SettleReport settle_now(EngineState& state, EventReceiver& receiver) {
  SettleReport got;
  EXPECT_TRUE(dispatch_event(state, EngineEvent(ee::Settle{[&](const SettleReport& r) { got = r; }}), receiver));
  return got;
}

TEST_F(EngineMainTest, TheSettleSeesClockSleepersAndRunningNativeCalls) {
  start_here(qel_engine::testing::script_setup(""));
  const Instant begin = state->clock->now();
  SettleReport quiet = settle_now(*state, record->receiver);
  EXPECT_TRUE(quiet.idle);
  EXPECT_FALSE(quiet.next_instant);
  {
    ClockSleeper sleeper(state->clock, begin + 50ms);
    EXPECT_EQ(os::clock::first_sleeper_deadline(*state->clock), begin + 50ms);
    SettleReport waiting = settle_now(*state, record->receiver);
    EXPECT_TRUE(waiting.idle) << "the sleeper is not due yet";
    EXPECT_EQ(waiting.next_instant, begin + 50ms);
  }
  // An asynchronous native call still running keeps the engine busy.
  ++state->host->shared->running_native_calls;
  EXPECT_FALSE(settle_now(*state, record->receiver).idle);
  --state->host->shared->running_native_calls;
  EXPECT_TRUE(settle_now(*state, record->receiver).idle);
}

// The clocked driver stops where a sleeper wakes: a turn runs at 50 ms and
// one at the target, where without the sleeper one turn runs.
TEST_F(EngineMainTest, AdvancingTheClockStopsAtEachSleepersDeadline) {
  start_here(qel_engine::testing::script_setup(""));
  const Instant begin = state->clock->now();
  uint64_t turns = state->turns;
  ASSERT_TRUE(advance_clock(*state, 100ms, record->receiver, false));
  EXPECT_EQ(state->turns - turns, 1u);
  ClockSleeper sleeper(state->clock, begin + 150ms);
  turns = state->turns;
  ASSERT_TRUE(advance_clock(*state, 100ms, record->receiver, false));
  EXPECT_EQ(state->turns - turns, 2u);
  EXPECT_EQ(state->clock->now(), begin + 200ms);
}

// A call that native code posted into the script is ready: the engine
// wakes at once, and the next turn runs it.
TEST_F(EngineMainTest, AReadyCoreCallWakesTheEngineAndRunsInTheNextTurn) {
  start_here(qel_engine::testing::script_setup("globalThis.called = () => console.log('called');"));
  EXPECT_FALSE(next_wakeup(*state));
  qel_js::host::enter_lock_only(*state->host, [](JSContext* ctx) {
    qel_js::handles::Value global = qel_js::handles::global_object(ctx);
    qel_js::handles::Value fn(ctx, JS_GetPropertyStr(ctx, global.get(), "called"));
    qel_js::callbacks::QueueEntry entry;
    entry.record.target = qel_js::callbacks::make_function_handle(ctx, fn.get());
    entry.record.arguments = [](qel_js::value_host::ScriptValueHost&) {
      return std::expected<std::vector<qel_js::handles::Value>, std::string>{};
    };
    qel_js::state::context_state(ctx)->callbacks.queue->entries.borrow_mut()->push_back(std::move(entry));
  });
  EXPECT_EQ(next_wakeup(*state), engine_now(*state));
  run_turn(*state);
  EXPECT_EQ(count_lines("INFO js: called"), 1u);
  EXPECT_FALSE(next_wakeup(*state));
}

}  // namespace
}  // namespace qel_engine::engine
