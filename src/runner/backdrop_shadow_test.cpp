// A box with a large outer shadow and a backdrop blur over stripes, drawn
// by the runner and compared with a browser's picture of the same scene
// (testdata/backdrop_shadow, recorded once). The blur reads what lies
// behind the box before the box draws its own shadow, so the shadow never
// darkens the blurred stripes inside the box.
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
// and shadow masks differ a little at their edges.
constexpr int kTolerance = 16;

constexpr const char* kScene = R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  for (let i = 0; i < 20; i++) {
    const stripe = element("view");
    prop(stripe, "style", { position: "absolute", left: i * 10, top: 0, width: 10, height: 120,
                            backgroundColor: i % 2 === 0 ? "#dc2626" : "#2563eb" });
    insert(page, stripe);
  }
  const box = element("view");
  prop(box, "style", { position: "absolute", left: 50, top: 25, width: 100, height: 60 });
  prop(box, "class", "shadow-lg backdrop-blur");
  insert(page, box);
  return page;
});
)";

TEST(BackdropShadowTest, TheBoxMatchesTheRecordedBrowserPicture) {
  TestApp app(kScene, "Scenario", 200, 120);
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
                                        {"the box's middle", 100, 55, recorded->at(100, 55)}},
                             .tolerance = 24,
                             .within = 10s}}));
  std::optional<Image> drawn = load_image(scenario.frame(scenario.matched_frames().at(0)), &error);
  ASSERT_TRUE(drawn) << error;
  ASSERT_EQ(drawn->width(), recorded->width());
  ASSERT_EQ(drawn->height(), recorded->height());
  // Rows through the box and its shadow below it, pixel by pixel.
  for (uint32_t y : {30u, 55u, 80u, 84u, 88u, 92u}) {
    int worst = 0;
    uint32_t worst_x = 0;
    for (uint32_t x = 0; x < drawn->width(); ++x) {
      const Rgb a = drawn->at(x, y), b = recorded->at(x, y);
      const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      if (d > worst) worst = d, worst_x = x;
    }
    EXPECT_LE(worst, kTolerance) << "row " << y << ", worst at x " << worst_x;
  }
}

}  // namespace
}  // namespace runner
