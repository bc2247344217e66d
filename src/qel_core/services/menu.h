// Menus the core hands on to the platform: before a menu leaves the engine
// every icon it names goes through the media grant, so that a menu cannot
// show a local file the application was not granted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/access/read_roots.h"
#include "qel_core/input/keystroke.h"
#include "qel_core/messages/prop.h"

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::services {

inline constexpr std::string_view kMenuIconWords = "the menu icon";

struct MenuItem;
using MenuItems = std::vector<MenuItem>;
using SharedMenuItems = std::shared_ptr<const MenuItems>;

// The role byte of an item without a standard role.
inline constexpr std::uint8_t kNoMenuRole = 255;

struct Separator {};
// An item the user can pick. `command` is the id the pick reports back
// (the item's callback id; 0 when nothing listens); `role` a standard
// action of the menu roles (about 0 ... close 14). A template icon is a
// shape tinted with the menu's text colour.
struct Entry {
  messages::SharedText title;
  messages::SharedText icon;
  std::uint8_t role = kNoMenuRole;
  std::uint32_t command = 0;
  bool enabled = true;
  std::uint8_t checked = 0;  // 1: checked
  std::optional<input::Keystroke> shortcut;
  bool template_icon = false;
};
struct Submenu {
  messages::SharedText title;
  messages::SharedText icon;
  MenuItems items;
  bool enabled = true;
  // Its items stand in the parent menu in place of a submenu of their own
  // (menu bars count it as no top-level menu).
  bool inline_items = false;
  bool template_icon = false;
};
struct MenuItem {
  std::variant<Separator, Entry, Submenu> item;
};

// What the checks need: the core (for the warnings) and the read roots.
struct CheckContext {
  state::CoreState& core;
  const access::ReadRoots& roots;
};

// Checks one icon: a granted icon stays (a rewritten source replaces it), a
// refused one is removed with the warning "the menu icon {} is not
// granted: {}", logged once per text.
void check_icon(const CheckContext& context, messages::SharedText& icon);

// The menu's items with every icon checked, depth first, as one shared
// immutable list.
SharedMenuItems snapshot_with_granted_icons(const MenuItems& menu, const CheckContext& context);

// The first enabled entry, depth first through enabled submenus, whose
// shortcut the pressed key names, by the rule of the script's menus
// (messages::menu::find_shortcut): no entry with an editing role.
std::optional<Entry> find_shortcut(std::span<const MenuItem> entries, const input::Keystroke& pressed);

}  // namespace qel_core::services
