/*
 * Turns a scale factor's text into a DPI, and SDL's display records into monitor descriptions, by
 * computation alone and without calling SDL. A forced DPI passed to monitors_from_displays
 * replaces the computed one for every display.
 */
#include "os/window/sdl/sdl_monitors.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "os/utf.h"
#include "os/window/window_values.h"

namespace os::window::sdl {

namespace {
constexpr double kMinForcedScale = 0.5;
constexpr double kMaxForcedScale = 8.0;
constexpr uint32_t kSdlDpiStep = 24;
constexpr uint32_t kSdlUnknownRefreshHz = 60;
}  // namespace

std::optional<uint32_t> forced_dpi(std::string_view scale) {
  double value = 0;
  const char* end = scale.data() + scale.size();
  const auto [ptr, ec] = std::from_chars(scale.data(), end, value);
  // Text left after the number ("1.5x") fails the `ptr` test. The range test is negated so that
  // NaN, which fails both comparisons, is refused too.
  if (ec != std::errc() || ptr != end || !(value >= kMinForcedScale && value <= kMaxForcedScale)) return std::nullopt;
  return static_cast<uint32_t>(std::lround(USER_DEFAULT_SCREEN_DPI * value));
}

std::vector<MonitorDescription> monitors_from_displays(std::span<const SdlDisplay> displays,
                                                       std::optional<uint32_t> forced) {
  std::vector<MonitorDescription> out;
  for (size_t i = 0; i < displays.size(); ++i) {
    const SdlDisplay& d = displays[i];
    MonitorDescription m;
    const std::string number = std::to_string(i + 1);
    m.device_name = u"\\\\.\\DISPLAY" + utf16_lossy(number);
    m.interface_name = u"\\\\?\\DISPLAY#SDL#" + utf16_lossy(d.name) + u"#" + utf16_lossy(number);
    m.display_name = utf16_lossy(d.name);
    m.monitor = d.bounds;
    m.work = d.usable.empty() ? d.bounds : d.usable;
    uint32_t dpi = USER_DEFAULT_SCREEN_DPI;
    // Tested before lround, which has no defined result for NaN or an infinity.
    if (d.dpi > 0 && std::isfinite(d.dpi)) {
      const auto steps = static_cast<uint32_t>(std::lround(d.dpi / kSdlDpiStep));
      // 141.5 / 24 is about 5.9, so 6 steps give 144; 60 gives 3 steps, 72, which is raised to 96.
      dpi = std::max(USER_DEFAULT_SCREEN_DPI, steps * kSdlDpiStep);
    }
    // A forced value skips the floor of 96: a scale of 0.5 gives 48.
    m.dpi = forced.value_or(dpi);
    m.refresh_hz = d.refresh_hz > 0 ? static_cast<uint32_t>(d.refresh_hz) : kSdlUnknownRefreshHz;
    m.primary = i == 0;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace os::window::sdl
