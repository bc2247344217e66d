// The terminal idiom through the runner, headless, switched on by the
// development setting QEL_DEV_IDIOM: the layout works in character cells
// of 8 by 16 and the controls of qel/base take their text forms. A
// Toolbar holds two Buttons with a separator of one cell between them; a
// Tooltip in a Button, whose delay is five seconds, opens at once, with
// no transition, when the pointer rests on the Button. A Slider and a
// Progress draw their lines of box-drawing cells, a text element of one
// space giving each line its row.
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_platform_windows/app/app.h"
#include "runner/testing/dev_idiom.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A white page of 16 of padding and gaps in a column, with `components`
// imported from qel/base, a `shown` signal and a `box(style)` helper;
// `body` inserts into `page`.
std::string page_script(std::string_view components, std::string_view body) {
  return fmt::format(R"(import {{ mount, signal }} from "qel";
import {{ element, insert, prop, spread }} from "qel:rt";
import {{ {} }} from "qel/base";
const shown = signal(false);
function box(style) {{
  const view = element("view");
  prop(view, "style", style);
  return view;
}}
mount(() => {{
  const page = box({{ width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 16, gap: 16 }});
{}
  return page;
}});
)",
                     components, body);
}

const std::string kScript = page_script("Button, Toolbar, ToolbarSeparator, Tooltip", R"(
  const items = box({ flexDirection: "row", gap: 16 });
  insert(items, Button({ accessibilityLabel: "cut", children: box({ width: 16, height: 16, backgroundColor: "#ff0000" }) }));
  insert(items, ToolbarSeparator({}));
  insert(items, Button({ accessibilityLabel: "copy", children: box({ width: 16, height: 16, backgroundColor: "#00ff00" }) }));
  insert(page, Toolbar({ accessibilityLabel: "Edit", children: items }));
  const square = element("view");
  spread(square, { get style() { return { width: 32, height: 32, backgroundColor: shown() ? "#00ff00" : "#ff0000" }; } });
  // A delay of five seconds, which the terminal form does not wait for.
  const tip = Tooltip({
    delay: 5000,
    placement: "bottom",
    children: box({ width: 48, height: 16, backgroundColor: "#ffff00" }),
    open: () => shown.set(true),
    close: () => shown.set(false),
  });
  insert(page, Button({ accessibilityLabel: "Save", children: [square, tip] }));)");

constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kGreen{0x00, 0xff, 0x00};
constexpr Rgb kWhite{0xff, 0xff, 0xff};
constexpr Rgb kYellow{0xff, 0xff, 0x00};
constexpr Rgb kTransparent{0x00, 0x00, 0x00};
// The strokes of the lines as drawn: a heavy cell's covers whole pixel
// rows in the mark colour (217 degrees, 0.91, 0.6); a light cell's thin
// stroke leaves its colour (muted-foreground on the Slider, border on the
// Progress and the separator) blended with the white page on the row checked.
constexpr Rgb kMark{60, 131, 246};
constexpr Rgb kForeground{10, 10, 10};
constexpr Rgb kMutedStroke{145, 145, 145};
constexpr Rgb kBorderStroke{235, 235, 235};

ScenarioOptions terminal(std::string clicks) {
  return idiom_options(qel_platform_windows::app::kTerminalIdiomValue, std::move(clicks));
}

TEST(TerminalIdiomScenarioTest, TheToolbarIsLaidOutInCellsAndTheTooltipOpensAtOnce) {
  TestApp app(kScript, "Terminal", 240, 240);
  ASSERT_TRUE(app.compiled());
  // The pointer reaches the Save button's square half a second in.
  Scenario scenario(app.dir(), terminal("5:30,64:move"));
  ASSERT_TRUE(scenario.run({
      // The separator's text "│" takes the two cells of 8 its glyph's width
      // needs, at 40, between gaps of one cell: the copy square starts at
      // 64, and the glyph is drawn in the border colour.
      {.name = "the page in cells",
       .pixels = {{"the cut square", 24, 24, kRed},
                  {"the separator's line", 44, 24, kBorderStroke},
                  {"the copy square's left edge", 66, 24, kGreen},
                  {"the second gap", 60, 24, kWhite},
                  {"the Save square, closed", 30, 64, kRed}},
       .within = 10s},
      {.name = "the hint in its popup, at once and without a transition",
       .pixels = {{"the hint's top left", 15, 15, kYellow},
                  {"the hint's middle", 36, 20, kYellow},
                  {"the margin above the hint", 36, 5, kTransparent}},
       .within = 3s,
       .window = 2},
      {.name = "open well before the five-second delay", .pixels = {{"the Save square", 30, 64, kGreen}}, .within = 3s},
  })) << scenario.result().output;
}


