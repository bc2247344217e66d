/*
 * Runs the engine on the test thread and checks what its messages do to the core and what a turn
 * hands to the script. One fixture starts without a bundle and reads the core's state straight
 * after each dispatch. The other starts with a script: dispatched events and queued operations
 * wait in the engine until `run_turn` delivers them. Component handlers and the script's console
 * both log under "js", so one list of lines shows the order in which the two sides ran.
 */
#include "qel_engine/engine/core_handler.h"

#include <gtest/gtest.h>

#include "qel_core/components/instances/instance.h"
#include "qel_core/frame/watch.h"
#include "qel_js/ui/components.h"
#include "qel_js/host/host.h"
#include "qel_engine/start_slots.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_util/log.h"
#include "testing/capturing_logger.h"

namespace qel_engine::engine {
namespace {

namespace ee = qel_core::messages;
namespace ev = qel_core::records;
using qel_core::records::EventKind;

using qel_engine::testing::QuietSink;

// The engine started on the test thread with its own core and a manual
// clock, and no bundle: messages go through the engine's dispatch.
struct CoreHandlerTest : ::testing::Test {
  // Declared before `state`, so it is destroyed after it. The dispatches and the teardown both
  // need its receiver while the state still exists.
  std::optional<EngineStart> record;
  std::unique_ptr<EngineState> state;

  void start_engine(qel_core::state::CoreSettings settings = {}) {
    EngineSetup setup;
    setup.kind = AppKind::SourceBundle;
    setup.clock = std::make_shared<qel_util::ManualClock>();
    setup.core_settings = settings;
    // Both ends of the channel move into the record. Code that needs the receiver afterwards has
    // to take it from there.
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    record.emplace(EngineStart{std::move(setup), std::make_shared<QuietSink>(), std::move(tx), std::move(rx)});
    state = start(*record);
    ASSERT_TRUE(state);
  }
  // Answers whether the engine goes on: true for an ordinary message, false once `Stop` has been
  // handled.
  bool dispatch(EngineEvent event) { return dispatch_event(*state, std::move(event), record->receiver); }
  qel_core::state::CoreState& core() { return *state->core_state; }
  void TearDown() override {
    // A fatal assertion in `start_engine` does not skip the teardown, so `state` can still be null
    // here.
    if (state) drop_engine_state(std::move(state), record->receiver);
  }
};

TEST_F(CoreHandlerTest, TheEngineMakesTheCoreAtStartAndTheCountersComeFromIt) {
  start_engine();
  ASSERT_NE(state->core_state, nullptr);
  // Starts at zero, so the ones below can only come from the query's callback. The callback writes
  // to this local by reference and has to run within the dispatch.
  ee::CoreCounters seen{};
  EXPECT_TRUE(dispatch(ee::CountersQuery{[&](const ee::CoreCounters& c) { seen = c; }}));
  // The root is counted, with its layout node.
  EXPECT_EQ(seen[0], 1u);
  EXPECT_EQ(seen[1], 1u);
  // The handler answers {0, 0} until it has taken the core, so {1, 1} also shows that it holds the
  // engine's core by now.
  EXPECT_EQ(state->core->node_counts(), (std::pair<uint64_t, uint64_t>{1, 1}));
}

TEST_F(CoreHandlerTest, StopEndsTheEngineAndMovesReachTheCoreCoalesced) {
  start_engine();
  EXPECT_TRUE(dispatch(ev::ElementEvent{ev::Mouse{}, 7, EventKind::MouseMove}));
  EXPECT_TRUE(dispatch(ev::ElementEvent{ev::Mouse{}, 7, EventKind::MouseMove}));
  EXPECT_TRUE(dispatch(ev::ElementEvent{ev::Mouse{}, 9, EventKind::MouseMove}));
  // Three moves leave two entries: the second move on view 7 shares the entry of the first, and
  // view 9 has its own.
  EXPECT_EQ(core().coalesced_moves.size(), 2u);
  // The event count goes up for each arrival, so coalescing does not lower it: 3 events, 2
  // entries.
  EXPECT_EQ(core().element_event_count, 3u);
  EXPECT_FALSE(dispatch(ee::Stop{}));
}

TEST_F(CoreHandlerTest, ThePerformanceTraceLogsEachElementEvent) {
  qel_testing::CapturingLogger log;
  start_engine({.perf_trace = true});
  EXPECT_TRUE(dispatch(ev::ElementEvent{ev::NoPayload{}, 7, EventKind::PressDown}));
  // Looks for one line instead of comparing the whole log, so whatever else the start logs does
  // not matter.
  EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "INFO qel::perf: event PressDown on view 7"),
            log.lines.end());
}

