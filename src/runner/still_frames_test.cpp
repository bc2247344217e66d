// The frame-counted test switches on a page that stops changing, through
// the whole program headless: such a page presents no more frames, and
// with QEL_STILL_FRAME_MS each stretch that long without one counts as a
// frame, so the close switch ends a page that drew once and waits, and a
// switch of several steps reaches its later ones.
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app/app.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A page drawn once: nothing on it changes afterwards.
constexpr const char* kStillPage = R"(
import { mount } from "qel";
import { element, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#0ea5e9" });
  console.log("drawn once");
  return page;
});
)";

TEST(StillFramesTest, TheCloseSwitchEndsAPageThatDrewOnceOnlyWithTheStillFrameFallback) {
  TestApp app(kStillPage);
  ASSERT_TRUE(app.compiled());
  struct Case {
    const char* what;
    std::optional<std::string> still_ms;
    bool closes;
  };
  const Case cases[] = {
      {"the fallback counts the still stretches", "200", true},
      {"without it the count is never reached", std::nullopt, false},
  };
  for (const Case& c : cases) {
    qel_engine::testing::TempDir scratch;
    EnvChanges env = headless_app_env(app.dir().string(), scratch.path().string());
    env["QEL_CLOSE_AFTER_FRAMES"] = "4";
    env[std::string(qel_platform_windows::app::kStillFrameVariable)] = c.still_ms;
    const RunResult result = run_runner({}, env, 8s);
    EXPECT_NE(result.output.find("INFO js: drawn once"), std::string::npos) << c.what << "\n" << result.output;
    if (c.closes) {
      EXPECT_EQ(result.status, 0) << c.what << "\n" << result.output;
      // Three stretches of 200 ms after the first frame, well within the limit.
      EXPECT_LT(result.took, 6s) << c.what;
    } else {
      EXPECT_EQ(result.status, 128 + SIGKILL) << c.what << ": killed at the limit\n" << result.output;
    }
  }
}

TEST(StillFramesTest, AMalformedIntervalIsWarnedOfAndIgnored) {
  TestApp app(kStillPage);
  ASSERT_TRUE(app.compiled());
  qel_engine::testing::TempDir scratch;
  EnvChanges env = headless_app_env(app.dir().string(), scratch.path().string());
  env[std::string(qel_platform_windows::app::kStillFrameVariable)] = "0";
  const RunResult result = run_runner({}, env, 10s, [](const std::string& output) {
    return output.find("INFO js: drawn once") != std::string::npos;
  });
  EXPECT_NE(result.output.find("WARN qel_platform_windows::app: QEL_STILL_FRAME_MS is not a count of milliseconds "
                               "from 1 to 600000: \"0\""),
            std::string::npos)
      << result.output;
}

// Typing in steps joined by ';': the second text comes its frames after the
// first, on a field that is still between them, and both reach the field
// in order.
TEST(StillFramesTest, TypedTextsFollowEachOtherAfterTheirFrames) {
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const field = element("input");
  prop(field, "style", { position: "absolute", left: 20, top: 20, width: 160, height: 40, fontSize: 20,
                         color: "#111827", backgroundColor: "#ffffff" });
  prop(field, "onChange", (e) => console.log(`value ${e.value}`));
  insert(page, field);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  qel_engine::testing::TempDir scratch;
  EnvChanges env = headless_app_env(app.dir().string(), scratch.path().string());
  env["QEL_CLICK_AFTER_FRAMES"] = "1:100,40";
  env["QEL_TYPE_AFTER_FRAMES"] = "2:meetng;5:Hello";
  env[std::string(qel_platform_windows::app::kStillFrameVariable)] = "200";
  const RunResult result = run_runner({}, env, 20s, [](const std::string& output) {
    return output.find("INFO js: value meetngHello") != std::string::npos;
  });
  EXPECT_TRUE(result.ended_by_until) << result.output;
  EXPECT_TRUE(lines_in_order(result.output, {"INFO js: value m\n", "INFO js: value meetng\n",
                                             "INFO js: value meetngH\n", "INFO js: value meetngHello"}));
  EXPECT_EQ(result.output.find("is not \"frames:text\""), std::string::npos) << result.output;
}

// A step that needs what the engine made of the step before: the first
// press keeps the engine busy for a while before it adds a button where the
// second click lands. The still stretches drawn meanwhile show the page as
// it was, so they do not count: the second click waits for the frame that
// shows the added button, and presses it.
TEST(StillFramesTest, AStepCountsItsFramesFromTheEnginesAnswerToTheStepBefore) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const added = signal(false);
const pressed = signal(false);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const first = element("view");
  prop(first, "style", { position: "absolute", left: 20, top: 20, width: 160, height: 40, backgroundColor: "#1e293b" });
  prop(first, "onPress", () => {
    const until = Date.now() + 300;
    while (Date.now() < until) {}
    console.log("the first button pressed");
    added.set(true);
  });
  insert(page, first);
  const second = element("view");
  spread(second, { get style() {
    return { position: "absolute", left: 20, top: 120, width: 160, height: 40,
             backgroundColor: pressed() ? "#22c55e" : "#64748b" };
  } });
  prop(second, "onPress", () => { console.log("the added button pressed"); pressed.set(true); });
  insert(page, () => added() ? second : null);
  return page;
});
)",
              "Scenario", 200, 200);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:100,40;1:100,140";
  options.env[std::string(qel_platform_windows::app::kStillFrameVariable)] = "20";
  Scenario scenario(app.dir(), options);
  constexpr Rgb kPage{0xf8, 0xfa, 0xfc}, kAdded{0x64, 0x74, 0x8b}, kPressed{0x22, 0xc5, 0x5e};
  EXPECT_TRUE(scenario.run({{.name = "the first button alone", .pixels = {{"the added button's place", 100, 140, kPage}},
                             .within = 10s},
                            {.name = "the button added", .pixels = {{"the added button", 100, 140, kAdded}}},
                            {.name = "the added button pressed", .pixels = {{"the added button", 100, 140, kPressed}}}}));
  EXPECT_TRUE(lines_in_order(scenario.result().output, {"the first button pressed", "the added button pressed"}));
}

}  // namespace
}  // namespace runner
