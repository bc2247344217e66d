// The Slider's `renderThumb` through the runner, headless: the script's
// function draws each thumb from the record {start} it is handed; a drag
// on the drawn content moves the thumb without rendering it again; the
// start thumb of a range renders once when it appears; clearing the prop
// leaves the thumbs bare, and giving it again renders both anew.
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// The track runs from x 10 to 210 at y 20 to 30, so a value v of 0 to 100
// sits at x 10 + 2v; the thumbs are 16 by 16 around y 25 and have no look
// of their own, so below the track (y 31) only a rendered thumb shows. The
// first Button (x 10 to 40, y 60 to 90) makes the value the range 20 to
// 60; the second (x 50 to 80) turns `renderThumb` off and on. A hidden
// view changes every 50 ms so that the engine keeps sending frames.
constexpr std::string_view kScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Button, Slider } from "qel/base";
const tick = signal(0);
const value = signal(50);
const custom = signal(true);
setInterval(() => tick.set(tick() + 1), 50);
function draw(thumb) {
  console.log("render " + thumb.start);
  const view = element("view");
  prop(view, "style", { width: 16, height: 16, backgroundColor: thumb.start ? "#00ff00" : "#ff0000" });
  return view;
}
function square() {
  const view = element("view");
  prop(view, "style", { width: 30, height: 30, backgroundColor: "#0000ff" });
  return view;
}
mount(() => {
  const root = element("view");
  prop(root, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const holder = element("view");
  prop(holder, "style", { position: "absolute", top: 20, left: 10 });
  insert(holder, Slider({
    trackStyle: { width: 200, height: 10, backgroundColor: "#9ca3af" },
    indicatorStyle: { width: 200, height: 10 },
    thumbStyle: { width: 16, height: 16 },
    get value() { return value(); },
    get renderThumb() { return custom() ? draw : null; },
    change: (event) => { console.log("change " + event.value); value.set(event.value); },
    changeEnd: (event) => console.log("changeEnd " + event.value),
  }));
  insert(root, holder);
  const buttons = element("view");
  prop(buttons, "style", { position: "absolute", top: 60, left: 10, flexDirection: "row", gap: 10 });
  insert(buttons, Button({ accessibilityLabel: "range", children: square(), press: () => value.set([20, 60]) }));
  insert(buttons, Button({ accessibilityLabel: "custom", children: square(), press: () => custom.set(!custom()) }));
  insert(root, buttons);
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(root, ticker);
  return root;
});
)";

constexpr Rgb kRed{0xff, 0x00, 0x00}, kGreen{0x00, 0xff, 0x00}, kWhite{0xff, 0xff, 0xff};

// Below the track at value v: a rendered thumb's colour, or the page.
PixelAt at_value(std::string what, int v, Rgb colour) { return {std::move(what), static_cast<uint32_t>(10 + 2 * v), 31, colour}; }

size_t count_of(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

TEST(SliderRenderThumbScenarioTest, TheScriptDrawsTheThumbsAndRendersAgainOnlyWhenTheRenderWasWithdrawn) {
  TestApp app(std::string(kScript), "Thumbs", 240, 110);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // The thumb from 50 to 80 by its drawn content; the range; renderThumb
  // off; and on again.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "20:110,25:drag:170,25;10:25,75;10:65,75;10:65,75";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "the single thumb drawn by the render at 50",
       .pixels = {at_value("the drawn thumb", 50, kRed), at_value("nothing before it", 20, kWhite)},
       .within = 10s},
      {.name = "the drawn thumb dragged to 80",
       .pixels = {at_value("the drawn thumb at 80", 80, kRed), at_value("nothing where it was", 50, kWhite)},
       .within = 10s},
      {.name = "the range 20 to 60: the start thumb drawn as the start",
       .pixels = {at_value("the start thumb", 20, kGreen), at_value("the end thumb", 60, kRed),
                  at_value("nothing at 80", 80, kWhite)},
       .within = 10s},
      {.name = "renderThumb cleared: bare thumbs",
       .pixels = {at_value("the start thumb bare", 20, kWhite), at_value("the end thumb bare", 60, kWhite)},
       .within = 10s},
      {.name = "renderThumb given again: both drawn anew",
       .pixels = {at_value("the start thumb", 20, kGreen), at_value("the end thumb", 60, kRed)},
       .within = 10s},
  }));
  const std::string& output = scenario.result().output;
  const size_t first = output.find("INFO js: render false");
  const size_t change = output.find("INFO js: change 80");
  const size_t end = output.find("INFO js: changeEnd 80");
  const size_t start = output.find("INFO js: render true");
  ASSERT_NE(first, std::string::npos) << output;
  ASSERT_NE(change, std::string::npos) << output;
  ASSERT_NE(end, std::string::npos) << output;
  ASSERT_NE(start, std::string::npos) << output;
  EXPECT_LT(first, change);
  EXPECT_LT(change, end);
  EXPECT_LT(end, start) << "the start thumb renders when the range appears";
  // Once at the start and once after the prop came back; the drag and the
  // range did not render the end thumb again.
  EXPECT_EQ(count_of(output, "INFO js: render false"), 2u) << output;
  EXPECT_EQ(count_of(output, "INFO js: render true"), 2u) << output;
}

}  // namespace
}  // namespace runner
