// Popup windows of overlays: keeping each surface's overlay list in line
// with the overlay views of its visible windows.
//
// The sync (after every batch of view updates, on window changes and
// before overlays are drawn) looks at the direct children of the root view
// of each visible, not minimised window (the secondary windows in list
// order, the main window last). Each overlay among them keeps its popup
// window while it stays under a root of the same window; every other entry
// is destroyed, and an overlay without a window gets a new one: hidden,
// layered, never activated, owned by that window and composed. A window
// that cannot be made or composed leaves its overlay without one until the
// next sync ("popup: cannot make an overlay's window: {}", "popup: cannot
// compose an overlay's window: {}"). While no overlay exists anywhere the
// sync returns before allocating.
//
// A popup window covers the overlay's painted extent in screen pixels plus
// a margin of 12 logical units; it moves only when the content leaves it,
// the owner's scale changes, or it grew to more than four times the
// content's area, so that an animated overlay does not resize its window
// every frame. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "os/window/types.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/popup/popup_window.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::popup {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::popup";
inline constexpr std::string_view kCannotMakeWindow = "popup: cannot make an overlay's window: {}";
inline constexpr std::string_view kCannotCompose = "popup: cannot compose an overlay's window: {}";
inline constexpr char16_t kPopupClass[] = u"QelPopup";

// WS_EX_NOACTIVATE | WS_EX_NOREDIRECTIONBITMAP | WS_EX_LAYERED | WS_EX_TOOLWINDOW.
inline constexpr std::uint32_t kPopupExStyle = 0x0828'0080;
// The margin around an overlay's content, logical units.
inline constexpr float kMarginUnits = 12;

// Whether the view is shown as an overlay when it is a direct child of a
// window's root view.
bool is_overlay(const view::View& view);

// ceil(scale x 12) as i32, saturated (NaN gives 0).
std::int32_t margin(float scale);

// The overlay's painted extent (its subtree's bounds through its 2D
// transform, else its box) in screen pixels, without the margin, for the
// owner's client origin and scale: left and top rounded down, right and
// bottom up.
struct ScreenRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};
ScreenRect overlay_screen_rect(const view::View& view, os::window::Point origin, float scale);

// A window that shows a view tree: its root, its handle and its id.
struct VisibleWindow {
  view::ViewRef root;
  os::window::Hwnd hwnd;
  std::uint32_t window_id = 1;
};
// The surface's open secondary windows in list order, then the main
// window, keeping those that are visible and not minimised.
std::vector<VisibleWindow> visible_window_roots(surface::Surface& surface);

// The scale of a window: the main window's for id 1, else its DPI / 96.
float owner_scale(os::window::Hwnd hwnd);

// Brings the surface's overlay list in line with its overlay views.
void sync_overlay_windows(surface::Surface& surface);

// Moves the entry's window over its overlay when the content no longer
// fits (or the scale changed, or the window is too large), clearing its
// drawn mark.
void place_overlay_window(PopupWindow& entry);

// Destroys the entry's window: the overlay window count goes down, the
// window leaves the shown-overlay registry, its overlay is marked dirty and
// its render state dropped.
void destroy_overlay_window(PopupWindow& entry);

// Destroys the popup windows that `owner` owns (its WM_DESTROY) and forgets
// its work area.
void forget_owner(surface::Surface& surface, os::window::Hwnd owner);

// Whether the screen point lies on the layout box of the overlay that the
// popup window shows: left and top edges inside, right and bottom outside.
bool overlay_hit(surface::Surface& surface, os::window::Hwnd popup, os::window::Point screen);

// The entry of a popup window (none for another window).
PopupWindowRef entry_of_window(surface::Surface& surface, os::window::Hwnd popup);
// The popup window of the overlay with that node id as an automation root:
// the overlay's view, its popup window and the owner's scale; none when the
// overlay has no live popup window.
std::optional<app_window::RootWindow> popup_for_root(surface::Surface& surface, std::uint32_t overlay_id);

// The UI thread's count of popup windows made and not yet destroyed.
std::uint64_t overlay_window_count();

// Whether the view is an overlay that its own popup window shows: the
// window's own drawing then leaves it out. False at once while the thread
// has no popup window.
bool shown_in_popup(const view::View& view);

// Forgets the thread's popup bookkeeping (the count, the shown views, the
// class registration and the shown-overlay registry).
void reset_popups_for_testing();

}  // namespace qel_platform_windows::popup
