// Grid sizing through the runner, headless: an item centred by
// justifyItems takes the width its child's aspect ratio gives at the
// item's stretched height (the child's height is 100%), and an item with
// an aspect ratio and a minimum height in a grid of auto tracks takes its
// width from the height it stretches to, past the grid's own width. The
// frames show the first grid, and the second one once the script made it.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A 200 by 40 grey grid at (10, 10) centres its one item, whose red child
// is 100% high with an aspect ratio of 1: the item is 40 by 40 at (90, 10).
// A 100 by 100 grey grid at (10, 100) holds a blue item with a minimum
// height of 50 that fills it; a press on the black square at (10, 60)
// gives the item an aspect ratio of 2: it stretches to the grid's 100 high
// row and is 200 wide.
constexpr std::string_view kScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const tick = signal(0);
const ratio = signal(false);
setInterval(() => tick.set(tick() + 1), 50);
function box(style) {
  const view = element("view");
  prop(view, "style", style);
  return view;
}
mount(() => {
  const page = box({ width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10, gap: 10 });
  const centred = box({ display: "grid", width: 200, height: 40, justifyItems: "center", backgroundColor: "#cccccc" });
  const item = box({});
  insert(item, box({ height: "100%", aspectRatio: 1, backgroundColor: "#ff0000" }));
  insert(centred, item);
  insert(page, centred);
  const show = box({ width: 30, height: 30, backgroundColor: "#000000" });
  prop(show, "onPress", () => { console.log("ratio"); ratio.set(true); });
  insert(page, show);
  // Normal alignment and an automatic minimum width, as on the web (a
  // view's own are stretch and 0).
  const stretched = box({ display: "grid", width: 100, height: 100, alignItems: "normal", justifyItems: "normal",
                          backgroundColor: "#cccccc" });
  const ratioed = element("view");
  spread(ratioed, { get style() {
    return ratio() ? { aspectRatio: 2, minWidth: "auto", minHeight: 50, backgroundColor: "#0000ff" }
                   : { minWidth: "auto", minHeight: 50, backgroundColor: "#0000ff" };
  } });
  insert(stretched, ratioed);
  insert(page, stretched);
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";

constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kBlue{0x00, 0x00, 0xff};
constexpr Rgb kGrey{0xcc, 0xcc, 0xcc};
constexpr Rgb kWhite{0xff, 0xff, 0xff};

TEST(GridSizingScenarioTest, ItemsTakeTheWidthsTheirStretchedHeightsGive) {
  TestApp app(kScript, "Grid sizing", 300, 260);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "20:25,75";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "the centred item, 40 wide",
       .pixels = {{"the item's left edge", 92, 30, kRed},
                  {"the item's right edge", 127, 30, kRed},
                  {"the grid left of the item", 85, 30, kGrey},
                  {"the grid right of the item", 135, 30, kGrey},
                  {"the filling item", 60, 180, kBlue},
                  {"right of the second grid", 180, 150, kWhite}},
       .within = 10s},
      {.name = "the stretched item, 200 by 100",
       .pixels = {{"the item in the grid's lower half", 60, 180, kBlue},
                  {"the item past the grid's width", 180, 150, kBlue},
                  {"below the item", 60, 205, kWhite},
                  {"the centred item still", 110, 30, kRed}},
       .within = 10s,
       .logged = {"INFO js: ratio\n"}},
  })) << scenario.result().output;
  EXPECT_EQ(scenario.result().output.find("WARN"), std::string::npos) << scenario.result().output;
}

}  // namespace
}  // namespace runner
