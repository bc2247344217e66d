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
// `perform(role)` asks the platform to run one of the fifteen menu roles
// ("about" ... "close") as its item would; `setMenuBar(mode)` shows the
// menu bar ("shown") or hides it until Alt ("autoHide"). Both go to the
// main window. Engine thread only.
#pragma once

#include <vector>

#include "qel_core/messages/menus.h"
#include "qel_core/services/menu.h"
#include "quickjs.h"

namespace qel_js::inline ui::desktop_menu {

inline constexpr const char* kDesktopError = "qel/desktop: {}";
inline constexpr const char* kNotARole = "Menu.perform: expected a menu role (\"copy\", \"paste\", \u2026)";
inline constexpr const char* kNotAMenuBarMode = "Menu.setMenuBar: the mode is \"shown\" or \"autoHide\"";

// The decoded items as the platform's menu records (labels, icons by
// URL, roles, command ids from the `onSelect` callback ids, shortcuts).
qel_core::services::MenuItems native_menu(const std::vector<qel_core::messages::MenuItem>& items);

// The value of the `Menu` export.
JSValue menu_value(JSContext* ctx);

}  // namespace qel_js::ui::desktop_menu
