// `Menu` of `qel/desktop`: `setApplicationMenu(menu)` sets the
// application's menu, which the desktop platforms show as the menu bar of
// their windows. The menu is an array of item objects read by the menu
// decoder (`menus::decode_menu`); a decode failure throws a TypeError
// "qel/desktop: " and the decoder's text, and leaves the menu shown and
// its functions as they were. Null or undefined takes the menu away.
//
// The items' `onSelect` functions are kept in two generations: the new
// menu's become current, the menu shown until now keeps its functions for
// one more replacement (a pick in it may still be on its way), and the
// generation before that is released. A pick reaches the script as the
// root node's `onMenu` event, which calls the item's function.
//
// On platforms other than the desktop ones the call does nothing.
//
// `popup(menu, {x, y})` shows a menu over the focused window (Windows) or
// the main one; its promise resolves when the menu closes or a later popup
// replaces it, and a bad menu rejects it.
//
// `perform(role)` asks the platform to run one of the fifteen menu roles
// ("about" ... "close") as its item would; `setMenuBar(mode)` shows the
// menu bar ("shown") or hides it until Alt ("autoHide"). Both go to the
// main window.
//
// `Tray.set(spec)` shows the notification-area icon: `icon`, `title` (runs
// of `{text, color?}`, each colour kept as HSLA), `titlePlacement`
// ("right" or "left"), `tooltip`, `menu` and `onClick` (called with
// {bounds}). Its functions are kept in two generations like the
// application menu's; null or undefined takes the icon away. Engine thread
// only.
#pragma once

#include <vector>

#include "qel_core/messages/menus.h"
#include "qel_core/services/menu.h"
#include "quickjs.h"

namespace qel_js::inline ui::desktop_menu {

inline constexpr const char* kDesktopError = "qel/desktop: {}";
inline constexpr const char* kNotARole = "Menu.perform: expected a menu role (\"copy\", \"paste\", \u2026)";
inline constexpr const char* kNotAMenuBarMode = "Menu.setMenuBar: the mode is \"shown\" or \"autoHide\"";
inline constexpr const char* kTrayNotObject = "qel/desktop: Tray.set takes an object or null";
inline constexpr const char* kTrayIcon = "qel/desktop: the tray's `icon` is a URL or an imported image";
inline constexpr const char* kTrayTitleShape =
    "qel/desktop: the tray's `title` is an array of `{ text, color? }`, `text` a string";
inline constexpr const char* kTrayColor = "qel/desktop: the tray's title color `{}` is not a CSS color";
inline constexpr const char* kTrayPlacement = "qel/desktop: the tray's `titlePlacement` is \"right\" or \"left\"";

// The decoded items as the platform's menu records (labels, icons by
// URL, roles, command ids from the `onSelect` callback ids, shortcuts).
qel_core::services::MenuItems native_menu(const std::vector<qel_core::messages::MenuItem>& items);

// The values of the `Menu` and `Tray` exports.
JSValue menu_value(JSContext* ctx);
JSValue tray_value(JSContext* ctx);

}  // namespace qel_js::ui::desktop_menu
