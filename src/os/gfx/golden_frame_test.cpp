// The golden frame: nested boxes with fixed colours, one rounded border (a
// rounded layer) and two lines of wrapped text, drawn into a window's swap
// chain and presented; after one blank the composed image and the frame
// file match a golden PNG. Headless, manual compositor, pinned fonts.
//
// QEL_UPDATE_GOLDEN=1 rewrites the golden file from the composed image.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "os/clock/compositor.h"
#include "os/codec/codec.h"
#include "os/draw/device_context.h"
#include "os/gfx/golden_scene_test.h"
#include "os/gfx/presentation.h"
#include "os/testing/env_guard.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::gfx {
namespace {

constexpr char kGoldenPath[] = QEL_SOURCE_DIR "/src/os/gfx/testdata/golden-frame.png";
constexpr int kTolerance = 8;

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class GoldenFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock::Compositor::get().reset_for_testing();
    clock::Compositor::get().set_manual_for_testing(true);
    testing::reset_presentation();
    window::testing::reset_for_testing();
    dir_ = std::filesystem::temp_directory_path() / ("qel-golden-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    env_.set(kFramesDirVariable, dir_.string());
  }
  void TearDown() override {
    window::testing::reset_for_testing();
    clock::Compositor::get().reset_for_testing();
    testing::reset_presentation();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  os::testing::EnvGuard env_;
};

TEST_F(GoldenFrameTest, TheComposedFrameMatchesTheGoldenImage) {
  const Hwnd window = golden::create_window();
  ASSERT_TRUE(window);
  auto device = *create_device(DriverType::hardware, D3D11_CREATE_DEVICE_BGRA_SUPPORT);
  // Size 0: the window's client area, which the golden scene's size is.
  auto chain = *create_swap_chain_for_window(*device, window, {0, 0});
  auto drawn = golden::draw_scene(*device, *chain);
  ASSERT_TRUE(drawn.has_value()) << drawn.error();
  EXPECT_EQ(drawn->text_lines, 2u) << "the text wraps into two lines";
  ASSERT_TRUE(chain->present(1, 0));
  clock::Compositor::get().step_for_testing();

  auto image = composed_image_for_testing(window);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, golden::kWidth);
  ASSERT_EQ(image->height, golden::kHeight);
  for (const golden::Probe& probe : golden::probes()) {
    const uint32_t got = image->pixel(probe.x, probe.y) & 0xFFFFFF;
    EXPECT_TRUE(golden::near_rgb(got, probe.rgb, kTolerance))
        << fmt::format("{} at ({}, {}) is #{:06X}, want #{:06X}", probe.name, probe.x, probe.y, got, probe.rgb);
  }

  const std::filesystem::path file = dir_ / frame_file_name(frame_file_number(window), 1);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::system(fmt::format("pngcheck -q '{}' > /dev/null", file.string()).c_str()), 0)
      << "pngcheck refuses " << file;
  const std::vector<uint8_t> written = read_file(file);
  if (const char* update = std::getenv("QEL_UPDATE_GOLDEN"); update && std::string_view(update) == "1") {
    std::filesystem::copy_file(file, kGoldenPath, std::filesystem::copy_options::overwrite_existing);
  }
  auto frame = codec::decode_raster(written);
  ASSERT_TRUE(frame.has_value()) << frame.error();
  auto golden_frame = codec::decode_raster(read_file(kGoldenPath));
  ASSERT_TRUE(golden_frame.has_value()) << golden_frame.error();
  ASSERT_EQ(golden_frame->width, frame->width);
  ASSERT_EQ(golden_frame->height, frame->height);
  const auto diff = golden::compare_rgba(*frame, *golden_frame, kTolerance);
  EXPECT_EQ(diff.count, 0u) << diff.count << " pixels differ from the golden image by more than " << kTolerance
                            << ", the first at (" << diff.first_x << ", " << diff.first_y << ")";
  // The composed image is what the file holds (opaque: straight = premultiplied).
  for (uint32_t y = 0; y < image->height; y += 7) {
    for (uint32_t x = 0; x < image->width; x += 5) {
      const uint8_t* p = frame->pixels.data() + (y * frame->width + x) * 4;
      const uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      ASSERT_EQ(rgb, image->pixel(x, y) & 0xFFFFFF) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace os::gfx
