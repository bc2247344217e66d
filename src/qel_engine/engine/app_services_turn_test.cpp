// The script's small app services through the engine's turn: the platform
// requests that `Haptics`, `Keyboard`, `Fps`, `announce` and `BackHandler`
// send to node 1, host calls answered, refused and timed out on the engine's
// manual clock, and the app storage with its change listeners.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/services/request_text.h"
#include "qel_core/state/core_state.h"
#include "qel_core/storage/shared_storage.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/host_channel.h"
#include "qel_engine/manifest_readers.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_engine/testing/temp_dir.h"

namespace qel_engine::engine {
namespace {

namespace vu = qel_core::records;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every platform request the turns send: "{node} {request}".
struct RequestSink final : SurfaceSink {
  void show_error(const error::ScriptError&) override {}
  // Called with the batches of updates that turns send. Commands are kept as text in the order
  // they arrive, and other kinds of update are skipped, so tests need not know what else a turn
  // draws.
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    for (const ViewUpdate& u : updates) {
      if (const auto* c = u.get_if<vu::Command>()) {
        requests.push_back(fmt::format("{} {}", c->node, qel_core::services::request_text(c->command)));
      }
    }
  }
  std::vector<std::string> requests;
};

// The embedding application: it keeps every call, answering none until the
// test does.
struct KeptCalls final : host_channel::HostHandler {
  // The invocation is moved in together with its reply, so a call stays open until the test
  // answers through seen[i].reply or its time-out passes.
  void handle(host_channel::HostInvocation invocation) override { seen.push_back(std::move(invocation)); }
  std::vector<host_channel::HostInvocation> seen;
};

// Names imported by a module are visible only inside it. The bundle therefore puts them on
// globalThis, where the code that tests run later can reach them. report is for calls that return
// a promise, attempt for calls that throw at once.
constexpr std::string_view kBundle = R"(
  import { element, text, append, prop } from 'qel:rt';
  import * as q from 'qel';
  import * as m from 'qel/mobile';
  import os from 'os';
  globalThis.rt = { element, text, append, prop };
  Object.assign(globalThis, { q, m, os });
  // Logs how a call ended: "{label} ok {value as JSON}" or "{label} {name}
  // {code} {message}".
  globalThis.report = (label, promise) => promise.then(
      v => console.log(label + ' ok ' + JSON.stringify(v)),
      e => console.log(label + ' ' + e.name + ' ' + e.code + ' ' + e.message));
  // Logs what a call threw, or "{label} returned {value}".
  globalThis.attempt = (label, f) => {
    try { console.log(label + ' returned ' + f()); }
    catch (e) { console.log(label + ' ' + e.name + ': ' + e.message); }
  };
)";

// Runs one engine by hand: start sets it up and takes the first turn, run executes script code and
// turns until it settles, advance moves the clock. Time stands still otherwise, which lets the
// tests check time-outs to the millisecond.
struct AppServicesTurn : ::testing::Test {
  std::shared_ptr<RequestSink> sink = std::make_shared<RequestSink>();
  std::shared_ptr<KeptCalls> host = std::make_shared<KeptCalls>();
  qel_engine::testing::ScriptEngine engine;
  // A reference to the engine's own pointer, so it shows whatever start_setup puts there. It has
  // to be declared after engine.
  std::unique_ptr<EngineState>& state = engine.state;
  // The application's data directory, removed with what the run stored.
  qel_engine::testing::TempDir data_dir;
  // Initialised from data_dir, so it must stay below it in the declaration order.
  fs::path data = data_dir.path();

  // `handled`: the embedding application's functions (none: no embedding
  // application at all).
  void start(std::string_view grants, std::optional<std::vector<std::string>> handled = std::nullopt) {
    EngineSetup setup = qel_engine::testing::script_setup(kBundle);
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    setup.capabilities = qel_core::access::share_grants(
        manifest::read_capabilities(qel_util::json::parse(grants).value())->capabilities);
    setup.data_dir = data;
    // No list leaves the setup without a host link. An empty list would be something else: a link
    // that is available but has no handlers.
    if (handled) {
      auto [link, counter] = host_channel::new_host_link();
      link->available = true;
      // The names share one handler, which tells them apart by the handler_name of the invocation.
      for (const std::string& name : *handled) link->handlers[name] = host;
      setup.host_link = link;
    }
    engine.start_setup(std::move(setup), sink);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(state);
    run_turn(*state);
    // Drops what the first turn sent, so tests compare only the requests their own script code
    // causes.
    sink->requests.clear();
  }
  // Members are destroyed in reverse order, which removes data_dir before engine. Stopping here
  // ends the engine while its data directory still exists.
  void TearDown() override { engine.stop(); }

