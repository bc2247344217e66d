// onScroll through the runner: a scroll view hears each move of its offset
// once, from a script's scrollTo or from the wheel, and no more often than
// its scrollEventThrottle allows.
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr Rgb kWaiting{0xdc, 0x26, 0x26}, kDone{0x16, 0xa3, 0x4a};

// A 100-high scroll view over 1000 DIPs of content at the left; a badge at
// (150, 10) turns green once the view has been told of offset `done_at`.
// Each onScroll logs "scroll {y} {ms since the first}".
std::string scroll_app(std::string_view view_props, std::string_view after_mount, int done_at) {
  return fmt::format(R"(
import {{ mount, signal }} from "qel";
import {{ element, insert, prop, spread }} from "qel:rt";
const last = signal(0);
let first = null;
let view;
mount(() => {{
  const page = element("view");
  prop(page, "style", {{ width: "100%", height: "100%", backgroundColor: "#ffffff" }});
  view = element("scroll");
  prop(view, "style", {{ position: "absolute", left: 0, top: 0, width: 100, height: 100 }});
  {}
  prop(view, "onScroll", e => {{
    const now = performance.now();
    if (first === null) first = now;
    console.log(`scroll ${{e.offset.y}} ${{Math.round(now - first)}}`);
    last.set(e.offset.y);
  }});
  const content = element("view");
  prop(content, "style", {{ width: 100, height: 1000, backgroundColor: "#e2e8f0" }});
  insert(view, content);
  const badge = element("view");
  spread(badge, {{ get style() {{
    return {{ position: "absolute", left: 140, top: 0, width: 20, height: 20,
             backgroundColor: last() === {} ? "#16a34a" : "#dc2626" }};
  }} }});
  insert(page, view);
  insert(page, badge);
  return page;
}});
{}
)",
                     view_props, done_at, after_mount);
}

// The "scroll {y} {ms}" lines of the run's log, in order.
struct Told {
  float y;
  double ms;
};
std::vector<Told> scroll_lines(const std::string& out) {
  std::vector<Told> told;
  constexpr std::string_view kPrefix = "INFO js: scroll ";
  for (std::size_t at = out.find(kPrefix); at != std::string::npos; at = out.find(kPrefix, at + 1)) {
    const char* text = out.c_str() + at + kPrefix.size();
    char* end = nullptr;
    const float y = std::strtof(text, &end);
    told.push_back({y, std::strtod(end, nullptr)});
  }
  return told;
}

TEST(ScrollEventsTest, AScrollToFromATimerIsToldOnceAtItsOffset) {
  TestApp app(scroll_app("", "setTimeout(() => view.scrollTo({ x: 0, y: 300, animated: false }), 500);", 300));
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run({{.name = "not scrolled", .pixels = {{"the badge", 150, 10, kWaiting}}, .within = 10s},
                            {.name = "told of 300", .pixels = {{"the badge", 150, 10, kDone}}, .within = 10s}}));
  const std::vector<Told> told = scroll_lines(scenario.result().output);
  ASSERT_EQ(told.size(), 1u) << scenario.result().output;
  EXPECT_EQ(told[0].y, 300);
}

// Six notches of the wheel, one a frame: 60 DIPs each (3 lines of 20).
constexpr const char* kSixNotches = "2:50,50:-120;3:50,50:-120;4:50,50:-120;5:50,50:-120;6:50,50:-120;7:50,50:-120";

TEST(ScrollEventsTest, EachWheelStepIsToldOnceWithoutAThrottle) {
  TestApp app(scroll_app("", "", 360));
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_WHEEL_AFTER_FRAMES"] = kSixNotches;
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({{.name = "told of the last step", .pixels = {{"the badge", 150, 10, kDone}}, .within = 10s}}));
  const std::vector<Told> told = scroll_lines(scenario.result().output);
  ASSERT_EQ(told.size(), 6u) << scenario.result().output;
  for (std::size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i].y, 60.0f * static_cast<float>(i + 1)) << i;
}

// Under a throttle of 100 ms the steps are thinned: none closer than 100 ms,
// and the last one carries the final offset.
TEST(ScrollEventsTest, WheelStepsUnderAThrottleAreToldNoCloserThanItsInterval) {
  TestApp app(scroll_app(R"(prop(view, "scrollEventThrottle", 100);)", "", 360));
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_WHEEL_AFTER_FRAMES"] = kSixNotches;
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({{.name = "told of the last step", .pixels = {{"the badge", 150, 10, kDone}}, .within = 10s}}));
  const std::vector<Told> told = scroll_lines(scenario.result().output);
  ASSERT_GE(told.size(), 2u) << scenario.result().output;
  for (std::size_t i = 1; i < told.size(); ++i) {
    EXPECT_GE(told[i].ms - told[i - 1].ms, 99.0) << i;
    EXPECT_GT(told[i].y, told[i - 1].y) << i;
  }
  EXPECT_EQ(told.back().y, 360.0f);
}

}  // namespace
}  // namespace runner
