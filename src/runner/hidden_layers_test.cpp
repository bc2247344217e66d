// Layers under an element that hides, through the runner, headless: a
// badge fixed in the window is laid out on a layer of its own and drawn in
// the window above the page, away from the box that holds it. A press on
// the button hides a wrapper two levels above the badge (display none),
// and the badge goes with it; a second press shows the wrapper and the
// badge comes back at its place. Then the same with the wrapper's classes.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr std::string_view kScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const shown = signal(true);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const button = element("view");
  prop(button, "style", { position: "absolute", left: 10, top: 10, width: 40, height: 40, backgroundColor: "#0000ff" });
  prop(button, "onPress", () => shown.set(!shown()));
  insert(page, button);
  const wrapper = element("view");
  spread(wrapper, { get style() { return { position: "absolute", left: 100, top: 10, display: shown() ? "flex" : "none" }; } });
  const holder = element("view");
  prop(holder, "style", { width: 40, height: 40, overflow: "hidden", backgroundColor: "#00ff00" });
  const badge = element("view");
  prop(badge, "style", { position: "fixed", left: 150, top: 150, width: 30, height: 30, backgroundColor: "#ff0000" });
  insert(holder, badge);
  insert(wrapper, holder);
  insert(page, wrapper);
  return page;
});
)";

constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kGreen{0x00, 0xff, 0x00};
constexpr Rgb kWhite{0xff, 0xff, 0xff};

TEST(HiddenLayersTest, ALayerHidesAndShowsWithAnAncestorThatHidesAndShows) {
  TestApp app(kScript, "Hidden layers", 240, 240);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_STILL_FRAME_MS"] = "100";
  options.env["QEL_CLICK_AFTER_FRAMES"] = "5:30,30;10:30,30";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "shown",
       .pixels = {{"the holder", 120, 30, kGreen}, {"the badge", 165, 165, kRed}},
       .within = 10s},
      {.name = "the wrapper hidden, the badge with it",
       .pixels = {{"where the holder stood", 120, 30, kWhite}, {"where the badge stood", 165, 165, kWhite}},
       .within = 10s},
      {.name = "shown again",
       .pixels = {{"the holder", 120, 30, kGreen}, {"the badge", 165, 165, kRed}},
       .within = 10s},
  })) << scenario.result().output;
}

}  // namespace
}  // namespace runner
