/*
 * Works out how the compositor should draw a window's frame from its attributes, zoom state and
 * Windows build, and sets the result through DWM. The rules are plain functions of their
 * arguments; apply_frame feeds them the live build and zoom state and keeps the zoom state it used
 * in the window's data. refresh_frame compares against that kept state, so the two have to ask the
 * zoom question in the same way. The dark title bar is handled on its own.
 */
#include "qel_platform_windows/chrome/frame.h"

#include <array>
#include <cstring>

#include "os/env/env.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"

namespace qel_platform_windows::chrome {

namespace {

namespace w = os::window;
using shell::WindowBackdrop;

// DWM takes an attribute as raw bytes, so the value is passed as its four bytes in memory order.
void set_dwm_value(w::Hwnd hwnd, uint32_t attribute, uint32_t value) {
  std::array<uint8_t, 4> bytes{};
  std::memcpy(bytes.data(), &value, sizeof value);
  // An attribute this build does not know keeps its default frame.
  (void)w::dwm::set_attribute(hwnd, attribute, bytes);
}

}  // namespace

uint32_t backdrop_type(WindowBackdrop backdrop, uint32_t build) {
  if (build < kBackdropBuild) return DWMSBT_NONE;
  switch (backdrop) {
    case WindowBackdrop::Window: return DWMSBT_MAINWINDOW;
    case WindowBackdrop::Sidebar: return DWMSBT_TABBEDWINDOW;
    case WindowBackdrop::Popover:
    case WindowBackdrop::Hud: return DWMSBT_TRANSIENTWINDOW;
    case WindowBackdrop::None: break;
  }
  return DWMSBT_NONE;
}

WindowBackdrop effective_backdrop(WindowBackdrop backdrop, uint32_t build) {
  return build >= kBackdropBuild ? backdrop : WindowBackdrop::None;
}

bool follows_zoom(const shell::ResolvedAttributes& a, uint32_t build) {
  if (a.frameless || a.transparent) return true;
  return a.title_bar.style == qel_core::style::kTitleBarHidden && a.backdrop != WindowBackdrop::None &&
         build >= kBackdropBuild;
}

FrameValues frame_values(const shell::ResolvedAttributes& a, bool zoomed, uint32_t build) {
  const bool no_frame = a.frameless || a.transparent;
  FrameValues v;
  v.backdrop_type = backdrop_type(a.backdrop, build);
  if (no_frame) {
    // The conditional binds more loosely than ||, so any one of the three switches the rendering
    // off.
    v.rendering_policy = !a.shadow || a.transparent || zoomed ? DWMNCRP_DISABLED : DWMNCRP_USEWINDOWSTYLE;
  } else {
    v.rendering_policy = zoomed ? DWMNCRP_DISABLED : DWMNCRP_USEWINDOWSTYLE;
  }
  // Corners follow the policy, so a frame that is not rendered is never rounded.
  v.corner_preference = v.rendering_policy == DWMNCRP_DISABLED ? DWMWCP_DONOTROUND : DWMWCP_DEFAULT;
  // True in just the cases where a frameless window keeps its rendering; a framed window gets 0,
  // as it has a frame of its own.
  const int32_t reach = no_frame && a.shadow && !a.transparent && !zoomed ? 1 : 0;
  v.margins = {reach, reach, reach, reach};
  return v;
}

// The build sits in the upper 32 bits of the packed version.
uint32_t os_build() { return static_cast<uint32_t>(os::env::os_version() >> 32); }

void apply_frame(w::Hwnd hwnd, const shell::ResolvedAttributes& attributes) {
  const uint32_t build = os_build();
  // A frame that does not follow the zoom counts as not zoomed even when the window is maximised.
  const bool zoomed = follows_zoom(attributes, build) && w::is_zoomed(hwnd);
  const FrameValues v = frame_values(attributes, zoomed, build);
  set_dwm_value(hwnd, w::dwm::DWMWA_SYSTEMBACKDROP_TYPE, v.backdrop_type);
  set_dwm_value(hwnd, w::dwm::DWMWA_NCRENDERING_POLICY, v.rendering_policy);
  set_dwm_value(hwnd, w::dwm::DWMWA_WINDOW_CORNER_PREFERENCE, v.corner_preference);
  (void)w::dwm::extend_frame_into_client_area(hwnd, v.margins);
  // Kept for refresh_frame; a window without app window data still gets its frame, but no state is
  // kept.
  if (const app_window::WindowDataRef data = app_window::window_data_of(hwnd)) data->frame_zoomed = zoomed;
}

void refresh_frame(w::Hwnd hwnd) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  if (!data) return;
  const bool zoomed = follows_zoom(data->attributes, os_build()) && w::is_zoomed(hwnd);
  // Most size changes leave the zoom state alone and must not set the whole frame again.
  if (zoomed != data->frame_zoomed) apply_frame(hwnd, data->attributes);
}

bool is_fullscreen(w::Hwnd hwnd) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  return data && data->full_screen.has_value();
}

void set_dark_frame(bool dark, w::Hwnd hwnd) {
  std::array<uint8_t, 4> old{};
  // Read before the write, since afterwards the old value is gone. If either call fails, no change
  // can be told and the frame is not forced to redraw.
  const bool read = w::dwm::get_attribute(hwnd, w::dwm::DWMWA_USE_IMMERSIVE_DARK_MODE, old).has_value();
  const uint32_t value = dark ? 1 : 0;
  std::array<uint8_t, 4> bytes{};
  std::memcpy(bytes.data(), &value, sizeof value);
  const bool written = w::dwm::set_attribute(hwnd, w::dwm::DWMWA_USE_IMMERSIVE_DARK_MODE, bytes).has_value();
  if (read && written && old != bytes && w::is_window_visible(hwnd)) {
    (void)w::set_window_pos(hwnd, {}, 0, 0, 0, 0,
                            w::SWP_FRAMECHANGED | w::SWP_NOACTIVATE | w::SWP_NOZORDER | w::SWP_NOMOVE | w::SWP_NOSIZE);
  }
  // Win32 takes a null window here to mean all windows, hence the test.
  if (hwnd) (void)w::invalidate_rect(hwnd, nullptr, false);
}

}  // namespace qel_platform_windows::chrome
