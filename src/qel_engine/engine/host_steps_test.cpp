/*
 * Drives a script's `host` calls, posts and listeners through a real engine on a manual clock, and
 * checks what reaches the embedding side and what the script logs in return. A test starts the
 * engine with a script body, steps a turn so that calls go out, answers the invocations the
 * handler kept, and steps again so that the promises settle. Script output is read back from the
 * captured log, so the expected lists fix the order of lines as well as their text. The last two
 * tests register native listeners on the core state instead of listening in the script.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qel_core/events/host/channel.h"
#include "qel_engine/engine/engine.h"
#include "testing/capturing_logger.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The embedding application's function "f": keeps every invocation for the
// test to answer.
class KeepingHandler final : public host_channel::HostHandler {
 public:
  // Moving the invocation into the list keeps its `reply` usable after this returns, so a test can
  // answer turns later, or not at all.
  void handle(host_channel::HostInvocation invocation) override { calls.push_back(std::move(invocation)); }
  std::vector<host_channel::HostInvocation> calls;
};

// The script logs how each call settles: "<label> ok <json>" or
// "<label> err <message> <code>".
constexpr const char* kPrelude = R"(
  import { host } from 'qel';
  globalThis.track = (label, promise) => promise.then(
    v => console.log(label + ' ok ' + JSON.stringify(v)),
    e => console.log(label + ' err ' + e.message + ' ' + e.code));
)";

class HostChannelStepsTest : public ::testing::Test {
 protected:
  // `state` is null if the engine did not start, and then there is nothing to drop. The receiver
  // lives in `record`, so `record` must still be filled here.
  void TearDown() override {
    if (state) drop_engine_state(std::move(state), record->receiver);
  }

  // Without `with_host` the setup keeps its default host link, and without `grants` its default
  // capabilities. The helper returns void because the gtest ASSERT macros return from the function
  // they stand in.
  void start_with(std::string body, bool with_host = true, std::optional<manifest::Capabilities> grants = {}) {
    EngineSetup setup;
    setup.kind = AppKind::SourceBundle;
    // The prelude comes first because the bodies use its `host` import and its global `track`
    // without declaring them.
    setup.bundle = text_bytes(std::string(kPrelude) + body);
    // Time moves only as a test advances it, which makes the timeout checks exact to the
    // millisecond.
    setup.clock = std::make_shared<qel_util::ManualClock>();
    if (grants) setup.capabilities = qel_core::access::share_grants(std::move(*grants));
    if (with_host) {
      auto [link, counter] = host_channel::new_host_link();
      link->available = true;
      // "f" is the one name registered, and the fixture shares the handler with the link. A call
      // to another name, such as "g", finds no handler.
      link->handlers["f"] = handler;
      setup.host_link = link;
      setup.host_call_counter = counter;
    }
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    record.emplace(EngineStart{std::move(setup), nullptr, std::move(tx), std::move(rx)});
    state = start(*record);
    ASSERT_TRUE(state);
  }

  // Runs what is queued and due after `by` of manual time.
  void advance(std::chrono::nanoseconds by) { ASSERT_TRUE(advance_clock(*state, by, record->receiver, false)); }

  // Keeps the script's info lines in log order and cuts the 9 characters of the prefix: "INFO js:
  // after on" gives "after on". Warnings are left out, so tests that need them search
  // `logger.lines` themselves.
  std::vector<std::string> js_lines() const {
    std::vector<std::string> out;
    for (const std::string& line : logger.lines)
      if (line.starts_with("INFO js: ")) out.push_back(line.substr(9));
    return out;
  }

  // Declared before `state`, so it is destroyed after it and can still take lines logged while the
  // engine goes down.
  qel_testing::CapturingLogger logger;
  std::shared_ptr<KeepingHandler> handler = std::make_shared<KeepingHandler>();
  // Outlives the start because its receiver is passed to each later clock step and to the
  // teardown, and its sender carries events in.
  std::optional<EngineStart> record;
  std::unique_ptr<EngineState> state;
};

TEST_F(HostChannelStepsTest, AnswersSettleTheScriptsPromises) {
  start_with(R"(
    track('value', host.call('f', { n: 1 }));
    track('failure', host.call('f'));
    track('unhandled', host.call('g'));
    console.log('available ' + host.available() + ' params ' + JSON.stringify(host.params));
  )");
  // The calls leave at the core's turn.
  advance(0ms);
  // Three calls were made, but "g" has no handler, so two invocations arrive, in call order.
  ASSERT_EQ(handler->calls.size(), 2u);
  EXPECT_EQ(qel_util::json::to_string(handler->calls[0].payload), R"({"n":1})");
  // A payload the script left out arrives as JSON null.
  EXPECT_EQ(qel_util::json::to_string(handler->calls[1].payload), "null");
  // The type of the answer picks the outcome: a JSON value fulfils the promise, a plain string
  // rejects it with that text as the message.
  handler->calls[0].reply->answer(*qel_util::json::parse(R"({"a": [1, 2]})"));
  handler->calls[1].reply->answer(std::string("the disk is full"));
  advance(0ms);
  // The `available` line comes first although it is the script's last statement: it is logged
  // while the script runs, and the promise callbacks run later.
  EXPECT_EQ(js_lines(), (std::vector<std::string>{
                            "available true params {}",
                            "value ok {\"a\":[1,2]}",
                            "failure err the disk is full ERR_QEL_HOST_ERROR",
                            "unhandled err host.call(\"g\"): the embedding app handles no \"g\" ERR_QEL_HOST_ERROR",
                        }));
}

TEST_F(HostChannelStepsTest, AnUnansweredCallTimesOutAndALateAnswerIsIgnored) {
  start_with("track('slow', host.call('f', 1, { timeout: 500 }));");
  advance(0ms);
  ASSERT_EQ(handler->calls.size(), 1u);
  // The wakeup the engine asks for is the call's deadline, counted from the manual time at which
  // the call went out.
  EXPECT_EQ(next_wakeup(*state), state->clock->now() + 500ms);
  // One millisecond short of the deadline nothing has settled; the next step lands on exactly 500
  // ms and the call fails.
  advance(499ms);
  EXPECT_TRUE(js_lines().empty());
  advance(1ms);
  EXPECT_EQ(js_lines(), std::vector<std::string>{"slow err qel/host: f timed out after 500 ms ETIMEDOUT"});
  // The reply object outlives the timed-out call, so answering it must be harmless: the line count
  // below stays at one.
  handler->calls[0].reply->answer(qel_util::JsonValue(true));
  advance(0ms);
  EXPECT_EQ(js_lines().size(), 1u);
}

TEST_F(HostChannelStepsTest, The1025thWaitingCallExceedsTheQuota) {
  // None of the loop's 1024 calls is answered, so each still holds its place when the tracked call
  // is made as number 1025.
  start_with(R"(
    for (let i = 0; i < 1024; i++) host.call('f', i, { timeout: 0 });
    track('over', host.call('f'));
  )");
  advance(0ms);
  // The call over the limit is rejected without reaching the handler, which therefore sees 1024
  // invocations and not 1025.
  EXPECT_EQ(handler->calls.size(), 1024u);
  advance(0ms);
  EXPECT_EQ(js_lines(), std::vector<std::string>{
                            "over err host.call(\"f\"): 1024 calls already wait for the embedding app's answers "
                            "ERR_QEL_QUOTA_EXCEEDED"});
}

TEST_F(HostChannelStepsTest, WithoutAHostCallsFailAndPostsGoNowhere) {
  // The post comes first on purpose: if it threw, the script would end there and neither expected
  // line would be logged.
  start_with(R"(
    host.post('f', 1);
    track('call', host.call('f'));
    console.log('available ' + host.available());
  )",
             false);
  advance(0ms);
  advance(0ms);
  // The post leaves no line at all, while the call rejects with a code the script can test for.
  EXPECT_EQ(js_lines(), (std::vector<std::string>{
                            "available false",
                            "call err qel/host: this platform has no host ERR_FEATURE_UNAVAILABLE_ON_PLATFORM",
                        }));
}

TEST_F(HostChannelStepsTest, NamesAndTimeOutsAreCheckedBeforeTheCallGoesOut) {
  // `post` and `on` report a bad argument by throwing at once, which `fail` catches, while `call`
  // returns a promise that rejects, which `track` logs. The names fail by length (0, 257 and 200
  // against a limit of 128) or by a character outside the set, the space in "a b".
  start_with(R"(
    const fail = (label, f) => { try { f(); } catch (e) { console.log(label + ' threw ' + e.name + ': ' + e.message); } };
    fail('empty', () => host.post('', 1));
    fail('long', () => host.post('x'.repeat(257), 1));
    fail('200', () => host.post('y'.repeat(200), 1));
    track('blank', host.call('a b'));
    track('negative', host.call('f', 1, { timeout: -1 }));
    fail('listener', () => host.on('e', 5));
  )");
  advance(0ms);
  EXPECT_TRUE(handler->calls.empty());
  // The thrown errors come first, in script order, because they are logged while the script runs.
  // The closing "undefined" on the two rejections is `e.code`: these errors carry none. The list
  // also pins that "negative" is logged before "blank", although its call was made second.
  EXPECT_EQ(js_lines(), (std::vector<std::string>{
                            "empty threw TypeError: qel/host: invalid function name \"\" (1 to 128 of A-Z a-z 0-9 _ "
                            ". : -, without `..`)",
                            "long threw TypeError: qel/host: invalid function name \"" + std::string(257, 'x') +
                                "\" (1 to 128 of A-Z a-z 0-9 _ . : -, without `..`)",
                            "200 threw TypeError: qel/host: invalid function name \"" + std::string(200, 'y') +
                                "\" (1 to 128 of A-Z a-z 0-9 _ . : -, without `..`)",
                            "listener threw TypeError: host.on: the listener is not a function",
                            "negative err qel/host: invalid timeout -1 undefined",
                            "blank err qel/host: invalid function name \"a b\" (1 to 128 of A-Z a-z 0-9 _ . : -, "
                            "without `..`) undefined",
                        }));
}

TEST_F(HostChannelStepsTest, AFunctionOutsideTheGrantIsRefused) {
  manifest::Capabilities limited;
  // "app.*" covers names that begin with "app.", and "g" covers just itself, so "f" is outside the
  // grant even though a handler for it is registered.
  limited = manifest::read_capabilities(*qel_util::json::parse(R"({"host": ["app.*", "g"]})"))->capabilities;
  start_with(R"(
    track('denied', host.call('f'));
    try { host.post('f', 1); } catch (e) { console.log('post ' + e.code + ' ' + e.permission + ' ' + e.resource); }
    host.post('app.save', 1);
  )",
             true, limited);
  advance(0ms);
  // The refused post throws and is logged at once; the refused call rejects later, so its line
  // comes second although it was made first. `app.save` is granted and adds no line.
  EXPECT_EQ(js_lines(), (std::vector<std::string>{
                            "post ERR_ACCESS_DENIED host f",
                            "denied err qel/host: `f` is not granted: add it to capabilities.host in qel.json "
                            "ERR_ACCESS_DENIED",
                        }));
  // Empty for two reasons: "f" was refused, and `app.save` passed the grant but is not a name this
  // handler is registered under.
  EXPECT_TRUE(handler->calls.empty());
  // Each refusal is logged before the script sees it.
  const std::string refusal = "qel/host: `f` is not granted: add it to capabilities.host in qel.json";
  EXPECT_NE(std::find(logger.lines.begin(), logger.lines.end(), "WARN qel_js::host_channel: " + refusal),
            logger.lines.end());
  EXPECT_TRUE(manifest::host_allows(limited, "app.save"));
  // "ap" is shorter than the pattern's fixed part "app.", so the wildcard does not match it.
  EXPECT_FALSE(manifest::host_allows(limited, "ap"));
}

TEST_F(HostChannelStepsTest, EventsBeforeAnyListenerAreKeptForTheFirstOne) {
  // The listener is wrapped in a global function so that the test can choose when it is added,
  // after the first events have arrived.
  start_with(R"(
    globalThis.listen = () => host.on('ping', p => console.log('heard ' + JSON.stringify(p)));
  )");
  deliver_host_event(*state, "ping", qel_util::JsonValue(1));
  deliver_host_event(*state, "other", qel_util::JsonValue(2));
  EXPECT_TRUE(js_lines().empty());
  qel_js::host::enter_js(*state->host, [](JSContext* ctx) {
    // JS_Eval takes the length of the code explicitly; 34 is the length of this text and must
    // change with it. The value it returns belongs to the caller and has to be freed.
    JSValue r = JS_Eval(ctx, "listen(); console.log('after on');", 34, "t.js", 0);
    JS_FreeValue(ctx, r);
  });
  deliver_host_event(*state, "ping", qel_util::JsonValue(3));
  // "after on" precedes "heard 1": kept events are not delivered inside `host.on` but after the
  // script that added the listener has gone on. The "other" event has no listener and adds no
  // line.
  EXPECT_EQ(js_lines(), (std::vector<std::string>{"after on", "heard 1", "heard 3"}));
}

// A listener added while an effect runs belongs to that run: the rerun
// disposes it (and adds its own), while one added at the top stays.
TEST_F(HostChannelStepsTest, AListenerOfAnOwnerGoesWhenTheOwnerIsDisposed) {
  start_with(R"(
    import { signal, effect } from 'qel';
    const round = signal(1);
    effect(() => {
      const r = round();
      host.on('ping', p => console.log('run ' + r + ' heard ' + p));
    });
    host.on('ping', p => console.log('top heard ' + p));
    globalThis.next = () => round.set(2);
  )");
  deliver_host_event(*state, "ping", qel_util::JsonValue(1));
  qel_js::host::enter_js(*state->host, [](JSContext* ctx) {
    JSValue r = JS_Eval(ctx, "next();", 7, "t.js", 0);
    JS_FreeValue(ctx, r);
  });
  // By the end of this turn the effect has rerun with the new signal value, so the second event
  // meets the new listener and not the one of run 1.
  advance(0ms);
  deliver_host_event(*state, "ping", qel_util::JsonValue(2));
  // Listeners hear an event in the order they were added. The effect's came first at the start,
  // but its replacement was added after the top one, so the order is swapped for the second event.
  EXPECT_EQ(js_lines(),
            (std::vector<std::string>{"run 1 heard 1", "top heard 1", "top heard 2", "run 2 heard 2"}));
}

TEST_F(HostChannelStepsTest, HostEventsThroughTheTurnReachListenersAndTheUnheardKeepTheNewest256) {
  start_with(R"(
    host.on('news', p => console.log('news ' + JSON.stringify(p)));
    globalThis.pings = [];
    globalThis.listen = () => host.on('ping', p => pings.push(p));
  )");
  using qel_core::messages::HostEvent;
  using qel_core::messages::HostEventSecondForm;
  (void)record->sender.send(EngineEvent(HostEvent{"news", qel_util::JsonValue(1)}));
  (void)record->sender.send(EngineEvent(HostEventSecondForm{"news", qel_util::JsonValue("two")}));
  // These are numbered 0 to 256, one more than the backlog holds, so exactly the event 0 is pushed
  // out.
  for (int i = 0; i < 257; ++i) (void)record->sender.send(EngineEvent(HostEvent{"ping", qel_util::JsonValue(i)}));
  advance(0ms);
  EXPECT_EQ(js_lines(), (std::vector<std::string>{"news 1", "news \"two\""}));
  std::vector<std::string> warnings;
  for (const std::string& line : logger.lines)
    if (line.starts_with("WARN ")) warnings.push_back(line);
  // One event was dropped and one warning is logged; it names the dropped event.
  EXPECT_EQ(warnings, std::vector<std::string>{"WARN qel_js::host_channel: qel/host: the app did not listen "
                                               "to the embedding app's events; the oldest kept (\"ping\") was "
                                               "dropped"});

  // A listener that comes later hears the 256 newest, oldest first.
  qel_js::host::enter_js(*state->host, [](JSContext* ctx) {
    JSValue r = JS_Eval(ctx, "listen();", 9, "t.js", 0);
    JS_FreeValue(ctx, r);
  });
  // The result is read in a separate entry because the backlog reaches a new listener only after
  // the script that added it has run on.
  qel_js::host::enter_js(*state->host, [](JSContext* ctx) {
    const char* code = "console.log('heard ' + pings.length + ' from ' + pings[0] + ' to ' + pings[pings.length - 1]);";
    JSValue r = JS_Eval(ctx, code, std::strlen(code), "t.js", 0);
    JS_FreeValue(ctx, r);
  });
  // 257 sent less the one dropped leaves 256, and event 1 is now the oldest.
  EXPECT_EQ(js_lines().back(), "heard 256 from 1 to 256");
}

// The core's own listeners of the embedding application's events hear
// each event as it arrives, in arrival order; an event of a name nobody
// listens to natively waits in the backlog.
TEST_F(HostChannelStepsTest, TheCoresHostListenersHearEventsAsTheyArrive) {
  start_with("");
  qel_core::state::CoreState& core = *state->core_state;
  std::vector<std::string> heard;
  auto listener = [&](std::string label) {
    // `heard` is captured by reference and must outlive the listener's calls; `label` is copied
    // because the parameter ends when this factory returns.
    return std::make_shared<qel_core::state::HostMessageListener>(
        [&heard, label](const qel_util::JsonValue& value) { heard.push_back(label + " " + qel_util::json::to_string(value)); });
  };
  namespace host_events = qel_core::events::host;
  // The two "ping" listeners are added with "pong" between them, to show that they are still
  // called in the order a, b.
  host_events::add_host_listener(core, "ping", listener("a"));
  host_events::add_host_listener(core, "pong", listener("c"));
  host_events::add_host_listener(core, "ping", listener("b"));
  using qel_core::messages::HostEvent;
  // The first entry spells out std::pair, which fixes the element type for the bare braces after
  // it.
  for (auto [name, n] : {std::pair{"ping", 1}, {"unheard", 2}, {"pong", 3}, {"ping", 4}})
    (void)record->sender.send(EngineEvent(HostEvent{name, qel_util::JsonValue(n)}));
  advance(0ms);
  EXPECT_EQ(heard, (std::vector<std::string>{"a 1", "b 1", "c 3", "a 4", "b 4"}));
  // Events that were heard do not stay behind: of the four sent, just the one without a listener
  // is kept.
  ASSERT_EQ(core.host_state.host_messages.size(), 1u);
  EXPECT_EQ(core.host_state.host_messages.front().name, "unheard");
  heard.clear();
  advance(0ms);
  EXPECT_TRUE(heard.empty()) << "each message is delivered once";
}

// The turn hands the backlog to listeners added since the last turn.
TEST_F(HostChannelStepsTest, AnEventNobodyListenedToReachesTheNextListenerInTheTurn) {
  start_with("");
  qel_core::state::CoreState& core = *state->core_state;
  std::vector<std::string> heard;
  auto listener = std::make_shared<qel_core::state::HostMessageListener>(
      [&](const qel_util::JsonValue& value) { heard.push_back(qel_util::json::to_string(value)); });
  namespace host_events = qel_core::events::host;
  // Dispatching hands the event over without the channel; the turn that follows finds no listener
  // and must keep it.
  ASSERT_TRUE(dispatch_event(*state, EngineEvent(qel_core::messages::HostEvent{"late", qel_util::JsonValue(7)}),
                             record->receiver));
  run_turn(*state);
  EXPECT_TRUE(heard.empty());
  ASSERT_EQ(core.host_state.host_messages.size(), 1u);
  host_events::add_host_listener(core, "late", listener);
  // No new event comes before this turn, so what the listener hears can only be the kept one,
  // which then leaves the backlog.
  run_turn(*state);
  EXPECT_EQ(heard, std::vector<std::string>{"7"});
  EXPECT_TRUE(core.host_state.host_messages.empty());
}

}  // namespace
}  // namespace qel_engine::engine
