#include "qel_platform_windows/window_state/state.h"

#include <gtest/gtest.h>

#include "os/window/metrics.h"
#include "os/window/placement.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/testing/monitor_fixture.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window_state/full_screen.h"

namespace qel_platform_windows::window_state {
namespace {

namespace w = os::window;
using testing::use_monitors;

// The visible frame of a framed window at 96 DPI: 7 pixels of invisible
// border left, right and bottom (the sizing frame less its one visible
// pixel), none above the caption.
constexpr FrameInsets kFrame96{7, 0, 7, 7};

class WindowStateTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    use_monitors({{"P", {0, 0, 1920, 1080}, 96, true}, {"R", {1920, 0, 5760, 2160}, 192}});
    surface_ = surface_with_window();
    hwnd_ = surface_->window_cell->get();
  }
  void move(int32_t x, int32_t y, int32_t width, int32_t height) {
    ASSERT_TRUE(w::set_window_pos(hwnd_, {}, x, y, width, height, w::SWP_NOZORDER | w::SWP_NOACTIVATE));
  }
  screens::DisplayId id_of(const char* name) {
    return screens::fnv1a_64(std::string("\\\\?\\DISPLAY#") + name);
  }

  surface::SurfaceRef surface_;
  w::Hwnd hwnd_;
};

TEST(FrameMeasureTest, OnlyEqualSidesWithinTheDpiLimitAreTaken) {
  const w::Rect window{100, 100, 900, 700};
  struct Case {
    const char* what;
    w::Rect extended;
    uint32_t dpi;
    std::optional<FrameInsets> expected;
  };
  const Case cases[] = {
      {"the usual frame", {107, 100, 893, 693}, 96, FrameInsets{7, 0, 7, 7}},
      {"unequal left and right", {107, 100, 894, 693}, 96, std::nullopt},
      {"wider than 96 DPI allows (9)", {110, 100, 890, 693}, 96, std::nullopt},
      {"the limit itself", {109, 109, 891, 691}, 96, FrameInsets{9, 9, 9, 9}},
      {"as wide at 120 DPI (limit 11)", {110, 100, 890, 693}, 120, FrameInsets{10, 0, 10, 7}},
      {"DPI 0 counts as 96", {110, 100, 890, 693}, 0, std::nullopt},
      {"a frame outside the window", {99, 100, 901, 693}, 96, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(plausible_frame_measure(window, c.extended, c.dpi), c.expected) << c.what;
}

TEST_F(WindowStateTest, ANormalWindowReportsItsVisibleFrameOnItsScreen) {
  move(100, 100, 800, 600);
  (void)w::show_window(hwnd_, w::SW_SHOWNORMAL);
  const std::optional<WindowState> state = read(hwnd_);
  ASSERT_TRUE(state);
  const LogicalRect visible{107, 100, 786, 593};
  EXPECT_EQ(state->display, id_of("P"));
  EXPECT_EQ(state->bounds, visible);
  EXPECT_EQ(state->placement, (WindowPlacement{visible, WindowMode::Normal}));
  const w::Rect client = w::get_client_rect(hwnd_);
  const w::Point origin = w::client_to_screen(hwnd_, {0, 0});
  EXPECT_EQ(state->content_bounds, (LogicalRect{static_cast<float>(origin.x), static_cast<float>(origin.y),
                                                static_cast<float>(client.width()),
                                                static_cast<float>(client.height())}));
  EXPECT_EQ(state->scale, 1.0f);
  EXPECT_TRUE(state->visible);
  EXPECT_TRUE(state->focused);
  EXPECT_FALSE(state->minimized);
  EXPECT_EQ(state->mode, WindowMode::Normal);
}

TEST_F(WindowStateTest, OnA200PercentScreenBoundsAreInItsLogicalPixels) {
  move(2400, 200, 1632, 1278);
  const w::Rect rect = w::get_window_rect(hwnd_);
  ASSERT_EQ(w::get_dpi_for_window(hwnd_), 192u);
  const std::optional<WindowState> state = read(hwnd_);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->display, id_of("R"));
  EXPECT_EQ(state->scale, 2.0f);
  // 15 invisible pixels at 192 DPI; the screen starts at logical 1920.
  EXPECT_EQ(state->bounds, (LogicalRect{1920 + (rect.left + 15 - 1920) / 2.0f, (rect.top) / 2.0f,
                                        (rect.width() - 30) / 2.0f, (rect.height() - 15) / 2.0f}));
}

TEST_F(WindowStateTest, AMaximisedWindowCoversTheWorkAreaAndKeepsItsSize) {
  move(100, 100, 800, 600);
  (void)w::show_window(hwnd_, w::SW_SHOWNORMAL);
  (void)w::show_window(hwnd_, w::SW_SHOWMAXIMIZED);
  std::optional<WindowState> state = read(hwnd_);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->bounds, (LogicalRect{0, 0, 1920, 1040}));
  EXPECT_EQ(state->placement, (WindowPlacement{{107, 100, 786, 593}, WindowMode::Maximized}));
  EXPECT_EQ(state->mode, WindowMode::Maximized);

  (void)w::show_window(hwnd_, w::SW_MINIMIZE);
  state = read(hwnd_);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->mode, WindowMode::Maximized) << "it restores maximised";
  EXPECT_TRUE(state->minimized);
  EXPECT_FALSE(state->visible);
  EXPECT_FALSE(state->focused);
  // A minimised window's compositor frame is its whole rectangle: it is not
  // taken as the restored frame's insets.
  EXPECT_EQ(state->placement.bounds, (LogicalRect{107, 100, 786, 593}));
  EXPECT_EQ(restore_insets(hwnd_), kFrame96);
}

