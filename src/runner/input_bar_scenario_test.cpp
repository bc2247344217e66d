// A multi-line text field under the application's scroll-bar theme through
// the runner: the engine's built-in bar stands over the field in place of
// the field's own indicator, shows while a wheel turn scrolls the text and
// hides again once the text rests; its thumb, its track and a wheel over
// it scroll the field's text.
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr Rgb kRedThumb{0xdc, 0x26, 0x26}, kWhite{0xff, 0xff, 0xff}, kInk{0x11, 0x18, 0x27};

// A page holding a 200 x 100 multi-line field at (20, 20) with 40 lines
// (`line` the script's text of line i), under the scroll-bar theme
// `theme` (a script object); `more` runs in the mount after the field.
// The field's value puts the caret at the end, so the text starts
// scrolled to the bottom.
std::string field_app(std::string_view theme, std::string_view line, std::string_view more = "") {
  std::string script = R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Scrollbar } from "qel/base";
Scrollbar.setTheme()";
  script += theme;
  script += R"();
let lines = "";
for (let i = 1; i <= 40; i++) lines += )";
  script += line;
  script += R"( + "\n";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const field = element("input");
  prop(field, "style", { position: "absolute", left: 20, top: 20, width: 200, height: 100, fontSize: 14,
                         color: "#111827", backgroundColor: "#ffffff" });
  prop(field, "multiline", true);
  prop(field, "defaultValue", lines);
  insert(page, field);
)";
  script += more;
  script += R"(  return page;
});
)";
  return script;
}

// The theme's bar is 8 wide down the field's right edge (x = 212..220),
// its thumb red.
constexpr std::string_view kRightEdgeBar =
    R"(vertical: { style: { position: "absolute", top: 0, right: 0, bottom: 0, width: 8 },
                 thumbStyle: { backgroundColor: "#dc2626" } })";

TEST(InputBarScenarioTest, AMultiLineFieldShowsTheThemesBarWhileAWheelTurnScrollsIt) {
  TestApp app(field_app(fmt::format("{{ {} }}", kRightEdgeBar), "`line ${i}`"), "Field bar", 300, 160);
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

// The same field under an always-shown theme, its first three lines solid
// blocks and the rest short. The text starts at the bottom, the thumb
// (48 long in the track of 100, travel 52) at the foot: y = 72..120 of the
// window. Dragging it 80 up puts it at the top, which scrolls the field's
// text to its start, where the blocks show; dragging it back down scrolls
// the text to its end again; a press on the track above the thumb centres
// the thumb there, which at 30 is the top again.
std::string blocks_app() {
  return field_app(fmt::format("{{ mode: \"always\", {} }}", kRightEdgeBar),
                   R"((i <= 3 ? "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588" : `${i}`))",
                   R"(  // A hidden view that changes every 50 ms keeps frames coming, which the
  // pointer and wheel switches count.
  const tick = signal(0);
  setInterval(() => tick.set(tick() + 1), 50);
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(page, ticker);
)");
}

TEST(InputBarScenarioTest, DraggingTheBarsThumbScrollsTheFieldsText) {
  TestApp app(blocks_app(), "Field bar drag", 300, 160);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "4:216,110:drag:216,30;4:216,40:drag:216,120;4:216,30";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "the text at its end, the thumb at the foot",
       .pixels = {{"the thumb", 216, 110, kRedThumb}, {"above the thumb", 216, 40, kWhite},
                  {"no block at the top", 60, 30, kWhite}},
       .within = 10s},
      {.name = "the thumb dragged to the top: the text at its start",
       .pixels = {{"the thumb", 216, 40, kRedThumb}, {"below the thumb", 216, 110, kWhite},
                  {"the first block line", 60, 30, kInk}},
       .within = 5s},
      {.name = "the thumb dragged back down: the text at its end again",
       .pixels = {{"the thumb", 216, 110, kRedThumb}, {"no block at the top", 60, 30, kWhite}},
       .within = 5s},
      {.name = "a press on the track: the thumb and the text at the top",
       .pixels = {{"the thumb", 216, 40, kRedThumb}, {"below the thumb", 216, 110, kWhite},
                  {"the first block line", 60, 30, kInk}},
       .within = 5s},
  }));
  const std::vector<uint64_t>& at = scenario.matched_frames();
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i], at[i - 1]);
}

// A wheel turn over the bar (once it stands over the field), not over the
// field's text: the bar hands it to the field, whose text scrolls from its end to its start, and the
// thumb follows it up.
TEST(InputBarScenarioTest, AWheelOverTheBarScrollsTheField) {
  TestApp app(blocks_app(), "Field bar wheel", 300, 160);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_WHEEL_AFTER_FRAMES"] = "4:216,40:2400";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "the text at its end, the thumb at the foot",
       .pixels = {{"the thumb", 216, 110, kRedThumb}, {"no block at the top", 60, 30, kWhite}},
       .within = 10s},
      {.name = "the wheel over the bar scrolled the text to its start",
       .pixels = {{"the thumb", 216, 40, kRedThumb}, {"below the thumb", 216, 110, kWhite},
                  {"the first block line", 60, 30, kInk}},
       .within = 5s},
  }));
}

}  // namespace
}  // namespace runner
