// Links from outside through the engine's turns to the script's
// `UrlScheme`: the platform's onUrlScheme event on node 1 passes the
// manifest's rules in the core, and the "open" listeners hear it, a launch
// URL that came before any listener included; page changes reach the
// "change" listeners; `setUrl` checks and keeps the app's address and the
// core publishes it only on the page's origin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/messages/op_record.h"
#include "qel_core/state/core_state.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"
#include "testing/capturing_logger.h"

namespace qel_engine::engine {
namespace {

namespace ev = qel_core::records;
namespace op = qel_core::messages;
using Lines = std::vector<std::string>;

// `attempt` prints exactly one line per call, "ok" or the error's name and message, so a thrown
// error can be compared as text and doesn't end the script.
constexpr std::string_view kUrlSchemeBundle = R"(
  import { element, text, append, prop } from 'qel:rt';
  import { UrlScheme } from 'qel';
  globalThis.rt = { element, text, append, prop };
  globalThis.UrlScheme = UrlScheme;
  globalThis.attempt = (f) => { try { f(); console.log('ok'); } catch (e) { console.log(e.name + ': ' + e.message); } };
)";

// Runs one engine per test with two claimed schemes, "myapp" and "https". Lines printed during
// start-up are discarded, so a test's first `lines()` holds only what its own steps caused.
struct LinksTurn : ::testing::Test {
  void SetUp() override {
    EngineSetup setup = qel_engine::testing::script_setup(kUrlSchemeBundle);
    setup.core_settings.linking = {.schemes = {"myapp", "https"}, .links = {}};
    engine.start_setup(std::move(setup), sink);
    ASSERT_TRUE(engine.state);
    (void)engine.new_js_lines();
  }
  void TearDown() override { engine.stop(); }

  // The platform's onUrlScheme event on node 1, then two turns: one that
  // delivers it, one in which the listeners' calls run.
  void link(std::vector<ev::Field> fields) {
    // A fatal assertion in a helper returns from the helper only: if the event isn't accepted, the
    // turns are skipped but the test goes on.
    ASSERT_TRUE(dispatch_event(*engine.state,
                               EngineEvent(op::ElementEventMessage{
                                   {ev::FieldList{std::move(fields)}, ev::kRootNode, ev::EventKind::UrlScheme}}),
                               engine.record->receiver));
    turns();
  }
  void link(std::string url) { link({{"url", std::move(url)}}); }
  void run(std::string_view code) {
    engine.run_with_rt(code);
    turns();
  }
  // Both `link` and `run` end here, so what they queued has passed through the core and the script
  // before a test reads the output.
  void turns() {
    for (int i = 0; i < 3; ++i) run_turn(*engine.state);
  }
  // Hands over the lines printed since the last call, so each check sees only its own step's
  // output.
  Lines lines() { return engine.new_js_lines(); }

