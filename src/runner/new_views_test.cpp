// Views made, moved and removed in one turn, through the runner, headless:
// a row of three boxes (red, green, blue) whose first press moves the blue
// one to the front, removes the green one and makes two new boxes after
// the red one; the second press makes a box that is gone again before the
// turn ends and a grey one in its place. The hand-over sends a new
// plain view as one record where its four would be sent; the frames show
// that the UI thread still ends where the four would leave it: each box
// at its place in the new order, nothing left of the removed ones.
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
import { element, insert, prop } from "qel:rt";
const box = (color) => {
  const b = element("view");
  prop(b, "style", { width: 20, height: 20, backgroundColor: color });
  return b;
};
const red = box("#ff0000"), green = box("#00ff00"), blue = box("#0000ff");
const items = signal([red, green, blue]);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const button = element("view");
  prop(button, "style", { position: "absolute", left: 0, top: 100, width: 40, height: 40, backgroundColor: "#000000" });
  let presses = 0;
  prop(button, "onPress", () => {
    if (presses++ === 0) {
      const yellow = box("#ffff00"), magenta = box("#ff00ff");
      items.set([blue, red, yellow, magenta]);
    } else {
      const gone = box("#00ffff"), grey = box("#808080");
      items.set([...items(), gone]);
      items.set([...items().slice(0, 4), grey]);
    }
  });
  const row = element("view");
  prop(row, "style", { flexDirection: "row", position: "absolute", left: 0, top: 0 });
  insert(row, () => items());
  insert(page, row);
  insert(page, button);
  return page;
});
)";

constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kGreen{0x00, 0xff, 0x00};
constexpr Rgb kBlue{0x00, 0x00, 0xff};
constexpr Rgb kYellow{0xff, 0xff, 0x00};
constexpr Rgb kMagenta{0xff, 0x00, 0xff};
constexpr Rgb kGrey{0x80, 0x80, 0x80};
constexpr Rgb kWhite{0xff, 0xff, 0xff};

TEST(NewViewsTest, ViewsMadeMovedAndRemovedInOneTurnStandInTheNewOrder) {
  TestApp app(kScript, "New views", 200, 200);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_STILL_FRAME_MS"] = "100";
  options.env["QEL_CLICK_AFTER_FRAMES"] = "5:20,120;10:20,120";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "the first row",
       .pixels = {{"red", 10, 10, kRed},
                  {"green", 30, 10, kGreen},
                  {"blue", 50, 10, kBlue},
                  {"nothing after", 70, 10, kWhite}},
       .within = 10s},
      {.name = "blue moved first, green gone, two new boxes after red",
       .pixels = {{"blue", 10, 10, kBlue},
                  {"red", 30, 10, kRed},
                  {"yellow", 50, 10, kYellow},
                  {"magenta", 70, 10, kMagenta},
                  {"nothing after", 90, 10, kWhite},
                  {"nothing below the row", 30, 30, kWhite}},
       .within = 10s},
      {.name = "the short-lived box gone, a grey box in its place",
       .pixels = {{"blue", 10, 10, kBlue},
                  {"magenta", 70, 10, kMagenta},
                  {"grey", 90, 10, kGrey},
                  {"nothing after", 110, 10, kWhite}},
       .within = 10s},
  })) << scenario.result().output;
}

}  // namespace
}  // namespace runner
