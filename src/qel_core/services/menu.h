// Menus the core hands on to the platform: before a menu leaves the engine
// every icon it names goes through the media grant, so that a menu cannot
// show a local file the application was not granted.
#pragma once

#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/access/read_roots.h"
#include "qel_core/messages/prop.h"

namespace qel_core::core {
struct CoreState;
}

namespace qel_core::core::menu {

inline constexpr std::string_view kMenuIconWords = "the menu icon";

struct MenuItem;
using MenuItems = std::vector<MenuItem>;
using SharedMenuItems = std::shared_ptr<const MenuItems>;

struct Separator {};
struct Entry {
  element::prop::SharedText title;
  element::prop::SharedText icon;
};
struct Submenu {
  element::prop::SharedText title;
  element::prop::SharedText icon;
  MenuItems items;
};
struct MenuItem {
  std::variant<Separator, Entry, Submenu> item;
};

// What the checks need: the core (for the warnings) and the read roots.
struct CheckContext {
  CoreState& core;
  const access::ReadRoots& roots;
};

// Checks one icon: a granted icon stays (a rewritten source replaces it), a
// refused one is removed with the warning "the menu icon {} is not
// granted: {}", logged once per text.
void check_icon(const CheckContext& context, element::prop::SharedText& icon);

// The menu's items with every icon checked, depth first, as one shared
// immutable list.
SharedMenuItems snapshot_with_granted_icons(const MenuItems& menu, const CheckContext& context);

}  // namespace qel_core::core::menu
