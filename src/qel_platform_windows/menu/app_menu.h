// The application menu as the menu bars show it: the script's menu
// completed the way Windows users expect. A Quit item ends the first
// top-level menu when the application has none; a standard Edit menu
// (Undo, Redo, Cut, Copy, Paste, Select All) follows the first menu when
// the application has neither an Edit menu of its own (its label read as
// "Edit" in any language of the built-in menu strings) nor any edit role;
// top-level menus without a label are named "Window" when they hold a
// window role (minimize, zoom, close) and "Edit" otherwise, or by the
// labels the application set for them. The script's own list is never
// changed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "qel_core/i18n/menu_strings.h"
#include "qel_core/services/menu.h"

namespace qel_platform_windows::menu {

using SharedMenu = std::shared_ptr<const qel_core::services::MenuItems>;

// None without an application menu; an empty one stays empty.
SharedMenu assemble_app_menu(const SharedMenu& app_menu, const qel_core::i18n::MenuStrings* labels);

// Whether an item or submenu of the tree, at any depth, carries an icon.
bool uses_icons(const qel_core::services::MenuItems& items);

// A label as the Edit-menu test compares it: without "&", trimmed of white
// space, lower case.
std::string comparable_label(std::string_view label);
// The same form of a label without "&" by ICU's trim and root lower casing,
// which comparable_label uses for a label outside ASCII (and answers alike
// without ICU for an ASCII one).
std::string comparable_by_icu(std::string_view bare);
// Whether a top-level menu's label names the Edit menu in one of the
// languages of the built-in menu strings.
bool is_edit_menu_label(std::string_view label);

}  // namespace qel_platform_windows::menu
