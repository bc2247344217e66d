// The decorations example end to end: the script's box shadows, gradient
// backgrounds, conic gradient, filter, blend mode, text shadow and span
// background reach the window frame through the engine's records and the
// UI thread's drawing stages. examples/decorations/decorations.html is the
// same page for a browser.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const fs::path kAppDir = fs::path(QEL_EXAMPLES_BUILD_DIR) / "decorations";
const fs::path kSourceDir = fs::path(QEL_EXAMPLES_SOURCE_DIR) / "decorations";

TEST(DecorationsTest, EveryDecorationIsDrawnInTheWindowFrame) {
  const Step step{
      .name = "the decorated page",
      .pixels = {
          {"the page", 4, 4, {0xf4, 0xf5, 0xf7}},
          // The card's gradient runs from blue at its left to teal at its right.
          {"the card's left", 50, 90, {0x3b, 0x82, 0xf6}},
          {"the card's right", 190, 90, {0x14, 0xb8, 0xa6}},
          // Its shadow, offset 8 down, shows below it and fades out.
          {"the card's shadow", 120, 148, {0xcc, 0xcd, 0xce}},
          {"the shadow's fade", 120, 155, {0xe6, 0xe7, 0xe8}},
          // The well's inset shadow darkens its top-left, not its middle.
          {"the well's top-left", 243, 60, {0xb0, 0xb4, 0xba}},
          {"the well's middle", 330, 110, {0xff, 0xff, 0xff}},
          // The conic disc: red up, yellow right, green down, blue left.
          {"the disc's top", 490, 45, {0xef, 0x44, 0x44}},
          {"the disc's right", 535, 90, {0xea, 0xb3, 0x08}},
          {"the disc's bottom", 490, 135, {0x22, 0xc5, 0x5e}},
          {"the disc's left", 445, 90, {0x3b, 0x82, 0xf6}},
          // grayscale(1): red and its blue child by their luminance.
          {"the filtered red", 45, 185, {0x4d, 0x4d, 0x4d}},
          {"the filtered blue child", 90, 220, {0x60, 0x60, 0x60}},
          // multiply: the blue tile times the yellow band, and times the page.
          {"blue times yellow", 300, 220, {0x5e, 0x84, 0x14}},
          {"blue times the page", 270, 185, {0x5c, 0x9e, 0xf2}},
          // The highlighted span's background, and the text's grey shadow.
          {"the span's background", 210, 304, {0xfd, 0xe0, 0x47}},
          {"the text shadow", 49, 309, {0x94, 0xa3, 0xb8}},
      }};
  Scenario scenario(kAppDir);
  EXPECT_TRUE(scenario.run({step}));
}

// The same points against what a browser draws for the HTML twin
// (reference.png, recorded once by record-reference.sh): each decoration
// shows the browser's colour there, within the scenario's tolerance.
TEST(DecorationsTest, TheDecorationsMatchTheBrowsersPictureOfTheTwin) {
  std::string error;
  const std::optional<Image> browser = load_image(kSourceDir / "reference.png", &error);
  ASSERT_TRUE(browser) << error;
  struct Point {
    const char* what;
    uint32_t x, y;
  };
  const Point points[] = {
      {"the page", 4, 4},           {"the card's left", 50, 90},      {"the card's right", 190, 90},
      {"the card's shadow", 120, 148}, {"the shadow's fade", 120, 155}, {"the well's top-left", 243, 60},
      {"the well's middle", 330, 110}, {"the disc's top", 490, 45},     {"the disc's right", 535, 90},
      {"the disc's bottom", 490, 135}, {"the disc's left", 445, 90},    {"the filtered red", 45, 185},
      {"the filtered blue child", 90, 220}, {"blue times yellow", 300, 220}, {"blue times the page", 270, 185},
      {"the span's background", 210, 304}, {"the text shadow", 49, 309},
  };
  Step step{.name = "the decorated page, as the browser draws it"};
  for (const Point& p : points) step.pixels.push_back({p.what, p.x, p.y, browser->at(p.x, p.y)});
  Scenario scenario(kAppDir);
  EXPECT_TRUE(scenario.run({step}));
}

}  // namespace
}  // namespace runner
