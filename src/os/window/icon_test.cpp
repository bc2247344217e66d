/*
 * Writes small .ico files and builds icons from raw bytes, then reads the pixels back through
 * icon_image to check the choice of entry, the scaling, the mask and the lifetime of handles. Each
 * entry of the written file has its own colour, so one sampled pixel tells which entry was used.
 * The last test goes through window messages instead and compares handles.
 */
#include "os/window/icon.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "os/testing/icon_file.h"
#include "os/window/window_test_support.h"

namespace os::window::icon {
namespace {

using namespace test_support;

constexpr uint32_t kRedPixel = 0xFF0000FF, kGreenPixel = 0xFF00FF00, kBluePixel = 0xFFFF0000;  // RGBA bytes, little-endian

// An .ico file of PNG entries: 16 red, 32 green, 48 blue.
std::string write_icon_file() {
  const std::pair<uint32_t, uint32_t> entries[] = {{16, kRedPixel}, {32, kGreenPixel}, {48, kBluePixel}};
  // One file per test and process: ctest runs the tests that write it at
  // once, and a shared name let one test truncate the file another read.
  const std::string path = ::testing::TempDir() + "/qel_icon_test_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(::getpid()) + ".ico";
  os::testing::write_icon_file(path, entries);
  return path;
}

// Premultiplied BGRA of an icon's pixel, as 0xAARRGGBB.
uint32_t icon_pixel(const IconImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
  // Blue is the first byte in memory and ends up lowest, so the bytes 40, 50, 60, 255 read as
  // 0xFF3C3228.
  return static_cast<uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

class Icons : public WindowFixture {};

TEST_F(Icons, AFileGivesItsNearestEntryScaledToTheSize) {
  const std::string path = write_icon_file();
  struct Case {
    int32_t cx, cy;
    uint32_t size;
    uint32_t colour;  // 0xAARRGGBB
  };
  // Distances add both sides: 40 x 40 is 16 away from the 32 and the 48 entry alike, so the
  // larger, blue one wins and is averaged down, while 64 x 64 is nearest to 48 and is enlarged.
  const Case cases[] = {
      {16, 16, 16, 0xFFFF0000}, {32, 32, 32, 0xFF00FF00}, {48, 48, 48, 0xFF0000FF},
      {24, 24, 24, 0xFF00FF00},  // as near to 16 as to 32: the larger one, scaled down
      {40, 40, 40, 0xFF0000FF}, {64, 64, 64, 0xFF0000FF},  // scaled up from the largest
      {0, 0, 32, 0xFF00FF00},    // SM_CXICON
  };
  for (const Case& c : cases) {
    auto icon = load_icon_file(path, c.cx, c.cy);
    ASSERT_TRUE(icon.has_value()) << c.cx;
    const IconImage image = icon_image(*icon).value();
    EXPECT_EQ(image.width, c.size) << c.cx;
    EXPECT_EQ(image.height, c.size) << c.cx;
    // Samples the bottom row, so a scaler that stops short of the last row is noticed too.
    EXPECT_EQ(icon_pixel(image, c.size / 2, c.size - 1), c.colour) << c.cx;
    EXPECT_TRUE(destroy_icon(*icon));
    EXPECT_FALSE(destroy_icon(*icon)) << "destroyed once";
    EXPECT_FALSE(icon_image(*icon));
  }
  EXPECT_EQ(load_icon_file(path + ".missing", 16, 16).error().code, ERROR_FILE_NOT_FOUND);
  const std::string text = ::testing::TempDir() + "/qel_not_an_icon.ico";
  // The temporary stream closes at the end of this statement, so the text is in the file before it
  // is loaded.
  std::ofstream(text) << "not an icon";
  EXPECT_EQ(load_icon_file(text, 16, 16).error().code, ERROR_INVALID_DATA);
}

TEST_F(Icons, TheMaskDecidesWhereTheImageHasNoAlpha) {
  // Two pixels in BGRA order, both with alpha 0, so the mask is consulted.
  IconImage image{2, 1, {10, 20, 30, 0, 40, 50, 60, 0}};
  const Mask mask{2, 1, {0x80}};  // the first pixel transparent
  const IconImage made = icon_image(create_icon(image, mask).value()).value();
  // The mask's bit 7 is set for pixel 0, which clears its colour as well as its alpha.
  EXPECT_EQ(icon_pixel(made, 0, 0), 0u);
  // Bit 6 is clear: the colour bytes 40, 50, 60 (0x28, 0x32, 0x3C) stay and alpha becomes 255.
  EXPECT_EQ(icon_pixel(made, 1, 0), 0xFF3C3228u);
  image.pixels[3] = 255;  // alpha of its own: the mask is not read
  const IconImage own_alpha = icon_image(create_icon(image, mask).value()).value();
  EXPECT_EQ(icon_pixel(own_alpha, 0, 0), 0xFF1E140Au);
  // Keeps its alpha of 0 although the mask calls this pixel opaque, since the first pixel's alpha
  // switched the mask off for both.
  EXPECT_EQ(icon_pixel(own_alpha, 1, 0), 0x003C3228u);
  // A mask of another width is refused even though its single byte would be enough for two pixels.
  EXPECT_EQ(create_icon(image, Mask{1, 1, {0}}).error().code, ERROR_INVALID_PARAMETER);
  // Three bytes where 2 x 1 pixels need eight.
  EXPECT_EQ(create_icon(IconImage{2, 1, {1, 2, 3}}, mask).error().code, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(create_icon(IconImage{}, Mask{}).error().code, ERROR_INVALID_PARAMETER);
}

TEST_F(Icons, TheExecutablesIconIsTheRegisteredFileSharedOnce) {
  EXPECT_FALSE(executable_icon(1)) << "nothing registered";
  register_executable_icon(write_icon_file());
  const Hicon icon = executable_icon(1);
  ASSERT_TRUE(icon);
  EXPECT_EQ(executable_icon(1), icon);
  // Loaded at the system size of 32, for which the file has an exact entry.
  EXPECT_EQ(icon_image(icon)->width, 32u);
  EXPECT_FALSE(destroy_icon(icon)) << "shared";
  // Resource 1 alone names the application's icon; another number gives null even with a file
  // registered.
  EXPECT_FALSE(executable_icon(2));
}

TEST_F(Icons, WindowsKeepTheirBigAndSmallIcons) {
  const Hwnd h = create();
  // Big and small hold the same pixels but are separate records, so the handles below tell the two
  // slots apart.
  const Hicon big = create_icon(IconImage{1, 1, {0, 0, 0, 255}}, Mask{1, 1, {0}}).value();
  const Hicon small = create_icon(IconImage{1, 1, {0, 0, 0, 255}}, Mask{1, 1, {0}}).value();
  EXPECT_EQ(send_message(h, WM_GETICON, ICON_SMALL2, 0), 0);
  EXPECT_EQ(send_message(h, WM_SETICON, ICON_BIG, static_cast<LParam>(big.value)), 0);
  EXPECT_EQ(send_message(h, WM_GETICON, ICON_SMALL2, 0), static_cast<LParam>(big.value)) << "no small one: the big";
  EXPECT_EQ(send_message(h, WM_SETICON, ICON_SMALL, static_cast<LParam>(small.value)), 0);
  EXPECT_EQ(send_message(h, WM_SETICON, ICON_BIG, 0), static_cast<LParam>(big.value)) << "the previous one";
  // Setting a null icon emptied the big slot and left the small one as it was.
  EXPECT_EQ(send_message(h, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_EQ(send_message(h, WM_GETICON, ICON_SMALL, 0), static_cast<LParam>(small.value));
}

}  // namespace
}  // namespace os::window::icon
