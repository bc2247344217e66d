// Start-up's messages and its end, through `start`: the first batch comes
// from start-up's own commit, clock messages wait for it; the bundle's
// top-level await is watched after start-up, and shipped apps run no code
// from strings.
#include "qel_engine/engine/start_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "os/testing/env_guard.h"
#include "qel_engine/engine/app_start.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;
namespace ee = qel_core::messages;
namespace ev = qel_core::records;
namespace vu = qel_core::records;
using qel_core::records::EventKind;
using qel_engine::testing::RecordingSink;
using ::testing::ElementsAre;

// Each start builds an engine over a channel the test has filled beforehand, and the tests judge
// it by the batches in the sink and the logger's lines. Both collections outlive an engine, so a
// test that starts several must clear what it counts.
class StartEvents : public ::testing::Test {
 protected:
  void TearDown() override { engine.stop(); }

  // Starts with `early` already in the channel, as a UI thread that posted
  // them while the engine was made.
  void start(EngineSetup setup, std::vector<EngineEvent> early = {}) {
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    // Sent before the start call, so the messages already sit in the channel when start-up first
    // drains it.
    for (EngineEvent& event : early) (void)tx.send(std::move(event));
    // The record stays in the fixture because `advance` passes its receiver on after start-up.
    engine.record.emplace(EngineStart{std::move(setup), sink, std::move(tx), std::move(rx)});
    engine.state = engine::start(*engine.record);
  }
  size_t lines_starting(std::string_view prefix) const {
    // A logged line begins with its level and target, so a prefix such as "INFO qel::perf: "
    // selects both along with the start of the message.
    return static_cast<size_t>(std::count_if(engine.logger.lines.begin(), engine.logger.lines.end(),
                                             [&](const std::string& l) { return l.starts_with(prefix); }));
  }
  bool advance(std::chrono::milliseconds by) {
    return advance_clock(*engine.state, by, engine.record->receiver, true);
  }

  qel_engine::testing::ScriptEngine engine;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

// The bundle's imports are visible in its own module alone; putting them on `globalThis.rt` gives
// code run after start-up the same functions.
constexpr std::string_view kOneView = R"(
  import { element, append } from 'qel:rt';
  append(root, element('view'));
  globalThis.rt = { element, append };
)";

TEST_F(StartEvents, TheFirstBatchIsStartUpsCommitAndTheFirstFrameLineNeedsThePerfLog) {
  for (const bool perf_log : {false, true}) {
    SCOPED_TRACE(perf_log);
    // The second round reuses the logger and the sink; without the clearing its counts would
    // include the first round's.
    engine.logger.lines.clear();
    sink->batches.clear();
    EngineSetup setup = qel_engine::testing::script_setup(kOneView);
    setup.perf_log = perf_log;
    start(std::move(setup));
    ASSERT_TRUE(engine.state);
    ASSERT_EQ(sink->batches.size(), 1u) << "no turn ran: start-up committed itself";
    const auto& first = sink->batches[0];
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](const ViewUpdate& u) {
      // 2 is the id the bundle's one view gets.
      return u.tag() == vu::ViewUpdateTag::CreateView && vu::view_update_node(u) == 2;
    })) << "the script's view is in it";
    EXPECT_EQ(lines_starting("INFO qel::perf: first frame: eval "), perf_log ? 1u : 0u);

    // The turn needs a change to commit: `send_view_updates` submits nothing when the commit
    // returns no list.
    engine.run_with_rt("append(root, element('view'))");
    run_turn(*engine.state);
    EXPECT_EQ(sink->batches.size(), 2u);
    EXPECT_EQ(lines_starting("INFO qel::perf: first frame: "), perf_log ? 1u : 0u) << "only the first";
    engine.stop();
  }
}

TEST_F(StartEvents, ClockMessagesWaitForTheFirstFrameInArrivalOrder) {
  std::vector<std::string> order;
  std::vector<EngineEvent> early;
  // Each callback notes how many batches the sink holds as it runs, so "advance 0" would mean it
  // ran ahead of the first frame.
  early.emplace_back(ee::AdvanceClock{.callback = [&] { order.push_back(fmt::format("advance {}", sink->batches.size())); },
                                      .taken = nullptr,
                                      .duration = 5ms});
  early.emplace_back(ee::RunClosure{.closure = [&] { order.push_back(fmt::format("closure {}", sink->batches.size())); }});
  // Sent last but applied first: a size goes to the core ahead of the commit, while the two clock
  // messages are held back past it.
  early.emplace_back(ee::RootSize{{320, 200}});
  start(qel_engine::testing::script_setup(kOneView), std::move(early));
  ASSERT_TRUE(engine.state);
  EXPECT_THAT(order, ElementsAre("advance 1", "closure 1")) << "after the first batch, in the order they came";
  // The size that came with them was applied before the first frame and
  // reported at its end.
  EXPECT_EQ(engine.state->core_state->window_size, (std::array<float, 2>{320, 200}));
  EXPECT_EQ(std::count(sink->calls.begin(), sink->calls.end(), "resize 1 320x200"), 1);
}

