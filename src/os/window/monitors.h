// The desktop's monitors and their DPI.
//
// The desktop is a list of monitors, replaceable at run time: each has a
// device name ("\\.\DISPLAY1"), a device interface name, a display name,
// its monitor and work rectangles in physical pixels of the one screen
// coordinate space, its effective DPI, its refresh rate and whether it is
// the primary one. Until a backend or a test replaces it, the list is one
// 1920 × 1080 monitor at 96 DPI and 60 Hz whose work area leaves out a
// 48-pixel taskbar at the bottom. An empty list is valid: every lookup then
// answers none.
//
// Monitor handles stay the same for a device name across replacements and
// are never reused once their device left the list.
//
// A top-level window has the DPI of the monitor that holds most of it (its
// restore rectangle while minimised; the nearest monitor when none holds
// any); its children have its DPI. A move onto a monitor of another DPI
// gives the window that DPI and sends it WM_DPICHANGED (wParam the DPI in
// both words, lParam a Rect: the suggested window rectangle, the client
// area scaled to the new DPI with the new DPI's frame around it) before the
// move completes; a procedure that moves the window to the suggestion
// itself ends the move there. Replacing the list sends WM_DISPLAYCHANGE
// (wParam the bits per pixel, lParam the primary monitor's size) to every
// top-level window, then WM_DPICHANGED to those whose DPI changed; windows
// of other threads hear of it on their own thread (the replacing thread
// waits for them, as for a sent message).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "os/status.h"
#include "os/testing/fault.h"
#include "os/window/types.h"

namespace os::window {

// Subject: the monitor handle in hexadecimal ("0x...").
inline constexpr os::testing::FaultPoint kFaultGetMonitorInfo{"os::window::get_monitor_info"};

inline constexpr uint32_t MONITOR_DEFAULTTONULL = 0;
inline constexpr uint32_t MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr uint32_t MONITOR_DEFAULTTONEAREST = 2;

// One monitor of the desktop, as a display backend or a test describes it.
struct MonitorDescription {
  std::u16string device_name;     // "\\.\DISPLAY1"
  std::u16string interface_name;  // the device interface name
  std::u16string display_name;    // what the monitor calls itself
  Rect monitor;
  Rect work;
  uint32_t dpi = 96;
  uint32_t refresh_hz = 60;
  bool primary = false;
};

// The list the desktop starts with.
std::vector<MonitorDescription> default_monitors();
// The monitors now, in their order.
std::vector<MonitorDescription> current_monitors();
// Replaces the desktop's monitors and tells the windows (above). The first
// monitor marked primary is the primary one, the first of all when none
// is marked.
void set_monitors(std::vector<MonitorDescription> monitors);

// Until it answers false, in the list's order.
void enum_display_monitors(const std::function<bool(Hmonitor)>& visit);
// Null when the desktop has no monitors.
Hmonitor primary_monitor();

// The monitor that holds most of the window, the rectangle or the point;
// without one, by `flags`: MONITOR_DEFAULTTONEAREST the nearest,
// MONITOR_DEFAULTTOPRIMARY the primary, MONITOR_DEFAULTTONULL none. A
// handle that is no window, or a message-only window, counts as outside
// every monitor. Allocates nothing.
Hmonitor monitor_from_window(Hwnd hwnd, uint32_t flags);
Hmonitor monitor_from_rect(const Rect& rect, uint32_t flags);
Hmonitor monitor_from_point(Point point, uint32_t flags);

struct MonitorInfo {
  Rect monitor;
  Rect work;
  uint32_t flags = 0;   // MONITORINFOF_PRIMARY
  std::u16string device;  // the device name
};
// ERROR_INVALID_HANDLE for a handle that is not a monitor (or no longer one).
Result<MonitorInfo> get_monitor_info(Hmonitor monitor);
// The effective DPI; ERROR_INVALID_HANDLE as above.
Result<uint32_t> get_dpi_for_monitor(Hmonitor monitor);
// 0 for a handle that is not a monitor.
double monitor_refresh_hz(Hmonitor monitor);

// The DPI of the window's monitor (a child has its top-level window's); 0
// for a handle that is not a window. Any thread; allocates nothing.
uint32_t get_dpi_for_window(Hwnd hwnd);

// The monitor attached to a display device (a device name of the list):
// `device_name` is the device's name and "\Monitor0", `device_string` the
// display name, `device_id` the device interface name with
// `interface_name`, else the monitor's hardware id. ERROR_INVALID_PARAMETER
// for a name that is not in the list.
struct DisplayDevice {
  std::u16string device_name;
  std::u16string device_string;
  std::u16string device_id;
  uint32_t state_flags = 0;  // DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED
};
Result<DisplayDevice> enum_display_device(std::u16string_view device, bool interface_name);

// The device's current mode: its size, colour depth, refresh rate and
// position. ERROR_INVALID_PARAMETER for a name that is not in the list.
struct DisplayMode {
  uint32_t width = 0, height = 0;
  uint32_t bits_per_pixel = 32;
  uint32_t frequency = 0;
  Point position;
};
Result<DisplayMode> current_display_mode(std::u16string_view device);

namespace testing {
// The primary monitor's DPI (0: back to 96), through set_monitors.
void set_monitor_dpi(uint32_t dpi);
}  // namespace testing

}  // namespace os::window
