// The images example end to end: its pictures load and fade in, the one
// whose source changes cross-fades from the old picture to the new one, the
// animated GIF turns, and the refreshing list holds its content below the
// spinner.
#include <filesystem>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

const fs::path kAppDir = fs::path(QEL_EXAMPLES_BUILD_DIR) / "images";

constexpr Rgb kWhite{0xff, 0xff, 0xff}, kGreen{0x16, 0xa3, 0x4a}, kAmber{0xf5, 0x9e, 0x0b}, kBlue{0x25, 0x63, 0xeb},
    kRed{0xdc, 0x26, 0x26};
// Amber and blue half and half.
constexpr Rgb kAmberAndBlue{0x8d, 0x80, 0x7b};

// The pictures are 80 x 80 from (16, 16), 96 apart: the photo's middle is
// at (56, 56), the changing picture's at (152, 56), the GIF's at (248, 56).
TEST(ImagesTest, ANewSourceCrossFadesFromTheOldPictureToTheNewOne) {
  Scenario scenario(kAppDir);
  EXPECT_TRUE(scenario.run({
      {.name = "the pictures loaded, the GIF on its red frame",
       .pixels = {{"the photo over its placeholder", 56, 56, kGreen},
                  {"the old picture", 152, 56, kAmber},
                  {"the GIF", 248, 56, kRed},
                  {"the list beside them", 305, 56, kWhite}},
       .within = 10s},
      {.name = "the GIF on its green frame", .pixels = {{"the GIF", 248, 56, kGreen}}},
      {.name = "both pictures: the new one half faded in over the old",
       .pixels = {{"the changing picture", 152, 56, kAmberAndBlue}},
       .tolerance = 60},
      {.name = "the new picture alone", .pixels = {{"the changing picture", 152, 56, kBlue}}},
      {.name = "refreshing: the content held 56 below the top",
       .pixels = {{"the new picture, moved down", 152, 112, kBlue}, {"above the content", 152, 40, kWhite}},
       .within = 8s},
  }));
}

}  // namespace
}  // namespace runner