TEST_F(CoreHandlerTest, TheQuitListenerSettingReachesTheSharedFlag) {
  start_engine();
  // The shared flag and the core's note of what it published are both set to true, as if a quit
  // listener had existed. The core has none, so the watch step finds a difference and publishes
  // false.
  record->quit_listeners->store(true);
  core().quit_listeners_published = true;
  (void)qel_core::frame::watch_step(core());
  EXPECT_FALSE(record->quit_listeners->load());
  EXPECT_TRUE(core().quit_on_request);
}

// The op batch ends with the watch step: the commit's batch carries the
// mounting and the frames of what the commands built, and a second commit
// with nothing new sends nothing.
TEST_F(CoreHandlerTest, TheCommitHandsOutTheWatchStepsViewUpdates) {
  start_engine();
  namespace op = qel_core::messages;
  // The commands go straight into the state's op list, with no script involved. Node 3 must be
  // created before the insert that puts it under node 1, the root.
  state->ops.push_back({op::CreateElement{3, 0}});
  state->ops.push_back({op::InsertChild{0, qel_core::records::kNoNode, 1, 3}});
  std::optional<std::vector<ViewUpdate>> out = commit(*state);
  ASSERT_TRUE(out);
  std::vector<qel_core::records::ViewUpdateTag> tags;
  for (const ViewUpdate& u : *out) tags.push_back(u.tag());
  using T = qel_core::records::ViewUpdateTag;
  // A plain new view is sent no transform: it starts without one.
  EXPECT_EQ(tags, (std::vector<T>{T::CreateView, T::InsertView, T::SetPaint, T::SetFrame, T::SetTraversalOrder}));
  // The start's first frame sent the root's traversal order.
  EXPECT_EQ(state->produced_frames, 2u);
  // The first commit used up both ops. No batch at all comes back, which is different from an
  // empty batch.
  EXPECT_FALSE(commit(*state));
}


// --- The core's deliveries in the turn ---------------------------------------

using qel_core::records::NodeId;

// A component handler that logs under "js", beside the script's console.
class LoggingHandler final : public qel_core::components::EventHandler {
 public:
  void call(const ev::EventPayload& payload) override {
    // Null for any payload other than a click, which is then logged as "card 0", so a wrongly
    // routed event shows up in the compared lines.
    const auto* press = std::get_if<ev::PointerClick>(&payload);
    QEL_INFO("js", "card {}", press ? press->click_count : 0);
  }
};

// The engine with a bundle, on the test thread.
struct DeliveryTurnTest : ::testing::Test, testing::ScriptEngine {
  void start_with(std::string source) {
    // The one-argument function hides the base's function of the same name, so the base has to be
    // named here.
    ScriptEngine::start_with(source, std::make_shared<QuietSink>());
    ASSERT_TRUE(state);
  }
  void TearDown() override { stop(); }
  // Files a promise for call `id` whose outcome the script logs.
  void await_call(uint32_t id) {
    qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
      JSValue promise = qel_js::components::new_call_promise(ctx, id);
      JSValue global = JS_GetGlobalObject(ctx);
      // Setting the property takes over the reference to `promise`, so only the global object's
      // own reference is freed afterwards.
      JS_SetPropertyStr(ctx, global, "pending", promise);
      JS_FreeValue(ctx, global);
      // An answer with bytes is logged as its type and length, such as "image/png 4", any other
      // answer as JSON, and a failure with its message.
      auto done = qel_js::host::evaluate(
          ctx,
          "pending.then(v => console.log(v && v.bytes ? v.type + ' ' + v.bytes.byteLength : JSON.stringify(v)),"
          " e => console.log('rejected ' + e.message));",
          "await.js", JS_EVAL_TYPE_GLOBAL);
      ASSERT_TRUE(done.has_value());
    });
  }
};

