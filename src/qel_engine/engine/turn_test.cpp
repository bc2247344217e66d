#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <initializer_list>
#include <cstring>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "qel_core/events/host/channel.h"
#include "qel_core/executor/timer.h"
#include "qel_engine/engine/core_handler.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/host/host.h"
#include "testing/capturing_logger.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;
using qel_core::records::NodeId;

// Keeps what the engine hands to the UI thread, in order.
class LockedSink final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError& e) override {
    std::lock_guard lock(mutex);
    errors.push_back(e);
  }
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    std::lock_guard lock(mutex);
    events.push_back("batch");
    batches.push_back(std::move(updates));
  }
  void run_on_ui(UiClosure closure) override {
    std::lock_guard lock(mutex);
    events.push_back("closure");
    closures.push_back(std::move(closure));
  }
  // The reload request.
  void notify_host() override {
    std::lock_guard lock(mutex);
    ++reloads;
  }
  std::mutex mutex;
  int reloads = 0;
  std::vector<error::ScriptError> errors;
  std::vector<std::string> events;
  std::vector<std::vector<ViewUpdate>> batches;
  std::vector<UiClosure> closures;
};

class TurnTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (state) drop_engine_state(std::move(state), record->receiver);
  }

  // A source bundle that reaches the root through the global `root`.
  static EngineSetup setup_for(std::string_view source) { return qel_engine::testing::script_setup(source); }

  // One list of ten 10 px rows in a viewport of 30 (items 0 to 2 show),
  // queued with a pending cell for each of `items`, in a run whose frames
  // tick (2 ms of rows per commit, and only after a tick).
  void start_with_pending_rows(std::initializer_list<uint32_t> items) {
    start_here(setup_for("import { element, append } from 'qel:rt'; append(root, element('list'));"));
    const NodeId id = state->dispatcher->child_ids(1).at(0);
    qel_core::commands::ListState* list = state->dispatcher->list_state(id);
    list->count = 10;
    list->estimated_size = 10;
    list->viewport = 30;
    for (uint32_t item : items) list->slots.push_back({.bound_item = item, .marked_item = item});
    state->dispatcher->queue_list(id);
    state->core_state->ticks_started = true;
  }

  // Starts on the test thread: the bundle runs and the first turn applies
  // what it queued.
  void start_here(EngineSetup setup) {
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    record.emplace(EngineStart{std::move(setup), sink, std::move(tx), std::move(rx)});
    state = start(*record);
    ASSERT_TRUE(state);
  }

  EventReceiver& record_receiver() { return record->receiver; }

  // The script appends a view to the root (in a job, which the turn runs).
  void add_view() {
    qel_js::host::enter_js(*state->host, [](JSContext* ctx) {
      const char* code = "import('qel:rt').then(({ element, append }) => append(root, element('view')));";
      JSValue r = JS_Eval(ctx, code, std::strlen(code), "t.js", JS_EVAL_TYPE_GLOBAL);
      JS_FreeValue(ctx, r);
    });
  }

  std::vector<std::string> lines_of(std::string_view target) const {
    std::vector<std::string> out;
    const std::string prefix = fmt::format(" {}: ", target);
    for (const std::string& line : logger.lines) {
      const size_t at = line.find(prefix);
      if (at != std::string::npos && line.find(' ') == at) out.push_back(line.substr(at + prefix.size()));
    }
    return out;
  }

  qel_testing::CapturingLogger logger;
  std::shared_ptr<LockedSink> sink = std::make_shared<LockedSink>();
  std::optional<EngineStart> record;
  std::unique_ptr<EngineState> state;
};