// A pacing report among the early messages reaches the script's context
// before the bundle runs: the bundle's first keyed list of 40 rows of 50
// points in a scroll view of 400 renders 32 of them and leaves the rest,
// far below the visible area, as placeholders. With a clear byte, or
// with no report, every row renders at once.
TEST_F(StartEvents, AnEarlyPacingReportDefersTheRowsOfTheBundlesFirstKeyedList) {
  // The log call sits in the row function, so the number of "row" lines is the number of rows
  // rendered. Eight rows of 50 fill the 400 points; 32 rows reach 1600 points, four times the
  // view's height, and the last eight stay placeholders.
  constexpr std::string_view kList = R"(
    import { each, element, insert, prop } from 'qel:rt';
    const scroll = element('scroll');
    prop(scroll, 'style', {width: 200, height: 400});
    insert(scroll, each(() => Array.from({length: 40}, (_, i) => i), (item) => {
      console.log('row ' + item());
      const row = element('view');
      prop(row, 'style', {height: 50});
      return row;
    }));
    insert(root, scroll);
  )";
  struct Case {
    const char* name;
    std::optional<std::uint8_t> byte;
    std::size_t rendered;
  };
  for (const Case& c : {Case{"set", 1, 32}, Case{"clear", 0, 40}, Case{"none", std::nullopt, 40}}) {
    SCOPED_TRACE(c.name);
    engine.logger.lines.clear();
    std::vector<EngineEvent> early;
    // The test is whether a byte is present, not its value: 0 is still sent as a report, and
    // `nullopt` sends nothing.
    if (c.byte) early.emplace_back(ee::SettingsByte{*c.byte});
    start(qel_engine::testing::script_setup(kList), std::move(early));
    ASSERT_TRUE(engine.state);
    EXPECT_EQ(lines_starting("INFO js: row "), c.rendered);
    // With no report the core's flag is expected to be on, yet all 40 rows render: the flag alone
    // does not defer the bundle's rows, the early report does.
    EXPECT_EQ(engine.state->core_state->pace_by_distance, c.byte.value_or(1) != 0);
    engine.stop();
  }
}

TEST_F(StartEvents, ATopLevelAwaitThatRejectsLaterIsTheBundlesFailureOnce) {
  // Start-up returns while the await is still pending; the 10 ms timer rejects it during the 20 ms
  // advance.
  start(qel_engine::testing::script_setup(R"(
    await new Promise((_, reject) => setTimeout(() => reject(new Error('late')), 10));
  )"));
  ASSERT_TRUE(engine.state);
  EXPECT_EQ(lines_starting("ERROR js: bundle failed"), 0u) << "still waiting";
  ASSERT_TRUE(advance(20ms));
  EXPECT_EQ(lines_starting("ERROR js: bundle failed: Error: late"), 1u);
  // One rejection could surface by three routes: the bundle's failure, an unhandled rejection or
  // an uncaught exception. It must take the first alone, or the user would see the same error more
  // than once.
  EXPECT_EQ(lines_starting("ERROR js: unhandled rejection"), 0u);
  EXPECT_EQ(lines_starting("ERROR js: uncaught exception"), 0u);
  ASSERT_EQ(sink->errors.size(), 1u);
  EXPECT_EQ(sink->errors[0].kind, error::ScriptErrorKind::Bundle);
  EXPECT_EQ(sink->errors[0].message, "Error: late");
  // Further time must not bring the failure up again.
  ASSERT_TRUE(advance(50ms));
  EXPECT_EQ(lines_starting("ERROR js: bundle failed"), 1u);
}

TEST_F(StartEvents, ShippedAppsRunNoCodeFromStringsUnlessTheDevelopmentVariableAllowsIt) {
  LoadedApp app;
  app.code = SourceCode{""};
  os::testing::EnvGuard env;
  struct Case {
    std::optional<std::string> variable;
    uint8_t expected;
  };
  // "0" and "false" keep the ban just as an unset variable does; "1" and "yes" both lift it, so
  // the value need not be exactly "1".
  const Case cases[] = {{std::nullopt, 1}, {"", 1}, {"0", 1}, {"false", 1}, {"1", 0}, {"yes", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable.value_or("<unset>"));
    env.set(kCodeFromStringsVariable, c.variable);
    EXPECT_EQ(setup_for_app(app, {}).no_code_from_strings, c.expected);
  }

  // The last case left the variable at "yes", which would lift the ban for the engine started
  // below.
  env.unset(kCodeFromStringsVariable);
  EngineSetup setup = qel_engine::testing::script_setup(R"(
    console.log(typeof eval);
    try { Function(''); } catch (e) { console.log(e.name + ': ' + e.message); }
  )");
  // Taken from `setup_for_app` rather than written as 1, so the engine runs under the value a
  // shipped app really gets.
  setup.no_code_from_strings = setup_for_app(app, {}).no_code_from_strings;
  start(std::move(setup));
  ASSERT_TRUE(engine.state);
  // `typeof` on a name that does not exist gives "undefined" without throwing, so the first line
  // shows that `eval` is gone. `Function` is still there but throws when called.
  EXPECT_THAT(engine.js_lines(),
              ElementsAre("undefined", "TypeError: the Function constructor is disabled: qel runs no code from "
                                       "strings (development builds allow it)"));
}

}  // namespace
}  // namespace qel_engine::engine
