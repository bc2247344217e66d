// Tables of scripts and the logs they leave, for the web classes' tests.
// Each script logs through `log(...)` into `out` (joined with "|"); a
// throw caught by `attempt` shows as "throws <name>: <message>"; `show`
// gives a read result as "value <v>" or "done <v>". The
// asynchronous form reads the log after the entry's jobs have drained.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "qel_js/test_support.h"

namespace qel_js::web::testing {

using qel_js::testing::RecordedRun;

struct Case {
  const char* script;
  const char* result;
};

// A line of a recorded outside run that this runtime answers otherwise on
// purpose, and what it answers (lines joined by "\n"; null: nothing).
struct Departure {
  const char* recorded;
  const char* ours;
};

inline constexpr const char* kHarness = R"(
  globalThis.out = [];
  globalThis.log = (...a) => out.push(a.map(String).join(' '));
  globalThis.show = (r) => (r.done ? 'done ' : 'value ') + String(r.value);
  globalThis.attempt = (f) => { try { return f(); } catch (e) { log('throws ' + e.name + ': ' + e.message); } };
)";

class WebTest : public qel_js::testing::HostFixture {
 protected:
  std::string logs(const std::string& script) {
    run(kHarness);
    return eval_string("{ " + script + "\n}; out.join('|')");
  }
  // Runs the script, drains the jobs it queued, then reads the log.
  std::string async_logs(const std::string& script) {
    run(kHarness);
    run("(async () => {\n" + script + "\n})().catch((e) => log('rejected ' + e.name + ': ' + e.message));");
    return eval_string("out.join('|')");
  }
  // Calls a recorded fixture (an async function of a log function), drains
  // its jobs and gives its lines, then "finished" once its promise
  // fulfilled (or "failed" and the reason).
  std::string recorded_rows(const std::string& fixture) {
    run("globalThis.lines = [];\n(" + fixture +
        ")((...parts) => lines.push(parts.map(String).join(' ')))"
        ".then(() => lines.push('finished'), (e) => lines.push('failed ' + e));");
    return eval_string("lines.join('\\n')");
  }
  // Runs the recorded fixture of `folder` (under the source tree) and
  // checks its lines against the outside run's, with nothing reported.
  // Each departure names a recorded line that this runtime answers
  // otherwise on purpose and the lines it gives instead (none: the line is
  // not logged here); the recorded line must be there, so a departure
  // cannot outlive the row it was made for.
  void check_recorded_rows(const std::string& folder, std::span<const Departure> departures = {}) {
    const RecordedRun recorded = qel_js::testing::read_recorded_run(QEL_SOURCE_DIR "/" + folder);
    ASSERT_FALSE(recorded.fixture.empty()) << folder;
    ASSERT_FALSE(recorded.expected.empty()) << folder;
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
      const size_t end = recorded.expected.find('\n', start);
      lines.emplace_back(recorded.expected.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    std::vector<bool> replaced(lines.size(), false);
    for (const Departure& d : departures) {
      size_t at = 0;
      while (at < lines.size() && (replaced[at] || lines[at] != d.recorded)) ++at;
      ASSERT_LT(at, lines.size()) << "no recorded line " << d.recorded;
      lines[at] = d.ours == nullptr ? std::string() : std::string(d.ours);
      replaced[at] = true;
    }
    std::string expected;
    for (size_t i = 0; i < lines.size(); ++i)
      if (!(replaced[i] && lines[i].empty())) expected += lines[i] + "\n";
    EXPECT_EQ(recorded_rows(recorded.fixture), expected + "finished");
    EXPECT_TRUE(errors.empty()) << errors[0].text;
    EXPECT_TRUE(rejections.empty()) << rejections[0].text;
  }
  void check(std::span<const Case> cases, bool async = false) {
    for (const Case& c : cases) {
      errors.clear();
      rejections.clear();
      EXPECT_EQ(async ? async_logs(c.script) : logs(c.script), c.result) << c.script;
      EXPECT_TRUE(errors.empty()) << c.script << ": " << (errors.empty() ? "" : errors[0].text);
      // Asynchronous scripts handle what they reject.
      if (async) EXPECT_TRUE(rejections.empty()) << c.script << ": " << (rejections.empty() ? "" : rejections[0].text);
    }
  }
  void check_async(std::span<const Case> cases) { check(cases, true); }
};

}  // namespace qel_js::web::testing