TEST_F(TurnTest, TheScriptsElementCommandsReachTheCoreInTheFirstTurn) {
  start_here(setup_for(R"(
    import { element, text, append, insert, prop } from 'qel:rt';
    const box = element('view');
    prop(box, 'style', { width: 100, height: 50 });
    append(root, box);
    const label = element('text');
    insert(box, 'hello', null);
    append(box, label);
    const first = element('view');
    insert(box, first, label);
  )"));
  const qel_core::commands::Dispatcher& core = *state->dispatcher;
  EXPECT_EQ(core.child_ids(1), std::vector<NodeId>{2});
  // The text "hello" (6) at the end, the label (4) after it, and the view
  // (8) inserted before the label.
  EXPECT_EQ(core.child_ids(2), (std::vector<NodeId>{6, 8, 4}));
  EXPECT_TRUE(state->tree_changed);
  // The script's list was handed over whole.
  EXPECT_TRUE(state->host->shared->pending_ops.borrow()->empty());
  EXPECT_TRUE(state->ops.empty());
  EXPECT_TRUE(lines_of("js").empty());
}

// An orphan that nothing took back is freed at the end of the turn; the
// script's object for it names no node any more.
TEST_F(TurnTest, NodesTheCoreFreedAreForgottenByTheScript) {
  start_here(setup_for(R"(
    import { element, append } from 'qel:rt';
    let top = element('view');
    globalThis.kept = element('view');
    append(top, kept);
    top = null;
    setTimeout(() => {
      try { append(root, kept); console.log('inserted'); } catch (e) { console.log(e.message); }
      globalThis.kept = null;
    }, 10);
  )"));
  constexpr NodeId kTop = 2, kKept = 4;
  // The top goes with the garbage (at the latest here); its release leaves
  // the kept node without parent, and the turn frees it.
  qel_js::host::collect_garbage(*state->host);
  (void)commit(*state);
  EXPECT_FALSE(state->dispatcher->is_live(kTop));
  EXPECT_FALSE(state->dispatcher->is_live(kKept));
  ASSERT_TRUE(advance_clock(*state, 10ms, record->receiver, false));
  EXPECT_EQ(lines_of("js"), std::vector<std::string>{"qel: not a node"});
  // Its finalizer sends no second release.
  qel_js::host::collect_garbage(*state->host);
  EXPECT_TRUE(state->host->shared->released_nodes.borrow()->empty());
  (void)commit(*state);
  EXPECT_TRUE(lines_of("qel_engine").empty()) << "no invalid op";
}

TEST_F(TurnTest, ClosuresFollowTheBatchAndStillGoWhileQuitting) {
  start_here(setup_for(""));
  std::vector<int> ran;
  auto queue_closures = [&] {
    for (int i = 0; i < 3; ++i) state->ui_closures.push_back([&ran, i] { ran.push_back(i); });
  };
  add_view();
  queue_closures();
  run_turn(*state);
  {
    std::lock_guard lock(sink->mutex);
    // The start's first frame (the root's traversal order), then the turn's.
    EXPECT_EQ(sink->events, (std::vector<std::string>{"batch", "batch", "closure", "closure", "closure"}));
    for (UiClosure& c : sink->closures) c();
    sink->closures.clear();
    sink->events.clear();
  }
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  // Quitting: the commit's updates are not sent, the closures are.
  state->quitting = true;
  add_view();
  queue_closures();
  run_turn(*state);
  std::lock_guard lock(sink->mutex);
  EXPECT_EQ(sink->events, (std::vector<std::string>{"closure", "closure", "closure"}));
  EXPECT_TRUE(state->ui_closures.empty());
}

// A Settle's closure for the UI thread is handed over by the turn after it
// was handled, behind the view updates of what the messages before the
// Settle changed, on the channel that carries them.
TEST_F(TurnTest, ASettlesClosureForTheUiFollowsTheViewsOfWhatCameBeforeIt) {
  start_here(setup_for(""));
  {
    std::lock_guard lock(sink->mutex);
    sink->events.clear();
    sink->batches.clear();
  }
  (void)record->sender.send(EngineEvent(qel_core::messages::RunClosure{[this] { add_view(); }}));
  bool ran = false;
  ASSERT_TRUE(dispatch_event(
      *state, EngineEvent(qel_core::messages::Settle{.after_commit = [&ran] { ran = true; }}), record->receiver));
  run_turn(*state);
  std::lock_guard lock(sink->mutex);
  EXPECT_EQ(sink->events, (std::vector<std::string>{"batch", "closure"}));
  ASSERT_EQ(sink->batches.size(), 1u);
  EXPECT_FALSE(sink->batches[0].empty()) << "the view the message before the Settle added";
  EXPECT_FALSE(ran) << "the closure runs where the sink runs it, not on the engine's thread";
  sink->closures.back()();
  EXPECT_TRUE(ran);
}

TEST_F(TurnTest, TheBatchCapCountsTheCommandsOfOneTurn) {
  // 60 commands on each of five ticks, under a cap of 100: each turn hands
  // the list over, so the script is never stopped.
  EngineSetup setup = setup_for(R"(
    import { element, append } from 'qel:rt';
    let ticks = 0;
    const timer = setInterval(() => {
      for (let i = 0; i < 30; i++) append(root, element('view'));
      if (++ticks === 5) { clearInterval(timer); console.log('done'); }
    }, 10);
  )");
  setup.batch_cap = 100;
  start_here(std::move(setup));
  ASSERT_TRUE(advance_clock(*state, 100ms, record->receiver, false));
  EXPECT_EQ(lines_of("js"), std::vector<std::string>{"done"});
  EXPECT_EQ(state->dispatcher->child_ids(1).size(), 150u);
  EXPECT_FALSE(state->host->shared->has_fatal());
}

TEST_F(TurnTest, ANodeLimitStopsTheScriptOnceAndLaterTimersDoNotRun) {
  EngineSetup setup = setup_for(R"(
    import { element, append } from 'qel:rt';
    for (let i = 0; i < 20; i++) append(root, element('view'));
    setTimeout(() => console.log('later'), 10);
  )");
  setup.dispatcher.node_limit = 10;
  start_here(std::move(setup));
  ASSERT_TRUE(advance_clock(*state, 50ms, record->receiver, false));
  EXPECT_EQ(lines_of("js"), std::vector<std::string>{"stopped: the app created more than 10 nodes and was stopped"});
  EXPECT_TRUE(state->host->shared->has_fatal());
  std::lock_guard lock(sink->mutex);
  ASSERT_EQ(sink->errors.size(), 1u);
  EXPECT_EQ(sink->errors[0].kind, error::ScriptErrorKind::Stopped);
}

// A fatal command in the middle of a batch: the native calls after it are
// answered once each with the stop, the one nobody waits for (id 0) is
// logged as a warning.
TEST_F(TurnTest, NativeCallsThatAFatalBatchDroppedAreAnsweredOnce) {
  EngineSetup setup = setup_for("");
  setup.dispatcher.node_limit = 1;
  start_here(std::move(setup));
  namespace op = qel_core::messages;
  auto spawn = [](uint64_t id) {
    op::CoreCall call;
    call.kind = op::CoreCallKind::SpawnTask;
    call.operand = id;
    call.run = std::make_shared<std::move_only_function<void()>>([] {});
    return op::OpRecord{std::move(call)};
  };
  state->ops.push_back(op::OpRecord{op::CreateElement{2, 0}});
  state->ops.push_back(spawn(11));
  state->ops.push_back(spawn(0));
  state->core_state->script_events.clear();
  EXPECT_EQ(run_op_batch(*state), 3u);
  std::vector<std::pair<uint32_t, qel_core::records::CallResult>> answers;
  for (auto& event : state->core_state->script_events) {
    if (auto* answer = std::get_if<qel_core::state::CallAnswer>(&event.record))
      answers.emplace_back(answer->call, answer->result);
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].first, 11u);
  ASSERT_FALSE(answers[0].second.has_value());
  EXPECT_EQ(answers[0].second.error(), (qel_core::records::CallError{2, "the script stopped before the call ran"}));
  EXPECT_EQ(lines_of("qel_core::services"),
            std::vector<std::string>{"a native call failed: the script stopped before the call ran"});
  EXPECT_TRUE(state->host->shared->has_fatal());
}

TEST_F(TurnTest, AnIntervalThatCameLateRunsOnceThenFromNow) {
  start_here(setup_for("setInterval(() => console.log('tick'), 100);"));
  const Instant begin = state->clock->now();
  state->clock->set(begin + 350ms);
  run_turn(*state);
  EXPECT_EQ(lines_of("js"), std::vector<std::string>{"tick"});
  EXPECT_EQ(next_wakeup(*state), begin + 450ms);
  run_turn(*state);
  EXPECT_EQ(lines_of("js").size(), 1u) << "nothing more is due";
}

TEST_F(TurnTest, AZeroIntervalRunsOncePerTurnOneMillisecondApart) {
  start_here(setup_for("let n = 0; setInterval(() => console.log('run ' + ++n), 0);"));
  // The first turn runs it once and schedules it 1 ms later.
  const Instant begin = state->clock->now();
  EXPECT_TRUE(lines_of("js").empty()) << "start-up runs no timers";
  run_turn(*state);
  EXPECT_EQ(lines_of("js"), std::vector<std::string>{"run 1"});
  EXPECT_EQ(next_wakeup(*state), begin + 1ms);
  run_turn(*state);
  EXPECT_EQ(lines_of("js").size(), 1u) << "not due again in the same instant";
  state->clock->set(begin + 1ms);
  run_turn(*state);
  EXPECT_EQ(lines_of("js").back(), "run 2");
  EXPECT_EQ(next_wakeup(*state), begin + 2ms);
}

TEST_F(TurnTest, AQuietEngineCollectsGarbageAfterTheTreeChanged) {
  EngineSetup setup = setup_for("import { element, append } from 'qel:rt'; append(root, element('view'));");
  setup.clock.reset();
  setup.perf_log = true;
  start_here(std::move(setup));
  ASSERT_TRUE(state->tree_changed);
  EXPECT_FALSE(state->last_collection);
  // The loop thread owns the state while it runs: the test watches the
  // collections through the shared recorder and reads the state after the
  // join.
  auto recorder = std::make_shared<perf::PerfStats>();
  state->perf = recorder;
  EventSender sender = record->sender;
  std::thread loop([&] { run_loop(*state, record->receiver); });
  // No message since the start: the collection is due at once.
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (recorder->summarize().gc_count == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(5ms);
  (void)sender.send(EngineEvent(qel_core::messages::Stop{}));
  loop.join();
  EXPECT_EQ(recorder->summarize().gc_count, 1u);
  EXPECT_FALSE(state->tree_changed);
  EXPECT_TRUE(state->last_collection);
  const std::vector<std::string> perf_lines = lines_of("qel::perf");
  EXPECT_EQ(std::count_if(perf_lines.begin(), perf_lines.end(),
                          [](const std::string& line) { return line.starts_with("gc: ") && line.ends_with("µs"); }),
            1);
}

// Three lists with three pending cells each; the stand-in list-row entry
// draws nothing and records which list each row was for.
TEST_F(TurnTest, RowsAreBroughtInOnePerStepRoundTheLists) {
  start_here(setup_for(R"(
    import { element, append } from 'qel:rt';
    for (let i = 0; i < 3; i++) append(root, element('list'));
  )"));
  std::vector<NodeId> lists = state->dispatcher->child_ids(1);
  ASSERT_EQ(lists.size(), 3u);
  for (NodeId id : lists) {
    qel_core::commands::ListState* list = state->dispatcher->list_state(id);
    ASSERT_NE(list, nullptr);
    list->count = 3;
    list->estimated_size = 10;
    list->viewport = 30;
    for (uint32_t i = 0; i < 3; ++i) list->slots.push_back({.bound_item = i, .marked_item = i});
    state->dispatcher->queue_list(id);
  }
  std::vector<NodeId> rows;
  state->list_row_entry = [&](EngineState&, const qel_core::commands::SettledCells& request) {
    for (size_t i = 0; i < request.cells.size(); ++i) rows.push_back(request.list);
  };
  (void)commit(*state);
  const NodeId a = lists[0], b = lists[1], c = lists[2];
  EXPECT_EQ(rows, (std::vector<NodeId>{a, b, c, a, b, c, a, b, c}));
  EXPECT_TRUE(state->dispatcher->pending_lists().empty());
}

TEST_F(TurnTest, AFirstRowStepThatTakesTooLongIsTheOnlyOne) {
  // Items 6 and 7 lie past the rows a wheel turn can reach.
  start_with_pending_rows({6, 7});
  state->core_state->ticked_since_batch = true;  // 2 ms of rows in this commit
  int steps = 0;
  state->list_row_entry = [&](EngineState&, const qel_core::commands::SettledCells&) {
    ++steps;
    std::this_thread::sleep_for(3ms);
  };
  (void)commit(*state);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(state->dispatcher->pending_lists().size(), 1u);
  // No tick since: no rows in this commit.
  (void)commit(*state);
  EXPECT_EQ(steps, 1);
}

// Rows the window shows, and those a wheel turn can bring into view before
// the next commit (a viewport of 30 keeps a lead of 30: rows 0 to 5), come
// in whatever the tick and the budget, and only they: a commit without a
// tick, whose first step already takes too long, brings in items 5, 2 and
// 0 (the one ahead first, by the settling order); item 8 waits.
TEST_F(TurnTest, RowsAWheelTurnCanReachComeInPastTheBudgetAndNoOthers) {
  start_with_pending_rows({8, 5, 2, 0});
  state->core_state->ticked_since_batch = false;
  std::vector<uint32_t> items;
  state->list_row_entry = [&](EngineState&, const qel_core::commands::SettledCells& request) {
    for (const auto& [cell, item] : request.cells) items.push_back(item);
    std::this_thread::sleep_for(3ms);
  };
  (void)commit(*state);
  EXPECT_EQ(items, (std::vector<uint32_t>{5, 2, 0}));
  EXPECT_EQ(state->dispatcher->pending_lists().size(), 1u);
  // After a tick the budget takes the one left.
  state->core_state->ticked_since_batch = true;
  (void)commit(*state);
  EXPECT_EQ(items, (std::vector<uint32_t>{5, 2, 0, 8}));
  EXPECT_TRUE(state->dispatcher->pending_lists().empty());
}

namespace ev = qel_core::records;

// Scroll views whose onScroll logs the offset it is given: one throttled
// to 100 ms, one without a throttle.
constexpr const char* kScrollView = R"(
  import { element, append, prop } from 'qel:rt';
  const log = name => e => console.log(name + ' ' + e.offset.y + ' ' + e.size.height + ' ' + e.zoomScale);
  const view = element('scroll');
  prop(view, 'scrollEventThrottle', 100);
  prop(view, 'onScroll', log('scroll'));
  prop(view, 'onMouseMove', e => console.log('move ' + e.offset.x));
  append(root, view);
  const plain = element('scroll');
  prop(plain, 'onScroll', log('plain'));
  append(root, plain);
)";

// What the UI thread sends for a scroll view whose offset moved.
ev::FieldList scroll_payload(float y, float height, double zoom = 1) {
  ev::FieldList fields;
  fields.fields = {{std::string(ev::kScrollEventOffset), ev::PointF{0, y}},
                   {std::string(ev::kScrollEventContentSize), ev::SizeF{50, 1000}},
                   {std::string(ev::kScrollEventSize), ev::SizeF{50, height}},
                   {std::string(ev::kScrollEventZoomScale), zoom}};
  return fields;
}

class ScrollEventsTest : public TurnTest {
 protected:
  void scrolled(NodeId node, float y, float height = 80) {
    ASSERT_TRUE(dispatch_event(*state,
                               EngineEvent(qel_core::messages::ElementEventMessage{
                                   {scroll_payload(y, height), node, qel_core::records::EventKind::Scroll}}),
                               record->receiver));
  }
};

TEST_F(ScrollEventsTest, AThrottledScrollViewEmitsOncePerIntervalWithTheLatestOffset) {
  start_here(setup_for(kScrollView));
  const NodeId view = state->dispatcher->child_ids(1).at(0);
  const Instant begin = state->clock->now();
  // The view scrolls every 20 ms; the first event after quiet goes at once.
  for (int step = 0; step <= 12; ++step) {
    state->clock->set(begin + step * 20ms);
    scrolled(view, static_cast<float>(step * 10));
    run_turn(*state);
  }
  EXPECT_EQ(lines_of("js"), (std::vector<std::string>{"scroll 0 80 1", "scroll 50 80 1", "scroll 100 80 1"}));
  EXPECT_EQ(next_wakeup(*state), begin + 300ms) << "the pending offset of 240 ms waits for its slot";
  state->clock->set(begin + 300ms);
  run_turn(*state);
  EXPECT_EQ(lines_of("js").back(), "scroll 120 80 1") << "the latest values, once";
  EXPECT_EQ(lines_of("js").size(), 4u);
}

TEST_F(ScrollEventsTest, AViewWithoutAThrottleHearsEveryScrollAtOnce) {
  start_here(setup_for(kScrollView));
  const NodeId plain = state->dispatcher->child_ids(1).at(1);
  for (float y : {10.0f, 20.0f, 30.0f}) scrolled(plain, y, 60);
  EXPECT_TRUE(state->scroll_throttles.empty());
  EXPECT_EQ(lines_of("js"), (std::vector<std::string>{"plain 10 60 1", "plain 20 60 1", "plain 30 60 1"}));
}

TEST_F(ScrollEventsTest, AScrollViewThatWentAwayIsPurgedWithoutAnEvent) {
  start_here(setup_for(kScrollView));
  state->scroll_throttles[999] = ScrollThrottle{100ms, std::nullopt, {}, {}, {0, 5}, 1, true};
  run_turn(*state);
  EXPECT_TRUE(state->scroll_throttles.empty());
  EXPECT_TRUE(lines_of("js").empty());
}

// A throttle of any size keeps the next emission's instant representable.
TEST_F(ScrollEventsTest, AHugeThrottleIsHeldToAYear) {
  start_here(setup_for(R"(
    import { element, append, prop } from 'qel:rt';
    const view = element('scroll');
    prop(view, 'scrollEventThrottle', 1e30);
    prop(view, 'onScroll', e => console.log('scroll ' + e.offset.y));
    append(root, view);
  )"));
  const NodeId view = state->dispatcher->child_ids(1).at(0);
  scrolled(view, 5);
  run_turn(*state);
  scrolled(view, 6);
  run_turn(*state);
  EXPECT_EQ(lines_of("js"), std::vector<std::string>{"scroll 5"});
  EXPECT_EQ(state->scroll_throttles.at(view).interval, std::chrono::hours(24 * 365));
}

TEST_F(TurnTest, MouseMovesAreThinnedPerNodeToOneEvery8Ms) {
  start_here(setup_for(kScrollView));
  const NodeId view = state->dispatcher->child_ids(1).at(0);
  const Instant begin = state->clock->now();
  // Moves arrive as element events; the core keeps the latest per node.
  auto move = [&](NodeId node, float x) {
    ASSERT_TRUE(dispatch_event(*state,
                               EngineEvent(qel_core::messages::ElementEventMessage{
                                   {ev::Offset{{x, 0}}, node, qel_core::records::EventKind::MouseMove}}),
                               record->receiver));
  };
  move(view, 1);
  move(view, 2);
  run_turn(*state);
  EXPECT_EQ(lines_of("js"), std::vector<std::string>{"move 2"});
  state->clock->set(begin + 5ms);
  move(view, 3);
  run_turn(*state);
  EXPECT_EQ(lines_of("js").size(), 1u) << "5 ms after the last flush";
  EXPECT_EQ(next_wakeup(*state), begin + 8ms);
  state->clock->set(begin + 8ms);
  run_turn(*state);
  EXPECT_EQ(lines_of("js").back(), "move 3");
}

TEST_F(TurnTest, APressBubblesFromItsTargetToItsAncestorsHandlers) {
  start_here(setup_for(R"(
    import { element, append, prop } from 'qel:rt';
    const outer = element('view');
    const middle = element('view');
    const inner = element('view');
    prop(outer, 'onPress', () => console.log('outer'));
    prop(inner, 'onPress', () => console.log('inner'));
    append(middle, inner);
    append(outer, middle);
    append(root, outer);
  )"));
  const NodeId outer = state->dispatcher->child_ids(1).at(0);
  const NodeId middle = state->dispatcher->child_ids(outer).at(0);
  const NodeId inner = state->dispatcher->child_ids(middle).at(0);
  ASSERT_TRUE(dispatch_event(*state,
                             EngineEvent(qel_core::messages::ElementEventMessage{
                                 {ev::NoPayload{}, inner, qel_core::records::EventKind::Press}}),
                             record->receiver));
  run_turn(*state);
  EXPECT_EQ(lines_of("js"), (std::vector<std::string>{"inner", "outer"}));
}

TEST_F(TurnTest, TheCoresElementEventsReachTheScriptInTheCommit) {
  start_here(setup_for(R"(
    import { element, append, prop } from 'qel:rt';
    const view = element('view');
    prop(view, 'onLayout', e => {
      console.log('layout ' + e.layout.origin.x + ' ' + e.layout.size.width);
      append(root, element('view'));
    });
    append(root, view);
  )"));
  const NodeId view = state->dispatcher->child_ids(1).at(0);
  ev::FieldList fields;
  fields.fields = {{"layout", ev::RectF{3, 4, 100, 50}}, {"layout", 1.0}};
  state->dispatcher->outgoing_events().push_back({std::move(fields), view, qel_core::records::EventKind::Layout});
  (void)commit(*state);
  // The view's own first frame is reported before the queued event.
  EXPECT_EQ(lines_of("js"), (std::vector<std::string>{"layout 0 800", "layout 3 100"}));
  EXPECT_EQ(state->dispatcher->child_ids(1).size(), 3u) << "each handler's command applied in the same commit";
}

TEST_F(TurnTest, ATaskWokenFromAnotherThreadWakesAnIdleEngine) {
  EngineSetup setup = setup_for("");
  setup.clock.reset();
  start_here(std::move(setup));
  std::atomic<int> polls{0};
  std::promise<qel_core::executor::Waker> waker_out;
  state->executor->insert_task(
      qel_core::executor::kCoreOwnerTag,
      qel_core::executor::make_future([&, first = true](const qel_core::executor::Waker& w) mutable {
        ++polls;
        if (std::exchange(first, false)) {
          waker_out.set_value(w);
          return qel_core::executor::Poll::Pending;
        }
        return qel_core::executor::Poll::Ready;
      }));
  EventSender sender = record->sender;
  std::thread loop([&] { run_loop(*state, record->receiver); });
  qel_core::executor::Waker waker = waker_out.get_future().get();
  EXPECT_EQ(polls.load(), 1);
  std::thread([waker] { waker.wake(); }).join();
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (polls.load() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  (void)sender.send(EngineEvent(qel_core::messages::Stop{}));
  loop.join();
  EXPECT_EQ(polls.load(), 2);
  EXPECT_EQ(state->executor->task_count(), 0u);
}

TEST_F(TurnTest, TheExecutorsTimersAreWakeUpsOfTheEngineClock) {
  start_here(setup_for(""));
  const Instant begin = state->clock->now();
  qel_core::executor::TaskRecord record;
  record.kind = qel_core::executor::TaskRecord::Kind::ListRange;
  // Engine-thread code schedules it with the engine clock as its thread's.
  qel_core::records::ClockSetting previous = qel_core::records::set_thread_clock({true, state->clock});
  qel_core::executor::TaskHandle handle =
      qel_core::executor::schedule_timer(*state->executor, qel_core::executor::kCoreOwnerTag,
                                         qel_core::records::Duration::from_millis(40), std::move(record));
  qel_core::records::set_thread_clock(std::move(previous));
  run_turn(*state);  // the sleep registers on its first poll
  EXPECT_EQ(next_wakeup(*state), begin + 40ms);
  ASSERT_TRUE(advance_clock(*state, 50ms, record_receiver(), false));
  EXPECT_EQ(state->executor->task_count(), 0u) << "the timer's task ran at 40 ms of manual time";
  EXPECT_EQ(next_wakeup(*state), std::nullopt);
}

TEST(ContentSizeMerge, EachSizeTakesTheLastOfItsViewUnlessAScrollStandsBetween) {
  namespace vu = qel_core::records;
  auto sizes = [](std::vector<ViewUpdate>& items) {
    std::vector<float> widths;
    for (const ViewUpdate& u : items)
      if (const auto* s = u.get_if<vu::SetContentSize>()) widths.push_back(s->width);
    return widths;
  };
  std::vector<ViewUpdate> plain;
  plain.emplace_back(vu::SetContentSize{7, 1, 1});
  plain.emplace_back(vu::SetContentSize{8, 2, 2});
  plain.emplace_back(vu::SetContentSize{7, 5, 5});
  merge_content_sizes(plain);
  EXPECT_EQ(sizes(plain), (std::vector<float>{5, 2, 5}));

  std::vector<ViewUpdate> scrolled;
  scrolled.emplace_back(vu::SetContentSize{7, 1, 1});
  scrolled.emplace_back(vu::ScrollBy{7, 0, 10});
  scrolled.emplace_back(vu::SetContentSize{7, 5, 5});
  merge_content_sizes(scrolled);
  EXPECT_EQ(sizes(scrolled), (std::vector<float>{1, 5})) << "the size before the scroll keeps its own values";
}

struct HostCallCase {
  const char* name;
  bool attached;     // an embedding application is attached
  bool handled;      // it handles "f"
  bool local_host;
  const char* answer;  // the error text the call is answered with; "" for none yet
  int root_commands;   // view commands given to node 1
};

TEST_F(TurnTest, CoreHostCallsGoToTheEmbedderOrAreAnsweredHere) {
  const HostCallCase cases[] = {
      {"handled", true, true, false, "", 0},
      {"unhandled", true, false, false, "host.call(\"f\"): the embedding app handles no \"f\"", 0},
      {"no host", false, false, false, "qel/host: this platform has no host", 0},
      {"no host, local host", false, false, true, "", 1},
  };
  for (const HostCallCase& c : cases) {
    SCOPED_TRACE(c.name);
    class Handler final : public host_channel::HostHandler {
     public:
      void handle(host_channel::HostInvocation invocation) override { calls.push_back(std::move(invocation)); }
      std::vector<host_channel::HostInvocation> calls;
    };
    auto handler = std::make_shared<Handler>();
    EngineSetup setup = setup_for("");
    auto [link, counter] = host_channel::new_host_link();
    link->available = c.attached;
    if (c.handled) link->handlers["f"] = handler;
    setup.host_link = link;
    setup.local_host = c.local_host;
    start_here(std::move(setup));
    std::vector<std::string> answers;
    qel_core::events::host::expect_native_answer(*state->core_state, 7, [&](qel_core::messages::HostResult r) {
      answers.push_back(std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "value");
    });
    state->host_calls.push_back({7, "f", qel_util::JsonValue(1)});
    const auto output = commit(*state);
    EXPECT_EQ(handler->calls.size(), c.handled ? 1u : 0u);
    EXPECT_EQ(answers, std::string(c.answer).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.answer});
    // A call given to node 1 leaves with the frame as a forwarded command.
    std::vector<qel_core::records::Command> forwarded;
    for (const auto& u : output.value_or(std::vector<qel_core::records::ViewUpdate>{})) {
      if (const auto* command = u.get_if<qel_core::records::Command>()) forwarded.push_back(*command);
    }
    EXPECT_TRUE(state->dispatcher->view_commands().empty());
    ASSERT_EQ(forwarded.size(), static_cast<size_t>(c.root_commands));
    if (c.root_commands > 0) {
      EXPECT_EQ(forwarded[0].command.code, qel_core::messages::to_byte(qel_core::messages::ViewCommandKind::HostCall));
      EXPECT_EQ(forwarded[0].node, 1u);
    }
    if (c.handled) {
      // The embedder's answer comes back as an engine message.
      handler->calls[0].reply->answer(qel_util::JsonValue(true));
      ASSERT_TRUE(advance_clock(*state, 0ms, record->receiver, false));
      EXPECT_EQ(answers, std::vector<std::string>{"value"});
    }
    drop_engine_state(std::move(state), record->receiver);
  }
}

// A list of 1,000 items of estimated size 50 in a 500-high box.
constexpr const char* kThousandItemList = R"(
    import { element, append, prop } from 'qel:rt';
    const list = element('list');
    prop(list, 'style', { width: 300, height: 500 });
    prop(list, 'count', 1000);
    prop(list, 'estimatedItemSize', 50);
    append(root, list);
  )";

// A list of 1,000 items of estimated size 50 in a 500-high box: one frame
// gives it its content size and slots down to 1,500, and the op batch then
// renders only the visible items 0 to 9 and those within a wheel step below
// them, 10 and 11.
TEST_F(TurnTest, AListsFirstFrameBindsItsVisibleRowsAndAWheelStepBelow) {
  start_here(setup_for(kThousandItemList));
  const NodeId id = state->dispatcher->child_ids(1).at(0);
  qel_core::commands::ListState* list = state->dispatcher->list_state(id);
  ASSERT_NE(list, nullptr);
  EXPECT_FLOAT_EQ(list->viewport, 500);
  ASSERT_TRUE(list->pass.window);
  EXPECT_EQ(list->pass.window->last, 30u);
  EXPECT_FLOAT_EQ(list->row_start(list->pass.window->last).start, 1500);
  bool sized = false;
  {
    std::lock_guard lock(sink->mutex);
    for (const auto& batch : sink->batches) {
      for (const ViewUpdate& u : batch) {
        if (const auto* size = u.get_if<qel_core::records::SetContentSize>(); size && size->node == id) {
          sized = size->height == 50000 && size->width == 300;
        }
      }
    }
  }
  EXPECT_TRUE(sized);

  // The turn's row steps rendered the bound slots; the others wait.
  std::vector<uint32_t> rendered;
  for (const auto& slot : list->slots) {
    if (slot.content_item && slot.content_item == slot.bound_item) rendered.push_back(*slot.content_item);
  }
  EXPECT_TRUE(state->dispatcher->pending_lists().empty());
  std::sort(rendered.begin(), rendered.end());
  EXPECT_EQ(rendered, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

// The platform's scroll reports move the list: scrolling by 40 per pass
// binds rows up to 160 beyond the visible end; a step of 600, more than a
// viewport, binds only the rows that overlap the visible part.
TEST_F(TurnTest, ScrollReportsBindRowsAheadOnlyWhileTheListMovesSlowly) {
  start_here(setup_for(kThousandItemList));
  const NodeId id = state->dispatcher->child_ids(1).at(0);
  qel_core::commands::ListState* list = state->dispatcher->list_state(id);
  ASSERT_NE(list, nullptr);
  auto bound = [&] {
    std::vector<uint32_t> items;
    for (const auto& slot : list->slots) {
      if (slot.bound_item && slot.marked_item == slot.bound_item) items.push_back(*slot.bound_item);
    }
    std::sort(items.begin(), items.end());
    return items;
  };
  auto scroll_to = [&](float y) {
    ASSERT_TRUE(dispatch_event(*state, EngineEvent(qel_core::messages::ScrollOffset{{0, y}, id, 0}), record->receiver));
    run_turn(*state);
  };
  for (float y = 40; y <= 200; y += 40) {
    scroll_to(y);
    std::vector<uint32_t> items = bound();
    ASSERT_FALSE(items.empty());
    // Bound: every row starting before the visible end plus 160, no other.
    EXPECT_FLOAT_EQ(list->scroll_offset, y);
    EXPECT_LT(list->row_start(items.back()).start, y + 500 + 160) << y;
    EXPECT_GE(list->row_start(items.back() + 1).start, y + 500 + 160) << y;
  }
  std::vector<uint32_t> before = bound();
  scroll_to(800);
  for (uint32_t item : bound()) {
    if (std::binary_search(before.begin(), before.end(), item)) continue;
    // Newly bound rows overlap the visible part [800, 1300].
    EXPECT_GT(list->row_start(item).start + 50, 800) << item;
    EXPECT_LT(list->row_start(item).start, 1300) << item;
  }
  std::vector<uint32_t> after = bound();
  for (uint32_t item = 16; item < 26; ++item) EXPECT_TRUE(std::binary_search(after.begin(), after.end(), item)) << item;
  EXPECT_FALSE(std::binary_search(after.begin(), after.end(), 26u));
}

}  // namespace
}  // namespace qel_engine::engine

namespace qel_engine::engine {
namespace {

class TurnCoreCallsTest : public TurnTest {};

TEST_F(TurnCoreCallsTest, TheCommitRunsThePostedCallsAndAThrowIsReported) {
  start_here(setup_for("globalThis.log = []; globalThis.note = (t) => { log.push(t); if (t === 'bad') throw new Error(t); };"));
  qel_js::callbacks::CallTargetRef note;
  qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
    qel_js::handles::Value global = qel_js::handles::global_object(ctx);
    qel_js::handles::Value fn = qel_js::handles::property(ctx, global.get(), "note");
    note = qel_js::callbacks::make_function_handle(ctx, fn.get());
  });
  ASSERT_TRUE(note);
  auto call = [&](std::string text) {
    qel_js::callbacks::CallRecord r;
    r.target = note;
    r.arguments = [text](qel_js::value_host::ScriptValueHost& h)
        -> std::expected<std::vector<qel_js::handles::Value>, std::string> {
      std::vector<qel_js::handles::Value> args;
      args.push_back(*h.make_string(text));
      return args;
    };
    return r;
  };
  note->post(call("one"));
  note->post(call("bad"));
  note->post(call("dropped"));
  EXPECT_TRUE(qel_js::callbacks::has_pending_core_calls(*state->host));
  (void)commit(*state);
  EXPECT_FALSE(qel_js::callbacks::has_pending_core_calls(*state->host));
  std::string log;
  qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
    auto value = qel_js::host::evaluate(ctx, "log.join()", "t.js", JS_EVAL_TYPE_GLOBAL);
    log = qel_js::handles::CString(ctx, value->get()).str();
  });
  EXPECT_EQ(log, "one,bad");
  size_t reported = 0;
  for (const std::string& line : lines_of("js")) reported += line.find("Error: bad") != std::string::npos;
  EXPECT_EQ(reported, 1u);
}

}  // namespace
}  // namespace qel_engine::engine

