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

}  // namespace
}  // namespace runner
