/*
 * Drives the placement functions on a window spread over two simulated screens of different scale,
 * and checks the outcome through read() and direct window queries. The primary's taskbar sits at
 * the top so that screen and workspace coordinates differ, and the second screen has scale 2 so
 * that logical and physical sizes differ. Most tests show the window first, because the same calls
 * on a hidden window just record what to do later. Several run their cases in sequence on one
 * window, each starting from what the last one left.
 */
#include "qel_platform_windows/window_state/placement.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "os/window/placement.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/testing/monitor_fixture.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window/non_client.h"
#include "qel_platform_windows/window_state/state.h"

namespace qel_platform_windows::window_state {
namespace {

namespace w = os::window;
using testing::use_monitors;

class PlacementTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // The primary at 100 % with its taskbar at the top; a 200 % screen to
    // its right.
    use_monitors({{"P", {0, 0, 1920, 1080}, 96, true, 48, 0}, {"R", {1920, 0, 5760, 2160}, 192}});
    // The window starts out hidden; a test that needs it visible shows it itself.
    surface_ = surface_with_window();
    hwnd_ = surface_->window_cell->get();
    (void)w::set_window_pos(hwnd_, {}, 100, 100, 800, 600, w::SWP_NOZORDER | w::SWP_NOACTIVATE);
  }
  // The visible frame in logical pixels, without the invisible resize borders. value() throws when
  // read() finds no window or no screen.
  LogicalRect bounds() { return read(hwnd_).value().bounds; }
  // Reads the window's record without a check, so it may be used only while the window has one.
  uint8_t pending_mode() { return app_window::window_data_of(hwnd_)->pending_mode; }

  surface::SurfaceRef surface_;
  w::Hwnd hwnd_;
};

TEST_F(PlacementTest, AVisibleWindowTakesTheRestoreRectangleOnItsScreen) {
  (void)w::show_window(hwnd_, w::SW_SHOWNORMAL);
  apply_placement(hwnd_, {{300, 200, 640, 480}, WindowMode::Normal});
  EXPECT_EQ(bounds(), (LogicalRect{300, 200, 640, 480}));
  apply_placement(hwnd_, {{320, 240, 800, 500}, WindowMode::Maximized});
  EXPECT_TRUE(w::is_zoomed(hwnd_));
  // While the window is maximised the restore rectangle is found in the placement; the plain
  // bounds are those of the maximised frame.
  EXPECT_EQ(read(hwnd_)->placement.bounds, (LogicalRect{320, 240, 800, 500}));
  apply_placement(hwnd_, {{300, 200, 640, 480}, WindowMode::Normal});
  EXPECT_FALSE(w::is_zoomed(hwnd_));
  // On the 200 % screen (once the window has that screen's DPI) the
  // logical size is half the pixels.
  place_on_screen(hwnd_, 640, 480, std::nullopt, std::nullopt, screens::fnv1a_64("\\\\?\\DISPLAY#R"));
  // Asserted first because the next check depends on it: at this DPI a 640 by 480 frame covers
  // 1280 by 960 pixels.
  ASSERT_EQ(w::get_dpi_for_window(hwnd_), 192u);
  apply_placement(hwnd_, {{2200, 100, 640, 480}, WindowMode::Normal});
  EXPECT_EQ(bounds(), (LogicalRect{2200, 100, 640, 480}));
}

