// The script's menus made ready for their users: the list a platform menu
// shows (surplus separators dropped, inline sections folded into their
// parent), the same list reduced to plain actions (what a menu-valued prop
// keeps), and the action whose shortcut a key press names.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "qel_core/messages/menus.h"

namespace qel_core::services {
struct MenuItem;
struct Entry;
}  // namespace qel_core::services

namespace qel_core::messages::menu {

// Runs of separators become one, trailing separators go (a leading one
// stays); a submenu keeps its place with its items built the same way; an
// inline submenu's items stand in the list itself between separators, all
// disabled when the section is.
std::vector<MenuItem> build_entries(std::span<const MenuItem> entries);

// The built list with only the actions that have a label and no role
// (label, enabled state and select callback kept; no shortcut, no role),
// and separators only between actions. Submenus are dropped.
std::vector<MenuItem> plain_actions(std::span<const MenuItem> entries);

// The first enabled action, depth first through enabled submenus, whose
// shortcut has the pressed key and exactly the pressed Ctrl, Alt, Shift and
// Meta flags. Actions with an editing role (undo, redo, cut, copy, paste,
// select all) are never found: their keys belong to the focused text.
std::optional<MenuAction> find_shortcut(std::span<const MenuItem> entries, const Keystroke& pressed);
// The same search through a menu as the platform holds it.
std::optional<services::Entry> find_shortcut(std::span<const services::MenuItem> entries, const Keystroke& pressed);

}  // namespace qel_core::messages::menu
