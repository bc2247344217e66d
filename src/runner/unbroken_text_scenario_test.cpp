// A text without break opportunities through the runner, headless: a
// million full blocks (one run, as base64 data or a hash would be) in a
// 400 px window are cut into lines of the blocks that fit, and the first
// frame shows them within seconds: each line a black bar across the
// window, one under the other.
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
const blocks = "\u2588".repeat(1000000);
mount(() => {
  const page = element("scroll");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const text = element("text");
  prop(text, "style", { fontFamily: "DejaVu Sans", fontSize: 20, lineHeight: 30, color: "#000000" });
  insert(text, blocks);
  insert(page, text);
  return page;
});
)";

constexpr Rgb kBlack{0x00, 0x00, 0x00};

TEST(UnbrokenTextScenarioTest, AMillionCharactersWithoutBreaksAreCutIntoLinesAtOnce) {
  TestApp app(kScript, "Unbroken text", 400, 200);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  options.env["QEL_STILL_FRAME_MS"] = "100";
  Scenario scenario(app.dir(), options);
  std::vector<PixelAt> lines;
  for (uint32_t row = 0; row < 5; ++row) {
    const uint32_t y = 15 + row * 30;
    lines.push_back({"line " + std::to_string(row + 1) + " at its start", 10, y, kBlack});
    lines.push_back({"line " + std::to_string(row + 1) + " near the window's right edge", 370, y, kBlack});
  }
  ASSERT_TRUE(scenario.run({{.name = "lines of blocks filling the window", .pixels = lines, .within = 10s}}))
      << scenario.result().output;
  EXPECT_EQ(scenario.result().output.find("WARN"), std::string::npos) << scenario.result().output;
}

}  // namespace
}  // namespace runner
