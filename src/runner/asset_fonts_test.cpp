// A font the script registers from its application's assets draws its
// text: `font("asset:/...")` reads the file through the runner's asset
// reader, and text in that font's family shows its glyphs.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

// The test font's "B" is a filled square; at 80 px it covers about 8 to 55
// across and 26 to 73 down.
const fs::path kSquareFont = fs::path(QEL_EXAMPLES_SOURCE_DIR) / ".." / "src" / "os" / "text" / "testdata" /
                             "qel-color-test.ttf";

std::string square_font_app(std::string_view font_file) {
  return fmt::format(R"(
import {{ mount }} from "qel";
import {{ element, font, insert, prop }} from "qel:rt";
font("{}");
mount(() => {{
  const page = element("view");
  prop(page, "style", {{ width: "100%", height: "100%", backgroundColor: "#ffffff" }});
  const t = element("text");
  prop(t, "style", {{ position: "absolute", left: 0, top: 0, fontFamily: "Qel Color Test", fontSize: 80,
                     lineHeight: 100, color: "#000000" }});
  insert(t, "B");
  insert(page, t);
  return page;
}});
)",
                     font_file);
}

TEST(AssetFontsTest, AFontFromTheAppsAssetsDrawsItsText) {
  TestApp app(square_font_app("asset:/fonts/square.ttf"));
  ASSERT_TRUE(app.compiled());
  fs::create_directories(app.dir() / "assets" / "fonts");
  fs::copy_file(kSquareFont, app.dir() / "assets" / "fonts" / "square.ttf");
  Scenario scenario(app.dir());
  constexpr Rgb kWhite{0xff, 0xff, 0xff}, kBlack{0, 0, 0};
  EXPECT_TRUE(scenario.run({{.name = "the square glyph",
                             // The square fills what a B's counters and
                             // rounded corner leave white.
                             .pixels = {{"the upper counter", 30, 38, kBlack},
                                        {"the lower counter", 30, 62, kBlack},
                                        {"the top right corner", 51, 30, kBlack},
                                        {"left of the square", 4, 60, kWhite}},
                             .within = 10s}}));
  EXPECT_EQ(scenario.result().output.find("font failed"), std::string::npos) << scenario.result().output;
}

}  // namespace
}  // namespace runner
