// Pointer-events modes that an element's classes set, end to end: a layer
// whose classes let the pointer through passes a press to the button
// under it, while a child of the layer whose classes take the pointer
// again still receives its own press; and an element that lets the pointer
// through keeps doing so once its subtree moves out from under such a
// layer, and one that takes the pointer again is reached once moved under
// such a layer.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// In a 200 x 200 window the button spans (20, 20) to (180, 60) under a
// layer that covers it all, whose classes let the pointer through; the
// layer's child, whose classes take it again, spans (20, 120) to (180, 160).
// A press on the child runs `after_child_press` too.
std::string layer_page(std::string_view after_child_press) {
  return std::string(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const under = signal(false);
const child = signal(false);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const button = element("view");
  spread(button, { get style() {
    return { position: "absolute", left: 20, top: 20, width: 160, height: 40,
             backgroundColor: under() ? "#ef4444" : "#1e293b" };
  } });
  prop(button, "onPress", () => { console.log("the button under the layer pressed"); under.set(true); });
  insert(page, button);
  const layer = element("view");
  prop(layer, "class", "absolute left-0 top-0 w-[200px] h-[200px] pointer-events-none");
  const inner = element("view");
  prop(inner, "class", "pointer-events-auto");
  spread(inner, { get style() {
    return { position: "absolute", left: 20, top: 120, width: 160, height: 40,
             backgroundColor: child() ? "#22c55e" : "#64748b" };
  } });
  prop(inner, "onPress", () => {
    console.log("the layer's child pressed");
    child.set(true);
)") + std::string(after_child_press) + R"(
  });
  insert(layer, inner);
  insert(page, layer);
  return page;
});
)";
}

constexpr Rgb kButton{0x1e, 0x29, 0x3b}, kRed{0xef, 0x44, 0x44}, kChild{0x64, 0x74, 0x8b}, kGreen{0x22, 0xc5, 0x5e};

// A press on the button lands on it through the layer; a press on the
// layer's child is the child's. Each press has a run of its own: neither
// needs the other's effect on the screen first, and each run shows that
// its press reached only its own target.
TEST(PointerModesTest, ALayerWhoseClassesLetThePointerThroughPassesPressesOnButItsChildKeepsItsOwn) {
  struct Case {
    std::string name;
    std::string click;
    Rgb button, child;
    std::string pressed, untouched;  // the line logged, the line never logged
  };
  const std::vector<Case> cases{
      {"a press on the button through the layer", "1:100,40", kRed, kChild, "the button under the layer pressed",
       "the layer's child pressed"},
      {"a press on the layer's child", "1:100,140", kButton, kGreen, "the layer's child pressed",
       "the button under the layer pressed"},
  };
  for (const Case& c : cases) {
    TestApp app(layer_page(""), "Scenario", 200, 200);
    ASSERT_TRUE(app.compiled());
    ScenarioOptions options;
    options.env["QEL_CLICK_AFTER_FRAMES"] = c.click;
    Scenario scenario(app.dir(), options);
    EXPECT_TRUE(scenario.run({{.name = "both at rest",
                               .pixels = {{"the button", 100, 40, kButton}, {"the child", 100, 140, kChild}},
                               .within = 10s},
                              {.name = c.name,
                               .pixels = {{"the button", 100, 40, c.button}, {"the child", 100, 140, c.child}}}}))
        << c.name;
    const std::string& log = scenario.result().output;
    EXPECT_NE(log.find(c.pressed), std::string::npos) << c.name << "\n" << log;
    EXPECT_EQ(log.find(c.untouched), std::string::npos) << c.name << "\n" << log;
  }
}

// An element added to such a layer later, which sets no mode of its own,
// is passed over as the layer is: a backdrop that listens for presses,
// inserted over the window's top half when the child is pressed, lets the
// next press through to the button under the layer.
TEST(PointerModesTest, AnElementAddedToALayerThatLetsThePointerThroughLetsItThroughToo) {
  TestApp app(layer_page(R"(
    const backdrop = element("view");
    prop(backdrop, "style", { position: "absolute", left: 0, top: 0, width: 200, height: 100 });
    prop(backdrop, "onPress", () => console.log("the backdrop pressed"));
    insert(layer, backdrop);
)"),
              "Scenario", 200, 200);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:100,140;1:100,40";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "both at rest",
                             .pixels = {{"the button", 100, 40, kButton}, {"the child", 100, 140, kChild}},
                             .within = 10s},
                            {.name = "the child pressed, the backdrop added",
                             .pixels = {{"the button", 100, 40, kButton}, {"the child", 100, 140, kGreen}}},
                            {.name = "the button pressed through the backdrop",
                             .pixels = {{"the button", 100, 40, kRed}, {"the child", 100, 140, kGreen}}}}));
  const std::string& log = scenario.result().output;
  EXPECT_TRUE(lines_in_order(log, {"the layer's child pressed", "the button under the layer pressed"})) << log;
  EXPECT_EQ(log.find("the backdrop pressed"), std::string::npos) << log;
}

