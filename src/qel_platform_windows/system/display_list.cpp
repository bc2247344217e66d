#include "qel_platform_windows/system/display_list.h"

#include <string>

#include "os/utf.h"
#include "os/window/monitors.h"
#include "os/window/window_values.h"

namespace qel_platform_windows::system {
namespace {

constexpr float kBaseDpi = 96.0f;

qel_core::ambient::Rect logical(const os::window::Rect& r, float scale) {
  return {.x = r.left / scale,
          .y = r.top / scale,
          .width = (r.right - r.left) / scale,
          .height = (r.bottom - r.top) / scale};
}

}  // namespace

std::vector<qel_core::ambient::Display> display_list() {
  std::vector<qel_core::ambient::Display> displays;
  // Every monitor of the desktop, in its order; one whose information
  // cannot be read is left out.
  os::window::enum_display_monitors([&displays](os::window::Hmonitor monitor) {
    auto info = os::window::get_monitor_info(monitor);
    if (!info) return true;
    const uint32_t dpi = os::window::get_dpi_for_monitor(monitor).value_or(static_cast<uint32_t>(kBaseDpi));
    const float scale = dpi == 0 ? 1.0f : static_cast<float>(dpi) / kBaseDpi;
    const double refresh = os::window::monitor_refresh_hz(monitor);
    std::string name;
    if (auto device = os::window::enum_display_device(info->device, false)) name = os::utf8_lossy(device->device_string);
    displays.push_back({.id = monitor.value,
                        .name = std::move(name),
                        .bounds = logical(info->monitor, scale),
                        .visible_bounds = logical(info->work, scale),
                        .scale_factor = scale,
                        .refresh_rate = refresh > 1 ? std::optional<float>(static_cast<float>(refresh)) : std::nullopt,
                        .primary = (info->flags & os::window::MONITORINFOF_PRIMARY) != 0,
                        .cutouts = {}});
    return true;
  });
  return displays;
}

}  // namespace qel_platform_windows::system
