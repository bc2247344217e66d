/*
 * Exercises the monitor list through the public window calls: lookups by rectangle, point and
 * window, DPI changes on a move or a replaced list, maximising, and the empty desktop. A test
 * usually installs a list with set_monitors, creates windows, clears the recorded calls, then acts
 * and compares messages and rectangles. The window procedures are plain functions, so what they
 * see reaches the tests through globals, or through static pointers for the window of a second
 * thread. Clearing the recordings just before the action matters, because creating a window sends
 * messages too.
 */
#include "os/window/monitors.h"

#include <thread>

#include <gtest/gtest.h>

#include "os/window/metrics.h"
#include "os/window/window_test_support.h"

namespace os::window {
namespace {

using namespace test_support;

// A 96-DPI primary monitor with its taskbar at the top and a 192-DPI one
// to its right, twice as many pixels high.
std::vector<MonitorDescription> two_monitors() {
  // The two share the edge x = 1920 with no gap, while the strip below y = 1080 on the left
  // belongs to neither. The left work area starts at y = 48, so a test can tell a work area's
  // offset from its size.
  return {
      MonitorDescription{u"\\\\.\\DISPLAY1", u"\\\\?\\DISPLAY#A#1", u"Left", {0, 0, 1920, 1080}, {0, 48, 1920, 1080}, 96,
                         60, true},
      MonitorDescription{u"\\\\.\\DISPLAY2", u"\\\\?\\DISPLAY#B#2", u"Right", {1920, 0, 5760, 2160},
                         {1920, 0, 5760, 2100}, 192, 144, false},
  };
}

// Adds a lookup by device name to the window fixture, so that tests can name a monitor without
// knowing its handle value.
class Monitors : public WindowFixture {
 public:
  // Visits the whole list and compares device names. An unknown name leaves `found` null, so
  // callers that need the monitor assert on the result.
  Hmonitor handle_of(std::u16string_view device) {
    Hmonitor found;
    enum_display_monitors([&](Hmonitor m) {
      if (get_monitor_info(m)->device == device) found = m;
      return true;
    });
    return found;
  }
};

// Checks the starting list through each way of asking for it, then the error for an unknown device
// name and for a handle that names no monitor.
TEST_F(Monitors, TheDefaultDesktopIsOneMonitorWithItsDevice) {
  std::vector<Hmonitor> all;
  enum_display_monitors([&](Hmonitor m) {
    all.push_back(m);
    return true;
  });
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], primary_monitor());
  const MonitorInfo info = get_monitor_info(all[0]).value();
  EXPECT_EQ(info.monitor, (Rect{0, 0, 1920, 1080}));
  // The 48-pixel taskbar is at the bottom: 1080 - 48 = 1032.
  EXPECT_EQ(info.work, (Rect{0, 0, 1920, 1032}));
  EXPECT_EQ(info.flags, MONITORINFOF_PRIMARY);
  EXPECT_EQ(info.device, u"\\\\.\\DISPLAY1");
  EXPECT_EQ(get_dpi_for_monitor(all[0]).value(), 96u);
  EXPECT_EQ(monitor_refresh_hz(all[0]), 60.0);
  const DisplayDevice named = enum_display_device(info.device, false).value();
  EXPECT_EQ(named.device_name, u"\\\\.\\DISPLAY1\\Monitor0");
  EXPECT_EQ(named.device_string, u"Generic PnP Monitor");
  EXPECT_EQ(named.state_flags, DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED);
  // Only the prefix is compared, which tells an interface name from a hardware id without fixing
  // the rest of the string.
  EXPECT_EQ(enum_display_device(info.device, true)->device_id.substr(0, 12), u"\\\\?\\DISPLAY#");
  const DisplayMode mode = current_display_mode(info.device).value();
  EXPECT_EQ(mode.width, 1920u);
  EXPECT_EQ(mode.height, 1080u);
  EXPECT_EQ(mode.frequency, 60u);
  EXPECT_EQ(mode.bits_per_pixel, 32u);
  EXPECT_EQ(enum_display_device(u"\\\\.\\DISPLAY9", false).error().code, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(current_display_mode(u"").error().code, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(get_monitor_info(Hmonitor{777}).error().code, ERROR_INVALID_HANDLE);
}

// Every row of the table is a rectangle, a fallback flag and the expected monitor. Rows with
// MONITOR_DEFAULTTONULL show the intersection alone, since no fallback can hide a miss.
TEST_F(Monitors, LookupsTakeTheLargestIntersectionAndFallBackByTheirFlags) {
  set_monitors(two_monitors());
  const Hmonitor left = handle_of(u"\\\\.\\DISPLAY1"), right = handle_of(u"\\\\.\\DISPLAY2");
  // A null handle here would make the later comparisons with Hmonitor{} meaningless, so the test
  // stops.
  ASSERT_TRUE(left && right);
  struct Case {
    Rect rect;
    uint32_t flags;
    Hmonitor expected;
  };
  const Case cases[] = {
      {{100, 100, 200, 200}, MONITOR_DEFAULTTONULL, left},
      {{1800, 100, 2100, 200}, MONITOR_DEFAULTTONULL, right},  // 180 of it on the right, 120 on the left
      {{1820, 100, 2020, 200}, MONITOR_DEFAULTTONULL, left},   // equal halves: the first in the list
      {{2000, 1500, 2100, 1600}, MONITOR_DEFAULTTONULL, right},  // below the left one's bottom
      {{-500, 10, -400, 20}, MONITOR_DEFAULTTONULL, Hmonitor{}},
      {{-500, 10, -400, 20}, MONITOR_DEFAULTTONEAREST, left},
      {{6000, 10, 6100, 20}, MONITOR_DEFAULTTONEAREST, right},
      {{6000, 10, 6100, 20}, MONITOR_DEFAULTTOPRIMARY, left},
      {{100, 1500, 200, 1600}, MONITOR_DEFAULTTONEAREST, left},  // 421 below the left, 1721 from the right
      {{300, 300, 300, 300}, MONITOR_DEFAULTTONULL, left},  // an empty rectangle stands for its corner
  };
  for (const Case& c : cases) {
    EXPECT_EQ(monitor_from_rect(c.rect, c.flags), c.expected)
        << c.rect.left << "," << c.rect.top << " flags " << c.flags;
  }
  // Right and bottom edges are exclusive: x = 1919 is the left monitor's last column and x = 1920
  // the right one's first.
  EXPECT_EQ(monitor_from_point({1919, 5}, MONITOR_DEFAULTTONULL), left);
  EXPECT_EQ(monitor_from_point({1920, 5}, MONITOR_DEFAULTTONULL), right);
  // Within the left monitor's columns but below its bottom at 1080, so it lies on no monitor
  // although the desktop's bounding box contains it.
  EXPECT_EQ(monitor_from_point({1000, 1200}, MONITOR_DEFAULTTONULL), Hmonitor{});
  // A window's monitor is its top-level window's; a handle that is no
  // window is outside every monitor.
  const Hwnd top = create(WS_OVERLAPPEDWINDOW, Hwnd{}, {2500, 100, 3000, 500});
  // Read as screen coordinates, {0, 0, 10, 10} would lie on the left monitor. The answer `right`
  // therefore shows that the lookup goes by the top-level window.
  const Hwnd child = create(WS_CHILD, top, {0, 0, 10, 10});
  EXPECT_EQ(monitor_from_window(top, MONITOR_DEFAULTTONULL), right);
  EXPECT_EQ(monitor_from_window(child, MONITOR_DEFAULTTONULL), right);
  EXPECT_EQ(monitor_from_window(Hwnd{99}, MONITOR_DEFAULTTONULL), Hmonitor{});
  // With no rectangle to measure from, the fallback gives the left monitor, which is both the
  // first and the primary one here.
  EXPECT_EQ(monitor_from_window(Hwnd{99}, MONITOR_DEFAULTTONEAREST), left);
}

// The rectangles WM_DPICHANGED suggested.
std::vector<Rect> g_suggested;
// Copies the rectangle while the message is being handled, because lParam is only a pointer to it.
// It does not move the window, so the move under test goes on to the rectangle that was asked for.
LResult dpi_recording_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  if (message == WM_DPICHANGED) g_suggested.push_back(*reinterpret_cast<const Rect*>(lparam));
  return recording_proc(hwnd, message, wparam, lparam);
}

// At 96 DPI the frame takes 16 pixels of width and 39 of height, so 816 x 639 holds a client area
// of 800 x 600. At 192 DPI it takes 32 and 78, which the suggestion and the final client area both
// reflect.
TEST_F(Monitors, AMoveOntoAMonitorOfAnotherDpiSendsWmDpiChangedBeforeTheMoveCompletes) {
  set_monitors(two_monitors());
  // The vector is global and outlives a test, so entries from an earlier run in the same process
  // would be compared too.
  g_suggested.clear();
  ASSERT_TRUE(register_class(WindowClass{u"DpiRecording", 0, dpi_recording_proc}).has_value());
  // Client 800 x 600.
  const Hwnd h = create_window(CreateParams{0, u"DpiRecording", u"", WS_OVERLAPPEDWINDOW, 100, 100, 816, 639}).value();
  EXPECT_EQ(get_dpi_for_window(h), 96u);
  g_calls.clear();
  ASSERT_TRUE(set_window_pos(h, Hwnd{}, 2200, 200, 816, 639, SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_EQ(get_dpi_for_window(h), 192u);
  // The thicker frame at 192 DPI shrinks the client area of the same
  // window rectangle, so WM_SIZE comes before WM_MOVE.
  const std::vector<uint32_t> expected{WM_WINDOWPOSCHANGING, WM_GETMINMAXINFO,    WM_DPICHANGED, WM_NCCALCSIZE,
                                       WM_WINDOWPOSCHANGED,  WM_SIZE,             WM_MOVE};
  EXPECT_EQ(messages_of(g_calls, h), expected);
  // Index 2 is WM_DPICHANGED's place in the expected order above. Both words carry the DPI, one
  // for each axis.
  EXPECT_EQ(g_calls[2].wparam, (192u << 16) | 192u);
  // The client area at twice the size with the frame at 192 DPI (16 on
  // the sides and bottom, 62 on top) around it.
  EXPECT_EQ(g_suggested, (std::vector<Rect>{{2200, 200, 2200 + 1600 + 32, 200 + 1200 + 78}}));
  // At 192 DPI the same window rectangle has a thicker frame.
  EXPECT_EQ(get_client_rect(h), (Rect{0, 0, 816 - 32, 639 - 78}));
  // Back: 96 again.
  ASSERT_TRUE(set_window_pos(h, Hwnd{}, 100, 100, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE));
  EXPECT_EQ(get_dpi_for_window(h), 96u);
}

// Follows WM_DPICHANGED's suggestion, as callers do.
LResult suggestion_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  // The nested set_window_pos runs inside the first move, and its messages land in the same
  // recording. The suggested rectangle lies wholly on the 192-DPI monitor, whose DPI the window
  // already has.
  g_calls.push_back(Call{hwnd, message, wparam, lparam});
  if (message == WM_DPICHANGED) {
    const Rect r = *reinterpret_cast<const Rect*>(lparam);
    set_window_pos(hwnd, Hwnd{}, r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  return def_window_proc(hwnd, message, wparam, lparam);
}

// The first move asks for 816 x 639, the procedure for the suggested size. The final rectangle
// shows which of the two won.
TEST_F(Monitors, AProcedureThatTakesTheSuggestionEndsTheMoveThere) {
  set_monitors(two_monitors());
  ASSERT_TRUE(register_class(WindowClass{u"FollowsDpi", 0, suggestion_proc}).has_value());
  const Hwnd h = create_window(CreateParams{0, u"FollowsDpi", u"", WS_OVERLAPPEDWINDOW, 100, 100, 816, 639}).value();
  g_calls.clear();
  ASSERT_TRUE(set_window_pos(h, Hwnd{}, 2200, 200, 816, 639, SWP_NOZORDER | SWP_NOACTIVATE));
  // 2200 + 1600 + 32 = 3832 and 200 + 1200 + 78 = 1478. Had the outer move carried on, the window
  // would end at 3016, 839.
  EXPECT_EQ(get_window_rect(h), (Rect{2200, 200, 3832, 1478}));
  EXPECT_EQ(get_client_rect(h), (Rect{0, 0, 1600, 1200}));
  // One WM_WINDOWPOSCHANGED: the suggestion's; the first move ended there.
  int changed = 0;
  for (const Call& c : g_calls) changed += c.message == WM_WINDOWPOSCHANGED;
  EXPECT_EQ(changed, 1);
}

// From the start of the second thread to its join the checks are EXPECT, not ASSERT: an early
// return would destroy a joinable std::thread, which terminates the process.
TEST_F(Monitors, ReplacingTheMonitorsTellsEveryTopLevelWindowAndChangesDpisOnTheirThreads) {
  const Hwnd here = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const Hwnd child = create(WS_CHILD, here, {0, 0, 10, 10});
  const Hmonitor before = primary_monitor();
  // A window of another thread, serving its queue.
  std::atomic<uint64_t> there{0};
  std::atomic<uint32_t> there_dpi_changes{0}, there_display_changes{0};
  std::atomic<bool> stop{false};
  std::thread other([&] {
    // A lambda used as a window procedure cannot capture, but it can name static locals, so these
    // pointers carry the counters into it.
    static std::atomic<uint32_t>* dpi_changes;
    static std::atomic<uint32_t>* display_changes;
    dpi_changes = &there_dpi_changes;
    display_changes = &there_display_changes;
    (void)register_class(WindowClass{u"OtherThread", 0, [](Hwnd w, uint32_t m, WParam wp, LParam lp) -> LResult {
                                       if (m == WM_DPICHANGED) dpi_changes->store(static_cast<uint32_t>(wp & 0xFFFF));
                                       if (m == WM_DISPLAYCHANGE) display_changes->fetch_add(1);
                                       return def_window_proc(w, m, wp, lp);
                                     }});
    // Created here so that the window belongs to this thread. Storing the handle last tells the
    // waiting thread that the window exists, zero meaning not yet.
    there = create_window(CreateParams{0, u"OtherThread", u"", WS_OVERLAPPEDWINDOW, 10, 10, 300, 300}).value().value;
    Msg msg;
    // The loop has to keep serving messages for as long as the main thread replaces monitors,
    // since each replacement waits for this thread's window to answer.
    while (!stop.load()) {
      while (peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE)) dispatch_message(msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  while (there.load() == 0) std::this_thread::yield();
  // The other window's procedure does not record into g_calls, so only this thread touches the
  // vector and it needs no lock.
  g_calls.clear();
  testing::set_monitor_dpi(144);
  std::vector<std::pair<uint32_t, WParam>> seen;
  for (const Call& c : g_calls) {
    // A DPI change also moves and resizes the window; the filter leaves only the two messages
    // whose order matters here.
    if (c.hwnd == here && (c.message == WM_DISPLAYCHANGE || c.message == WM_DPICHANGED)) seen.emplace_back(c.message, c.wparam);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, WParam>>{{WM_DISPLAYCHANGE, 32}, {WM_DPICHANGED, (144u << 16) | 144u}}));
  for (const Call& c : g_calls) {
    if (c.message == WM_DISPLAYCHANGE) {
      EXPECT_EQ(c.lparam, make_lparam(1920, 1080));
    }
  }
  EXPECT_EQ(get_dpi_for_window(here), 144u);
  EXPECT_EQ(get_dpi_for_window(child), 144u) << "a child has its top-level window's";
  // The other thread's window heard of it on its thread before the call returned.
  EXPECT_EQ(there_dpi_changes.load(), 144u);
  EXPECT_EQ(there_display_changes.load(), 1u);
  EXPECT_EQ(get_dpi_for_window(Hwnd{there.load()}), 144u);
  EXPECT_EQ(primary_monitor(), before) << "a device that stays keeps its handle";
  // A replacement with the DPI unchanged sends no WM_DPICHANGED.
  g_calls.clear();
  set_monitors(current_monitors());
  EXPECT_EQ(messages_of(g_calls, here), (std::vector<uint32_t>{WM_DISPLAYCHANGE}));
  // Set only after the last replacement: that call waits for the other thread as well.
  stop = true;
  other.join();
}

// Removing every monitor invalidates the old handle, while windows can still be created and
// maximised.
TEST_F(Monitors, ADesktopWithoutMonitorsAnswersNoneAndStillLaysWindowsOut) {
  const Hmonitor old = primary_monitor();
  set_monitors({});
  EXPECT_EQ(primary_monitor(), Hmonitor{});
  EXPECT_EQ(monitor_from_point({0, 0}, MONITOR_DEFAULTTONEAREST), Hmonitor{});
  EXPECT_EQ(monitor_from_rect({0, 0, 10, 10}, MONITOR_DEFAULTTOPRIMARY), Hmonitor{});
  EXPECT_EQ(get_monitor_info(old).error().code, ERROR_INVALID_HANDLE) << "the old handle names nothing";
  const Hwnd h = create(WS_OVERLAPPEDWINDOW, Hwnd{}, {CW_USEDEFAULT, 0, CW_USEDEFAULT, 0});
  EXPECT_EQ(monitor_from_window(h, MONITOR_DEFAULTTONEAREST), Hmonitor{});
  EXPECT_EQ(get_dpi_for_window(h), 96u);
  show_window(h, SW_MAXIMIZE);
  // The default work area, 1920 x 1032, grown by the 8-pixel sizing frame on each side.
  EXPECT_EQ(get_window_rect(h), (Rect{-8, -8, 1928, 1040})) << "as on the default monitor";
  // Monitors back: the device that comes back is a new monitor.
  set_monitors(default_monitors());
  EXPECT_TRUE(primary_monitor());
  // The device was gone from the list in between, so the same device name gets a fresh handle.
  EXPECT_NE(primary_monitor(), old);
}

TEST_F(Monitors, GetMonitorInfoHasAFaultPoint) {
  const Hmonitor m = primary_monitor();
  // The fault is armed for the subject 0x7 alone, so a query for another handle passes and leaves
  // it armed. It has to be cleared before the next one is set.
  os::testing::fail_next(kFaultGetMonitorInfo, 1, ERROR_INVALID_PARAMETER, {"0x7"});
  EXPECT_TRUE(get_monitor_info(m).has_value()) << "armed for another monitor";
  os::testing::clear_faults();
  // Without a subject the fault hits whichever monitor is asked about, once; the second query
  // succeeds again.
  os::testing::fail_next(kFaultGetMonitorInfo, 1, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(get_monitor_info(m).error().code, ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(get_monitor_info(m).has_value());
}

// Maximises on each monitor in turn, restoring in between so that the move applies to the normal
// window.
TEST_F(Monitors, MaximisingFillsTheWorkAreaOfTheWindowsMonitor) {
  set_monitors(two_monitors());
  const Hwnd h = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, Hwnd{}, {100, 100, 500, 400});
  show_window(h, SW_MAXIMIZE);
  EXPECT_EQ(get_window_rect(h), (Rect{-8, 40, 1928, 1088})) << "the left monitor's taskbar is on top";
  show_window(h, SW_RESTORE);
  set_window_pos(h, Hwnd{}, 3000, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // The frame width expected below holds only at 192 DPI, so the test stops if the move did not
  // change it.
  ASSERT_EQ(get_dpi_for_window(h), 192u);
  show_window(h, SW_MAXIMIZE);
  // The sizing frame at 192 DPI is 16 pixels.
  EXPECT_EQ(get_window_rect(h), (Rect{1920 - 16, -16, 5760 + 16, 2100 + 16}));
}

}  // namespace
}  // namespace os::window
