// Strings of more than 1,024 characters made with `+`, which the engine
// keeps as ropes, through the runner headless: a text child given one
// directly and one from a bound function, a class list and an image's
// `data:` source each show as the same string made in one piece does.
#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// Each text is drawn in its background's colour, so that a pixel inside
// its box shows that colour whatever glyph covers it; a text that lost its
// string has no lines and no height.
constexpr std::string_view kRopeApp = R"(
import { mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";
const half = "w ".repeat(257);
const body = signal(half + half);
function box(left, colour) {
  const t = element("text");
  prop(t, "style", { position: "absolute", left, top: 10, width: 60, fontSize: 14,
                     color: colour, backgroundColor: colour });
  return t;
}
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const direct = box(10, "#dc2626");
  insert(direct, half + half);
  const bound = box(80, "#16a34a");
  insert(bound, () => "Preview: " + body());
  const classed = element("view");
  prop(classed, "style", { position: "absolute", left: 150, top: 10 });
  prop(classed, "class", "w-10 h-10 bg-blue-600" + " ".repeat(1100));
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40">' +
    '<rect width="40" height="40" fill="#9333ea"/><!--' + "x".repeat(1100) + "--></svg>";
  const image = element("image");
  prop(image, "style", { position: "absolute", left: 210, top: 10, width: 40, height: 40 });
  prop(image, "src", "data:image/svg+xml;utf8," + encodeURIComponent(svg));
  insert(page, direct);
  insert(page, bound);
  insert(page, classed);
  insert(page, image);
  return page;
});
)";

TEST(RopeStringsTest, LongConcatenatedStringsShowAsStrings) {
  TestApp app(kRopeApp, "Ropes", 270, 300);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kRed{0xdc, 0x26, 0x26}, kGreen{0x16, 0xa3, 0x4a}, kBlue{0x15, 0x5d, 0xfc}, kPurple{0x93, 0x33, 0xea};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "every long string shown",
                             .pixels = {{"the direct text, lines down", 40, 150, kRed},
                                        {"the bound text, lines down", 110, 150, kGreen},
                                        {"the view of the long class list", 170, 30, kBlue},
                                        {"the image of the long source", 230, 30, kPurple}},
                             .within = 10s}}))
      << scenario.result().output;
  EXPECT_EQ(scenario.result().output.find("is not rendered"), std::string::npos) << scenario.result().output;
}

}  // namespace
}  // namespace runner
