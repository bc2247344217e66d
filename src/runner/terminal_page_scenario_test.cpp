// The terminal idiom's page through the runner, headless: a page of the
// window's whole width and height fills the window's cells, so a growing
// child takes the rows its siblings leave and a footer sits on the last
// row; a Slider given no width spans the width of its holder, stretched
// across a column or grown in a row.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "qel_platform_windows/app/app.h"
#include "runner/testing/dev_idiom.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr std::string_view kScript = R"(import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
import { Slider } from "qel/base";
function box(style) {
  const view = element("view");
  prop(view, "style", style);
  return view;
}
mount(() => {
  const page = box({ width: "100%", height: "100%", backgroundColor: "#ffffff" });
  insert(page, box({ height: 16, backgroundColor: "#ff0000" }));
  const body = box({ flex: 1, padding: 16 });
  insert(body, Slider({ defaultValue: 50, accessibilityLabel: "Volume" }));
  const row = box({ flexDirection: "row", gap: 8, marginTop: 16 });
  const label = element("text");
  insert(label, "Vol");
  insert(row, label);
  const holder = box({ flex: 1 });
  insert(holder, Slider({ defaultValue: 0, accessibilityLabel: "Balance" }));
  insert(row, holder);
  insert(body, row);
  insert(page, body);
  insert(page, box({ height: 16, backgroundColor: "#0000ff" }));
  return page;
});
)";

constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kBlue{0x00, 0x00, 0xff};
constexpr Rgb kWhite{0xff, 0xff, 0xff};
// The Slider's strokes as the terminal idiom draws them on white.
constexpr Rgb kMark{60, 131, 246};
constexpr Rgb kMutedStroke{145, 145, 145};

TEST(TerminalPageScenarioTest, AFullPageFillsTheWindowsCells) {
  TestApp app(kScript, "Terminal page", 240, 420);
  ASSERT_TRUE(app.compiled());
    Scenario scenario(app.dir(), idiom_options(qel_platform_windows::app::kTerminalIdiomValue, ""));
  ASSERT_TRUE(scenario.run({
      // The body grows to the rows between the header and the footer (16 to
      // 400). The first Slider, stretched across it, lies on its first
      // content row (32 to 48) from 8 to 232: 28 cells, the first heavy,
      // the light run reaching the right end. The second, in a holder that
      // grows in a row after its label, spans the rest of the row from 40
      // on the row at 80 to 96.
      {.name = "header, growing body and footer down the window's 26 rows of 16",
       .pixels = {{"the header", 120, 8, kRed},
                  {"the body just above the footer", 120, 396, kWhite},
                  {"the footer on the last row", 120, 408, kBlue},
                  {"below the last row", 120, 418, kWhite},
                  {"the Slider's first cell, heavy", 20, 40, kMark},
                  {"the Slider's light run near the body's right edge", 216, 40, kMutedStroke},
                  {"the row's Slider past its label", 60, 88, kMutedStroke},
                  {"the row's Slider near the body's right edge", 210, 88, kMutedStroke}},
       .within = 10s},
  })) << scenario.result().output;
}

}  // namespace
}  // namespace runner
