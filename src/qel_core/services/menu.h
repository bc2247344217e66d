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

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::services {

inline constexpr std::string_view kMenuIconWords = "the menu icon";

struct MenuItem;
using MenuItems = std::vector<MenuItem>;
using SharedMenuItems = std::shared_ptr<const MenuItems>;

struct Separator {};
struct Entry {
  messages::SharedText title;
  messages::SharedText icon;
};
struct Submenu {
  messages::SharedText title;
  messages::SharedText icon;
  MenuItems items;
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

}  // namespace qel_core::services
