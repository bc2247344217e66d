// Keys pressed inside an overlay reach the element the overlay hangs from,
// through the runner headless. The panel listens to onKeyDown and holds an
// overlay whose content is a pressable square; the overlay's view stands
// in its window's view, not in the panel's, so the window knows of the
// panel's listener only from the key state the engine tells it for the
// overlay. Tab gives the square the focus, then ArrowDown goes to it: the
// key bubbles to the panel, whose handler logs it and turns the page green.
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
const heard = signal(false);
// A hidden view that changes every 30 ms keeps frames coming, so that the
// scripted keys, which count frames, follow each other.
const tick = signal(0);
setInterval(() => tick.set(tick() + 1), 30);
mount(() => {
  const page = element("view");
  spread(page, { get style() {
    return { width: "100%", height: "100%", backgroundColor: heard() ? "#16a34a" : "#e2e8f0" };
  } });
  const panel = element("view");
  prop(panel, "style", { width: 100, height: 40, backgroundColor: "#64748b" });
  prop(panel, "onKeyDown", (e) => {
    console.log("panel heard " + e.key);
    heard.set(true);
  });
  const overlay = element("overlay");
  const square = element("view");
  prop(square, "style", { width: 40, height: 40, backgroundColor: "#1d4ed8" });
  prop(square, "onPress", () => console.log("square pressed"));
  prop(square, "onFocus", () => console.log("square focused"));
  insert(overlay, square);
  insert(panel, overlay);
  insert(page, panel);
  const ticker = element("view");
  spread(ticker, { get style() { return { position: "absolute", left: 0, top: 0, width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";

constexpr Rgb kGrey{0xe2, 0xe8, 0xf0}, kGreen{0x16, 0xa3, 0x4a};

TEST(OverlayKeysTest, AKeyPressedInAnOverlayReachesTheElementItHangsFrom) {
  TestApp app(kApp, "OverlayKeys", 200, 160);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_KEYS_AFTER_FRAMES"] = "10:Tab;10:ArrowDown";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({
      {.name = "the page before the keys", .pixels = {{"the page", 180, 140, kGrey}}, .within = 10s},
      {.name = "the panel heard the key",
       .pixels = {{"the page", 180, 140, kGreen}},
       .within = 10s,
       .logged = {"INFO js: square focused", "INFO js: panel heard ArrowDown"}},
  })) << scenario.result().output;
  EXPECT_EQ(scenario.result().output.find("square pressed"), std::string::npos) << "the keys press nothing";
}

}  // namespace
}  // namespace runner
