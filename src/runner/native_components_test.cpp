// A script's native component elements end to end: the runner's own test
// component mounts on the element that names it, receives its props
// (a prop the script drops arrives removed) and draws; a name that nothing
// registered draws an empty view and is reported once.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// An app whose page holds a 150 x 80 list at (10, 20) that scrolls 10
// DIPs a wheel line; its 400-DIP content starts with a 20-DIP spacer, then
// `items` (statements inserting into `content`), which use the components
// `declare` names.
std::string list_app(std::string_view declare, std::string_view items) {
  std::string script = R"(
import { mount, nativeComponent } from "qel";
import { element, insert, prop } from "qel:rt";
)";
  script.append(declare);
  script += R"(
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const list = element("scroll");
  prop(list, "style", { position: "absolute", left: 10, top: 20, width: 150, height: 80,
                        backgroundColor: "#e5e7eb" });
  prop(list, "wheelLineHeight", 10);
  const content = element("view");
  prop(content, "style", { width: 150, height: 400 });
  const spacer = element("view");
  prop(spacer, "style", { width: 150, height: 20 });
  insert(content, spacer);
)";
  script.append(items);
  script += R"(
  insert(list, content);
  insert(page, list);
  return page;
});
)";
  return script;
}

// A scenario of `app` with the runner's test components registered and
// `input` (an input variable) set to `value`.
ScenarioOptions with_components(std::string_view input, std::string value) {
  ScenarioOptions options;
  options.env["QEL_TEST_COMPONENTS"] = "1";
  options.env[std::string(input)] = std::move(value);
  return options;
}