namespace qel_engine::engine {
namespace {

using qel_core::messages::HotUpdate;

// A development bundle: two modules, the entry inserting a function child
// that calls the component's wrapper under the root.
constexpr const char* kDevelopmentBundle = R"(
  import { hot } from 'qel:hot';
  import { text, insert } from 'qel:rt';
  globalThis.text = text;
  hot.define('src/comp.js', (module, exports) => {
    exports.Label = hot.component('src/comp.js', 'Label', () => text('old text'), 'v1');
  });
  hot.define('src/main.js', (module, exports, require) => {
    const { Label } = require('./comp.js');
    insert(root, () => Label({}), null);
  });
  hot.start('src/main.js');
)";

constexpr const char* kReplaceComponent = R"(
  __qel_hot.update({ 'src/comp.js': (module, exports) => {
    exports.Label = __qel_hot.component('src/comp.js', 'Label', () => text('new text'), 'v2');
  } });
)";

// Hot updates posted as tag-65 events and applied by the next turn.
class HotUpdateTest : public TurnTest {
 protected:
  // Posts the updates as tag-65 events, then runs one turn.
  void apply(std::vector<HotUpdate> updates) {
    for (HotUpdate& update : updates)
      ASSERT_TRUE(dispatch_event(*state, EngineEvent(std::move(update)), record_receiver()));
    run_turn(*state);
  }
  std::vector<std::string> lines(std::string_view target) const { return lines_of(target); }
  std::string global(const char* name) {
    std::string out;
    qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
      qel_js::handles::Value global = qel_js::handles::global_object(ctx);
      out = qel_js::handles::CString(ctx, qel_js::handles::property(ctx, global.get(), name).get()).str();
    });
    return out;
  }
};