TEST_F(PlacementTest, AHiddenWindowKeepsTheRectangleAndTheModeForItsShow) {
  apply_placement(hwnd_, {{300, 200, 640, 480}, WindowMode::Maximized});
  EXPECT_FALSE(w::is_window_visible(hwnd_));
  EXPECT_EQ(pending_mode(), static_cast<uint8_t>(WindowMode::Maximized));
  // For a hidden window read() reports the pending mode, although the window itself is not
  // maximised yet.
  const std::optional<WindowState> state = read(hwnd_);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->mode, WindowMode::Maximized);
  EXPECT_EQ(state->bounds, (LogicalRect{300, 200, 640, 480}));
  // Shown, it takes the mode it kept.
  (void)w::show_window(hwnd_, w::SW_SHOWNORMAL);
  // The test hands the kept mode over itself after showing the window. set_mode finds it visible,
  // clears the pending value and then maximises.
  set_mode(hwnd_, static_cast<WindowMode>(pending_mode()));
  EXPECT_TRUE(w::is_zoomed(hwnd_));
  EXPECT_EQ(pending_mode(), kNoPendingMode);
  // Maximising must not disturb the rectangle that was set while the window was hidden.
  EXPECT_EQ(read(hwnd_)->placement.bounds, (LogicalRect{300, 200, 640, 480}));
}

TEST_F(PlacementTest, ToolAndAppWindowsLandOnTheSameFrame) {
  // A tool window's normal rectangle is in screen coordinates, an app
  // window's in workspace coordinates (48 pixels of taskbar apart here).
  for (const bool tool : {false, true}) {
    SCOPED_TRACE(tool ? "tool window" : "app window");
    (void)w::set_window_long(hwnd_, w::GWL_EXSTYLE, tool ? w::WS_EX_TOOLWINDOW : 0);
    (void)w::show_window(hwnd_, w::SW_SHOWNORMAL);
    // The app window is given a top of 200 - 48 = 152 and the tool window 200. Mixing up the two
    // coordinate kinds would show as a 48-pixel shift in one of the rounds.
    apply_placement(hwnd_, {{300, 200, 640, 480}, WindowMode::Normal});
    EXPECT_EQ(bounds(), (LogicalRect{300, 200, 640, 480}));
  }
}