  // Runs script code, then turns until the promises it made have settled
  // (each await of a service call takes a turn).
  std::vector<std::string> run(std::string_view code) {
    engine.run_with_rt(code);
    // The bound is fixed, not a wait for idleness. The longest chain here, in the storage order
    // test, awaits 11 calls one after another and fits in 16 turns; a longer one would need a
    // higher bound or its last lines would be missing.
    for (int turn = 0; turn < 16; ++turn) run_turn(*state);
    return engine.new_js_lines();
  }
  std::vector<std::string> advance(std::chrono::milliseconds by) {
    // After the clock has moved, one more turn lets the script react to what came due. Advancing
    // by 0ms is used to deliver an answer without letting time pass.
    EXPECT_TRUE(advance_clock(*state, by, engine.record->receiver, false));
    run_turn(*state);
    return engine.new_js_lines();
  }
  // Looks the storage up through the runtime on each call, so start must have succeeded first.
  qel_core::storage::RuntimeStorage store() {
    return qel_core::storage::runtime_storage(*state->core_state->reactive_runtime);
  }
};

using Lines = std::vector<std::string>;

TEST_F(AppServicesTurn, CommandMembersSendOneRequestToNodeOneInCallOrder) {
  start("{}");
  // The omitted and the null style both mean medium, and an omitted notification kind means
  // success. In the logged list impact returned undefined, which join writes as an empty string,
  // hence the leading comma.
  EXPECT_EQ(run("m.Haptics.impact(); m.Haptics.impact(null); m.Haptics.impact('rigid'); m.Haptics.selection();"
                "m.Haptics.notification(); m.Haptics.notification('error'); q.Keyboard.dismiss();"
                "q.setFpsEnabled(true); q.setFpsMode('collapsed'); q.announce('saved'); m.BackHandler.exitApp();"
                "console.log([m.Haptics.impact('light'), os.platform(1), os.arch()].join());"),
            (Lines{",windows,x86_64"}));
  // The light impact comes last because it is called inside the final console.log.
  EXPECT_EQ(sink->requests, (Lines{"1 Haptic(Impact(Medium))", "1 Haptic(Impact(Medium))", "1 Haptic(Impact(Rigid))",
                                   "1 Haptic(Selection)", "1 Haptic(Notification(Success))",
                                   "1 Haptic(Notification(Error))", "1 Blur", "1 PerfMonitor(true)",
                                   "1 PerfMonitorMode(Collapsed)", "1 Announce(\"saved\")", "1 ExitApp",
                                   "1 Haptic(Impact(Light))"}));
}

TEST_F(AppServicesTurn, ABadArgumentThrowsAndQueuesNothing) {
  start("{}");
  // These calls throw straight away instead of returning a rejected promise, so attempt is used.
  // Names are matched with their case, and 1 is not accepted for a boolean.
  EXPECT_EQ(run("attempt('a', () => m.Haptics.impact('Light'));"
                "attempt('b', () => m.Haptics.notification(3));"
                "attempt('c', () => q.setFpsMode());"
                "attempt('d', () => q.setFpsEnabled(1));"
                "attempt('e', () => q.announce({}));"
                "attempt('f', () => q.setAccessibilityFocus(3));"),
            (Lines{"a TypeError: Haptics.impact: `style`: expected one of \"light\" | \"medium\" | \"heavy\" | \"soft\" "
                   "| \"rigid\", got \"Light\"",
                   "b TypeError: Haptics.notification: `kind`: expected one of \"success\" | \"warning\" | \"error\", "
                   "got 3",
                   "c TypeError: setFpsMode: `mode`: expected one of \"expanded\" | \"collapsed\" | \"hidden\", got "
                   "undefined",
                   "d TypeError: setFpsEnabled: `enabled`: expected a boolean, got 1",
                   "e TypeError: announce: `message`: expected a string, got an object",
                   "f TypeError: setAccessibilityFocus: `node`: expected a node, got 3"}));
  EXPECT_TRUE(sink->requests.empty()) << fmt::format("{}", fmt::join(sink->requests, " | "));
}

TEST_F(AppServicesTurn, HomedirNeedsItsGrant) {
  start("{}");
  // The same empty grants let os.platform and os.arch answer; the home directory is refused unless
  // granted. The error is thrown, as the call is synchronous.
  EXPECT_EQ(run("attempt('home', () => os.homedir());"),
            (Lines{"home Error: os.homedir() is not granted: add `\"homeDir\": true` to capabilities in qel.json"}));
}

