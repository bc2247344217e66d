/*
 * Tests set_window_placement and get_window_placement against the window's actual state, and the
 * frame bounds that dwm reports. A test makes a window, gives it a placement or a show command,
 * then reads back its rectangle, show state or placement. The taskbar decides the numbers: with it
 * on top, workspace and screen coordinates differ by 48 pixels, while on the default monitor the
 * same numbers serve for both.
 */
#include "os/window/placement.h"

#include <gtest/gtest.h>

#include "os/env/env.h"
#include "os/window/dwm.h"
#include "os/window/monitors.h"
#include "os/window/window_test_support.h"

namespace os::window {
namespace {

using namespace test_support;

// The default monitor with its taskbar along the top instead.
void taskbar_on_top() {
  // Only the work area moves: its top-left corner is now (0, 48), so a workspace y is the screen y
  // minus 48 and x is unchanged.
  std::vector<MonitorDescription> monitors = default_monitors();
  monitors[0].work = Rect{0, 48, 1920, 1080};
  set_monitors(monitors);
}

Rect frame_bounds(Hwnd h) {
  Rect r;
  int32_t v[4];
  EXPECT_TRUE(dwm::get_attribute(h, dwm::DWMWA_EXTENDED_FRAME_BOUNDS,
                                 std::span<uint8_t>(reinterpret_cast<uint8_t*>(v), sizeof v))
                  .has_value());
  r = Rect{v[0], v[1], v[2], v[3]};
  return r;
}

class Placement : public WindowFixture {};

TEST_F(Placement, TheNormalRectangleIsInWorkspaceCoordinatesExceptForToolWindows) {
  taskbar_on_top();
  struct Case {
    uint32_t ex_style;
    Rect screen;  // where the placement's (100, 100, 500, 400) lands
  };
  const Case cases[] = {
      {0, {100, 148, 500, 448}},
      {WS_EX_TOOLWINDOW, {100, 100, 500, 400}},
  };
  for (const Case& c : cases) {
    // Created without WS_VISIBLE and with another rectangle, so both the position and the
    // visibility checked below must come from the placement.
    const Hwnd h =
        create_window(CreateParams{c.ex_style, kClass, u"", WS_OVERLAPPEDWINDOW, 10, 10, 50, 50}).value();
    WindowPlacement p;
    p.normal_position = Rect{100, 100, 500, 400};
    ASSERT_TRUE(set_window_placement(h, p).has_value());
    EXPECT_EQ(get_window_rect(h), c.screen) << std::hex << c.ex_style;
    EXPECT_TRUE(is_window_visible(h)) << "SW_SHOWNORMAL shows it";
    const WindowPlacement back = get_window_placement(h).value();
    EXPECT_EQ(back.length, 44u);
    EXPECT_EQ(back.show_command, static_cast<uint32_t>(SW_SHOWNORMAL));
    EXPECT_EQ(back.normal_position, (Rect{100, 100, 500, 400}));
  }
}

TEST_F(Placement, MinimisingKeepsTheNormalRectangleAndAMaximisedWindowRestoresMaximised) {
  taskbar_on_top();
  // With the work area 48 pixels down, this screen rectangle reads as (200, 200, 600, 500) in the
  // placement: 248 - 48 and 548 - 48.
  const Hwnd h = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, Hwnd{}, {200, 248, 600, 548});
  show_window(h, SW_MINIMIZE);
  EXPECT_EQ(get_window_rect(h).left, -32000);
  EXPECT_EQ(get_window_rect(h).top, -32000);
  WindowPlacement p = get_window_placement(h).value();
  EXPECT_EQ(p.show_command, static_cast<uint32_t>(SW_SHOWMINIMIZED));
  EXPECT_EQ(p.flags, 0u);
  EXPECT_EQ(p.normal_position, (Rect{200, 200, 600, 500}));
  show_window(h, SW_RESTORE);
  EXPECT_EQ(get_window_rect(h), (Rect{200, 248, 600, 548}));
  show_window(h, SW_MAXIMIZE);
  EXPECT_EQ(get_window_placement(h)->show_command, static_cast<uint32_t>(SW_SHOWMAXIMIZED));
  // Minimising from the maximised state is what sets WPF_RESTORETOMAXIMIZED; the first minimise,
  // from the normal state, left flags at 0.
  show_window(h, SW_MINIMIZE);
  p = get_window_placement(h).value();
  EXPECT_EQ(p.flags, WPF_RESTORETOMAXIMIZED);
  EXPECT_EQ(p.normal_position, (Rect{200, 200, 600, 500})) << "the rectangle before maximising";
  show_window(h, SW_RESTORE);
  EXPECT_TRUE(is_zoomed(h)) << "SW_RESTORE brings it back maximised";
  show_window(h, SW_RESTORE);
  EXPECT_FALSE(is_zoomed(h));
  EXPECT_EQ(get_window_rect(h), (Rect{200, 248, 600, 548}));
}

TEST_F(Placement, ShowCommandsOfAPlacement) {
  struct Case {
    uint32_t show_command;
    uint32_t flags;
    bool visible, iconic, zoomed;
    bool restores_maximised;  // after SW_RESTORE
  };
  const Case cases[] = {
      {SW_HIDE, 0, false, false, false, false},
      {SW_SHOWNORMAL, 0, true, false, false, false},
      {SW_SHOWMAXIMIZED, 0, true, false, true, false},
      {SW_SHOWMINIMIZED, 0, true, true, false, false},
      {SW_SHOWMINIMIZED, WPF_RESTORETOMAXIMIZED, true, true, false, true},
  };
  for (const Case& c : cases) {
    // Each command runs from a normal and from a maximised window: the outcome must depend on the
    // placement alone, except that SW_HIDE keeps the earlier state.
    for (bool from_maximised : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "show " << c.show_command << " flags " << c.flags << " from maximised "
                                      << from_maximised);
      const Hwnd h = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, Hwnd{}, {10, 10, 300, 300});
      if (from_maximised) show_window(h, SW_MAXIMIZE);
      WindowPlacement p;
      p.show_command = c.show_command;
      p.flags = c.flags;
      p.normal_position = Rect{100, 100, 500, 400};
      ASSERT_TRUE(set_window_placement(h, p).has_value());
      EXPECT_EQ(is_window_visible(h), c.visible);
      EXPECT_EQ(is_iconic(h), c.iconic);
      // Hiding leaves the state as it was.
      EXPECT_EQ(is_zoomed(h), c.show_command == SW_HIDE ? from_maximised : c.zoomed);
      // The normal rectangle is taken over in each state, even when the window is minimised or
      // maximised and its window rectangle differs.
      EXPECT_EQ(get_window_placement(h)->normal_position, (Rect{100, 100, 500, 400}));
      if (c.iconic) {
        show_window(h, SW_RESTORE);
        EXPECT_EQ(is_zoomed(h), c.restores_maximised);
      }
      // Skipped while the window is still zoomed, as after SW_HIDE from maximised or a restore
      // with WPF_RESTORETOMAXIMIZED, when its window rectangle is not the normal one.
      if (!is_zoomed(h) && !is_iconic(h)) {
        EXPECT_EQ(get_window_rect(h), (Rect{100, 100, 500, 400}));
      }
      (void)destroy_window(h);
    }
  }
}

