// A layout's glyph runs handed to drawing through a renderer: the runs of
// the text engine are drawing's runs, faces from files and from memory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "os/text/factory.h"
#include "os/text/glyph_painter.h"
#include "os/text/testing.h"

namespace os::text {
namespace {

// Columns of the bitmap that hold ink, as [first, last]; {-1, -1} when none.
std::pair<int, int> inked_columns(const os::draw::Bitmap& bitmap) {
  auto pixels = bitmap.pixels();
  int first = -1, last = -1;
  for (uint32_t x = 0; x < bitmap.pixel_size().width; ++x) {
    for (uint32_t y = 0; y < bitmap.pixel_size().height; ++y) {
      if ((pixels.pixel(x, y) >> 24) > 128) {
        if (first < 0) first = static_cast<int>(x);
        last = static_cast<int>(x);
        break;
      }
    }
  }
  return {first, last};
}

class LayoutDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::pin_system_fonts(testing::test_font_files(QEL_SOURCE_DIR));
    device_ = *os::gfx::create_device(os::gfx::DriverType::hardware, 0);
    context_ = *os::draw::create_device_context(device_);
    brush_ = *context_->create_solid_color_brush({0, 0, 0, 1});
  }

  std::pair<int, int> draw(TextLayout& layout) {
    auto bitmap = *context_->create_bitmap({200, 40}, {}, 0, os::draw::BitmapProperties{});
    context_->set_target(bitmap.get());
    context_->begin_draw();
    GlyphPainter renderer(*context_, *brush_);
    EXPECT_TRUE(layout.draw(nullptr, renderer, 10, 5));
    EXPECT_TRUE(context_->end_draw());
    return inked_columns(*bitmap);
  }

  // The test font's 'B', drawn from `collection`: a square from 100 to 700
  // of its 800-unit advance, 2 to 14 px at 20 px.
  void expect_color_test_b(FontCollection& collection) {
    auto factory = *Factory::shared();
    auto format = *factory->create_text_format(testing::kColorTestFamily, &collection, FontWeight::normal,
                                               FontStyle::normal, FontStretch::normal, 20, u"");
    auto layout = *factory->create_text_layout(u"B", *format, 200, 40);
    auto [first, last] = draw(*layout);
    EXPECT_NEAR(first, 12, 1);
    EXPECT_NEAR(last, 23, 1);
  }

  Ref<os::gfx::Device> device_;
  Ref<os::draw::DeviceContext> context_;
  Ref<os::draw::SolidColorBrush> brush_;
};

TEST_F(LayoutDrawing, TheInkSpansTheLaidOutText) {
  auto factory = *Factory::shared();
  auto format = *factory->create_text_format(u"DejaVu Sans", nullptr, FontWeight::normal, FontStyle::normal,
                                             FontStretch::normal, 20, u"en-us");
  auto layout = *factory->create_text_layout(u"HH", *format, 200, 40);
  float width = layout->get_metrics()->width;
  auto [first, last] = draw(*layout);
  // H's stems sit a little inside its advance on both sides.
  EXPECT_GE(first, 10);
  EXPECT_LE(first, 13);
  EXPECT_LE(last, static_cast<int>(10 + width));
  EXPECT_GE(last, static_cast<int>(10 + width) - 4);
}

TEST_F(LayoutDrawing, AFontFromMemoryDraws) {
  auto factory = *Factory::shared();
  FILE* file = fopen(QEL_SOURCE_DIR "/src/os/text/testdata/qel-color-test.ttf", "rb");
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> bytes(4096);
  bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
  fclose(file);
  auto builder = *factory->create_font_set_builder();
  ASSERT_TRUE(builder->add_font_file(bytes));
  expect_color_test_b(**builder->build());
}

// The mappings of `path` in this process.
int mappings_of(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) count += line.ends_with(" " + path) ? 1 : 0;
  return count;
}

// A font file that shaping has mapped is drawn from the same bytes: the
// process maps it once, and its glyphs draw as from the file.
TEST_F(LayoutDrawing, AFontFileIsMappedOnceForShapingAndDrawing) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qel-draw-" + std::to_string(::getpid()) + ".ttf");
  std::filesystem::copy_file(QEL_SOURCE_DIR "/src/os/text/testdata/qel-color-test.ttf", path,
                             std::filesystem::copy_options::overwrite_existing);
  {
    auto factory = *Factory::shared();
    auto builder = *factory->create_font_set_builder();
    ASSERT_TRUE(builder->add_font_path(path.string()));
    expect_color_test_b(**builder->build());
    EXPECT_EQ(mappings_of(path.string()), 1);
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace os::text
