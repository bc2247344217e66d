// Boxes with an outer shadow and a backdrop blur over stripes, drawn by the
// runner and compared with a browser's picture of the same scene
// (testdata/backdrop_shadow, recorded once). The blur reads what lies
// behind a box before the box draws its own shadow, so the hard dark
// shadow just below the second box never darkens its blurred stripes.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

const fs::path kRecorded = fs::path(QEL_EXAMPLES_SOURCE_DIR) / ".." / "src" / "runner" / "testdata" /
                           "backdrop_shadow" / "chromium.png";

// How far a channel may stray from the browser's: the two blur kernels
// and shadow masks differ a little.
constexpr int kTolerance = 10;
// The boxes, and how far their blur reaches in from each side edge (the
// 8 px blur's 3 standard deviations of 4, rounded up, and one pixel more).
constexpr uint32_t kBoxLefts[] = {20, 130};
constexpr uint32_t kBoxTop = 25, kBoxWidth = 90, kBoxHeight = 60, kEdgeBand = 14;

constexpr const char* kScene = R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  for (let i = 0; i < 24; i++) {
    const stripe = element("view");
    prop(stripe, "style", { position: "absolute", left: i * 10, top: 0, width: 10, height: 120,
                            backgroundColor: i % 2 === 0 ? "#dc2626" : "#2563eb" });
    insert(page, stripe);
  }
  // The large soft shadow of the class, and a hard dark one just below.
  const soft = element("view");
  prop(soft, "style", { position: "absolute", left: 20, top: 25, width: 90, height: 60 });
  prop(soft, "class", "shadow-lg backdrop-blur");
  insert(page, soft);
  const hard = element("view");
  prop(hard, "style", { position: "absolute", left: 130, top: 25, width: 90, height: 60,
                        boxShadow: "0 10px 0 0 #111827" });
  prop(hard, "class", "backdrop-blur");
  insert(page, hard);
  return page;
});
)";
TEST(BackdropShadowTest, TheBoxMatchesTheRecordedBrowserPicture) {
  TestApp app(kScene, "Scenario", 240, 120);
  ASSERT_TRUE(app.compiled());
  std::string error;
  const std::optional<Image> recorded = load_image(kRecorded, &error);
  ASSERT_TRUE(recorded) << error;
  // The stripes outside the box stay sharp; inside, red and blue blur
  // towards each other.
  constexpr Rgb kRed{0xdc, 0x26, 0x26}, kBlue{0x25, 0x63, 0xeb};
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run({{.name = "the blurred box",
                             .pixels = {{"a red stripe", 5, 5, kRed},
                                        {"a blue stripe", 15, 5, kBlue},
                                        {"the soft box's middle", 65, 55, recorded->at(65, 55)},
                                        {"the hard box's bottom row", 175, 84, recorded->at(175, 84)}},
                             .tolerance = 24,
                             .within = 10s}}));
  std::optional<Image> drawn = load_image(scenario.frame(scenario.matched_frames().at(0)), &error);
  ASSERT_TRUE(drawn) << error;
  ASSERT_EQ(drawn->width(), recorded->width());
  ASSERT_EQ(drawn->height(), recorded->height());
  // Every pixel but two bands inside the box's left and right edges: there
  // the blur reads the stripes beyond the box (a hard-edged copy of the
  // blur's reach around it), where the browser mirrors the box's own.
  uint64_t differ = 0;
  std::string first;
  for (uint32_t y = 0; y < drawn->height(); ++y) {
    for (uint32_t x = 0; x < drawn->width(); ++x) {
      const bool in_box_rows = y >= kBoxTop && y < kBoxTop + kBoxHeight;
      bool edge_band = false;
      for (uint32_t left : kBoxLefts) {
        edge_band = edge_band || (x >= left && x < left + kEdgeBand) ||
                    (x + kEdgeBand >= left + kBoxWidth && x < left + kBoxWidth);
      }
      if (in_box_rows && edge_band) continue;
      if (drawn->at(x, y).near(recorded->at(x, y), kTolerance)) continue;
      if (differ++ == 0) {
        first = fmt::format("({}, {}): {} against {}", x, y, hex(drawn->at(x, y)), hex(recorded->at(x, y)));
      }
    }
  }
  EXPECT_EQ(differ, 0u) << "the first at " << first;
}

}  // namespace
}  // namespace runner