TEST_F(Placement, BadLengthsAndTheFaultPointFailWithoutAChange) {
  const Hwnd h = create();
  const Rect before = get_window_rect(h);
  WindowPlacement p;
  p.normal_position = Rect{1, 1, 200, 200};
  p.length = 40;
  EXPECT_EQ(set_window_placement(h, p).error().code, ERROR_INVALID_PARAMETER);
  p.length = kWindowPlacementLength;
  // Armed for one call: the next set fails with this code, and the later calls with the same
  // placement run normally.
  os::testing::fail_next(kFaultSetWindowPlacement, 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(set_window_placement(h, p).error().code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(get_window_rect(h), before);
  EXPECT_EQ(set_window_placement(Hwnd{5}, p).error().code, ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(get_window_placement(Hwnd{5}).error().code, ERROR_INVALID_WINDOW_HANDLE);
  ASSERT_TRUE(set_window_placement(h, p).has_value());
  EXPECT_EQ(get_window_rect(h), (Rect{1, 1, 200, 200}));
}

TEST_F(Placement, TheExtendedFrameBoundsLeaveOutTheInvisibleBorder) {
  const Hwnd h = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, Hwnd{}, {100, 100, 500, 400});
  // Left, right and bottom come in by 7 pixels (100 + 7, 500 - 7, 400 - 7); the top has no
  // invisible part.
  EXPECT_EQ(frame_bounds(h), (Rect{107, 100, 493, 393}));
  show_window(h, SW_MAXIMIZE);
  EXPECT_EQ(frame_bounds(h), (Rect{0, 0, 1920, 1032})) << "the work area";
  show_window(h, SW_RESTORE);
  const Hwnd popup = create(WS_POPUP, Hwnd{}, {5, 5, 50, 50});
  EXPECT_EQ(frame_bounds(popup), (Rect{5, 5, 50, 50})) << "no frame, no border";
  // At 192 DPI the sizing frame is 16 pixels, the visible border one.
  testing::set_monitor_dpi(192);
  // 16 - 1 = 15 pixels are invisible: 100 + 15, 500 - 15 and 400 - 15, from the same window
  // rectangle as at the start.
  EXPECT_EQ(frame_bounds(h), (Rect{115, 100, 485, 385}));
}

}  // namespace
}  // namespace os::window