TEST_F(HotUpdateTest, TheCompletionValueDecidesBetweenAppliedAndReload) {
  start_here(setup_for("globalThis.ran = [];"));
  struct Case {
    const char* code;
    bool applied;
  };
  const Case cases[] = {
      {"ran.push('true'); true", true},
      {"ran.push('false'); false", false},
      {"ran.push('undefined'); undefined", false},
      {"ran.push('one'); 1", false},
      {"ran.push('string'); 'true'", false},
  };
  for (const Case& c : cases) {
    logger.lines.clear();
    const int reloads_before = sink->reloads;
    apply({HotUpdate{"update.js", c.code, nullptr}});
    const std::vector<std::string> logged = lines(kScriptLogTarget);
    if (c.applied) {
      ASSERT_EQ(logged.size(), 1u) << c.code;
      EXPECT_TRUE(logged[0].starts_with("hot update applied in ") && logged[0].ends_with("µs")) << logged[0];
      EXPECT_EQ(sink->reloads, reloads_before) << c.code;
    } else {
      EXPECT_TRUE(logged.empty()) << c.code;
      EXPECT_EQ(sink->reloads, reloads_before + 1) << c.code;
    }
  }
  EXPECT_EQ(global("ran"), "true,false,undefined,one,string");
  EXPECT_TRUE(sink->errors.empty());
}