TEST_F(PlacementTest, APlacementOffEveryScreenGoesToTheNearestAndNoScreensChangeNothing) {
  (void)w::show_window(hwnd_, w::SW_SHOWNORMAL);
  // A screen that was detached: the rectangle is kept where it was meant
  // to be, on the screen nearest it.
  apply_placement(hwnd_, {{-3000, 300, 640, 480}, WindowMode::Normal});
  EXPECT_EQ(read(hwnd_)->display, screens::fnv1a_64("\\\\?\\DISPLAY#P"));
  w::set_monitors({});
  // Compared as raw window rectangles because read() gives nothing without a screen, so bounds()
  // cannot be used here.
  const w::Rect before = w::get_window_rect(hwnd_);
  apply_placement(hwnd_, {{300, 200, 640, 480}, WindowMode::Normal});
  place_on_screen(hwnd_, 640, 480, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(w::get_window_rect(hwnd_), before);
}

TEST_F(PlacementTest, SetModeOnAMinimisedWindowKeepsItMinimised) {
  (void)w::show_window(hwnd_, w::SW_SHOWNORMAL);
  (void)w::show_window(hwnd_, w::SW_MINIMIZE);
  // This changes just the flag that says how the window will be restored, which the next three
  // checks look at from different sides.
  set_mode(hwnd_, WindowMode::Maximized);
  EXPECT_TRUE(w::is_iconic(hwnd_));
  EXPECT_NE(w::get_window_placement(hwnd_)->flags & w::WPF_RESTORETOMAXIMIZED, 0u);
  EXPECT_EQ(read(hwnd_)->mode, WindowMode::Maximized);
  (void)w::show_window(hwnd_, w::SW_RESTORE);
  EXPECT_TRUE(w::is_zoomed(hwnd_));

  // Full screen is entered from the maximised state, so going back to Normal has to undo both.
  set_mode(hwnd_, WindowMode::FullScreen);
  EXPECT_EQ(current_mode(hwnd_), WindowMode::FullScreen);
  set_mode(hwnd_, WindowMode::Normal);
  EXPECT_EQ(current_mode(hwnd_), WindowMode::Normal);
}

TEST_F(PlacementTest, PlaceOnScreenFitsTheWorkAreaAndKeepsTheWindowInside) {
  (void)w::show_window(hwnd_, w::SW_SHOWNORMAL);
  // The visible frame around a client area at 96 DPI: the one visible
  // border pixel left, right and bottom; the caption (23) and the sizing
  // frame (8) above.
  const FrameInsets v{1, 31, 1, 1};
  struct Case {
    const char* what;
    float width, height;
    std::optional<LogicalPoint> point;
    LogicalRect expected;  // the visible frame
  };
  // The height available to the visible frame; the work area itself starts at y = 48.
  const float work_w = 1920, work_h = 1032;  // 1080 less the 48-pixel taskbar
  // The first case works out to a frame of 802 by 632 at 559, 248. In the bottom case the y of
  // 1000 is pulled up to 748. In the last, the rectangle from 1900 to 2300 has 20 pixels on the
  // primary and 380 beyond it, so the second screen is chosen; there one border pixel is half a
  // logical pixel, which makes the frame 400 + 0.5 + 0.5 wide and 31 + 300 + 0.5 high.
  const Case cases[] = {
      {"centred in the work area", 800, 600, std::nullopt,
       {(work_w - 800 - v.left - v.right) / 2, 48 + (work_h - 600 - v.top - v.bottom) / 2,
        800.0f + v.left + v.right, 600.0f + v.top + v.bottom}},
      {"larger than the work area: shrunk to fit", 5000, 5000, std::nullopt, {0, 48, work_w, work_h}},
      {"a point left of the work area: at its left edge", 400, 300, LogicalPoint{-500, 100},
       {0, 100, 400.0f + v.left + v.right, 300.0f + v.top + v.bottom}},
      {"a point near the bottom: kept inside", 400, 300, LogicalPoint{1500, 1000},
       {1500, 48 + work_h - 300 - v.top - v.bottom, 400.0f + v.left + v.right, 300.0f + v.top + v.bottom}},
      {"a point whose rectangle lies mostly on the next screen: at that screen's left edge", 400, 300,
       LogicalPoint{1900, 100}, {1920, 100, 401, 331.5f}},
  };
  // The window is not reset between cases, and the last one leaves it on the 200 % screen.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    place_on_screen(hwnd_, c.width, c.height, c.point, std::nullopt, std::nullopt);
    EXPECT_EQ(bounds(), c.expected);
  }
  // On the display asked for, centred in its work area (2112 pixels of
  // 2160, a 40-pixel taskbar below: 1060 logical).
  place_on_screen(hwnd_, 800, 600, std::nullopt, std::nullopt, screens::fnv1a_64("\\\\?\\DISPLAY#R"));
  EXPECT_EQ(w::get_dpi_for_window(hwnd_), 192u);
  const LogicalRect on_r = bounds();
  // The tolerance allows for rounding to whole pixels and for a frame that is thicker above than
  // below.
  EXPECT_NEAR(on_r.x + on_r.width / 2, 1920 + 960, 0.5);
  EXPECT_NEAR(on_r.y + on_r.height / 2, 530, 0.5);
  EXPECT_EQ(client_size_logical(hwnd_), (std::pair{800.0f, 600.0f}));
}

TEST_F(PlacementTest, ContentSizesAreLogicalAtTheWindowsScale) {
  apply_placement(hwnd_, {{2200, 100, 640, 480}, WindowMode::Normal});
  (void)w::show_window(hwnd_, w::SW_SHOWNORMAL);
  ASSERT_EQ(w::get_dpi_for_window(hwnd_), 192u);
  set_logical_content_size(hwnd_, 300.25f, 200);
  // 300.25 times 2 is 600.5, which rounds up to 601.
  EXPECT_EQ(w::get_client_rect(hwnd_), (w::Rect{0, 0, 601, 400}));
  // Physical pixels: the scale of 2 plays no part here.
  set_content_size(hwnd_, 700, 500);
  EXPECT_EQ(w::get_client_rect(hwnd_), (w::Rect{0, 0, 700, 500}));
}

