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
// (150, 10) turns green 1.5 s after the start, when what the test does has
// long been told. Each onScroll logs "scroll {y} {ms since the first}".
std::string scroll_app(std::string_view view_props, std::string_view after_mount) {
  return fmt::format(R"(
import {{ mount, signal }} from "qel";
import {{ element, insert, prop, spread }} from "qel:rt";
const done = signal(false);
setTimeout(() => done.set(true), 1500);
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
  }});
  const content = element("view");
  prop(content, "style", {{ width: 100, height: 1000, backgroundColor: "#e2e8f0" }});
  insert(view, content);
  const badge = element("view");
  spread(badge, {{ get style() {{
    return {{ position: "absolute", left: 140, top: 0, width: 20, height: 20,
             backgroundColor: done() ? "#16a34a" : "#dc2626" }};
  }} }});
  insert(page, view);
  insert(page, badge);
  return page;
}});
{}
)",
                     view_props, after_mount);
}

// The "{what} {y} {ms}" lines of the run's log, in order ({ms} 0 when
// the line has none).
struct Told {
  float y;
  double ms;
};
std::vector<Told> told_lines(const std::string& out, std::string_view what = "scroll") {
  std::vector<Told> told;
  const std::string prefix = fmt::format("INFO js: {} ", what);
  for (std::size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1)) {
    const char* text = out.c_str() + at + prefix.size();
    char* end = nullptr;
    const float y = std::strtof(text, &end);
    told.push_back({y, std::strtod(end, nullptr)});
  }
  return told;
}

TEST(ScrollEventsTest, AScrollToFromATimerIsToldOnceAtItsOffset) {
  TestApp app(scroll_app("", "setTimeout(() => view.scrollTo({ x: 0, y: 300, animated: false }), 500);"));
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run({{.name = "waiting", .pixels = {{"the badge", 150, 10, kWaiting}}, .within = 10s},
                            {.name = "done", .pixels = {{"the badge", 150, 10, kDone}}, .within = 10s}}));
  const std::vector<Told> told = told_lines(scenario.result().output);
  ASSERT_EQ(told.size(), 1u) << scenario.result().output;
  EXPECT_EQ(told[0].y, 300);
}

// Six notches of the wheel over the view, each a frame after the one before.
// The wheel scrolls smoothly: the view moves over several frames to six
// notches of three 16-DIP lines.
constexpr const char* kSixNotches = "1:50,50:-120;1:50,50:-120;1:50,50:-120;1:50,50:-120;1:50,50:-120;1:50,50:-120";
constexpr float kSixNotchesOffset = 6 * 3 * 16;

// The onScroll lines of a run of the app with `view_props` under the six
// notches; none when the run failed (the failure is reported).
std::vector<Told> wheel_run(std::string_view view_props) {
  TestApp app(scroll_app(view_props, ""));
  EXPECT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_WHEEL_AFTER_FRAMES"] = kSixNotches;
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "done", .pixels = {{"the badge", 150, 10, kDone}}, .within = 10s}}));
  return told_lines(scenario.result().output);
}

// Without a throttle each step of the scroll is told once, in order.
TEST(ScrollEventsTest, EachWheelStepIsToldOnceWithoutAThrottle) {
  const std::vector<Told> told = wheel_run("");
  ASSERT_GE(told.size(), 6u);
  for (std::size_t i = 1; i < told.size(); ++i) EXPECT_GT(told[i].y, told[i - 1].y) << i;
  EXPECT_EQ(told.back().y, kSixNotchesOffset);
}

// Under a throttle of 100 ms the steps are thinned: none closer than
// 100 ms, the first told at once and the last carrying the final offset.
TEST(ScrollEventsTest, WheelStepsUnderAThrottleAreToldNoCloserThanItsInterval) {
  const std::vector<Told> told = wheel_run(R"(prop(view, "scrollEventThrottle", 100);)");
  ASSERT_GE(told.size(), 2u);
  for (std::size_t i = 1; i < told.size(); ++i) {
    EXPECT_GE(told[i].ms - told[i - 1].ms, 99.0) << i;
    EXPECT_GT(told[i].y, told[i - 1].y) << i;
  }
  EXPECT_EQ(told.back().y, kSixNotchesOffset);
}

// onScrollEnd through the runner: a wheel notch, a PageDown and a jump of
// the script's scrollTo each end their scroll once, where it came to rest,
// and each end comes after the onScroll that told that offset, with no
// onScroll of it after the end.
// A ticker keeps frames coming for the switches to count; a badge at
// (150, 10) turns green 2.5 s after the start.
TEST(ScrollEventsTest, AWheelNotchAPageDownAndAScrollToEachEndWithOnScrollEnd) {
  TestApp app(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const done = signal(false);
const tick = signal(0);
setInterval(() => tick.set(tick() + 1), 30);
setTimeout(() => done.set(true), 2500);
let view;
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  view = element("scroll");
  prop(view, "style", { position: "absolute", left: 0, top: 0, width: 100, height: 100 });
  prop(view, "onScrollEnd", (e) => console.log(`end ${e.offset.y}`));
  prop(view, "onScroll", (e) => console.log(`scroll ${e.offset.y}`));
  const content = element("view");
  prop(content, "style", { width: 100, height: 2000, backgroundColor: "#e2e8f0" });
  insert(view, content);
  const badge = element("view");
  spread(badge, { get style() {
    return { position: "absolute", left: 140 + (tick() % 2), top: 0, width: 20, height: 20,
             backgroundColor: done() ? "#16a34a" : "#dc2626" };
  } });
  insert(page, view);
  insert(page, badge);
  return page;
});
setTimeout(() => view.scrollTo({ x: 0, y: 700, animated: false }), 1800);
)");
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_WHEEL_AFTER_FRAMES"] = "3:50,50:-120";
  options.env["QEL_KEYS_AFTER_FRAMES"] = "30:PageDown";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({{.name = "done", .pixels = {{"the badge", 150, 10, kDone}}, .within = 10s}}));
  const std::string& out = scenario.result().output;
  const std::vector<Told> ends = told_lines(out, "end");
  ASSERT_EQ(ends.size(), 3u) << out;
  EXPECT_EQ(ends[0].y, 3 * 16) << "one notch of three 16-DIP lines";
  EXPECT_GT(ends[1].y, ends[0].y) << "a page further down";
  EXPECT_EQ(ends[2].y, 700);
  for (const Told& end : ends) {
    const std::string end_line = fmt::format("INFO js: end {}\n", end.y);
    const std::string scroll_line = fmt::format("INFO js: scroll {}\n", end.y);
    const std::size_t end_at = out.find(end_line);
    const std::size_t told_at = out.rfind(scroll_line, end_at);
    EXPECT_NE(told_at, std::string::npos) << end.y << " told before its end:\n" << out;
    EXPECT_EQ(out.find(scroll_line, end_at), std::string::npos) << end.y << " not told again after its end:\n" << out;
  }
}

}  // namespace
}  // namespace runner