TEST_F(DeliveryTurnTest, PressesReachTheComponentsHandlerAndTheScriptInArrivalOrder) {
  start_with(R"(
    import { element, append, prop } from 'qel:rt';
    const card = element('view');
    prop(card, 'onPress', e => console.log('script ' + e.clickCount));
    append(root, card);
  )");
  const NodeId card = state->dispatcher->child_ids(1).at(0);
  namespace c = qel_core::components;
  c::ComponentInstance& instance =
      state->core_state->components.put(card, c::new_instance_record(c::NoObject{}, nullptr, {}, std::nullopt));
  // The table is keyed by the node the handler sits on. The 0 here, and in the listener bit below,
  // is the byte of `EventKind::Press`.
  instance.handler_table[card] = {c::HandlerEntry{0, c::EventHandlerRef(new LoggingHandler), {}}};
  // The script listens on the host element too, as the host filter records
  // it; without that the component's handler would consume the press.
  instance.listened_events.set(0, true);
  // Both presses are dispatched before any turn runs, so the order checked below is that of the
  // queue: each press goes to the component and then to the script before the next one starts.
  for (uint32_t clicks : {1u, 2u}) {
    ASSERT_TRUE(dispatch_event(*state,
                               EngineEvent(ee::ElementEventMessage{
                                   {ev::PointerClick{{1, 1}, {1, 1}, clicks, {}}, card, EventKind::Press}}),
                               record->receiver));
  }
  run_turn(*state);
  EXPECT_EQ(js_lines(), (std::vector<std::string>{"card 1", "script 1", "card 2", "script 2"}));
}

TEST_F(DeliveryTurnTest, LaterAnswersSettleTheScriptsCallsThroughTheTurn) {
  start_with(R"(
    import { element, append } from 'qel:rt';
    append(root, element('webview'));
  )");
  const NodeId view = state->dispatcher->child_ids(1).at(0);
  state->core_state->web_evaluations.platform_evaluates = true;
  std::vector<qel_core::state::CanvasRenderRequest> renders;
  state->core_state->canvas_renderer = [&renders](qel_core::state::CanvasRenderRequest r) {
    renders.push_back(std::move(r));
  };
  // The promise is filed under 71 before the evaluation carrying that number is queued, so the
  // answer finds something to settle.
  await_call(71);
  queue({qel_core::messages::EvaluateScript{"1 + 2", 1, 0, view, 71}});
  run_turn(*state);
  ASSERT_EQ(state->core_state->web_evaluations.pending.size(), 1u);
  // The key of the pending entry is the request's id. The platform's answer must carry the same id
  // in its "id" field to be matched with call 71.
  const double request = state->core_state->web_evaluations.pending.begin()->first;
  ASSERT_TRUE(dispatch_event(*state,
                             EngineEvent(ee::ElementEventMessage{
                                 {ev::FieldList{{{"id", request}, {"data", std::string(R"({"status":"ok","value":3})")}}},
                                  view, EventKind::WebEvaluation}}),
                             record->receiver));
  run_turn(*state);
  // Settling a promise only queues its callbacks as jobs, so a second turn runs before the log is
  // read.
  run_turn(*state);
  // The script gets the answer without its status: {"status":"ok","value":3} arrives as
  // {"value":3}.
  EXPECT_EQ(js_lines(), (std::vector<std::string>{"{\"value\":3}"}));
  logger.lines.clear();
  await_call(72);
  // The render goes to the platform at 2 pixels per unit; its PNG comes
  // back as the canvas-image event on node 1.
  auto render = std::make_shared<qel_core::messages::OffscreenRender>();
  render->width = 3;
  render->height = 2;
  render->scale = 2.0f;
  queue({qel_core::messages::EncodeOffscreenCanvas{render, 72}});
  run_turn(*state);
  ASSERT_EQ(renders.size(), 1u);
  // 3 by 2 units at a scale of 2 make 6 by 4 pixels.
  EXPECT_EQ(renders[0].width, 6u);
  EXPECT_EQ(renders[0].height, 4u);
  // Handing the render to the platform does not settle call 72; the promise waits for the image
  // event.
  EXPECT_TRUE(js_lines().empty());
  // The event returns the id of the render request, which leads back to call 72. Its four bytes
  // are the 4 in "image/png 4".
  ASSERT_TRUE(dispatch_event(
      *state,
      EngineEvent(ee::ElementEventMessage{{ev::CanvasImage{2, {0x89, 'P', 'N', 'G'}, renders[0].id}, 1,
                                           EventKind::CanvasImage}}),
      record->receiver));
  run_turn(*state);
  run_turn(*state);
  EXPECT_EQ(js_lines(), (std::vector<std::string>{"image/png 4"}));
  // A failing call that nobody waits for is only logged.
  logger.lines.clear();
  qel_core::messages::CoreCall call;
  call.kind = qel_core::messages::CoreCallKind::RunAgainstCore;
  call.call = std::make_shared<qel_core::records::CallBody>(
      [](qel_core::records::ServiceRequests&) -> std::expected<qel_core::records::CallResult, std::string> {
        return std::unexpected(std::string("no such list"));
      });
  queue({std::move(call)});
  run_turn(*state);
  // Compares the whole log, not just the script's lines, so any further message in this turn would
  // fail the test.
  EXPECT_EQ(logger.lines, (std::vector<std::string>{"WARN qel_core::services: a native call failed: no such list"}));
}


