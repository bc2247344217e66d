// The non-client side of app windows that give up the system caption
// (frameless or transparent windows) or keep the system frame while the
// application draws its title bar in the client area: the client area,
// hit tests with resize borders, caption buttons and click-through,
// app-drawn caption buttons, window drags from the application's drag
// regions, and the dark menu bar.
//
// The view tree declares the title bar's parts: a view is a drag region
// (`windowDrag`), a caption button (`windowControl`) or a resize handle
// (`windowResize`); input/chrome_region.h finds the part at a point.
//
// Drags: a left press on a drag region takes the capture and waits. A move
// past the drag rectangle (SM_CXDRAG x SM_CYDRAG at the window's DPI)
// hands the window to the system's move loop; a release before that is a
// click on the region, delivered to the input code as a press and a
// release at the press point. A capture change drops the waiting drag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <optional>

#include "os/window/types.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/input/chrome_region.h"
#include "qel_platform_windows/shell/resolved_attributes.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::chrome {

// The width of a system-style caption button the app draws (logical px).
inline constexpr float kCaptionButtonWidth = 46;
// The title bar's height when the app gives none (logical px).
inline constexpr float kDefaultTitleBarHeight = 32;
// The most of the system frame's visible top border kept above a title bar
// in the client area (physical px).
inline constexpr int32_t kMaxVisibleTopBorder = 8;
// The dark menu bar's background (0x00BBGGRR: RGB(43, 43, 43)).
inline constexpr uint32_t kDarkMenuBarColor = 0x002B2B2B;
// How far past the bar's right end the dark fill reaches (px).
inline constexpr int32_t kMenuBarFillOverhang = 4;
// A dark bar item whose menu is open or that is hot (RGB(65, 65, 65)).
inline constexpr uint32_t kDarkMenuItemHotColor = 0x00414141;
// A dark bar item's label: white, or grey (RGB(128, 128, 128)) while the
// item is grayed or disabled or the window inactive.
inline constexpr uint32_t kDarkMenuTextColor = 0x00FFFFFF;
inline constexpr uint32_t kDarkMenuDimTextColor = 0x00808080;
// The label is read into a buffer of this many code units.
inline constexpr std::size_t kMenuLabelBuffer = 256;

// The system-style caption buttons the app draws, from the window's right
// edge leftwards: close, then maximise for a window that can be maximised
// and resized, then minimise for one that can be minimised.
struct CaptionButtons {
  std::array<os::window::LResult, 3> codes{};
  std::size_t count = 0;
};
CaptionButtons caption_buttons(const shell::ResolvedAttributes& attributes);

// Where the caption buttons stand (DIPs): their top, height and distance
// from the right edge. The title bar's height b is the configured one (32
// without one); a controls offset (x, y) insets them by y from the bar's
// top and bottom (y kept within 0..b/2), and by x from the right edge. A height below 0 or not a number counts
// as 32 then.
struct CaptionBand {
  float top = 0;
  float height = kDefaultTitleBarHeight;
  float right_offset = 0;
  friend bool operator==(const CaptionBand&, const CaptionBand&) = default;
};
CaptionBand caption_button_band(const shell::ResolvedAttributes& attributes);

// The area the caption buttons of a title bar in the client area take
// from the top right corner: (height, width) in DIPs, (0, 0) for a window
// that draws none.
std::pair<float, float> caption_button_area(os::window::Hwnd hwnd);

// The window has no system caption: frameless or transparent.
bool no_system_caption(const shell::ResolvedAttributes& attributes);
// The system frame stays while the app draws the title bar in the client
// area.
bool title_bar_in_client(const shell::ResolvedAttributes& attributes);

// SM_CYFRAME + SM_CXPADDEDBORDER at the window's DPI: t.
int32_t border_thickness(os::window::Hwnd hwnd);

// WM_NCCALCSIZE with wParam 1: a window without the system caption keeps
// the whole window as its client area, inset by t on every side while
// maximised (so the content stays on the monitor); a title bar in the
// client area keeps the system frame but moves the client's top up to the
// visible top border (t while maximised). None: not handled.
std::optional<os::window::LResult> nc_calc_size(os::window::Hwnd hwnd, os::window::WParam wparam,
                                                os::window::LParam lparam);

// WM_NCACTIVATE: keeps the inactive mark and repaints every window of the
// surface; a window without the system caption or with its title bar in
// the client area has the default answer without the frame repainting
// (lParam -1), any other the default with the real lParam.
os::window::LResult nc_activate(surface::Surface& surface, app_window::WindowData& data, os::window::Hwnd hwnd,
                                os::window::WParam wparam, os::window::LParam lparam);

// WM_NCHITTEST: HTTRANSPARENT for a window that ignores the pointer; the
// default procedure's frame codes as the window's attributes allow them;
// in the client area custom resize borders of t (corners 2t along each
// edge) for a resizable window without the system caption, the top border
// and the system-style caption buttons of a title bar in the client area,
// then what the view tree declares.
os::window::LResult nc_hit_test(surface::Surface& surface, const app_window::WindowData& data, os::window::Hwnd hwnd,
                                os::window::LParam lparam);

struct NcAnswer {
  bool handled = false;
  os::window::LResult result = 0;
};
// The non-client mouse messages (WM_NCMOUSEMOVE to WM_NCXBUTTONDBLCLK,
// WM_NCMOUSELEAVE) with their hit code: app-drawn caption buttons act on a
// press and a release on the same button; a caption press on a drag
// region arms a drag; a caption right-press the view tree's context menu
// takes opens no system menu.
NcAnswer nc_mouse(surface::Surface& surface, app_window::WindowData& data, os::window::Hwnd hwnd, uint32_t message,
                  int64_t hit, os::window::LParam lparam);

// WM_MOUSEMOVE with a waiting drag of the window: consumed (see above).
bool drag_threshold(surface::Surface& surface, const app_window::WindowData& data, os::window::Hwnd hwnd,
                    os::window::LParam lparam);
// WM_LBUTTONUP with a waiting drag of the window: the click on the region;
// answers whether there was one.
bool finish_drag_click(surface::Surface& surface, os::window::Hwnd hwnd);
// Drops a waiting drag of the window.
void cancel_drag(surface::Surface& surface, os::window::Hwnd hwnd);

// WM_UAHDRAWMENU of a window with a menu bar while the menus are dark: the
// bar filled with the dark colour; none (the system draws it) otherwise, or
// when the bar cannot be read. WM_UAHDRAWMENUITEM likewise: the item's
// rectangle filled (the hot colour while it is selected or hot), its label
// drawn centred on one line, white or dimmed by its state, its "&" marks
// hidden when the state asks for no keyboard cues.
std::optional<os::window::LResult> draw_menu_bar(bool dark, os::window::Hwnd hwnd, uint32_t message,
                                                 os::window::LParam lparam);

// After the system painted the frame (WM_NCPAINT, WM_NCACTIVATE) of a
// window with a menu bar while the menus are dark: the light line under the
// bar, across the client area's width, painted over in the bar's colour.
void paint_menu_bar_line(bool dark, os::window::Hwnd hwnd);

// The stage of the window's handler that serves the above; Continue for
// every other message.
app_window::Answer handle_chrome_message(surface::Surface& surface, app_window::WindowData& data,
                                         os::window::Hwnd hwnd, uint32_t message, os::window::WParam wparam,
                                         os::window::LParam lparam);

}  // namespace qel_platform_windows::chrome
