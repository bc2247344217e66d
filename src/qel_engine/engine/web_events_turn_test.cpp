// The event and abort classes through the engine's turns: a time-out signal
// aborts when the engine's clock reaches its timer, through the script's
// `setTimeout` as it is at the call; a listener's exception is reported
// after the turn while the next listener runs; and the rows of the recorded
// outside run log what Node.js logged for them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "qel_engine/testing/script_turns.h"
#include "qel_js/test_support.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;

class WebEventTurns : public testing::ScriptTurns {};

TEST_F(WebEventTurns, ATimeoutSignalAbortsWhenTheClockReachesItsTimer) {
  start(R"(
    const s = AbortSignal.timeout(0);
    const later = AbortSignal.timeout(20);
    s.onabort = () => console.log('aborted', s.reason.name, s.reason.message, s.reason.code);
    later.onabort = () => console.log('later', later.reason.name);
    console.log('armed', s.aborted);
  )");
  EXPECT_EQ(lines(), std::vector<std::string>({"armed false"}));
  advance(1ms);
  EXPECT_EQ(lines(), std::vector<std::string>({"aborted TimeoutError signal timed out 23"}));
  advance(10ms);
  EXPECT_TRUE(lines().empty());
  advance(10ms);
  EXPECT_EQ(lines(), std::vector<std::string>({"later TimeoutError"}));
}

// The timeout's timer is the engine's own, taken when the context was set
// up: a script that replaces the global setTimeout neither sees the call nor
// changes when the signal aborts.
TEST_F(WebEventTurns, TheTimeoutArmsTheEnginesOwnTimerWhateverTheGlobalSetTimeoutIs) {
  start(R"(
    globalThis.setTimeout = (f, ms) => { console.log('armed with', ms); };
    const s = AbortSignal.timeout(5);
    s.onabort = () => console.log('aborted');
  )");
  EXPECT_TRUE(lines().empty());
  advance(4ms);
  EXPECT_TRUE(lines().empty());
  advance(2ms);
  EXPECT_EQ(lines(), std::vector<std::string>({"aborted"}));
}

TEST_F(WebEventTurns, AThrowingListenerIsReportedAfterTheTurnAndTheNextOneRuns) {
  start(R"(
    const c = new AbortController();
    c.signal.addEventListener('abort', () => { throw new Error("first listener"); });
    c.signal.addEventListener('abort', () => console.log('second listener'));
    setTimeout(() => { c.abort(); console.log('abort returned'); }, 1);
  )");
  EXPECT_TRUE(lines().empty());
  advance(1ms);
  const std::vector<std::string> seen_lines = lines();
  ASSERT_EQ(seen_lines.size(), 3u);
  EXPECT_EQ(seen_lines[0], "second listener");
  EXPECT_EQ(seen_lines[1], "abort returned");
  EXPECT_EQ(seen_lines[2].rfind("uncaught exception: Error: first listener", 0), 0u) << seen_lines[2];
}

// The rows of testdata/events evaluated under Node.js 20, recorded once in
// expected.txt (reference.js): the runner logs the same lines.
TEST_F(WebEventTurns, RowsMatchTheRecordedOutsideRun) {
  const auto [fixture, expected] =
      qel_js::testing::read_recorded_run(std::string(QEL_SOURCE_DIR) + "/src/qel_js/web/testdata/events");
  ASSERT_FALSE(fixture.empty());
  ASSERT_FALSE(expected.empty());
  start("const lines = [];\nconst rows = " + fixture +
        ";\nrows((...parts) => lines.push(parts.map(String).join(' ')));\n"
        "setTimeout(() => console.log(lines.join('\\n')), 50);");
  advance(1ms);
  advance(60ms);
  const std::vector<std::string> out = lines();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], expected);
}

}  // namespace
}  // namespace qel_engine::engine
