// The script's menus made ready for their users: the list a platform menu
// shows (surplus separators dropped, inline sections folded into their
// parent), the same list reduced to plain actions (what a menu-valued prop
// keeps), and the action whose shortcut a key press names.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "qel_core/messages/menus.h"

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

// The roles whose keys belong to the focused text: undo ... selectAll.
inline constexpr uint8_t kFirstEditingRole = 5;
inline constexpr uint8_t kLastEditingRole = 10;

// Whether an action answers the pressed key: enabled, with exactly its
// shortcut, and no editing role.
bool shortcut_applies(bool enabled, uint8_t role, const std::optional<Keystroke>& shortcut, const Keystroke& pressed);

// The search of `find_shortcut` over any form of a menu tree whose items
// hold an action or a submenu (with `enabled` and `items`) in `item`.
template <class Action, class Submenu, class Item>
const Action* find_shortcut_in(std::span<const Item> entries, const Keystroke& pressed) {
  for (const Item& entry : entries) {
    if (const auto* action = std::get_if<Action>(&entry.item)) {
      if (shortcut_applies(action->enabled, action->role, action->shortcut, pressed)) return action;
    } else if (const auto* submenu = std::get_if<Submenu>(&entry.item)) {
      if (!submenu->enabled) continue;
      if (const Action* found = find_shortcut_in<Action, Submenu, Item>(submenu->items, pressed)) return found;
    }
  }
  return nullptr;
}

}  // namespace qel_core::messages::menu