TEST_F(HotUpdateTest, FailuresAreReportedAndTheNextUpdateOfTheTurnStillRuns) {
  start_here(setup_for("globalThis.ran = [];"));
  auto map = std::make_shared<const std::string>(R"({"version":3,"sources":["src/thrower.ts"],"mappings":"AAAA"})");
  apply({
      HotUpdate{"thrower.js", "ran.push('thrower'); throw new Error('update broke');", map},
      HotUpdate{std::string("nul\0name.js", 11), "ran.push('nul name'); true", nullptr},
      HotUpdate{"nul-code.js", std::string("ran.push('nul code');\0", 22), nullptr},
      HotUpdate{"after.js", "ran.push('after'); true", nullptr},
  });
  EXPECT_EQ(global("ran"), "thrower,after") << "the NUL updates evaluated nothing";
  ASSERT_EQ(sink->errors.size(), 3u);
  for (const error::ScriptError& e : sink->errors) EXPECT_EQ(e.kind, error::ScriptErrorKind::HotUpdate);
  const std::vector<std::string> reported = lines("js");
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_TRUE(reported[0].starts_with("hot update failed: Error: update broke")) << reported[0];
  // The update's map rewrote its position in the report.
  EXPECT_NE(reported[0].find("src/thrower.ts:1:1"), std::string::npos) << reported[0];
  EXPECT_EQ(reported[0].find("thrower.js:"), std::string::npos) << reported[0];
  for (size_t i : {1u, 2u})
    EXPECT_TRUE(reported[i].starts_with("hot update failed: String contained internal null bytes")) << reported[i];
  ASSERT_EQ(lines(kScriptLogTarget).size(), 1u) << "the last one was applied";
  // The map of the update that threw is filed under its name and a colon.
  ASSERT_EQ(state->reporter->source_maps.size(), 1u);
  EXPECT_EQ(state->reporter->source_maps[0].name, "thrower.js:");
  EXPECT_EQ(sink->reloads, 0);
}

