/*
 * Checks the frame arithmetic and metric rounding against worked numbers, the default monitor as
 * windows see it, and the defaults, sets, reset and change messages of the system values. The
 * arithmetic tests need no window and run from tables of cases. The others use the window fixture,
 * and the message test reads the calls recorded in g_calls, clearing them before each step it
 * wants to judge alone.
 */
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
    // Growing an empty rectangle at the origin yields the insets themselves, with left and top
    // negated.
    Rect grown;  // of (0, 0, 0, 0)
  };
  // At 96 DPI the sizing frame is 4 + 4 = 8 and the top 8 + 23 = 31, or 51 with the 20-pixel menu.
  // The plain border at 144 is 1.5, rounded to 2. A caption without a sizing frame takes the
  // dialog frame: 3 at the sides, 3 + 23 = 26 on top.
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
  // The screen sizes stay the same at 144 and 192 DPI, and the unlisted index 9999 gives 0.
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
  // A handle that names no window gives 0, not the default 96.
  EXPECT_EQ(get_dpi_for_window(Hwnd{12345}), 0u);
  const Hmonitor m = monitor_from_window(h, MONITOR_DEFAULTTONEAREST);
  ASSERT_TRUE(m);
  const MonitorInfo info = get_monitor_info(m).value();
  EXPECT_EQ(info.monitor, (Rect{0, 0, 1920, 1080}));
  // The work area is the monitor less the 48-pixel taskbar: 1080 - 48 = 1032.
  EXPECT_EQ(info.work, (Rect{0, 0, 1920, 1032}));
  EXPECT_EQ(info.flags, MONITORINFOF_PRIMARY);
  EXPECT_EQ(get_dpi_for_monitor(m).value(), 96u);
  EXPECT_EQ(get_monitor_info(Hmonitor{7}).error().code, ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace os::window

namespace os::window {
namespace {

using namespace test_support;

// metrics.cpp has a struct of the same name. Both are in unnamed namespaces of separate source
// files, so they do not clash.
class SystemValues : public WindowFixture {};

std::u16string number(uint64_t n) {
  const std::string s = std::to_string(n);
  // Decimal digits are ASCII, so widening each char by itself gives valid UTF-16.
  return std::u16string(s.begin(), s.end());
}

TEST_F(SystemValues, DefaultsAndSets) {
  EXPECT_EQ(get_double_click_time(), 500u);
  EXPECT_EQ(get_system_metrics(SM_CXDOUBLECLK), 4);
  EXPECT_EQ(get_system_metrics(SM_CYDRAG), 4);
  EXPECT_EQ(get_system_metrics(SM_CXICON), 32);
  EXPECT_EQ(get_system_metrics(SM_CXSMICON), 16);
  EXPECT_EQ(get_system_metrics(SM_CYMENU), 20);
  EXPECT_EQ(get_caret_blink_time(), 530u);
  EXPECT_EQ(get_sys_color(COLOR_HIGHLIGHT), 0x00D77800u);
  EXPECT_EQ(get_sys_color(COLOR_HIGHLIGHTTEXT), 0x00FFFFFFu);
  EXPECT_EQ(get_sys_color(999), 0u);
  struct Case {
    uint32_t get;
    uint32_t value;
  };
  const Case defaults[] = {
      {SPI_GETWHEELSCROLLLINES, 3},  {SPI_GETCLIENTAREAANIMATION, 1}, {SPI_GETSCREENREADER, 0},
      {SPI_GETFONTSMOOTHING, 1},     {SPI_GETFONTSMOOTHINGTYPE, FE_FONTSMOOTHINGCLEARTYPE},
  };
  for (const Case& c : defaults) {
    SystemParameter p;
    ASSERT_TRUE(system_parameters(c.get, p)) << std::hex << c.get;
    EXPECT_EQ(p.value, c.value) << std::hex << c.get;
  }
  SystemParameter p;
  // This action is in none of the tables, so the call must report failure.
  EXPECT_FALSE(system_parameters(0x7777, p));
  ASSERT_TRUE(system_parameters(SPI_GETNONCLIENTMETRICS, p));
  EXPECT_EQ(p.non_client.message_font.height, -12);  // 9 pt at 96 DPI
  EXPECT_EQ(p.non_client.message_font.weight, 400);
  // Sets, and what they change.
  p.value = WHEEL_PAGESCROLL;
  // WHEEL_PAGESCROLL is the largest uint32_t. Reading it back further down shows that the value is
  // stored whole, neither clamped nor taken as signed.
  ASSERT_TRUE(system_parameters(SPI_SETWHEELSCROLLLINES, p));
  p.value = 8;
  ASSERT_TRUE(system_parameters(SPI_SETDOUBLECLKWIDTH, p));
  EXPECT_EQ(get_system_metrics(SM_CXDOUBLECLK), 8);
  // The set value counts as a 96-DPI one, so 8 reads as 16 at 192 DPI.
  EXPECT_EQ(get_system_metrics_for_dpi(SM_CXDOUBLECLK, 192), 16);
  p.value = 250;
  ASSERT_TRUE(system_parameters(SPI_SETDOUBLECLICKTIME, p));
  EXPECT_EQ(get_double_click_time(), 250u);
  // p still holds 250 from the set above, so the check that follows passes only if the get
  // overwrites it.
  ASSERT_TRUE(system_parameters(SPI_GETWHEELSCROLLLINES, p));
  EXPECT_EQ(p.value, WHEEL_PAGESCROLL);
  // A test reset puts the defaults back.
  testing::reset_for_testing();
  EXPECT_EQ(get_double_click_time(), 500u);
  EXPECT_EQ(get_system_metrics(SM_CXDOUBLECLK), 4);
  ASSERT_TRUE(system_parameters(SPI_GETWHEELSCROLLLINES, p));
  EXPECT_EQ(p.value, 3u);
}

TEST_F(SystemValues, AChangeSendsWmSettingChangeToEveryTopLevelWindow) {
  const Hwnd a = create();
  // Created after a and therefore in front of it, which is why b comes first in the expected
  // lists.
  const Hwnd b = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // This message-only window and the child below must not appear in the results: the broadcast
  // goes to top-level windows alone.
  create(0, kMessageParent);
  create(WS_CHILD, b, Rect{0, 0, 10, 10});
  // Turns each recorded WM_SETTINGCHANGE into its window and a text: the area name if lParam
  // points to one, else "-" and the action number. The name can be read after the send because the
  // broadcast keeps its names for the life of the process.
  auto changes = [] {
    std::vector<std::pair<uint64_t, std::u16string>> out;
    for (const Call& c : g_calls) {
      if (c.message != WM_SETTINGCHANGE) continue;
      const auto* area = reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(c.lparam));
      out.emplace_back(c.hwnd.value, area != nullptr ? std::u16string(area) : u"-" + number(c.wparam));
    }
    return out;
  };
  using Changes = std::vector<std::pair<uint64_t, std::u16string>>;
  g_calls.clear();
  SystemParameter p;
  p.value = 5;
  ASSERT_TRUE(system_parameters(SPI_SETWHEELSCROLLLINES, p));  // without SPIF_SENDCHANGE: silent
  EXPECT_EQ(changes(), Changes{});
  ASSERT_TRUE(system_parameters(SPI_SETWHEELSCROLLLINES, p, SPIF_SENDCHANGE));
  const std::u16string action = u"-" + number(SPI_SETWHEELSCROLLLINES);
  EXPECT_EQ(changes(), (Changes{{b.value, action}, {a.value, action}}));  // front to back
  g_calls.clear();
  testing::set_sys_color(COLOR_HIGHLIGHT, 0x0000FF00);
  EXPECT_EQ(get_sys_color(COLOR_HIGHLIGHT), 0x0000FF00u);
  EXPECT_EQ(changes(), (Changes{{b.value, u"ImmersiveColorSet"}, {a.value, u"ImmersiveColorSet"}}));
  g_calls.clear();
  testing::set_system_metric(SM_CXSMICON, 20);
  // 20 × 144 / 96 = 30, so a metric set by a test scales like the default it replaced.
  EXPECT_EQ(get_system_metrics_for_dpi(SM_CXSMICON, 144), 30);
  // One message for each of the two top-level windows.
  EXPECT_EQ(changes().size(), 2u);
}

}  // namespace
}  // namespace os::window
