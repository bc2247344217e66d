// Wheel input: a WM_MOUSEWHEEL or WM_MOUSEHWHEEL of an app window becomes
// one WheelInput, which is offered in turn to the hosts under the pointer
// (a native component may take it), to the script as a Wheel event, as a
// zoom when Control is held, and last to native scrolling
// (wheel_scroll.h).
//
// A Wheel handler outside any scroll view owns the turn: following notches
// within 200 ms go to it, wherever the pointer is, and nothing scrolls. A
// handler inside a scroll view hears the wheel and the view scrolls too.
// Control with the vertical wheel imitates a pinch of the nearest view that
// takes pinches, 1.1 times per 48 DIPs, ending 300 ms after the last notch
// (at once when its timer cannot be set, so a zoom never stays open).
//
// A wheel line is 16 logical pixels; a notch (a delta of 120) moves the
// system's wheel scroll lines, read once per UI thread.
#pragma once

#include <array>
#include <cstdint>

#include "os/window/window.h"
#include "qel_platform_windows/input/wheel_scroll.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::input {

inline constexpr float kWheelLinePixels = 16;
inline constexpr std::int32_t kWheelNotch = 120;
// Scrolling by pages counts as this many lines, and no more are taken.
inline constexpr std::uint32_t kMostWheelLines = 20;
// A Control-wheel zoom ends this long after its last notch.
inline constexpr std::uint32_t kWheelZoomEndMs = 300;
// The zoom factor per 48 DIPs of vertical wheel (one notch of three lines).
inline constexpr double kWheelZoomStep = 1.1;
inline constexpr double kWheelZoomStepDips = 48;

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

// The whole wheel path (see the file comment). Shift turns a notched
// vertical wheel horizontal.
void wheel_input(surface::Surface& surface, const WheelInput& input);

// The axis of a view's layout-axis record (its drawn props): the flex
// direction, else the grid's flow, else the record's further hints;
// kAxisNone when the record leaves it undefined. A Wheel handler whose view
// lays out across the wheel's axis does not own the turn.
std::uint8_t layout_axis(const qel_core::records::LayoutAxis& record);

// The zoom timer of notch `notch` fired: the zoom ends unless a later notch
// moved it.
void zoom_timer_fired(std::uint64_t surface_key, std::uint64_t notch);

}  // namespace qel_platform_windows::input
