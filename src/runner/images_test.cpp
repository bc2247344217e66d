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
// Grey 64 over white at alphas from 0.256 to 1: 64 to 206 a channel.
constexpr Rgb kSpokeOverWhite{0x87, 0x87, 0x87};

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
       .pixels = {{"the new picture's foot, moved down", 152, 150, kBlue}, {"above its top", 152, 70, kWhite}},
       .within = 8s},
      // The spinner's centre is 28 below the top; its upright spoke covers
      // (160, 20) in grey 64 at an alpha of 0.256 to 1 over the white list.
      {.name = "the spinner above the content",
       .pixels = {{"the upright spoke", 160, 20, kSpokeOverWhite}},
       .tolerance = 72},
  }));
}

}  // namespace
}  // namespace runner