// A library component whose body (the host's own element) takes presses.
class PressCard final : public qel_core::components::ComponentObject {
 public:
  std::optional<qel_core::components::ElementBuilder> view() override {
    namespace c = qel_core::components;
    c::ElementBuilder body;
    body.handlers.push_back(c::HandlerEntry{0, c::EventHandlerRef(new LoggingHandler), {}});
    return body;
  }
};

TEST_F(DeliveryTurnTest, PressesOnAMountedComponentReachItsHandlerAndTheScriptsOnPress) {
  namespace c = qel_core::components;
  start::ComponentLibrary library;
  auto type = std::make_shared<c::ComponentTypeRecord>();
  type->type_name = "test.PressCard";
  qel_core::components::library::register_entry(
      library, {{}, "test.PressCard", type, [] { return std::make_unique<PressCard>(); }});
  // Stored before the engine starts, so that the script's `component` prop can find the name. The
  // name in the prop must match the registered one exactly.
  start::store_libraries({library});
  start_with(R"(
    import { element, append, prop } from 'qel:rt';
    const card = element('view');
    prop(card, 'component', 'test.PressCard');
    prop(card, 'onPress', e => console.log('script ' + e.clickCount));
    append(root, card);
    globalThis.card = card;
    globalThis.setPress = (node, handler) => prop(node, 'onPress', handler);
  )");
  run_turn(*state);
  ASSERT_EQ(state->core_state->components.instances.size(), 1u);
  const NodeId card = state->core_state->components.instances.begin()->first;
  EXPECT_TRUE(state->dispatcher->listeners(card).has(0));
  for (uint32_t clicks : {1u, 2u}) {
    ASSERT_TRUE(dispatch_event(*state,
                               EngineEvent(ee::ElementEventMessage{
                                   {ev::PointerClick{{1, 1}, {1, 1}, clicks, {}}, card, EventKind::Press}}),
                               record->receiver));
  }
  run_turn(*state);
  EXPECT_EQ(js_lines(), (std::vector<std::string>{"card 1", "script 1", "card 2", "script 2"}));
  // The script stops listening; the component's own handler keeps the
  // element listening.
  qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
    // This code is evaluated as a global script, which cannot import `prop` from the module; the
    // bundle therefore left `setPress` and `card` on the global object.
    auto done = qel_js::host::evaluate(ctx, "setPress(card, undefined)", "drop.js", JS_EVAL_TYPE_GLOBAL);
    ASSERT_TRUE(done.has_value());
  });
  // The changed prop reaches the core with the turn's op batch, so the listeners are read only
  // after it.
  run_turn(*state);
  EXPECT_TRUE(state->dispatcher->listeners(card).has(0));
  // The stored library is not part of this engine, so it is cleared for the tests that follow.
  start::reset_for_testing();
}

}  // namespace
}  // namespace qel_engine::engine
