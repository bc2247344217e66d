// A keyed list longer than 32 rows in a scroll view, through the runner
// headless: the platform's pacing report reaches the script before its
// bundle runs, so the list renders its first 32 rows and leaves the rest as
// placeholders; a wheel turn that brings placeholders near the visible area
// has them rendered in their places, and rows far from it never render.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// 200 rows of 50 px, green, each render logged as "row <item>", in a
// 200 x 400 scroll view on a white page.
constexpr std::string_view kListApp = R"(
import { mount } from "qel";
import { each, element, insert, prop } from "qel:rt";
const items = Array.from({ length: 200 }, (_, i) => i);
mount(() => {
  const scroll = element("scroll");
  prop(scroll, "style", { width: 200, height: 400, backgroundColor: "#ffffff" });
  insert(scroll, each(() => items, (item) => {
    console.log("row " + item());
    const row = element("view");
    prop(row, "style", { height: 50, backgroundColor: "#22c55e" });
    return row;
  }));
  return scroll;
});
)";

constexpr Rgb kRow{0x22, 0xc5, 0x5e};

TEST(DeferredRowsTest, RowsPastTheFirst32RenderOnlyOnceAScrollBringsThemNear) {
  TestApp app(kListApp, "Scenario", 200, 400);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // Five notches down: the view shows rows 36 to 43 (a notch is 60 px),
  // all of them placeholders until the scroll came.
  options.env["QEL_WHEEL_AFTER_FRAMES"] = "1:100,200:-3600";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "the first rows",
                             .pixels = {{"the first row", 100, 25, kRow}, {"the eighth row", 100, 375, kRow}},
                             .within = 10s,
                             .logged = {"row 0", "row 31"}},
                            {.name = "the rows scrolled to, rendered",
                             .pixels = {{"the top row", 100, 25, kRow}, {"the bottom row", 100, 375, kRow}},
                             .logged = {"row 31", "row 36", "row 43"}}}));
  const std::string& log = scenario.result().output;
  const std::size_t last_first = log.find("row 31\n");
  ASSERT_NE(last_first, std::string::npos) << log;
  // Before the wheel turn only the first 32 rendered: row 32 comes after
  // them, once the scroll brought it near.
  EXPECT_EQ(log.rfind("row 32\n", last_first), std::string::npos) << log;
  EXPECT_NE(log.find("row 43\n"), std::string::npos) << log;
  // The rows far below the visible area stayed placeholders.
  EXPECT_EQ(log.find("row 199\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace runner
