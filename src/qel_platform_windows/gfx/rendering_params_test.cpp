#include "qel_platform_windows/gfx/rendering_params.h"

#include <gtest/gtest.h>

#include "os/window/metrics.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/testing/monitor_fixture.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::gfx {
namespace {

namespace w = os::window;
using os::text::PixelGeometry;
using os::text::RenderingMode;

class RenderingParamsTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    clear_rendering_params_cache();
    testing::use_monitors({{"P", {0, 0, 1920, 1080}, 96, true}, {"R", {1920, 0, 3840, 1080}, 96}});
  }
  void TearDown() override {
    set_font_smoothing(true);
    clear_rendering_params_cache();
    surfaces_.clear();
    UiFixture::TearDown();
  }
  static void set_font_smoothing(bool on) {
    w::SystemParameter value;
    value.value = on ? 1 : 0;
    (void)w::system_parameters(w::SPI_SETFONTSMOOTHING, value);
  }
  // A window of the surface placed on the monitor whose left edge is `x`.
  w::Hwnd window_at(int x) {
    surfaces_.push_back(surface_with_window());
    const w::Hwnd hwnd = surfaces_.back()->window_cell->get();
    (void)w::set_window_pos(hwnd, {}, x + 100, 100, 400, 300, w::SWP_NOZORDER | w::SWP_NOACTIVATE);
    return hwnd;
  }

  std::vector<surface::SurfaceRef> surfaces_;
};

TEST_F(RenderingParamsTest, TextIsGrayscaleWithRaisedGammaAndContrastAndAliasedWithoutFontSmoothing) {
  const auto smooth = rendering_params_for_window(window_at(0));
  ASSERT_TRUE(smooth.has_value());
  EXPECT_EQ(smooth->rendering_mode, RenderingMode::natural_symmetric);
  EXPECT_EQ(smooth->cleartype_level, 0.0f) << "grayscale anti-aliasing";
  EXPECT_EQ(smooth->pixel_geometry, PixelGeometry::flat);
  EXPECT_GE(smooth->gamma, 2.0f);
  EXPECT_GE(smooth->enhanced_contrast, 1.0f);

  set_font_smoothing(false);
  const auto aliased = rendering_params_for_window(window_at(1920));
  ASSERT_TRUE(aliased.has_value());
  EXPECT_EQ(aliased->rendering_mode, RenderingMode::aliased);
}

// One cache entry per monitor: a window on a monitor already seen gets that
// monitor's parameters, a window on another monitor its own, never those of
// a monitor next to it.
TEST_F(RenderingParamsTest, EachMonitorKeepsItsOwnParameters) {
  const w::Hwnd left = window_at(0);
  ASSERT_EQ(rendering_params_for_window(left)->rendering_mode, RenderingMode::natural_symmetric);
  set_font_smoothing(false);
  EXPECT_EQ(rendering_params_for_window(window_at(0))->rendering_mode, RenderingMode::natural_symmetric)
      << "the first monitor's entry serves its windows";
  const w::Hwnd right = window_at(1920);
  EXPECT_EQ(rendering_params_for_window(right)->rendering_mode, RenderingMode::aliased);
  EXPECT_EQ(rendering_params_for_window(left)->rendering_mode, RenderingMode::natural_symmetric);
  // Without a window: an entry of its own.
  EXPECT_EQ(rendering_params_for_window({})->rendering_mode, RenderingMode::aliased);
  clear_rendering_params_cache();
  EXPECT_EQ(rendering_params_for_window(left)->rendering_mode, RenderingMode::aliased);
}

}  // namespace
}  // namespace qel_platform_windows::gfx
