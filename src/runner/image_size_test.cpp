// The image-size example end to end: the script learns a bundled PNG's
// size, its 2x variant's size in the display's units, and why a web source
// outside the network grant is refused; each answer draws a band of the
// answer's size, in the order the answers come.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

const fs::path kAppDir = fs::path(QEL_EXAMPLES_BUILD_DIR) / "image-size";

constexpr Rgb kWhite{0xff, 0xff, 0xff}, kGreen{0x16, 0xa3, 0x4a}, kBlue{0x25, 0x63, 0xeb}, kRed{0xdc, 0x26, 0x26};

TEST(ImageSizeTest, TheScriptLearnsSizesAndARefusalInOrder) {
  Scenario scenario(kAppDir);
  ASSERT_TRUE(scenario.run({
      // 60 x 40 from the top left: inside at (59, 39), outside past it.
      {.name = "the PNG's size",
       .pixels = {{"inside the band", 59, 39, kGreen}, {"right of it", 61, 20, kWhite}, {"below it", 30, 41, kWhite}},
       .within = 10s},
      // The 2x file is 120 x 80: halved, the band is 60 x 40 again.
      {.name = "the variant's size in display units",
       .pixels = {{"inside the band", 59, 89, kBlue}, {"right of it", 61, 70, kWhite}, {"below it", 30, 91, kWhite}},
       .within = 10s},
      {.name = "the refusal", .pixels = {{"the refusal's band", 15, 115, kRed}}, .within = 10s},
  }));
  const std::string& out = scenario.result().output;
  EXPECT_TRUE(lines_in_order(
      out, {"INFO js: badge.png: 60 x 40", "INFO js: badge@2x.png in display units: 60 x 40",
            "INFO js: refused (ERR_ACCESS_DENIED, network): Image.getSize / prefetch of "
            "https://images.example.net/banner.png is not granted: add `images.example.net` to capabilities.network"}))
      << out;
}

}  // namespace
}  // namespace runner
