// A screen pushed with a zoom transition through the runner: the new page
// comes in from the place of the element its transition names in the page
// below, instead of sliding in from the right edge.
#include <string_view>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A 400 x 300 stack: the first page white with a red box named "photo" at
// (200, 100); 600 ms in, a blue page is pushed whose zoom transition names
// "photo".
constexpr std::string_view kStackApp = R"(
import { mount } from "qel";
import { element, insert, spread } from "qel:rt";
let stack, second;
setTimeout(() => insert(stack, second), 600);
const page = (color) => {
  const screen = element("screen");
  spread(screen, { style: { position: "absolute", left: 0, top: 0, width: "100%", height: "100%",
                            backgroundColor: color } });
  return screen;
};
mount(() => {
  stack = element("stack");
  spread(stack, { style: { width: "100%", height: "100%" } });
  const first = page("#ffffff");
  const photo = element("view");
  spread(photo, { sharedElement: "photo",
                  style: { position: "absolute", left: 200, top: 100, width: 40, height: 40,
                           backgroundColor: "#dc2626" } });
  insert(first, photo);
  insert(stack, first);
  second = page("#2563eb");
  spread(second, { zoomTransition: "photo" });
  return stack;
});
)";

TEST(ScreenZoomScenarioTest, APushedScreenComesInFromItsSourceElementsPlace) {
  constexpr Rgb kBlue{0x25, 0x63, 0xeb}, kWhite{0xff, 0xff, 0xff}, kRed{0xdc, 0x26, 0x26};
  TestApp app(kStackApp, "Zoom", 400, 300);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  // On its way the page's top-left lies between the box's place and the
  // stack's corner: its bottom right is covered, while the top right (where
  // a slide from the right edge would come in first) and the left are not.
  ASSERT_TRUE(scenario.run({
      {.name = "the first page", .pixels = {{"the box", 220, 120, kRed}, {"the page", 10, 10, kWhite}}, .within = 10s},
      {.name = "on its way from the box",
       .pixels = {{"over the box", 225, 125, kBlue},
                  {"the bottom right", 390, 290, kBlue},
                  {"the top right", 390, 8, kWhite},
                  {"the bottom left", 8, 290, kWhite}},
       .within = 5s},
      {.name = "in place", .pixels = {{"the top left", 10, 10, kBlue}, {"the top right", 390, 8, kBlue}}, .within = 5s},
  }));
}

}  // namespace
}  // namespace runner
