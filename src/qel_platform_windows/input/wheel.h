// Wheel input: a WM_MOUSEWHEEL or WM_MOUSEHWHEEL of an app window becomes
// one WheelInput, and the wheel scrolls the innermost scroll view under the
// pointer that can still move its way: a notched wheel in a short
// animation, a precise device (touchpad, high-resolution wheel) at once.
//
// A wheel line is 16 logical pixels; a notch (a delta of 120) moves the
// system's wheel scroll lines, read once per UI thread.
#pragma once

#include <array>
#include <cstdint>

#include "os/window/window.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::input {

inline constexpr float kWheelLinePixels = 16;
inline constexpr std::int32_t kWheelNotch = 120;
// Scrolling by pages counts as this many lines, and no more are taken.
inline constexpr std::uint32_t kMostWheelLines = 20;
// How long a notch's scroll animation runs.
inline constexpr double kWheelAnimationMs = 150;

struct WheelInput {
  // Seconds on the surface's clock.
  double time = 0;
  // Window logical pixels.
  float x = 0;
  float y = 0;
  // Logical pixels; turning the wheel away from the user gives dy < 0.
  float dx = 0;
  float dy = 0;
  // Shift, control, alt, meta (either system key), each 0 or 1.
  std::array<std::uint8_t, 4> modifiers{};
  // The delta was not a whole number of notches.
  std::uint8_t precise = 0;
};

// The system's wheel scroll lines, read on this thread's first call: by
// pages counts as 20, 0 as 1, more than 20 as 20.
std::uint32_t wheel_scroll_lines();
// Forgets this thread's cached lines.
void reset_wheel_lines_for_testing();

// The record of a wheel message of `hwnd` whose scale is `scale`.
WheelInput make_wheel_input(const surface::Surface& surface, os::window::Hwnd hwnd, std::uint32_t message,
                            os::window::WParam wparam, os::window::LParam lparam, float scale);

// Scrolls by the wheel: the innermost scroll view under the point (in the
// surface's input root) whose range still lets it move that way takes the
// whole delta. Shift turns a notched vertical wheel horizontal.
void wheel_input(surface::Surface& surface, const WheelInput& input);

}  // namespace qel_platform_windows::input
