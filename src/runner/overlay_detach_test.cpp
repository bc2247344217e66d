// An open overlay inside a subtree that the script takes out of the page
// and puts back, through the runner headless: taken out, the overlay leaves
// the overlay lists with its subtree and its square is gone from the
// window; put back, it registers again and shows as before.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A button across the top toggles whether the panel (at y 60, 100 x 40)
// is in the page; the panel holds an overlay, placed nowhere in particular,
// whose 40 x 40 blue square stands at the window's top left corner, over
// the button. The panel is made once and kept while out of the page.
constexpr std::string_view kApp = R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const shown = signal(true);
// A hidden view that changes every 30 ms keeps frames coming, so that the
// scripted clicks, which count frames, follow each other.
const tick = signal(0);
setInterval(() => tick.set(tick() + 1), 30);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#e2e8f0" });
  const button = element("view");
  spread(button, { get style() {
    return { position: "absolute", left: 0, top: 0, width: 200, height: 40,
             backgroundColor: shown() ? "#1e293b" : "#ef4444" };
  } });
  prop(button, "onPress", () => {
    console.log(shown() ? "panel out" : "panel in");
    shown.set(!shown());
  });
  insert(page, button);
  const holder = element("view");
  prop(holder, "style", { position: "absolute", left: 0, top: 60, width: 100, height: 40 });
  const panel = element("view");
  prop(panel, "style", { width: 100, height: 40, backgroundColor: "#64748b" });
  const overlay = element("overlay");
  const square = element("view");
  prop(square, "style", { width: 40, height: 40, backgroundColor: "#1d4ed8" });
  insert(overlay, square);
  insert(panel, overlay);
  insert(holder, () => shown() ? panel : null);
  insert(page, holder);
  const ticker = element("view");
  spread(ticker, { get style() { return { position: "absolute", left: 0, top: 0, width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";

constexpr Rgb kPage{0xe2, 0xe8, 0xf0}, kPanel{0x64, 0x74, 0x8b}, kBlue{0x1d, 0x4e, 0xd8}, kButton{0x1e, 0x29, 0x3b},
    kRed{0xef, 0x44, 0x44};

TEST(OverlayDetachTest, AnOpenOverlayGoesWithTheSubtreeTakenOutOfThePageAndComesBackWithIt) {
  TestApp app(kApp, "OverlayDetach", 200, 200);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "10:100,20;10:100,20";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({
      {.name = "the panel with its overlay",
       .pixels = {{"the button", 150, 20, kButton}, {"the panel", 80, 80, kPanel}, {"the overlay", 20, 20, kBlue}},
       .within = 10s},
      {.name = "the panel taken out, its overlay with it",
       .pixels = {{"the button", 150, 20, kRed}, {"the panel's place", 80, 80, kPage}, {"the overlay's place", 20, 20, kRed}},
       .within = 10s},
      {.name = "the panel put back, its overlay showing again",
       .pixels = {{"the button", 150, 20, kButton}, {"the panel", 80, 80, kPanel}, {"the overlay", 20, 20, kBlue}},
       .within = 10s},
  })) << scenario.result().output;
}

}  // namespace
}  // namespace runner
