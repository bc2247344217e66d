#include "qel_platform_windows/tray/tray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "os/tray/testing.h"
#include "os/tray/tray_values.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::tray {
namespace {

class TrayLoadTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    os::tray::testing::reset_for_testing();
    surface = surface_with_window();
    // The icon as the tray request leaves it while its image loads.
    slot() = TrayIcon{.owner = surface->window_cell->get()};
    slot()->pending_load.emplace(qel_core::image::LoadHandle{}, 0, 0);
    ASSERT_TRUE(add(*slot()));
    calls_before = os::tray::testing::tray_calls().size();
  }
  void TearDown() override {
    slot().reset();
    surface.reset();
    os::tray::testing::reset_for_testing();
    UiFixture::TearDown();
  }

  static image::ImageResult loaded_image() {
    auto frame = std::make_shared<image::ImageFrame>();
    frame->width = 2;
    frame->height = 2;
    frame->pixels = std::vector<uint8_t>(16, 0xFF);
    image::NaturalSize natural{.kind = image::NaturalSize::Kind::vector, .width = 2, .height = 2};
    return image::CacheHit(frame, natural, image::CacheLease{});
  }
  std::vector<os::tray::testing::TrayCall> new_calls() {
    std::vector<os::tray::testing::TrayCall> all = os::tray::testing::tray_calls();
    return {all.begin() + static_cast<std::ptrdiff_t>(calls_before), all.end()};
  }

  surface::SurfaceRef surface;
  size_t calls_before = 0;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(TrayLoadTest, AFailedLoadIsLoggedAndChangesNothingElse) {
  qel_testing::CapturingLogger logger;
  icon_loaded(done, std::string("cannot read icons/tray.png"));
  EXPECT_TRUE(done->load());
  EXPECT_EQ(logger.lines,
            std::vector<std::string>{"WARN qel_platform_windows::tray: tray icon cannot read icons/tray.png"});
  EXPECT_FALSE(slot()->icon_ready);
  EXPECT_TRUE(slot()->pending_load.has_value());
  EXPECT_TRUE(new_calls().empty());
}

TEST_F(TrayLoadTest, ALoadedImageBecomesTheIconTheAreaShows) {
  icon_loaded(done, loaded_image());
  EXPECT_TRUE(done->load());
  ASSERT_TRUE(slot());
  EXPECT_TRUE(slot()->icon_ready);
  EXPECT_FALSE(slot()->pending_load.has_value());
  EXPECT_TRUE(slot()->icon_owned);
  ASSERT_TRUE(slot()->image);
  EXPECT_EQ(slot()->image->width, 2u);
  EXPECT_EQ(slot()->image_kind, image::NaturalSize::Kind::vector);
  const std::vector<os::tray::testing::TrayCall> calls = new_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, os::tray::NIM_MODIFY);
  EXPECT_EQ(calls[0].flags, os::tray::NIF_ICON);
  ASSERT_TRUE(calls[0].icon.has_value());
  EXPECT_EQ(calls[0].icon->width, 2u);
}

TEST_F(TrayLoadTest, AnImageArrivingAfterTheIconWentIsDropped) {
  slot().reset();
  icon_loaded(done, loaded_image());
  EXPECT_TRUE(done->load());
  EXPECT_FALSE(slot().has_value());
  EXPECT_TRUE(new_calls().empty());
}

}  // namespace
}  // namespace qel_platform_windows::tray
