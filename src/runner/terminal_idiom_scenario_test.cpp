// The terminal idiom through the runner, headless, switched on by the
// development setting QEL_DEV_IDIOM: the layout works in character cells
// of 8 by 16 and the controls of qel/base take their text forms. A
// Toolbar holds two Buttons with a separator of one cell between them; a
// Tooltip in a Button, whose delay is five seconds, opens at once, with
// no transition, when the pointer rests on the Button.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel_platform_windows/app/app.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr std::string_view kScript = R"(import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Button, Toolbar, ToolbarSeparator, Tooltip } from "qel/base";
const shown = signal(false);
function box(style) {
  const view = element("view");
  prop(view, "style", style);
  return view;
}
mount(() => {
  const page = box({ width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 16, gap: 16 });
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
  insert(page, Button({ accessibilityLabel: "Save", children: [square, tip] }));
  return page;
});
)";

constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kGreen{0x00, 0xff, 0x00};
constexpr Rgb kWhite{0xff, 0xff, 0xff};
constexpr Rgb kYellow{0xff, 0xff, 0x00};
constexpr Rgb kTransparent{0x00, 0x00, 0x00};

TEST(TerminalIdiomScenarioTest, TheToolbarIsLaidOutInCellsAndTheTooltipOpensAtOnce) {
  TestApp app(kScript, "Terminal", 240, 240);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env[std::string(qel_platform_windows::app::kIdiomVariable)] = "terminal";
  // The page draws once and waits: each still 100 ms counts as a frame, so
  // the pointer reaches the Save button's square half a second in.
  options.env["QEL_STILL_FRAME_MS"] = "100";
  options.env["QEL_CLICK_AFTER_FRAMES"] = "5:30,64:move";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      // The separator takes one cell of 8 between the toolbar's gaps: the
      // copy square starts at 56 (at 64 on the desktop, where it is 0 wide
      // with gaps of 16 either side).
      {.name = "the page in cells",
       .pixels = {{"the cut square", 24, 24, kRed},
                  {"the copy square's left edge", 58, 24, kGreen},
                  {"the second gap", 52, 24, kWhite},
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

}  // namespace
}  // namespace runner
