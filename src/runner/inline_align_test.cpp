// An inline icon in a line of text whose class goes from `align-baseline`
// to `align-middle` while the application runs: the next frame shows it in
// the middle of the line, not left on the baseline.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr std::string_view kApp = R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const middle = signal(false);
setTimeout(() => middle.set(true), 500);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const line = element("text");
  prop(line, "style", { position: "absolute", left: 10, top: 10, fontSize: 48, lineHeight: 80, color: "#cbd5e1" });
  insert(line, "Hx");
  const icon = element("view");
  spread(icon, { get class() { return middle() ? "w-[12px] h-[12px] bg-red-500 align-middle" : "w-[12px] h-[12px] bg-red-500 align-baseline"; } });
  insert(line, icon);
  insert(line, "x");
  insert(page, line);
  return page;
});
)";

constexpr Rgb kWhite{0xff, 0xff, 0xff}, kThemeRed{0xfb, 0x2c, 0x36};
// Two rows of the icon's column: the lower lies in the icon while it sits
// on the baseline (y 55 to 65), the upper once it stands in the middle of
// the line (y 49 to 59).
constexpr uint32_t kColumn = 80, kUpper = 51, kLower = 63;

TEST(InlineAlignTest, AnIconMovedToTheMiddleOfItsLineShowsThereInTheNextFrame) {
  TestApp app(kApp, "InlineAlign", 200, 120);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir(), {});
  ASSERT_TRUE(scenario.run({
      {.name = "on the baseline",
       .pixels = {{"the icon", kColumn, kLower, kThemeRed}, {"above the icon", kColumn, kUpper, kWhite}},
       .within = 10s},
      {.name = "in the middle of the line",
       .pixels = {{"the icon", kColumn, kUpper, kThemeRed}, {"below the icon", kColumn, kLower, kWhite}},
       .within = 10s},
  }));
  // The class change and its line's layout land in one frame.
  ASSERT_EQ(scenario.matched_frames().size(), 2u);
  EXPECT_EQ(scenario.matched_frames()[1], scenario.matched_frames()[0] + 1);
}

}  // namespace
}  // namespace runner
