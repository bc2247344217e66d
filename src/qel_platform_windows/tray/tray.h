// The UI thread's tray icon: one notification-area icon per thread, owned
// by the main window's root window.
//
// The slot is empty until the application asks for an icon (SetTray). The
// icon shows the window's own icon until the image the request names has
// loaded; that image is scaled to the small icon's side at the window's DPI
// (and made again when the DPI changes). When the shell starts again
// ("TaskbarCreated") every icon is gone: the owner's icon is marked not
// added and added again. When its window is destroyed the icon is taken
// out of the slot, deleted from the notification area and its image
// destroyed when the record owns it.
//
// A press of the icon (its callback message, MSG_TRAY_ICON, in the
// version-4 form) sends `onMenu` on node 1 with the click id and the icon's
// rectangle in logical pixels when the application listens for clicks;
// otherwise, and for the context-menu request, the tray's menu pops up at
// the press.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/window/types.h"
#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/view/image_state.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::tray {

// The id of the thread's icon in the notification area.
inline constexpr uint32_t kIconId = 1;

inline constexpr std::string_view kLogTarget = "qel_platform_windows::tray";
inline constexpr const char* kIconLoadFailed = "tray icon {}";
inline constexpr const char* kCannotMakeIcon = "tray icon: cannot make an icon";
inline constexpr std::u16string_view kPersonalizeKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr std::u16string_view kSystemUsesLightTheme = u"SystemUsesLightTheme";

// What the script asked the icon to be.
struct TrayDescription {
  std::string tooltip;
  std::shared_ptr<const qel_core::services::MenuItems> menu;
  // 0: nobody listens for clicks.
  uint32_t click_id = 0;
  // The image's source (none: the window's own icon) and whether it is a
  // monochrome template that takes the taskbar's ink.
  std::optional<std::string> icon;
  bool template_icon = false;
};

struct TrayIcon {
  os::window::Hwnd owner;
  TrayDescription description;
  // In the notification area now.
  bool added = false;
  os::window::Hicon icon;
  // The record made the image and destroys it.
  bool icon_owned = false;
  // The load of the icon's image while it runs; releasing it cancels the
  // load.
  std::shared_ptr<void> pending_load;
  // The source the shown or loading image came from.
  std::optional<std::string> loaded_source;
  // The icon shows the image its load gave.
  bool icon_ready = false;
  // That image (premultiplied BGRA), kept to make the icon again at
  // another size.
  std::optional<view::IconImage> image;
};

// The thread's icon; none while the application shows none.
std::optional<TrayIcon>& slot();

// The SetTray request: without a menu, an icon or a tooltip and press id
// the icon goes; otherwise the thread's icon is made for the main window's
// root window (or changed) and shown with the request's tooltip and press
// id, and a new image source starts loading. A title is not shown: the
// notification area has no place for text beside an icon.
void set_tray(surface::Surface& surface, const qel_core::messages::WindowCommand& request);
void set_tray(surface::Surface& surface, std::optional<TrayDescription> description);

// The tooltip: the description's, else the notification identity's
// display name, else the owner's title; at most 127 UTF-16 units.
std::u16string tooltip_of(const TrayIcon& icon);

// Adds or changes the icon in the notification area (NIM_MODIFY when it is
// there, falling back to NIM_ADD; version-4 callbacks after an add);
// answers whether the area holds it.
bool show_tray_icon(TrayIcon& icon);

// The icon's pixels at `side` from its image: scaled into the square and,
// for a template, inked white on a dark taskbar (or when the theme cannot
// be read) and black on a light one.
std::vector<uint8_t> tray_pixels(const view::IconImage& image, uint32_t side, bool template_icon);

// Makes the icon from its image at `side` pixels a side and shows it; a
// failure is warned of and the shown icon stays. Without an image nothing
// happens.
void make_tray_icon(TrayIcon& icon, uint32_t side);

// The small icon's side at the window's DPI (96 when it has none), at
// least 1.
uint32_t tray_side(os::window::Hwnd hwnd);

// The icon an entry without its own shows: the executable's icon when it
// carries one, else the window's small icon; none when neither exists. The
// tray never destroys it.
std::optional<os::window::Hicon> default_icon(os::window::Hwnd hwnd);

// MSG_TRAY_ICON at `hwnd`.
void on_tray_message(surface::Surface& surface, os::window::Hwnd hwnd, os::window::WParam wparam,
                     os::window::LParam lparam);

// "TaskbarCreated" on `hwnd`: the icon it owns is added again.
void readd_for_window(os::window::Hwnd hwnd);

// WM_DPICHANGED on `hwnd`: the icon it owns is made at the new size.
void dpi_changed(os::window::Hwnd hwnd);

// The teardown of `hwnd`: the icon it owns leaves the slot and the area.
void remove_for_window(os::window::Hwnd hwnd);

// The end of the load of the icon's image, run on the UI thread by the
// load's completion: `done` is set whatever the outcome. A failure is
// logged ("tray icon {}" with its message) and changes nothing else. A
// loaded image is dropped when the thread shows no icon any more;
// otherwise the icon's pending load is released, the icon becomes ready
// and shows the image.
void icon_loaded(const std::shared_ptr<std::atomic<bool>>& done, std::variant<view::IconImage, std::string> result);

}  // namespace qel_platform_windows::tray
