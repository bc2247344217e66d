// Text shadows under spans of two colours, drawn by the runner and compared
// with a browser's pictures of the same text (testdata/text_shadow, recorded
// once): the line's shadow lies at its offset under the glyphs of both
// spans, or, where the second span has a shadow of its own, under the first
// span only, the span's own under its glyphs. The two text rasterisers
// differ at the glyphs' edges, so the comparison is of where each colour
// lies: the bounding box of each span's colour and of each shadow's.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runner/testing/frames.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

const fs::path kRecorded = fs::path(QEL_EXAMPLES_SOURCE_DIR) / ".." / "src" / "runner" / "testdata" / "text_shadow";

// The line; @SECOND@ stands for the second span's style beyond its colour.
constexpr const char* kScene = R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const line = element("text");
  prop(line, "style", { position: "absolute", left: 20, top: 20, fontFamily: "DejaVu Sans", fontSize: 40,
                        lineHeight: 60, fontWeight: "bold", color: "#dc2626", textShadow: "4px 4px 0px #2563eb" });
  const first = element("text");
  insert(first, "Ab");
  const second = element("text");
  prop(second, "style", { color: "#16a34a"@SECOND@ });
  insert(second, "Cd");
  insert(line, first);
  insert(line, second);
  insert(page, line);
  return page;
});
)";

// How many pixels a box's side may lie from the browser's: the glyphs'
// outlines are the same font's, rasterised by two engines.
constexpr int kSlack = 3;

struct Box {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};

// Where the pixels within 40 of `colour` in each channel lie.
Box where(const Image& image, Rgb colour) {
  Box box;
  for (uint32_t y = 0; y < image.height(); ++y) {
    for (uint32_t x = 0; x < image.width(); ++x) {
      if (!image.at(x, y).near(colour, 40)) continue;
      box.left = std::min(box.left, static_cast<int>(x));
      box.top = std::min(box.top, static_cast<int>(y));
      box.right = std::max(box.right, static_cast<int>(x));
      box.bottom = std::max(box.bottom, static_cast<int>(y));
    }
  }
  return box;
}

TEST(TextShadowTest, ShadowsUnderSpansLieWhereTheRecordedBrowserDrawsThem) {
  constexpr Rgb kRed{0xdc, 0x26, 0x26}, kBlue{0x25, 0x63, 0xeb}, kGreen{0x16, 0xa3, 0x4a}, kAmber{0xf5, 0x9e, 0x0b};
  struct Case {
    const char* name;
    const char* second_style;
    const char* recorded;
    std::vector<std::pair<const char*, Rgb>> colours;
  };
  const Case cases[] = {
      {"the line's shadow under both spans", "", "chromium.png",
       {{"the first span", kRed}, {"the second span", kGreen}, {"the shadow", kBlue}}},
      {"the second span's own shadow in place of the line's", R"(, textShadow: "5px -4px 0px #f59e0b")",
       "own_shadow.png",
       {{"the first span", kRed}, {"the second span", kGreen}, {"the line's shadow", kBlue},
        {"the span's shadow", kAmber}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string script = kScene;
    script.replace(script.find("@SECOND@"), 8, c.second_style);
    TestApp app(script, "Scenario", 240, 120);
    ASSERT_TRUE(app.compiled());
    std::string error;
    const std::optional<Image> recorded = load_image(kRecorded / c.recorded, &error);
    ASSERT_TRUE(recorded) << error;
    Scenario scenario(app.dir());
    // The first frame with the text: the stem of its d.
    ASSERT_TRUE(scenario.run({{.name = "the text", .pixels = {{"the d's stem", 130, 48, kGreen}}, .tolerance = 24,
                               .within = 10s}}));
    const std::optional<Image> drawn = load_image(scenario.frame(scenario.matched_frames().at(0)), &error);
    ASSERT_TRUE(drawn) << error;
    for (const auto& [name, colour] : c.colours) {
      SCOPED_TRACE(name);
      const Box ours = where(*drawn, colour), theirs = where(*recorded, colour);
      ASSERT_FALSE(theirs.empty());
      ASSERT_FALSE(ours.empty());
      EXPECT_NEAR(ours.left, theirs.left, kSlack);
      EXPECT_NEAR(ours.top, theirs.top, kSlack);
      EXPECT_NEAR(ours.right, theirs.right, kSlack);
      EXPECT_NEAR(ours.bottom, theirs.bottom, kSlack);
    }
  }
}

}  // namespace
}  // namespace runner
