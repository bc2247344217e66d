// How the compositor draws an app window's frame: the system backdrop, the
// non-client rendering policy, the corner preference and the frame's reach
// into the client area, from the window's resolved attributes; and the dark
// or light title bar.
//
// A frameless window with a shadow keeps the compositor's rendering and a
// one-pixel frame extension, which gives it the system shadow; maximised
// (zoomed), or transparent, or without a shadow, it has its rendering
// switched off and square corners. System backdrops exist from build 22621
// on; before that every backdrop is "none".
#pragma once

#include <cstdint>

#include "os/window/dwm.h"
#include "os/window/types.h"
#include "qel_platform_windows/shell/resolved_attributes.h"

namespace qel_platform_windows::chrome {

inline constexpr uint32_t kBackdropBuild = 22621;
// DWMWA_SYSTEMBACKDROP_TYPE values.
inline constexpr uint32_t DWMSBT_NONE = 1;
inline constexpr uint32_t DWMSBT_MAINWINDOW = 2;
inline constexpr uint32_t DWMSBT_TRANSIENTWINDOW = 3;
inline constexpr uint32_t DWMSBT_TABBEDWINDOW = 4;
// DWMWA_NCRENDERING_POLICY and DWMWA_WINDOW_CORNER_PREFERENCE values.
inline constexpr uint32_t DWMNCRP_USEWINDOWSTYLE = 0;
inline constexpr uint32_t DWMNCRP_DISABLED = 1;
inline constexpr uint32_t DWMWCP_DEFAULT = 0;
inline constexpr uint32_t DWMWCP_DONOTROUND = 1;

struct FrameValues {
  uint32_t backdrop_type = DWMSBT_NONE;
  uint32_t rendering_policy = DWMNCRP_USEWINDOWSTYLE;
  uint32_t corner_preference = DWMWCP_DEFAULT;
  os::window::dwm::Margins margins;
  friend bool operator==(const FrameValues&, const FrameValues&) = default;
};

// The backdrop as the system draws it on that build.
uint32_t backdrop_type(shell::WindowBackdrop backdrop, uint32_t build);
shell::WindowBackdrop effective_backdrop(shell::WindowBackdrop backdrop, uint32_t build);
// Whether the frame follows the zoom state: frameless and transparent
// windows always, a framed one with a hidden title bar and a backdrop from
// build 22621 on.
bool follows_zoom(const shell::ResolvedAttributes& attributes, uint32_t build);
// The values for the attributes, `zoomed` the zoom state when the frame
// follows it (else false).
FrameValues frame_values(const shell::ResolvedAttributes& attributes, bool zoomed, uint32_t build);

// The Windows build the UI thread runs on.
uint32_t os_build();

// Sets the backdrop, rendering policy, corners and frame extension (each
// call on its own: one failing does not stop the others); an app window of
// this thread keeps the zoom state they were set for.
void apply_frame(os::window::Hwnd hwnd, const shell::ResolvedAttributes& attributes);
// After WM_SIZE: a window whose frame follows the zoom state has it set
// again when the zoom state differs from the one it was set for.
void refresh_frame(os::window::Hwnd hwnd);
// Whether the window is an app window of this thread that is full screen.
bool is_fullscreen(os::window::Hwnd hwnd);
// The dark or light title bar. A visible window whose value changed has its
// frame redrawn at once; any window repaints.
void set_dark_frame(bool dark, os::window::Hwnd hwnd);

}  // namespace qel_platform_windows::chrome
