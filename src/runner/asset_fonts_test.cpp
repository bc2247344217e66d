// A font the script registers from its application's assets draws its
// text: `font("asset:/...")` reads the file through the runner's asset
// reader, and text in that font's family shows its glyphs. Web fonts
// (WOFF, WOFF2) are unwrapped on the way and draw the same.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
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
const fs::path kFontData = fs::path(QEL_EXAMPLES_SOURCE_DIR) / ".." / "src" / "os" / "text" / "testdata";

// With `later`, a view at the window's top right turns black 300 ms after
// the start: a frame to wait for once the font's registration is long done.
std::string square_font_app(std::string_view font_file, bool later = false) {
  return fmt::format(R"(
import {{ mount }} from "qel";
import {{ element, font, insert, prop }} from "qel:rt";
font("{}");
mount(() => {{
  const page = element("view");
  prop(page, "style", {{ width: "100%", height: "100%", backgroundColor: "#ffffff" }});
  if ({}) {{
    const marker = element("view");
    prop(marker, "style", {{ position: "absolute", right: 0, top: 0, width: 10, height: 10 }});
    setTimeout(() => prop(marker, "style", {{ position: "absolute", right: 0, top: 0, width: 10, height: 10,
                                             backgroundColor: "#000000" }}), 300);
    insert(page, marker);
  }}
  const t = element("text");
  prop(t, "style", {{ position: "absolute", left: 0, top: 0, fontFamily: "Qel Color Test", fontSize: 80,
                     lineHeight: 100, color: "#000000" }});
  insert(t, "B");
  insert(page, t);
  return page;
}});
)",
                     font_file, later);
}

TEST(AssetFontsTest, AFontFromTheAppsAssetsDrawsItsText) {
  for (const char* file : {"qel-color-test.ttf", "qel-color-test.woff", "qel-color-test.woff2"}) {
    SCOPED_TRACE(file);
    const std::string asset = "square" + fs::path(file).extension().string();
    TestApp app(square_font_app("asset:/fonts/" + asset));
    ASSERT_TRUE(app.compiled());
    fs::create_directories(app.dir() / "assets" / "fonts");
    fs::copy_file(kFontData / file, app.dir() / "assets" / "fonts" / asset);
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
}

// A WOFF font whose directory declares a table larger compressed than it
// is: the registration's refusal reaches the log and the text keeps the
// default font, whose B leaves its counters white.
TEST(AssetFontsTest, ARefusedWebFontSaysWhyAndTheTextKeepsItsFallback) {
  std::ifstream in(kFontData / "qel-color-test.woff", std::ios::binary);
  std::string woff(std::istreambuf_iterator<char>(in), {});
  // Entry 0's compLength (at 44 + 8) one above its origLength (44 + 12).
  const auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(woff[at])) << 24 | uint32_t(uint8_t(woff[at + 1])) << 16 |
           uint32_t(uint8_t(woff[at + 2])) << 8 | uint32_t(uint8_t(woff[at + 3]));
  };
  const uint32_t original = be32(44 + 12), compressed = original + 1;
  for (int i = 0; i < 4; ++i) woff[44 + 8 + i] = static_cast<char>(compressed >> (24 - 8 * i));
  TestApp app(square_font_app("asset:/fonts/bad.woff", true));
  ASSERT_TRUE(app.compiled());
  fs::create_directories(app.dir() / "assets" / "fonts");
  std::ofstream(app.dir() / "assets" / "fonts" / "bad.woff", std::ios::binary) << woff;
  Scenario scenario(app.dir());
  constexpr Rgb kWhite{0xff, 0xff, 0xff}, kBlack{0, 0, 0};
  EXPECT_TRUE(scenario.run({{.name = "the fallback B",
                             .pixels = {{"the upper counter", 30, 38, kWhite}, {"left of the glyph", 4, 60, kWhite}},
                             .within = 10s},
                            {.name = "later", .pixels = {{"the marker", 195, 5, kBlack}}, .within = 10s}}));
  const std::string want = fmt::format("the WOFF font's table 0 is larger compressed ({} bytes) than it is ({})",
                                       compressed, original);
  EXPECT_NE(scenario.result().output.find(want), std::string::npos) << scenario.result().output;
}

}  // namespace
}  // namespace runner