TEST_F(HotUpdateTest, AStoppedVmFailsEveryUpdateWithTheStopMessage) {
  start_here(setup_for("globalThis.ran = 0;"));
  (void)state->host->shared->record_fatal("the script was stopped for a test");
  apply({HotUpdate{"one.js", "true", nullptr}, HotUpdate{"two.js", "true", nullptr}});
  EXPECT_FALSE(state->host->context.borrow()->has_value()) << "the first update at depth 0 tore the VM down";
  // Then the turn's end reports the stop itself, once.
  EXPECT_EQ(lines("js"), (std::vector<std::string>{"hot update failed: the script was stopped for a test",
                                                    "hot update failed: the script was stopped for a test",
                                                    "stopped: the script was stopped for a test"}));
  EXPECT_TRUE(lines(kScriptLogTarget).empty());
}

TEST_F(HotUpdateTest, AnUpdatePastTheBundlesBudgetIsInterrupted) {
  start_here(setup_for(""));
  apply({HotUpdate{"spin.js", "for (;;) {}", nullptr}, HotUpdate{"next.js", "true", nullptr}});
  const std::vector<std::string> reported = lines("js");
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_TRUE(reported[0].starts_with(
      "hot update failed: the script was interrupted: loading the bundle exceeded its budget of 10000 ms"))
      << reported[0];
  // The VM still runs: the next update was applied.
  EXPECT_EQ(lines(kScriptLogTarget).size(), 1u);
}

