// The controls example's Sliders and RadioGroup through the runner,
// headless: the thumbs and range at their start values, a dragged thumb
// with its "change" and "changeEnd", the keys on a focused thumb, and Tab
// with the arrows moving the radio choice.
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr Rgb kGrey{0x9c, 0xa3, 0xaf};
constexpr Rgb kBlue{0x3b, 0x82, 0xf6};
constexpr Rgb kOrange{0xf9, 0x73, 0x16};

// The range slider's track runs from x 10 to 210 at y 200 to 210; a value
// v of 0 to 100 sits at x 10 + 2v.
PixelAt on_range(std::string what, uint32_t x, Rgb colour) { return {std::move(what), x, 205, colour}; }
// Radio i's square.
PixelAt radio(int i, Rgb colour) {
  return {"radio " + std::to_string(i), static_cast<uint32_t>(20 + 30 * i), 290, colour};
}

std::vector<PixelAt> start_values() {
  return {on_range("the start thumb at 20", 50, kOrange),
          on_range("the end thumb at 60", 130, kOrange),
          on_range("the range between them", 90, kBlue),
          on_range("the track below the range", 25, kGrey),
          on_range("the track above the range", 190, kGrey),
          {"the logarithmic slider's thumb at 10, a third of the way, drawn by its renderThumb", 77, 245, kOrange},
          {"its range from the start", 30, 245, kBlue},
          {"its track past the thumb", 150, 245, kGrey},
          radio(0, kBlue),
          radio(1, kGrey),
          radio(2, kGrey)};
}

size_t find(const std::string& output, std::string_view line) { return output.find("INFO js: " + std::string(line)); }

TEST(SlidersRadiosScenarioTest, ADraggedThumbProposesItsValueAndEndsTheGesture) {
  const std::string script = ticking_example_script("controls");
  ASSERT_FALSE(script.empty());
  TestApp app(script, "Controls", 320, 320);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // The end thumb from 60 to 80.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "20:130,205:drag:170,205";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "the start values", .pixels = start_values(), .within = 10s},
      {.name = "the end thumb dragged to 80",
       .pixels = {on_range("the end thumb at 80", 170, kOrange), on_range("the range up to it", 150, kBlue),
                  on_range("the start thumb where it was", 50, kOrange), on_range("the track past 80", 200, kGrey)},
       .within = 10s},
  }));
  const std::string& output = scenario.result().output;
  const size_t change = find(output, "range change 20 80");
  const size_t end = find(output, "range changeEnd 20 80");
  ASSERT_NE(change, std::string::npos) << output;
  ASSERT_NE(end, std::string::npos) << output;
  EXPECT_LT(change, end);
  EXPECT_EQ(find(output, "volume change"), std::string::npos) << "the other slider heard nothing";
}

// Tab reaches the range's start thumb after the Buttons, the toggle group,
// the Checkbox and the Switch; Home and End move the focused thumbs to the
// ends; Tab passes the logarithmic slider's thumb and enters the radio
// group at its checked radio, where the arrows move the choice.
TEST(SlidersRadiosScenarioTest, KeysStepTheFocusedThumbAndArrowsMoveTheRadioChoice) {
  const std::string script = ticking_example_script("controls");
  ASSERT_FALSE(script.empty());
  TestApp app(script, "Controls", 320, 320);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_KEYS_AFTER_FRAMES"] =
      "20:Tab;5:Tab;5:Tab;5:Tab;5:Tab;5:Tab;5:Tab;10:Home;10:Tab;10:End;10:Tab;10:Tab;10:ArrowRight;10:ArrowRight";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "the start values", .pixels = start_values(), .within = 10s},
      {.name = "Home on the start thumb: 0", .pixels = {on_range("the start thumb at 0", 12, kOrange)}, .within = 10s},
      {.name = "End on the end thumb: 100", .pixels = {on_range("the end thumb at 100", 207, kOrange)}, .within = 10s},
      {.name = "right from the checked radio: the second", .pixels = {radio(0, kGrey), radio(1, kBlue)}, .within = 10s},
      {.name = "right again: the third", .pixels = {radio(1, kGrey), radio(2, kBlue)}, .within = 10s},
  }));
  const std::string& output = scenario.result().output;
  const size_t home = find(output, "range changeEnd 0 60");
  const size_t end = find(output, "range changeEnd 0 100");
  const size_t second = find(output, "radio 1 proposed");
  const size_t third = find(output, "radio 2 proposed");
  ASSERT_NE(home, std::string::npos) << output;
  ASSERT_NE(end, std::string::npos) << output;
  ASSERT_NE(second, std::string::npos) << output;
  ASSERT_NE(third, std::string::npos) << output;
  EXPECT_LT(home, end);
  EXPECT_LT(end, second);
  EXPECT_LT(second, third);
  EXPECT_EQ(find(output, "radio 0 proposed"), std::string::npos) << "Tab arriving proposes nothing";
}

// The Slider's track is an unnamed style group: the indicator inside it
// takes a `group-disabled:` colour once the script disables the Slider,
// grey before.
TEST(SlidersRadiosScenarioTest, TheSlidersIndicatorFollowsTheTracksGroupState) {
  TestApp app(R"(import { mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";
import { Slider } from "qel/base";
const off = signal(false);
setTimeout(() => off.set(true), 300);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10 });
  insert(page, Slider({
    value: 50,
    get disabled() { return off(); },
    trackClass: "w-40 h-6 bg-white",
    indicatorClass: "w-full h-full bg-gray-400 group-disabled:bg-red-500",
  }));
  return page;
});
)",
              "Slider", 200, 120);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kGray400{0x99, 0xa1, 0xaf}, kRed500{0xfb, 0x2c, 0x36};
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run({
      {.name = "enabled", .pixels = {{"the indicator", 30, 20, kGray400}}, .within = 10s},
      {.name = "disabled", .pixels = {{"the indicator", 30, 20, kRed500}}, .within = 10s},
  })) << scenario.result().output;
}

}  // namespace
}  // namespace runner