// A content size asked for in points: each given axis that is positive
// and finite becomes pixels at the window's scale, rounded up; the others
// keep the client size; a maximised or minimised window keeps its size.
TEST_F(PlacementTest, ARequestedContentSizeSizesTheClientAreaAlongItsAxes) {
  apply_placement(hwnd_, {{2200, 100, 640, 480}, WindowMode::Normal});
  (void)w::show_window(hwnd_, w::SW_SHOWNORMAL);
  ASSERT_EQ(w::get_dpi_for_window(hwnd_), 192u);
  // A known starting size, so that the first case can show its height of 960 being kept.
  set_content_size(hwnd_, 1280, 960);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::optional<float> width, height;
    w::Rect client;
  };
  // The cases build on each other: an axis that is kept has the size the case before left. The 400
  // wide of the second case is therefore still expected in the last three.
  const Case cases[] = {
      {"width only, rounded up", 300.2f, std::nullopt, {0, 0, 601, 960}},
      {"both", 200, 150, {0, 0, 400, 300}},
      {"height only", std::nullopt, 160, {0, 0, 400, 320}},
      {"not positive or not finite: kept", 0.0f, nan, {0, 0, 400, 320}},
      {"infinite and negative: kept", inf, -5.0f, {0, 0, 400, 320}},
  };
  for (const Case& c : cases) {
    request_content_size(hwnd_, c.width, c.height);
    EXPECT_EQ(w::get_client_rect(hwnd_), c.client) << c.name;
  }
  (void)w::show_window(hwnd_, w::SW_MAXIMIZE);
  const w::Rect maximised = w::get_client_rect(hwnd_);
  request_content_size(hwnd_, 100, 100);
  EXPECT_EQ(w::get_client_rect(hwnd_), maximised);
  (void)w::show_window(hwnd_, w::SW_RESTORE);
  // Fixes the size that the minimised check below has to find again.
  ASSERT_EQ(w::get_client_rect(hwnd_), (w::Rect{0, 0, 400, 320}));
  (void)w::show_window(hwnd_, w::SW_MINIMIZE);
  // Checked after restoring, since the client rectangle of a minimised window does not tell its
  // restored size.
  request_content_size(hwnd_, 100, 100);
  (void)w::show_window(hwnd_, w::SW_RESTORE);
  EXPECT_EQ(w::get_client_rect(hwnd_), (w::Rect{0, 0, 400, 320})) << "restored at its size before";
}

TEST_F(PlacementTest, EnsureOnScreenCentresOnlyAWindowThatLeavesTheWorkArea) {
  (void)w::show_window(hwnd_, w::SW_SHOWNORMAL);
  // At 100, 100 and 800 by 600 the window lies wholly within the primary's work area, so it must
  // not move.
  const w::Rect inside = w::get_window_rect(hwnd_);
  ensure_on_screen(hwnd_, 800, 600);
  EXPECT_EQ(w::get_window_rect(hwnd_), inside);
  // Hanging off the bottom of the primary.
  (void)w::set_window_pos(hwnd_, {}, 100, 900, 800, 600, w::SWP_NOZORDER | w::SWP_NOACTIVATE);
  // The bottom edge is near 1500 on a screen that ends at 1080. The window is then centred on 1920
  // / 2 = 960 and takes the size given here, not its old 800 by 600.
  ensure_on_screen(hwnd_, 640, 400);
  const LogicalRect centred = bounds();
  EXPECT_FLOAT_EQ(centred.x + centred.width / 2, 960);
  EXPECT_EQ(client_size_logical(hwnd_), (std::pair{640.0f, 400.0f}));
}

}  // namespace
}  // namespace qel_platform_windows::window_state