TEST(NativeComponentsTest, ANamedComponentMountsTakesItsPropsAndDrawsAndAMissingOneIsReportedOnce) {
  TestApp app(R"(
import { mount, nativeComponent, signal } from "qel";
import { element, insert, prop } from "qel:rt";
const Swatch = nativeComponent("qel.test.Swatch", { props: ["color"] });
const Missing = nativeComponent("qel.test.Missing", {});
const color = signal("#22c55e");
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  insert(page, Swatch({ get color() { return color(); },
                        style: { position: "absolute", left: 20, top: 20, width: 60, height: 40 } }));
  const button = element("view");
  prop(button, "style", { position: "absolute", left: 20, top: 80, width: 60, height: 20, backgroundColor: "#1e293b" });
  prop(button, "onPress", () => color.set(undefined));
  insert(page, button);
  for (const left of [100, 140]) {
    insert(page, Missing({ style: { position: "absolute", left, top: 20, width: 30, height: 40 } }));
  }
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kPage{0xf8, 0xfa, 0xfc}, kGreen{0x22, 0xc5, 0x5e};
  // The button drops the swatch's colour.
  Scenario scenario(app.dir(), with_components("QEL_CLICK_AFTER_FRAMES", "1:50,90"));
  EXPECT_TRUE(scenario.run({{.name = "the swatch draws its colour; the missing components draw nothing",
                             .pixels = {{"the swatch", 50, 40, kGreen},
                                        {"a missing component", 115, 40, kPage},
                                        {"beside the swatch", 10, 40, kPage}},
                             .within = 10s},
                            {.name = "without a colour the swatch draws nothing",
                             .pixels = {{"the swatch", 50, 40, kPage}}}}));
  const std::string& log = scenario.result().output;
  const std::string missing =
      "WARN qel_platform_windows::native: no native component is registered as `qel.test.Missing`: it renders an "
      "empty view";
  EXPECT_EQ(log.find(missing), log.rfind(missing)) << log;
  EXPECT_NE(log.find(missing), std::string::npos) << log;
  EXPECT_TRUE(lines_in_order(log, {": color = \"#22c55e\"", ": color removed"}));
}

// A method called on a component's element reaches its native host as a
// command: the platform serves it quietly, with no "not supported" line.
TEST(NativeComponentsTest, AMethodCallOnAComponentIsServedWithoutAWarning) {
  TestApp app(R"(
import { mount, nativeComponent, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const Swatch = nativeComponent("qel.test.Swatch", { props: ["color"] });
const sent = signal(false);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const swatch = Swatch({ color: "#22c55e", style: { position: "absolute", left: 20, top: 20, width: 60, height: 40 } });
  insert(page, swatch);
  const button = element("view");
  spread(button, { get style() {
    return { position: "absolute", left: 20, top: 80, width: 60, height: 20,
             backgroundColor: sent() ? "#2563eb" : "#1e293b" };
  } });
  // The command goes in the batch that turns the button blue.
  prop(button, "onPress", () => {
    swatch.command("flash", { times: 2 });
    console.log("command sent");
    sent.set(true);
  });
  insert(page, button);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kGreen{0x22, 0xc5, 0x5e}, kBlue{0x25, 0x63, 0xeb};
  Scenario scenario(app.dir(), with_components("QEL_CLICK_AFTER_FRAMES", "1:50,90"));
  EXPECT_TRUE(scenario.run({{.name = "the swatch", .pixels = {{"the swatch", 50, 40, kGreen}}, .within = 10s},
                            {.name = "the command sent",
                             .pixels = {{"the swatch", 50, 40, kGreen}, {"the button", 50, 90, kBlue}}}}));
  const std::string& log = scenario.result().output;
  EXPECT_NE(log.find("INFO js: command sent"), std::string::npos) << log;
  EXPECT_EQ(log.find("is not supported"), std::string::npos) << log;
}

// A press beside a component, inside a layer that lets presses through
// to what lies under it, reaches the button under the layer: the
// component claims only the points of its own rectangle. The button turns
// the swatch red.
TEST(NativeComponentsTest, APressBesideAComponentReachesTheButtonUnderItsLayer) {
  TestApp app(R"(
import { mount, nativeComponent, signal } from "qel";
import { element, insert, prop } from "qel:rt";
const Swatch = nativeComponent("qel.test.Swatch", { props: ["color"] });
const color = signal("#22c55e");
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const button = element("view");
  prop(button, "style", { position: "absolute", left: 20, top: 80, width: 160, height: 40, backgroundColor: "#1e293b" });
  prop(button, "onPress", () => color.set("#ef4444"));
  insert(page, button);
  const layer = element("view");
  prop(layer, "style", { position: "absolute", left: 0, top: 0, width: 200, height: 200, pointerEvents: "box-none" });
  insert(layer, Swatch({ get color() { return color(); },
                         style: { position: "absolute", left: 20, top: 20, width: 60, height: 40 } }));
  insert(page, layer);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kGreen{0x22, 0xc5, 0x5e}, kRed{0xef, 0x44, 0x44}, kButton{0x1e, 0x29, 0x3b};
  Scenario scenario(app.dir(), with_components("QEL_CLICK_AFTER_FRAMES", "1:150,100"));
  EXPECT_TRUE(scenario.run({{.name = "the swatch green over the layer, the button under it",
                             .pixels = {{"the swatch", 50, 40, kGreen}, {"the button", 150, 100, kButton}},
                             .within = 10s},
                            {.name = "the button pressed: the swatch red",
                             .pixels = {{"the swatch", 50, 40, kRed}, {"the button", 150, 100, kButton}}}}));
  const std::string& log = scenario.result().output;
  EXPECT_TRUE(lines_in_order(log, {": color = \"#22c55e\"", ": color = \"#ef4444\""})) << log;
}

// A swatch inside a scroll view is placed where its view is drawn, frame
// after frame: a wheel notch over the scroll view moves it up by three
// lines of 10 DIPs, cut to the scroll view where it leaves it.
TEST(NativeComponentsTest, ASwatchInAScrollViewMovesWithItsViewAndIsCutToIt) {
  TestApp app(list_app(R"(const Swatch = nativeComponent("qel.test.Swatch", { props: ["color"] });)",
                       R"(insert(content, Swatch({ color: "#22c55e", style: { marginLeft: 20, width: 60, height: 30 } }));)"));
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kPage{0xf8, 0xfa, 0xfc}, kList{0xe5, 0xe7, 0xeb}, kGreen{0x22, 0xc5, 0x5e};
  Scenario scenario(app.dir(), with_components("QEL_WHEEL_AFTER_FRAMES", "1:60,50:-120"));
  // The swatch spans 30 to 90 across and 40 to 70 down the window; the
  // notch scrolls it 30 up, to 10 to 40, the scroll view cutting it at 20.
  EXPECT_TRUE(scenario.run({{.name = "the swatch below the spacer",
                             .pixels = {{"the swatch", 60, 55, kGreen},
                                        {"above it in the list", 60, 30, kList},
                                        {"beside it", 120, 55, kList}},
                             .within = 10s},
                            {.name = "scrolled up with its view and cut by the list",
                             .pixels = {{"the swatch's visible part", 60, 30, kGreen},
                                        {"where it was", 60, 60, kList},
                                        {"its part above the list", 60, 15, kPage}}}}));
  const std::vector<uint64_t>& at = scenario.matched_frames();
  ASSERT_EQ(at.size(), 2u);
  EXPECT_GT(at[1], at[0]);
}

// A component shown by a window of its own, inside a scroll view: its
// window takes the place the frame draws its view in, and a wheel notch
// moves it up with its view by three lines of 10 DIPs.
TEST(NativeComponentsTest, AComponentsOwnWindowMovesWithItsViewWhenTheListScrolls) {
  TestApp app(list_app(R"(const TestWindow = nativeComponent("qel.test.Window", {});)", R"(
  insert(content, TestWindow({ style: { marginLeft: 20, width: 60, height: 30 } }));
  const marker = element("view");
  prop(marker, "style", { marginLeft: 20, width: 60, height: 10, backgroundColor: "#22c55e" });
  insert(content, marker);)"));
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kList{0xe5, 0xe7, 0xeb}, kGreen{0x22, 0xc5, 0x5e};
  // Beside the window, which takes the pointer over it.
  Scenario scenario(app.dir(), with_components("QEL_WHEEL_AFTER_FRAMES", "1:120,50:-120"));
  // The window is no part of the frame; the drawn marker just below it
  // shows where the content stands (the notch's scroll eases to its end).
  EXPECT_TRUE(scenario.run({{.name = "the marker below the window",
                             .pixels = {{"the marker", 60, 75, kGreen}, {"beside it", 120, 75, kList}},
                             .within = 10s},
                            {.name = "scrolled 30 up, at its end",
                             .pixels = {{"the marker's top row", 60, 40, kGreen},
                                        {"below the marker", 60, 50, kList},
                                        {"where it was", 60, 75, kList}}}}));
  const std::string& log = scenario.result().output;
  EXPECT_TRUE(lines_in_order(log, {": at (30, 40), 60 x 30", ": at (30, 10), 60 x 30"})) << log;
}

}  // namespace
}  // namespace runner