// A page for moves between regions: under a 200 x 200 button (red once
// pressed, which sets `moved`) a layer A covering the window lets the
// pointer through; below it a plain view B spans (0, 100) to (200, 200)
// and turns green when pressed. A 100 x 100 square with `square_class` (a
// press on it is logged and turns it green) stands at (50, 0) in its
// parent: in A while `moved` is false when `starts_in_layer`, in B
// otherwise, and moves to the other one, by two conditional inserts, once
// the button is pressed.
std::string mode_move_page(std::string_view square_class, bool starts_in_layer) {
  return std::string(R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const moved = signal(false);
const under = signal(false);
const pressed = signal(false);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const button = element("view");
  spread(button, { get style() {
    return { position: "absolute", left: 0, top: 0, width: 200, height: 200,
             backgroundColor: moved() ? "#ef4444" : "#1e293b" };
  } });
  prop(button, "onPress", () => { console.log("the button pressed"); moved.set(true); });
  insert(page, button);
  const a = element("view");
  prop(a, "class", "absolute left-0 top-0 w-[200px] h-[200px] pointer-events-none");
  const b = element("view");
  spread(b, { get style() {
    return { position: "absolute", left: 0, top: 100, width: 200, height: 100,
             backgroundColor: under() ? "#22c55e" : "#f8fafc" };
  } });
  prop(b, "onPress", () => { console.log("the view under the square pressed"); under.set(true); });
  const square = element("view");
  prop(square, "class", ")") + std::string(square_class) + R"(");
  spread(square, { get style() {
    return { position: "absolute", left: 50, top: 0, width: 100, height: 100,
             backgroundColor: pressed() ? "#22c55e" : "#64748b" };
  } });
  prop(square, "onPress", () => { console.log("the square took a press"); pressed.set(true); });
  const first = )" + (starts_in_layer ? "a" : "b") + R"(, second = )" + (starts_in_layer ? "b" : "a") + R"(;
  insert(first, () => moved() ? null : square);
  insert(second, () => moved() ? square : null);
  insert(page, b);
  insert(page, a);
  return page;
});
)";
}

constexpr Rgb kPage{0xf8, 0xfa, 0xfc};

// The square lets the pointer through and starts in the layer, which
// passes over it as a whole; moved under B, its own mode still holds, so a
// press on it goes to B. The press on the square in the layer reaches the
// button.
TEST(PointerModesTest, AnElementThatLetsThePointerThroughKeepsItsModeOnceMovedFromUnderALayerThatDoes) {
  TestApp app(mode_move_page("pointer-events-none", true), "Scenario", 200, 200);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:100,50;1:100,150";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "the square in the layer",
                             .pixels = {{"the button", 20, 50, kButton}, {"the square", 100, 50, kChild}},
                             .within = 10s},
                            // The next click may come before a frame shows
                            // this one alone: only what it leaves is checked.
                            {.name = "the button pressed through the square, the square moved",
                             .pixels = {{"the button", 20, 50, kRed}, {"the square", 100, 150, kChild}}},
                            {.name = "the press on the square reached the view under it",
                             .pixels = {{"the square", 100, 150, kChild}, {"the view under the square", 20, 150, kGreen}}}}));
  const std::string& log = scenario.result().output;
  EXPECT_TRUE(lines_in_order(log, {"the button pressed", "the view under the square pressed"})) << log;
  EXPECT_EQ(log.find("the square took a press"), std::string::npos) << log;
}

// The other way: the square takes the pointer again and starts under B;
// moved into the layer, the layer passes over itself but not the square,
// so a press on the square is the square's, not the button's.
TEST(PointerModesTest, AnElementThatTakesThePointerAgainIsReachedOnceMovedUnderALayerThatLetsItThrough) {
  TestApp app(mode_move_page("pointer-events-auto", false), "Scenario", 200, 200);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "1:100,50;1:100,50";
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "the square under the plain view",
                             .pixels = {{"the button", 20, 50, kButton}, {"the square", 100, 150, kChild}},
                             .within = 10s},
                            // The next click may come before a frame shows
                            // this one alone: only what it leaves is checked.
                            {.name = "the button pressed, the square moved into the layer",
                             .pixels = {{"the button", 20, 50, kRed}, {"the square's old place", 100, 150, kPage}}},
                            {.name = "the square pressed",
                             .pixels = {{"the button", 20, 50, kRed}, {"the square", 100, 50, kGreen}}}}));
  const std::string& log = scenario.result().output;
  EXPECT_TRUE(lines_in_order(log, {"the button pressed", "the square took a press"})) << log;
  EXPECT_EQ(log.find("the view under the square pressed"), std::string::npos) << log;
}

}  // namespace
}  // namespace runner
