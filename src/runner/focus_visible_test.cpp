// Focus-visible styles through the runner headless: three pressable views
// show a red ring only while they hold focus that the keyboard moved. Tab
// focuses the first (its ring shows); a click then focuses the second,
// which shows no ring although the keyboard was used before; Tab from it
// focuses the third, whose ring shows. A mark inside the first view, a
// group, takes its `group-focus-visible:` colour only while the first
// shows its ring. A badge takes the colour of the view
// the script last heard gain focus, so each frame is matched only once the
// focus it checks has moved.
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
const focused = signal("none");
// A hidden view that changes every 30 ms keeps frames coming, so that the
// scripted keys and clicks, which count frames, follow each other.
const tick = signal(0);
setInterval(() => tick.set(tick() + 1), 30);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  for (const [name, top] of [["first", 20], ["second", 80], ["third", 140]]) {
    const b = element("view");
    prop(b, "class", "absolute left-[20px] w-[100px] h-[40px] bg-blue-500 focus-visible:ring-4 focus-visible:ring-red-500");
    prop(b, "style", { top });
    prop(b, "onPress", () => {});
    prop(b, "onFocus", () => focused.set(name));
    if (name === "first") {
      // A mark inside the first view follows its focus-visible state.
      prop(b, "class", "group absolute left-[20px] w-[100px] h-[40px] bg-blue-500 focus-visible:ring-4 focus-visible:ring-red-500");
      const mark = element("view");
      prop(mark, "class", "w-[10px] h-[10px] bg-white group-focus-visible:bg-red-500");
      insert(b, mark);
    }
    insert(page, b);
  }
  const badge = element("view");
  spread(badge, { get style() {
    const f = focused();
    return { position: "absolute", left: 200, top: 20, width: 20, height: 20,
             backgroundColor: f === "first" ? "#f59e0b" : f === "second" ? "#22c55e" : f === "third" ? "#a855f7" : "#64748b" };
  } });
  insert(page, badge);
  const ticker = element("view");
  spread(ticker, { get style() { return { position: "absolute", left: 0, top: 0, width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
  return page;
});
)";

constexpr Rgb kWhite{0xff, 0xff, 0xff}, kThemeBlue{0x2b, 0x7f, 0xff}, kThemeRed{0xfb, 0x2c, 0x36},
    kAmber{0xf5, 0x9e, 0x0b}, kGreen{0x22, 0xc5, 0x5e}, kPurple{0xa8, 0x55, 0xf7}, kSlate{0x64, 0x74, 0x8b};

// Two pixels left of a view's box: inside its ring when the ring shows.
PixelAt ring_of(const char* what, uint32_t top, Rgb colour) { return {what, 18, top + 20, colour}; }
PixelAt body_of(const char* what, uint32_t top) { return {what, 70, top + 20, kThemeBlue}; }

TEST(FocusVisibleTest, OnlyFocusTheKeyboardMovedShowsTheFocusVisibleRing) {
  TestApp app(kApp, "FocusVisible", 260, 200);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // Tab at frame 10; the click on the second view at frame 30; Tab again
  // 30 frames after the first.
  options.env["QEL_KEYS_AFTER_FRAMES"] = "10:Tab;30:Tab";
  options.env["QEL_CLICK_AFTER_FRAMES"] = "30:70,100";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({
      {.name = "nothing focused",
       .pixels = {body_of("the first view", 20), ring_of("no ring on the first", 20, kWhite),
                  {"the first's mark", 25, 25, kWhite}, {"the badge", 210, 30, kSlate}},
       .within = 10s},
      {.name = "the first focused by Tab",
       .pixels = {ring_of("the first's ring", 20, kThemeRed), body_of("the first view", 20),
                  {"the first's mark", 25, 25, kThemeRed}, {"the badge", 210, 30, kAmber}},
       .within = 10s},
      {.name = "the second focused by a click",
       .pixels = {ring_of("no ring on the first", 20, kWhite), ring_of("no ring on the second", 80, kWhite),
                  body_of("the second view", 80), {"the first's mark", 25, 25, kWhite},
                  {"the badge", 210, 30, kGreen}},
       .within = 10s},
      {.name = "the third focused by Tab",
       .pixels = {ring_of("no ring on the second", 80, kWhite), ring_of("the third's ring", 140, kThemeRed),
                  {"the badge", 210, 30, kPurple}},
       .within = 10s},
  }));
}

}  // namespace
}  // namespace runner