TEST_F(AppServicesTurn, OpenUrlAndRegisterFontCheckTheirArgumentsAtTheCall) {
  start(R"({"openUrl": {"schemes": ["https"]}})");
  // Failures arrive as rejections: a throw would end the code before report was called. The second
  // word pair shows e.code, which the TypeErrors do not have and print as undefined. Only https is
  // granted, so the mailto URL is refused, and the text with spaces fails as a URL before any
  // grant matters.
  EXPECT_EQ(run("report('a', q.openUrl(5)); report('b', q.openUrl('mailto:a@b.example'));"
                "report('c', q.openUrl('not a url')); report('font', q.registerFont(5));"),
            (Lines{"a TypeError undefined openUrl: `url`: expected a string, got 5",
                   "b Error ERR_ACCESS_DENIED openUrl: `mailto:` URLs are not granted: add `\"openUrl\": true` (or "
                   "`mailto` to `\"openUrl\": { \"schemes\": [...] }`) to capabilities in qel.json",
                   "c TypeError undefined openUrl: a URL has no whitespace or control characters",
                   "font TypeError undefined registerFont: `source`: expected a URL or a Uint8Array, got 5"}));
  EXPECT_TRUE(sink->requests.empty());
}

// --- Host calls -----------------------------------------------------------------

