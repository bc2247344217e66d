#include "qel_platform_windows/system/display_list.h"

#include "os/window/metrics.h"
#include "os/window/window_values.h"

namespace qel_platform_windows::system {
namespace {

constexpr float kBaseDpi = 96.0f;

qel_core::element::ambient::Rect logical(const os::window::Rect& r, float scale) {
  return {.x = r.left / scale,
          .y = r.top / scale,
          .width = (r.right - r.left) / scale,
          .height = (r.bottom - r.top) / scale};
}

}  // namespace

std::vector<qel_core::element::ambient::Display> display_list() {
  std::vector<qel_core::element::ambient::Display> displays;
  // The desktop has one monitor so far; the list grows with the window
  // system's monitor enumeration.
  const os::window::Hmonitor monitor = os::window::primary_monitor();
  auto info = os::window::get_monitor_info(monitor);
  if (!info) return displays;
  const uint32_t dpi = os::window::get_dpi_for_monitor(monitor).value_or(static_cast<uint32_t>(kBaseDpi));
  const float scale = dpi == 0 ? 1.0f : static_cast<float>(dpi) / kBaseDpi;
  const double refresh = os::window::monitor_refresh_hz(monitor);
  displays.push_back({.id = monitor.value,
                      .name = {},
                      .bounds = logical(info->monitor, scale),
                      .visible_bounds = logical(info->work, scale),
                      .scale_factor = scale,
                      .refresh_rate = refresh > 0 ? std::optional<float>(static_cast<float>(refresh)) : std::nullopt,
                      .primary = (info->flags & os::window::MONITORINFOF_PRIMARY) != 0,
                      .cutouts = {}});
  return displays;
}

}  // namespace qel_platform_windows::system
