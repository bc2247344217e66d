// A multi-line text field under the application's scroll-bar theme through
// the runner: the engine's built-in bar stands over the field in place of
// the field's own indicator, shows while a wheel turn scrolls the text and
// hides again once the text rests.
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A 200 x 100 field at (20, 20) holding 40 lines; its value puts the caret
// at the end, so the text starts scrolled to the bottom. The theme's bar
// is 8 wide down the field's right edge (x = 212..220), its thumb red.
constexpr std::string_view kFieldApp = R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
import { Scrollbar } from "qel/base";
Scrollbar.setTheme({ vertical: { style: { position: "absolute", top: 0, right: 0, bottom: 0, width: 8 },
                                 thumbStyle: { backgroundColor: "#dc2626" } } });
let lines = "";
for (let i = 1; i <= 40; i++) lines += `line ${i}\n`;
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const field = element("input");
  prop(field, "style", { position: "absolute", left: 20, top: 20, width: 200, height: 100, fontSize: 14,
                         color: "#111827", backgroundColor: "#ffffff" });
  prop(field, "multiline", true);
  prop(field, "defaultValue", lines);
  insert(page, field);
  return page;
});
)";

TEST(InputBarScenarioTest, AMultiLineFieldShowsTheThemesBarWhileAWheelTurnScrollsIt) {
  constexpr Rgb kRedThumb{0xdc, 0x26, 0x26}, kWhite{0xff, 0xff, 0xff};
  TestApp app(kFieldApp, "Field bar", 300, 160);
  ASSERT_TRUE(app.compiled());
  // Three notches up from the bottom: the thumb (48 long at least, in a
  // track of 100) moves up a little from the foot, so y = 90 lies in it.
  ScenarioOptions options;
  options.env["QEL_WHEEL_AFTER_FRAMES"] = "1:120,70:360";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "neither bar nor the field's own indicator before a scroll",
       .pixels = {{"the bar's place", 216, 90, kWhite}, {"the indicator's place", 216, 110, kWhite}},
       .within = 10s},
      {.name = "the bar shown by the scroll", .pixels = {{"the thumb", 216, 90, kRedThumb}}, .within = 5s},
      {.name = "the bar hidden again", .pixels = {{"the bar's place", 216, 90, kWhite}}, .within = 5s},
  }));
}

}  // namespace
}  // namespace runner