TEST_F(HotUpdateTest, WithoutAScriptHostUpdatesAreDroppedUnreported) {
  EngineSetup setup;
  setup.kind = AppKind::NativeRoot;
  start_here(std::move(setup));
  ASSERT_FALSE(state->host);
  apply({HotUpdate{"x.js", "true", nullptr}});
  EXPECT_TRUE(state->core_state->hot_updates.empty());
  EXPECT_TRUE(sink->errors.empty());
  EXPECT_EQ(sink->reloads, 0);
}

// The core's handler, which also answers what the root holds on each
// counters query: the root's children and their texts.
class RootWatchingCore final : public CoreHandler {
 public:
  using Texts = std::vector<std::pair<NodeId, std::string>>;
  bool handle_event(qel_js::host::JsHost* host, EngineState& state, EngineEvent event) override {
    if (event.tag() == qel_core::messages::EngineEventTag::CountersQuery && state.dispatcher) {
      Texts texts;
      for (NodeId child : state.dispatcher->child_ids(1)) {
        const std::string* text = state.dispatcher->text_of(child);
        texts.emplace_back(child, text ? *text : "<no text>");
      }
      std::lock_guard lock(mutex);
      // Whether the first text node seen still exists.
      if (!seen.empty() && !seen[0].empty()) first_still_there.push_back(state.dispatcher->text_of(seen[0][0].first) != nullptr);
      seen.push_back(std::move(texts));
    }
    return inner.handle_event(host, state, std::move(event));
  }
  std::mutex mutex;
  std::vector<Texts> seen;
  std::vector<bool> first_still_there;
  CoreEventHandler inner;
};

