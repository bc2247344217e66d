/*
 * Runs hot updates through the engine's turn and checks the three ways they can end: applied and
 * logged, not applied with the surface told to reload, or failed and reported. The fixture's tests
 * run the engine on the test's own thread, queue updates as events and run a single turn, then
 * read the captured log, the recording sink and script globals. The last test starts a real engine
 * thread instead, replaces a component in a small development bundle and compares the text nodes
 * under the root before and after.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qel_engine/engine/core_handler.h"
#include "qel_engine/engine/engine.h"
#include "qel_js/host.h"
#include "testing/capturing_logger.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;
using qel_core::engine_event::HotUpdate;
using qel_core::node_id::NodeId;

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Counts reload requests and keeps reported errors. The lock matters for the threaded test, where
// the engine calls in from its own thread.
class RecordingSink final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError& e) override {
    std::lock_guard lock(mutex);
    errors.push_back(e);
  }
  void notify_host() override {
    std::lock_guard lock(mutex);
    ++reloads;
  }
  std::mutex mutex;
  std::vector<error::ScriptError> errors;
  int reloads = 0;
};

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

// An update is a global script and cannot import, which is why the bundle publishes `text` as a
// global. The script's completion value is what `update` returns, and that value decides whether
// the engine counts it as applied.
constexpr const char* kReplaceComponent = R"(
  __qel_hot.update({ 'src/comp.js': (module, exports) => {
    exports.Label = __qel_hot.component('src/comp.js', 'Label', () => text('new text'), 'v2');
  } });
)";

// `root_global` sets the global name under which the bundle finds the element it inserts into.
EngineSetup setup_for(std::string source) {
  EngineSetup setup;
  setup.kind = AppKind::SourceBundle;
  setup.bundle = bytes_of(source);
  setup.root_global = "root";
  return setup;
}

class HotUpdateTest : public ::testing::Test {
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

  // Posts the updates as tag-65 events, then runs one turn.
  void apply(std::vector<HotUpdate> updates) {
    // The whole batch is queued before the one turn below, so the updates run in that turn, in the
    // order given.
    for (HotUpdate& update : updates) ASSERT_TRUE(dispatch_event(*state, EngineEvent(std::move(update)), record->receiver));
    run_turn(*state);
  }

  // Returns the messages logged for one target, at whatever level. A line reads "LEVEL target:
  // message", and the match must start at the line's first space: in "INFO js: a" both searches
  // give 4, so the line counts, while " js: " further inside a message does not.
  std::vector<std::string> lines(std::string_view target) const {
    std::vector<std::string> out;
    const std::string prefix = fmt::format(" {}: ", target);
    for (const std::string& line : logger.lines) {
      const size_t at = line.find(prefix);
      if (at != std::string::npos && line.find(' ') == at) out.push_back(line.substr(at + prefix.size()));
    }
    return out;
  }
  // Reads a script global as a string, so an array comes back joined with commas. The text is
  // copied into `out` before the value is freed.
  std::string global(const char* name) {
    std::string out;
    qel_js::host::enter_js(*state->host, [&](JSContext* ctx) {
      JSValue global = JS_GetGlobalObject(ctx);
      JSValue value = JS_GetPropertyStr(ctx, global, name);
      out = qel_js::handles::CString(ctx, value).str();
      JS_FreeValue(ctx, value);
      JS_FreeValue(ctx, global);
    });
    return out;
  }

  qel_testing::CapturingLogger logger;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::optional<EngineStart> record;
  std::unique_ptr<EngineState> state;
};

TEST_F(HotUpdateTest, TheCompletionValueDecidesBetweenAppliedAndReload) {
  start_here(setup_for("globalThis.ran = [];"));
  struct Case {
    const char* code;
    bool applied;
  };
  // Only the boolean true counts as applied. The number 1 and the string 'true' are truthy, yet
  // they lead to a reload like false and undefined.
  const Case cases[] = {
      {"ran.push('true'); true", true},
      {"ran.push('false'); false", false},
      {"ran.push('undefined'); undefined", false},
      {"ran.push('one'); 1", false},
      {"ran.push('string'); 'true'", false},
  };
  for (const Case& c : cases) {
    // Cleared so that the lines read below belong to this case alone; the sink's count keeps
    // growing and is compared with its earlier value instead.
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
  // The scripts that were not applied ran as well: the outcome is judged after evaluation, and
  // their side effects stay.
  EXPECT_EQ(global("ran"), "true,false,undefined,one,string");
  EXPECT_TRUE(sink->errors.empty());
}

TEST_F(HotUpdateTest, FailuresAreReportedAndTheNextUpdateOfTheTurnStillRuns) {
  start_here(setup_for("globalThis.ran = [];"));
  auto map = std::make_shared<const std::string>(R"({"version":3,"mappings":""})");
  // The lengths 11 and 22 are passed because a string built from a plain literal would stop at the
  // first NUL. A NUL in the name is caught before evaluation starts, one in the code by the
  // evaluation itself.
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
  // Reports follow the order of the updates, so index 0 is the thrower and 1 and 2 are the NUL
  // cases.
  for (size_t i : {1u, 2u})
    EXPECT_TRUE(reported[i].starts_with("hot update failed: String contained internal null bytes")) << reported[i];
  ASSERT_EQ(lines(kScriptLogTarget).size(), 1u) << "the last one was applied";
  // The map of the update that threw is filed under its name and a colon,
  // sharing the sent text.
  ASSERT_EQ(state->reporter->source_maps.size(), 1u);
  EXPECT_EQ(state->reporter->source_maps[0].key, "thrower.js:");
  // Compares addresses, not contents. The map is filed before the update runs, which is why the
  // one that threw has an entry.
  EXPECT_EQ(state->reporter->source_maps[0].map.get(), map.get());
  // A failure is reported as an error and does not ask for a reload; that is kept for updates that
  // ran and did not end in true.
  EXPECT_EQ(sink->reloads, 0);
}

TEST_F(HotUpdateTest, AStoppedVmFailsEveryUpdateWithTheStopMessage) {
  start_here(setup_for("globalThis.ran = 0;"));
  (void)state->host->shared->record_fatal("the script was stopped for a test");
  // Neither code runs. Entering the stopped VM fails for both, and each failure takes its text
  // from the recorded fatal message, which is still there after the VM is gone.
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
  // The endless loop is cut off under the bundle-loading budget, since updates run in that phase.
  // The second update has an entry of its own and is not affected by the first one's overrun.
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
  // A native root has no script host, so applying returns before it looks at the updates.
  apply({HotUpdate{"x.js", "true", nullptr}});
  // The turn still takes the updates out of the core's queue, so they do not pile up there.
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
    if (event.tag() == qel_core::engine_event::EngineEventTag::CountersQuery && state.dispatcher) {
      Texts texts;
      for (NodeId child : state.dispatcher->child_ids(1)) {
        const std::string* text = state.dispatcher->text_of(child);
        texts.emplace_back(child, text ? *text : "<no text>");
      }
      // The test's thread reads these lists too. The lock ends with this block and is not held
      // while the inner handler runs.
      std::lock_guard lock(mutex);
      // Whether the first text node seen still exists.
      if (!seen.empty() && !seen[0].empty()) first_still_there.push_back(state.dispatcher->text_of(seen[0][0].first) != nullptr);
      seen.push_back(std::move(texts));
    }
    // Forwarding comes last, so the snapshot is complete before the query's callback can wake the
    // test.
    return inner.handle_event(host, state, std::move(event));
  }
  std::mutex mutex;
  std::vector<Texts> seen;
  // Gets an entry from the second query on, as the first has no earlier node to look for.
  std::vector<bool> first_still_there;
  CoreEventHandler inner;
};

TEST(HotUpdateThread, AnUpdateReplacesTheComponentsTextUnderTheRoot) {
  auto core = std::make_shared<RootWatchingCore>();
  auto sink = std::make_shared<RecordingSink>();
  EngineSetup setup = setup_for(kDevelopmentBundle);
  setup.core = core;
  auto [tx, rx] = qel_util::channel<EngineEvent>();
  // Copied before `tx` is moved into the start record, so the test keeps a way to send.
  EventSender sender = tx;
  auto thread = start_engine_thread(EngineStart{std::move(setup), sink, std::move(tx), std::move(rx)});
  ASSERT_TRUE(thread.has_value()) << thread.error().message;

  // Blocks until the engine reports that it has settled, or fails after 10 seconds. The callback
  // refers to the local promise, so it has to run while this call is waiting.
  auto settle = [&] {
    std::promise<void> settled;
    (void)sender.send(EngineEvent(qel_core::engine_event::Settle{[&](const auto&) { settled.set_value(); }}));
    ASSERT_EQ(settled.get_future().wait_for(10s), std::future_status::ready);
  };
  auto query = [&] {
    std::promise<void> answered;
    (void)sender.send(
        EngineEvent(qel_core::engine_event::CountersQuery{[&](const auto&) { answered.set_value(); }}));
    ASSERT_EQ(answered.get_future().wait_for(10s), std::future_status::ready);
  };
  // Settling before each query matters: the bundle, and later the update, must have finished their
  // work before the root's texts are recorded.
  settle();
  query();
  (void)sender.send(EngineEvent(HotUpdate{"update-1.js", kReplaceComponent, nullptr}));
  settle();
  query();
  (void)sender.send(EngineEvent(qel_core::engine_event::Stop{}));
  // After the join the engine thread adds nothing more, so the two snapshots are final.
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
  // gtest evaluates the streamed text only when the check fails, so `errors[0]` is not touched
  // while the list is empty.
  EXPECT_TRUE(sink->errors.empty()) << sink->errors[0].message;
  EXPECT_EQ(sink->reloads, 0);
}

}  // namespace
}  // namespace qel_engine::engine