  std::shared_ptr<qel_engine::testing::RecordingSink> sink = std::make_shared<qel_engine::testing::RecordingSink>();
  qel_engine::testing::ScriptEngine engine;
};

TEST_F(LinksTurn, TheLaunchUrlThatCameFirstAndEveryLaterLinkReachTheOpenListeners) {
  // No listener exists yet: the link has to wait until the next `run` adds one.
  link("myapp://launch");
  run("globalThis.off = UrlScheme.on('open', (e) => console.log('open ' + e.url));");
  EXPECT_EQ(lines(), Lines{"open myapp://launch"});

  link("myapp://second");
  link("other://refused");
  EXPECT_EQ(lines(), Lines{"open myapp://second"}) << "the unclaimed scheme is dropped in the core";

  // Without listeners the task keeps the links for the next one, once.
  run("off(); off();");
  // `off` has been called twice by now, which must be harmless, and no listener is left to hear
  // this link.
  link("myapp://kept");
  EXPECT_EQ(lines(), Lines{});
  run("UrlScheme.on('open', (e) => console.log('first ' + e.url));");
  run("UrlScheme.on('open', (e) => console.log('second ' + e.url));");
  // The first listener takes the kept link as it is added, so the second, added a step later,
  // doesn't get it again. Links that arrive after that go to both, in the order they were added.
  EXPECT_EQ(lines(), Lines{"first myapp://kept"});
  link("myapp://both");
  EXPECT_EQ(lines(), (Lines{"first myapp://both", "second myapp://both"}));
}

TEST_F(LinksTurn, PageChangesReachTheChangeListenersWithTheirReason) {
  run("UrlScheme.on('change', (e) => console.log('change ' + e.url + ' ' + e.reason));");
  // The extra "change" field is what sends the event to the "change" listeners, and its value
  // arrives as `e.reason`.
  link({{"url", std::string("https://example.org/a")}, {"change", std::string("back")}});
  link({{"url", std::string("https://example.org/b")}, {"change", std::string("address")}});
  EXPECT_EQ(lines(), (Lines{"change https://example.org/a back", "change https://example.org/b address"}));
}

TEST_F(LinksTurn, TheMembersCheckTheirArguments) {
  struct Case {
    const char* code;
    const char* heard;
  };
  const std::string at_limit = "'https://x.test/' + 'a'.repeat(16384 - 15)";
  // Each expected text is the whole line, error name included, so a change to a message's wording
  // must be made here too. Event names are case-sensitive, and unknown option keys are ignored,
  // not refused.
  const std::vector<Case> cases = {
      {"UrlScheme.on('Open', () => {})", "TypeError: UrlScheme.on: `event`: expected one of \"open\" | \"change\", got \"Open\""},
      {"UrlScheme.on('open', 1)", "TypeError: UrlScheme.on: `listener`: expected a function, got 1"},
      {"UrlScheme.setUrl(7)", "TypeError: UrlScheme.setUrl: `url`: expected a string, got 7"},
      {"UrlScheme.setUrl('https://x.test/', 'push')",
       "TypeError: UrlScheme.setUrl: `options`: expected an object, got \"push\""},
      {"UrlScheme.setUrl('https://x.test/', { history: 'forward' })",
       "TypeError: UrlScheme.setUrl: `options`: `history`: expected one of \"replace\" | \"push\", got \"forward\""},
      {"UrlScheme.setUrl('https://x.test/a b')", "TypeError: an address has no whitespace or control characters"},
      {"UrlScheme.setUrl('https://x.test/' + 'a'.repeat(16384 - 14))",
       "TypeError: an address has at most 16384 bytes (this one has 16385)"},
      {"UrlScheme.setUrl('https://x.test/', { only: 'unknown keys' })", "ok"},
  };
  for (const Case& c : cases) {
    // The code runs inside an arrow function, so even an argument check that throws at once is
    // caught by `attempt`.
    run(std::string("attempt(() => ") + c.code + ");");
    EXPECT_EQ(lines(), Lines{c.heard}) << c.code;
  }
  run("attempt(() => UrlScheme.setUrl(" + at_limit + ", { history: 'push' })); console.log(UrlScheme.url().length);");
  EXPECT_EQ(lines(), (Lines{"ok", "16384"}));
}

TEST_F(LinksTurn, AnAddressOffThePagesOriginIsKeptByTheScriptButNotPublished) {
  // `String` makes the missing address visible as "null" before any link or `setUrl` has given
  // one.
  run("console.log(String(UrlScheme.url()));");
  EXPECT_EQ(lines(), Lines{"null"});
  link({{"url", std::string("https://example.org/start")}, {"page", true}});
  run("UrlScheme.setUrl('https://example.org/next', { history: 'push' });");
  EXPECT_EQ(engine.state->core_state->link_inbox.current_address, "https://example.org/next");
  // Another host means another origin: the script's `url()` returns the new address, while the
  // core's current address stays at the last one it published.
  run("UrlScheme.setUrl('https://elsewhere.test/'); console.log(UrlScheme.url());");
  EXPECT_EQ(lines(), Lines{"https://elsewhere.test/"});
  EXPECT_EQ(engine.state->core_state->link_inbox.current_address, "https://example.org/next");
  bool logged = false;
  // Searches all the captured lines, because other log output may come before or after the
  // warning.
  for (const std::string& line : engine.logger.lines) {
    logged |= line == "WARN qel_core::state: set_app_url: https://elsewhere.test/ is not of the page's origin";
  }
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace qel_engine::engine