TEST_F(HotUpdateTest, ThroughTheEngineThreadAnUpdateReplacesTheComponentsTextUnderTheRoot) {
  auto core = std::make_shared<RootWatchingCore>();
  EngineSetup setup = setup_for(kDevelopmentBundle);
  setup.clock.reset();
  setup.core = core;
  auto [tx, rx] = qel_util::channel<EngineEvent>();
  EventSender sender = tx;
  auto thread = start_engine_thread(EngineStart{std::move(setup), sink, std::move(tx), std::move(rx)});
  ASSERT_TRUE(thread.has_value()) << thread.error().message;

  auto settle = [&] {
    std::promise<void> settled;
    (void)sender.send(EngineEvent(qel_core::messages::Settle{[&](const auto&) { settled.set_value(); }}));
    ASSERT_EQ(settled.get_future().wait_for(10s), std::future_status::ready);
  };
  auto query = [&] {
    std::promise<void> answered;
    (void)sender.send(EngineEvent(qel_core::messages::CountersQuery{[&](const auto&) { answered.set_value(); }}));
    ASSERT_EQ(answered.get_future().wait_for(10s), std::future_status::ready);
  };
  settle();
  query();
  (void)sender.send(EngineEvent(HotUpdate{"update-1.js", kReplaceComponent, nullptr}));
  settle();
  query();
  (void)sender.send(EngineEvent(qel_core::messages::Stop{}));
  thread->join();

  std::lock_guard lock(core->mutex);
  ASSERT_EQ(core->seen.size(), 2u);
  const RootWatchingCore::Texts& before = core->seen[0];
  const RootWatchingCore::Texts& after = core->seen[1];
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].second, "old text");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].second, "new text");
  EXPECT_NE(after[0].first, before[0].first) << "a new text node took the old one's place";
  EXPECT_EQ(core->first_still_there, std::vector<bool>{false}) << "the old text node is gone";
  std::lock_guard sink_lock(sink->mutex);
  EXPECT_TRUE(sink->errors.empty()) << sink->errors[0].message;
  EXPECT_EQ(sink->reloads, 0);
}

}  // namespace
}  // namespace qel_engine::engine