// A Slider's and a Progress's text forms, each in a box of 80 pixels: the
// Progress counts ten cells of the environment's 8, the Slider as many as
// the width of a measured "0" fits; at 50 the first half of each line is
// heavy, in the mark colour, and the rest light. The thumb's "●" sits on
// the Slider's last heavy cell.
constexpr std::string_view kLinesScript = R"(import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
import { Progress, Slider } from "qel/base";
function box(style) {
  const view = element("view");
  prop(view, "style", style);
  return view;
}
mount(() => {
  const page = box({ width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 16, gap: 16 });
  const slider = box({ width: 80 });
  insert(slider, Slider({ defaultValue: 50, accessibilityLabel: "Volume" }));
  insert(page, slider);
  const progress = box({ width: 80 });
  insert(progress, Progress({ value: 50, accessibilityLabel: "Copying" }));
  insert(page, progress);
  return page;
});
)";

TEST(TerminalIdiomScenarioTest, TheSliderAndTheProgressDrawTheirLinesOfCells) {
  TestApp app(kLinesScript, "Terminal lines", 240, 240);
  ASSERT_TRUE(app.compiled());
  // A press on the Slider's rail near its right end.
  Scenario scenario(app.dir(), terminal("5:90,24"));
  ASSERT_TRUE(scenario.run({
      // Each line lies on the row of its holder's one-space text: the
      // Slider's at the top (y 16), the Progress's a row and a gap below.
      {.name = "both lines at 50",
       .pixels = {{"the Slider's first cell, heavy", 20, 24, kMark},
                  {"the thumb after the heavy run", 54, 25, kForeground},
                  {"the Slider's light run", 70, 24, kMutedStroke},
                  {"nothing past the Slider's rail", 100, 24, kWhite},
                  {"the Progress's first cell, heavy", 20, 72, kMark},
                  {"its fifth cell, heavy", 52, 72, kMark},
                  {"its sixth cell, light", 60, 72, kBorderStroke},
                  {"its tenth cell, light", 92, 72, kBorderStroke},
                  {"nothing past the Progress's ten cells", 100, 72, kWhite}}},
      {.name = "the press moves the value near the end",
       .pixels = {{"the Slider's light run now heavy", 70, 24, kMark},
                  {"the thumb near the end", 90, 24, kForeground},
                  {"the Progress unchanged", 60, 72, kBorderStroke}}},
  })) << scenario.result().output;
}

// A HoverCard between two Buttons, "before" and "after", each logging its
// press; its trigger, a Button or a plain focusable view (with no focus
// handler of its own), holds a 32 by 32 square below "before" that is
// green while the script last heard "open", red otherwise. The card holds a
// yellow box. Every "openChange" is logged.
std::string hover_card_script(bool button_trigger) {
  std::string body = R"(
  insert(page, Button({ accessibilityLabel: "before", children: box({ width: 16, height: 16, backgroundColor: "#0000ff" }) }));
  const square = element("view");
  spread(square, { get style() { return { width: 32, height: 32, backgroundColor: shown() ? "#00ff00" : "#ff0000" }; } });
)";
  body += button_trigger ? R"(  const trigger = Button({ accessibilityLabel: "Save", children: square });
)"
                         : R"(  const trigger = box({ alignSelf: "flex-start" });
  prop(trigger, "focusable", true);
  insert(trigger, square);
)";
  body += R"(  insert(page, HoverCard({
    trigger,
    children: box({ width: 48, height: 16, backgroundColor: "#ffff00" }),
    openChange: (e) => console.log(`openChange ${e.open} ${e.reason}`),
    open: () => shown.set(true),
    close: () => shown.set(false),
  }));
  insert(page, Button({ accessibilityLabel: "after", children: box({ width: 16, height: 16, backgroundColor: "#0000ff" }) }));)";
  return page_script("Button, HoverCard", body);
}

// In the terminal idiom the keyboard opens the card: Tab onto the trigger
// opens it at once, Tab on to the next Button closes it, each with the
// reason "focus", whether the trigger is a Button or a focusable view.
TEST(TerminalIdiomScenarioTest, TabOntoTheHoverCardsTriggerOpensTheCardAndTabAwayClosesIt) {
  for (const bool button_trigger : {true, false}) {
    SCOPED_TRACE(button_trigger ? "a Button trigger" : "a focusable view as the trigger");
    TestApp app(hover_card_script(button_trigger), "Terminal", 240, 240);
    ASSERT_TRUE(app.compiled());
    ScenarioOptions options;
    options.env[std::string(qel_platform_windows::app::kIdiomVariable)] =
        std::string(qel_platform_windows::app::kTerminalIdiomValue);
    options.env["QEL_STILL_FRAME_MS"] = "100";
    options.env["QEL_KEYS_AFTER_FRAMES"] = "5:Tab;5:Tab;10:Tab";
    Scenario scenario(app.dir(), options);
    const PixelAt closed{"the trigger's square, closed", 30, 78, kRed};
    const PixelAt open{"the trigger's square, open", 30, 78, kGreen};
    const ::testing::AssertionResult ran = scenario.run({
        {.name = "closed", .pixels = {closed}, .within = 10s},
        {.name = "opened by Tab onto the trigger", .pixels = {open}, .within = 10s,
         .logged = {"INFO js: openChange true focus\n"}},
        {.name = "closed by Tab away", .pixels = {closed}, .within = 10s,
         .logged = {"INFO js: openChange false focus\n"}},
    });
    EXPECT_TRUE(ran) << scenario.result().output;
  }
}

}  // namespace
}  // namespace runner