TEST_F(AppServicesTurn, AHostCallWaitsThirtySecondsByDefaultAndItsTimeOutIsTheConfiguredOne) {
  start(R"({"host": ["f"]})", Lines{"f"});
  // All three calls start at the same clock time, so the advances below add up for each of them.
  run("report('default', q.host.call('f')); report('fraction', q.host.call('f', null, { timeout: 1500.7 }));"
      "report('unlimited', q.host.call('f', [1], { timeout: 0 }));");
  ASSERT_EQ(host->seen.size(), 3u);
  EXPECT_EQ(qel_util::json::to_string(host->seen[0].payload), "null") << "a call without arguments sends null";
  EXPECT_TRUE(advance(1500ms).empty());
  // The fraction counts for the deadline but not in the message: 1500.7 has not passed at 1500 and
  // has at 1501, while the text says 1500.
  EXPECT_EQ(advance(1ms), (Lines{"fraction Error ETIMEDOUT qel/host: f timed out after 1500 ms"}));
  // 1500 + 1 + 28498 is 29999, one millisecond short of the default. The next step reaches 30000
  // exactly, and that already ends the call.
  EXPECT_TRUE(advance(28'498ms).empty());
  EXPECT_EQ(advance(1ms), (Lines{"default Error ETIMEDOUT qel/host: f timed out after 30000 ms"}));
  EXPECT_TRUE(advance(std::chrono::hours(24 * 365)).empty()) << "a time-out of 0 never ends the call";
  // The third call is still open after a simulated year, and its answer is delivered like any
  // other.
  host->seen[2].reply->answer(qel_util::JsonValue(std::string("late but welcome")));
  EXPECT_EQ(advance(0ms), (Lines{"unlimited ok \"late but welcome\""}));
}

TEST_F(AppServicesTurn, AnAnswerAtTheDeadlineWinsAndObjectKeysComeSorted) {
  start(R"({"host": ["f"]})", Lines{"f"});
  run("report('answer', q.host.call('f', {}, { timeout: 10 }));");
  ASSERT_EQ(host->seen.size(), 1u);
  // The answer is given before the clock moves, but the engine gets to it in the same step that
  // reaches the deadline of 10 ms. It must win over the time-out.
  host->seen[0].reply->answer(qel_util::json::parse(R"({"b": 1, "a": 2})").value());
  EXPECT_EQ(advance(10ms), (Lines{"answer ok {\"a\":2,\"b\":1}"}));
}

TEST_F(AppServicesTurn, HostCallArgumentsAndTimeOutsAreCheckedBeforeAnythingIsSent) {
  start(R"({"host": ["f"]})", Lines{"f"});
  // The wrong types c, d and e are logged first although a and b were called earlier. A number
  // passes the type check, and its range is refused only afterwards, so a, b and f follow in their
  // own order.
  EXPECT_EQ(run("report('a', q.host.call('f', null, { timeout: -1 }));"
                "report('b', q.host.call('f', null, { timeout: NaN }));"
                "report('c', q.host.call('f', null, { timeout: '5' }));"
                "report('d', q.host.call('f', null, 5));"
                "report('e', q.host.call(7));"
                "report('f', q.host.call('f', null, { timeout: -Infinity }));"),
            (Lines{"c TypeError undefined host.call: `options`: `timeout`: expected a number, got \"5\"",
                   "d TypeError undefined host.call: `options`: expected an object, got 5",
                   "e TypeError undefined host.call: `name`: expected a string, got 7",
                   "a RangeError undefined qel/host: invalid timeout -1",
                   "b RangeError undefined qel/host: invalid timeout NaN",
                   "f RangeError undefined qel/host: invalid timeout -inf"}));
  EXPECT_TRUE(host->seen.empty()) << "the embedding application never sees them";
}

TEST_F(AppServicesTurn, RefusalsKeepTheirCodes) {
  start(R"({"host": ["app.*"]})");
  // The granted call leaves for the engine's host step, which finds no
  // embedding application; the core answers the refusals at once.
  Lines lines = run("report('granted', q.host.call('app.save'));"
                    "report('refused', q.host.call('secret'));"
                    "report('invalid', q.host.call('a..b'));");
  // Advancing by nothing gives the engine the step in which the granted call ends; its line is put
  // behind the two refusals.
  for (std::string& line : advance(0ms)) lines.push_back(std::move(line));
  EXPECT_EQ(lines,
            (Lines{"refused Error ERR_ACCESS_DENIED qel/host: `secret` is not granted: add it to capabilities.host in "
                   "qel.json",
                   "invalid TypeError undefined qel/host: invalid function name \"a..b\" (1 to 128 of A-Z a-z 0-9 _ . "
                   ": -, without `..`)",
                   "granted Error ERR_FEATURE_UNAVAILABLE_ON_PLATFORM qel/host: this platform has no host"}));
}

TEST_F(AppServicesTurn, TheEmbeddingAppsFailureIsItsOwnText) {
  start(R"({"host": ["f"]})", Lines{"f"});
  run("report('call', q.host.call('f'));");
  ASSERT_EQ(host->seen.size(), 1u);
  // Index 1 selects the failure alternative of the result. Its text reaches the script unchanged,
  // without the "qel/host:" prefix that the engine's own errors have.
  host->seen[0].reply->answer(host_channel::HostResult(std::in_place_index<1>, "disk is full"));
  EXPECT_EQ(advance(0ms), (Lines{"call Error ERR_QEL_HOST_ERROR disk is full"}));
}

TEST_F(AppServicesTurn, PostsCheckTheNameAtOnceAndReturnBeforeTheAppHearsThem) {
  start(R"({"host": ["app.*"]})", Lines{"app.log"});
  // Runs the code without turns. run would take 16 of them, and the post would be delivered before
  // the check that nothing has arrived yet.
  engine.run_with_rt(
      "attempt('ok', () => q.host.post('app.log', { n: 1 })); attempt('dots', () => q.host.post('app..log'));"
      "attempt('refused', () => q.host.post('other.log')); attempt('name', () => q.host.post(1));");
  EXPECT_EQ(engine.new_js_lines(),
            (Lines{"ok returned undefined",
                   "dots TypeError: qel/host: invalid function name \"app..log\" (1 to 128 of A-Z a-z 0-9 _ . : -, "
                   "without `..`)",
                   "refused Error: qel/host: `other.log` is not granted: add it to capabilities.host in qel.json",
                   "name TypeError: host.post: `name`: expected a string, got 1"}));
  EXPECT_TRUE(host->seen.empty()) << "delivered at the core's next turn";
  run_turn(*state);
  run_turn(*state);
  // One invocation for four posts: the three that threw left nothing behind to deliver.
  ASSERT_EQ(host->seen.size(), 1u);
  EXPECT_EQ(host->seen[0].handler_name, "app.log");
  EXPECT_EQ(qel_util::json::to_string(host->seen[0].payload), R"({"n":1})");
}

// --- Storage ------------------------------------------------------------------

TEST_F(AppServicesTurn, StorageKeepsValuesAndAnswersInKeyOrder) {
  start("{}");
  // Keys come back ordered by their bytes, so the capital B stands before aa and b, whatever the
  // order of the writes. The last null is setItem's undefined, which JSON writes as null inside an
  // array.
  EXPECT_EQ(run("(async () => {"
                "  for (const k of ['b', 'B', 'a', 'aa']) await q.Storage.setItem(k, 'v' + k);"
                "  await q.Storage.removeItem('a');"
                "  console.log(JSON.stringify([await q.Storage.keys(), await q.Storage.getItem('aa'),"
                "    await q.Storage.getItem('a'), await q.Storage.setItem('b', 'vb')]));"
                "  await q.Storage.clear();"
                "  console.log(JSON.stringify(await q.Storage.keys()));"
                "})();"),
            (Lines{R"([["B","aa","b"],"vaa",null,null])", "[]"}));
  EXPECT_EQ(store().storage->backend(), qel_core::storage::runtime_storage(*state->core_state->reactive_runtime)
                                            .storage->backend());
  EXPECT_NE(store().storage->backend(), nullptr) << "the engine gives the store its data directory's backend";
}

TEST_F(AppServicesTurn, StorageErrorsRejectWithTheirTexts) {
  start("{}");
  // The quota counts key and value together. One byte for "k" plus 5242880 gives 5242881, one too
  // many; with 5242879 the sum is exactly the quota and is stored.
  EXPECT_EQ(run("report('key', q.Storage.getItem(5)); report('value', q.Storage.setItem('k', null));"
                "report('full', q.Storage.setItem('k', 'x'.repeat(5242880)));"
                "report('fits', q.Storage.setItem('k', 'x'.repeat(5242879)));"
                "attempt('event', () => q.Storage.on('changed', () => {}));"
                "attempt('listener', () => q.Storage.on('change', 1));"),
            (Lines{"event TypeError: Storage.on: `event`: expected one of \"change\", got \"changed\"",
                   "listener TypeError: Storage.on: `listener`: expected a function, got 1",
                   "key TypeError undefined Storage.getItem: `key`: expected a string, got 5",
                   "value TypeError undefined Storage.setItem: `value`: expected a string, got null",
                   "full Error ERR_QEL_QUOTA_EXCEEDED storage is full: 5242881 bytes would exceed the quota of 5242880",
                   "fits ok undefined"}));
}

// Another runtime of the same store is played by a write under another
// storage id: the listener hears that one, and not the script's own.
TEST_F(AppServicesTurn, AListenerHearsOtherRuntimesChangesButNotItsOwn) {
  start("{}");
  run("globalThis.off = q.Storage.on('change', e => console.log('heard ' + JSON.stringify(e)));"
      "q.Storage.on('change', e => console.log('second ' + e.key));"
      "q.Storage.setItem('mine', '1');");
  const qel_core::storage::RuntimeStorage own = store();
  const std::uint64_t other = qel_core::storage::next_storage_id();
  // Writes straight to the shared store from outside the script. The id tells the store who made
  // the change.
  ASSERT_TRUE(own.storage->set(other, "theirs", "2"));
  own.storage->remove(other, "mine");
  // Listeners do not run inside the write; the script hears of both changes in this turn, in the
  // order they were made. Each change goes to the listeners in the order they were added, and a
  // removal is told with a null value.
  run_turn(*state);
  EXPECT_EQ(engine.new_js_lines(), (Lines{"heard {\"key\":\"theirs\",\"value\":\"2\"}", "second theirs",
                                          "heard {\"key\":\"mine\",\"value\":null}", "second mine"}));
  // Calling off a second time does nothing: the other listener must stay.
  run("off(); off();");
  // Clearing is heard as one change whose key is null, not as one for each key.
  own.storage->clear(other);
  run_turn(*state);
  EXPECT_EQ(engine.new_js_lines(), (Lines{"second null"})) << "the removed listener is gone, once";
}

// A write the script makes just before it quits is spawned at that turn's
// commit and runs in the next turn. The UI thread's Stop can reach the
// engine before that turn: the engine's end still runs the write, so the
// store (and the file the teardown writes) keeps it.
TEST_F(AppServicesTurn, AStorageWriteOfTheLastTurnIsKeptWhenTheStopComesFirst) {
  start("{}");
  // run is not used here because its many turns would carry out the write, and nothing would be
  // left for the stop to find.
  engine.run_with_rt("q.Storage.setItem('last', 'kept');");
  run_turn(*state);
  ASSERT_FALSE(store().storage->get("last")) << "the write waits for the next turn";
  ASSERT_TRUE(engine.record->sender.send(EngineEvent(qel_core::messages::Stop{})));
  // The Stop is already waiting in the channel, so the loop ends by itself. The write has to be
  // done by the time it returns.
  run_loop(*state, engine.record->receiver);
  EXPECT_EQ(store().storage->get("last"), "kept");
}

}  // namespace
}  // namespace qel_engine::engine
