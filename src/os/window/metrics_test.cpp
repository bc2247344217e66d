#include "os/window/metrics.h"

#include <gtest/gtest.h>

#include "os/window/window_test_support.h"

namespace os::window {
namespace {

TEST(Metrics, AdjustWindowRectScalesTheFrameWithTheDpi) {
  struct Case {
    uint32_t style;
    bool menu;
    uint32_t ex_style;
    uint32_t dpi;
    Rect grown;  // of (0, 0, 0, 0)
  };
  const Case cases[] = {
      {WS_OVERLAPPEDWINDOW, false, 0, 96, {-8, -31, 8, 8}},
      // 120: frame 5 + padding 5, caption round(28.75) = 29.
      {WS_OVERLAPPEDWINDOW, false, 0, 120, {-10, -39, 10, 10}},
      // 144: 6 + 6, caption round(34.5) = 35 (halves away from zero).
      {WS_OVERLAPPEDWINDOW, false, 0, 144, {-12, -47, 12, 12}},
      {WS_OVERLAPPEDWINDOW, false, 0, 192, {-16, -62, 16, 16}},
      {WS_OVERLAPPEDWINDOW, true, 0, 96, {-8, -51, 8, 8}},
      {WS_POPUP, false, 0, 96, {0, 0, 0, 0}},
      {WS_POPUP | WS_BORDER, false, 0, 144, {-2, -2, 2, 2}},
      {WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, false, 0, 96, {-3, -26, 3, 3}},
      {WS_CHILD, false, WS_EX_CLIENTEDGE, 96, {-2, -2, 2, 2}},
  };
  for (const Case& c : cases) {
    Rect r{};
    ASSERT_TRUE(adjust_window_rect_for_dpi(r, c.style, c.menu, c.ex_style, c.dpi));
    EXPECT_EQ(r, c.grown) << std::hex << c.style << std::dec << " at " << c.dpi;
  }
  Rect r{};
  EXPECT_FALSE(adjust_window_rect_for_dpi(r, WS_OVERLAPPEDWINDOW, false, 0, 0));
}

TEST(Metrics, SystemMetricsScaleRoundedExceptTheScreen) {
  struct Case {
    int index;
    uint32_t dpi;
    int value;
  };
  const Case cases[] = {
      {SM_CYCAPTION, 96, 23},  {SM_CYCAPTION, 120, 29},  {SM_CYCAPTION, 144, 35}, {SM_CYCAPTION, 192, 46},
      {SM_CXFRAME, 120, 5},    {SM_CXPADDEDBORDER, 144, 6}, {SM_CYMENU, 144, 30},  {SM_CXMINTRACK, 96, 136},
      {SM_CYMINTRACK, 96, 39}, {SM_CXSCREEN, 192, 1920},  {SM_CYSCREEN, 144, 1080}, {9999, 96, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get_system_metrics_for_dpi(c.index, c.dpi), c.value) << c.index << " at " << c.dpi;
  }
}

class OneMonitor : public test_support::WindowFixture {};

TEST_F(OneMonitor, EveryWindowIsOnThe96DpiPrimaryMonitor) {
  const Hwnd h = create();
  EXPECT_EQ(get_dpi_for_window(h), 96u);
  EXPECT_EQ(get_dpi_for_window(Hwnd{12345}), 0u);
  const Hmonitor m = monitor_from_window(h, MONITOR_DEFAULTTONEAREST);
  ASSERT_TRUE(m);
  const MonitorInfo info = get_monitor_info(m).value();
  EXPECT_EQ(info.monitor, (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(info.work, (Rect{0, 0, 1920, 1032}));
  EXPECT_EQ(info.flags, MONITORINFOF_PRIMARY);
  EXPECT_EQ(get_dpi_for_monitor(m).value(), 96u);
  EXPECT_EQ(get_monitor_info(Hmonitor{7}).error().code, ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace os::window
