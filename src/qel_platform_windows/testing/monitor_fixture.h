// Desktops of several monitors for tests and benchmarks: each monitor is
// named once (its device, interface and display names follow the name) and
// keeps a taskbar strip out of its work area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/window/monitors.h"

namespace qel_platform_windows::testing {

struct FixtureMonitor {
  const char* name;
  os::window::Rect rect;
  uint32_t dpi = 96;
  bool primary = false;
  // The taskbar's strip at the top or the bottom of the work area.
  int32_t taskbar_top = 0;
  int32_t taskbar_bottom = 40;
};

inline std::u16string fixture_text(const char* text) {
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Device "\\.\N", interface "\\?\DISPLAY#N", display name "Panel N".
inline os::window::MonitorDescription describe_monitor(const FixtureMonitor& m) {
  const std::u16string name = fixture_text(m.name);
  os::window::MonitorDescription d;
  d.device_name = u"\\\\.\\" + name;
  d.interface_name = u"\\\\?\\DISPLAY#" + name;
  d.display_name = u"Panel " + name;
  d.monitor = m.rect;
  d.work = {m.rect.left, m.rect.top + m.taskbar_top, m.rect.right, m.rect.bottom - m.taskbar_bottom};
  d.dpi = m.dpi;
  d.primary = m.primary;
  return d;
}

inline void use_monitors(const std::vector<FixtureMonitor>& monitors) {
  std::vector<os::window::MonitorDescription> list;
  for (const FixtureMonitor& m : monitors) list.push_back(describe_monitor(m));
  os::window::set_monitors(list);
}

}  // namespace qel_platform_windows::testing