TEST_F(WindowStateTest, AHiddenWindowReportsTheModeItWillTake) {
  move(100, 100, 800, 600);
  ASSERT_FALSE(w::is_window_visible(hwnd_));
  EXPECT_EQ(read(hwnd_)->mode, WindowMode::Normal);
  record_pending_mode(hwnd_, WindowMode::FullScreen);
  EXPECT_EQ(read(hwnd_)->mode, WindowMode::FullScreen);
  EXPECT_EQ(read(hwnd_)->placement.mode, WindowMode::FullScreen);
  (void)w::show_window(hwnd_, w::SW_SHOWNORMAL);
  EXPECT_EQ(read(hwnd_)->mode, WindowMode::Normal) << "a shown window reports what it is";
}

TEST_F(WindowStateTest, AFullScreenWindowCoversItsMonitorAndRestoresToItsFrame) {
  // Its state was never read before: entering full screen measures the
  // restored frame while the window still has it.
  move(100, 100, 800, 600);
  (void)w::show_window(hwnd_, w::SW_SHOWNORMAL);
  toggle_full_screen(hwnd_);
  ASSERT_EQ(current_mode(hwnd_), WindowMode::FullScreen);
  EXPECT_EQ(frame_insets(hwnd_, w::get_window_rect(hwnd_)), FrameInsets{});
  std::optional<WindowState> state = read(hwnd_);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->bounds, (LogicalRect{0, 0, 1920, 1080}));
  EXPECT_EQ(state->placement, (WindowPlacement{{107, 100, 786, 593}, WindowMode::FullScreen}));
  EXPECT_FALSE(chrome_attributes(hwnd_)) << "a full-screen window has no chrome";

  toggle_full_screen(hwnd_);
  EXPECT_EQ(current_mode(hwnd_), WindowMode::Normal);
  EXPECT_EQ(w::get_window_long(hwnd_, w::GWL_STYLE) & kFullScreenStyleBits, w::WS_OVERLAPPEDWINDOW);
  EXPECT_EQ(read(hwnd_)->bounds, (LogicalRect{107, 100, 786, 593}));
}

TEST_F(WindowStateTest, AToolWindowsRestoreRectangleHasNoWorkspaceOffset) {
  // A taskbar at the top: workspace coordinates differ from the screen's.
  use_monitors({{"P", {0, 0, 1920, 1080}, 96, true, 48, 0}});
  for (const bool tool : {false, true}) {
    SCOPED_TRACE(tool ? "tool window" : "app window");
    (void)w::show_window(hwnd_, w::SW_SHOWNORMAL);
    (void)w::set_window_long(hwnd_, w::GWL_EXSTYLE, tool ? w::WS_EX_TOOLWINDOW : 0);
    move(100, 100, 800, 600);
    (void)w::show_window(hwnd_, w::SW_SHOWMAXIMIZED);
    const std::optional<WindowState> state = read(hwnd_);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->placement.bounds, (LogicalRect{107, 100, 786, 593}));
    (void)w::show_window(hwnd_, w::SW_RESTORE);
  }
}

TEST_F(WindowStateTest, ImplausibleCompositorInsetsFallBackToTheKeptOnesThenTheMetrics) {
  move(100, 100, 800, 600);
  ASSERT_EQ(restore_insets(hwnd_), kFrame96) << "measured and kept";
  // A wider padded border: the compositor's frame is now 11 pixels, more
  // than 96 DPI allows.
  w::testing::set_system_metric(w::SM_CXPADDEDBORDER, 8);
  EXPECT_EQ(frame_insets(hwnd_, w::get_window_rect(hwnd_)), kFrame96) << "the kept insets";
  EXPECT_EQ(restore_insets(hwnd_), kFrame96);

  // A window that was never measured falls back to the metrics: frame 4
  // plus padding 8 less the one visible pixel, no top inset.
  const surface::SurfaceRef other = surface_with_window();
  const w::Hwnd fresh = other->window_cell->get();
  EXPECT_EQ(frame_insets(fresh, w::get_window_rect(fresh)), (FrameInsets{11, 0, 11, 11}));
  // Frameless or transparent: none.
  app_window::window_data_of(fresh)->attributes.frameless = true;
  EXPECT_EQ(frame_insets(fresh, w::get_window_rect(fresh)), FrameInsets{});
}

TEST_F(WindowStateTest, NoStateWithoutAScreenOrForAChildWindow) {
  EXPECT_FALSE(read(w::Hwnd{}));
  move(100, 100, 800, 600);
  w::set_monitors({});
  screens::reset_cache_for_testing();
  EXPECT_FALSE(read(hwnd_)) << "no screen";
  EXPECT_FALSE(display_of(hwnd_));

  use_monitors({{"P", {0, 0, 1920, 1080}, 96, true}});
  screens::reset_cache_for_testing();
  (void)w::set_window_long(hwnd_, w::GWL_STYLE, w::get_window_long(hwnd_, w::GWL_STYLE) | w::WS_CHILD);
  EXPECT_FALSE(read(hwnd_));
  EXPECT_FALSE(chrome_attributes(hwnd_));
}

}  // namespace
}  // namespace qel_platform_windows::window_state
