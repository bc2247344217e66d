// The desktop's monitors as the SDL backend makes them from SDL's displays.
//
// Each SDL display becomes a monitor: its bounds and usable bounds the
// monitor and work rectangles, its name the display name, its device name
// "\\.\DISPLAYn" (n from 1 in SDL's order) and a device interface name made
// of both, its current mode's refresh rate (60 Hz when SDL knows none); the
// first display is the primary one. The effective DPI is SDL's horizontal
// DPI rounded to a step of 24 (a scale step of 25 %), at least 96, or 96
// when SDL knows none; QEL_OS_SCALE, a scale factor from 0.5 to 8 ("1.5"),
// forces round(96 × scale) for every monitor.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/window/monitors.h"

namespace os::window::sdl {

inline constexpr char kScaleVariable[] = "QEL_OS_SCALE";

struct SdlDisplay {
  std::string name;
  Rect bounds;
  Rect usable;
  float dpi = 0;        // 0: unknown
  int refresh_hz = 0;   // 0: unknown
};

// None for a value that is no scale factor in the range.
std::optional<uint32_t> forced_dpi(std::string_view scale);
std::vector<MonitorDescription> monitors_from_displays(std::span<const SdlDisplay> displays,
                                                       std::optional<uint32_t> forced);

}  // namespace os::window::sdl
