// Generic font families through the runner, headless: a text in
// "monospace", in "Courier New, monospace" (a family not installed before
// the generic one) and in "ui-monospace" is drawn in the face the system's
// font matching gives for monospace, and one in "sans-serif" in the
// default face. Each text is ten periods on a coloured box as wide as the
// text: the monospace boxes are ten monospace advances wide (0.6 em, 12
// px at 20 px), the sans-serif one about half that. A list none of whose
// families is installed is warned of once.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr std::string_view kScript = R"(import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
function line(family, colour) {
  const text = element("text");
  prop(text, "style", { fontFamily: family, fontSize: 20, lineHeight: 30, height: 30, color: "#000000",
                        backgroundColor: colour });
  insert(text, "..........");
  return text;
}
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10, gap: 10,
                        alignItems: "flex-start" });
  insert(page, line("monospace", "#0000ff"));
  insert(page, line("Courier New, monospace", "#ff0000"));
  insert(page, line("ui-monospace", "#00ff00"));
  insert(page, line("sans-serif", "#ff00ff"));
  insert(page, line("Nowhere Mono, Nowhere Sans", "#00ffff"));
  insert(page, line("Nowhere Mono, Nowhere Sans", "#00ffff"));
  return page;
});
)";

constexpr Rgb kBlue{0x00, 0x00, 0xff};
constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kGreen{0x00, 0xff, 0x00};
constexpr Rgb kMagenta{0xff, 0x00, 0xff};
constexpr Rgb kCyan{0x00, 0xff, 0xff};
constexpr Rgb kWhite{0xff, 0xff, 0xff};

TEST(FontFamiliesScenarioTest, GenericFamiliesDrawInTheFacesTheSystemMatches) {
  TestApp app(kScript, "Font families", 240, 260);
  ASSERT_TRUE(app.compiled());
  const std::string warning =
      "WARN qel_platform_windows::text: no family of the font-family list \"Nowhere Mono, Nowhere Sans\" is installed";
  ScenarioOptions options;
  options.env["QEL_STILL_FRAME_MS"] = "100";
  Scenario scenario(app.dir(), options);
  // Rows of 30 at 10, 50, 90, 130, 170 and 210; the points are 5 below a
  // row's top, above the periods. Ten monospace advances end at 130, ten of
  // the default face's near 74.
  ASSERT_TRUE(scenario.run({
      {.name = "the monospace texts ten monospace advances wide, the sans-serif one narrower",
       .pixels = {{"monospace, inside", 120, 15, kBlue},
                  {"monospace, past its end", 140, 15, kWhite},
                  {"Courier New, monospace, inside", 120, 55, kRed},
                  {"ui-monospace, inside", 120, 95, kGreen},
                  {"sans-serif, inside", 40, 135, kMagenta},
                  {"sans-serif, past its end", 100, 135, kWhite},
                  {"no family installed: the default face", 40, 175, kCyan},
                  {"no family installed: past its end", 100, 175, kWhite}},
       .within = 10s,
       .logged = {warning}},
  })) << scenario.result().output;
  const std::string& output = scenario.result().output;
  const std::size_t first = output.find(warning);
  EXPECT_NE(first, std::string::npos) << output;
  EXPECT_EQ(output.find(warning, first + 1), std::string::npos) << "warned once: " << output;
}

}  // namespace
}  // namespace runner
