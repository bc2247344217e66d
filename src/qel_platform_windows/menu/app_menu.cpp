#include "qel_platform_windows/menu/app_menu.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "qel_core/i18n/translations.h"
#include "qel_platform_windows/menu/native_menu.h"

namespace qel_platform_windows::menu {

namespace services = qel_core::services;

namespace {

// The roles of the standard Edit menu, in its order (a separator after
// Redo).
constexpr std::array<std::uint8_t, 6> kEditRoles = {kRoleUndo, kRoleRedo, kRoleCut, kRoleCopy, kRolePaste,
                                                    kRoleSelectAll};

services::MenuItem role_item(std::uint8_t role) { return {services::Entry{.role = role}}; }

bool tree_has_role(const services::MenuItems& items, std::span<const std::uint8_t> roles) {
  for (const services::MenuItem& item : items) {
    if (const auto* entry = std::get_if<services::Entry>(&item.item)) {
      if (std::ranges::find(roles, entry->role) != roles.end()) return true;
    } else if (const auto* submenu = std::get_if<services::Submenu>(&item.item)) {
      if (tree_has_role(submenu->items, roles)) return true;
    }
  }
  return false;
}

services::Submenu* top_level_menu(services::MenuItem& item) {
  auto* submenu = std::get_if<services::Submenu>(&item.item);
  return submenu != nullptr && !submenu->inline_items ? submenu : nullptr;
}

std::string_view title_of(const services::Submenu& submenu) {
  return submenu.title ? std::string_view(*submenu.title) : std::string_view();
}

// Every language's label of the Edit menu, comparable.
const std::unordered_set<std::string>& edit_menu_labels() {
  static const std::unordered_set<std::string> labels = [] {
    std::unordered_set<std::string> out;
    const qel_core::i18n::Translations& catalog = qel_core::i18n::builtin_menu_catalog();
    for (const auto& [locale, entries] : catalog.locales) {
      for (const std::string_view key : {"Edit", "Windows Edit"}) {
        if (auto label = qel_core::i18n::lookup_with_fallback(catalog, locale, key)) {
          out.insert(comparable_label(*label));
        }
      }
    }
    return out;
  }();
  return labels;
}

}  // namespace

std::string comparable_label(std::string_view label) {
  std::string bare;
  for (const char c : label) {
    if (c != '&') bare += c;
  }
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(bare.data(), static_cast<int32_t>(bare.size())));
  text.trim();
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool is_edit_menu_label(std::string_view label) { return edit_menu_labels().contains(comparable_label(label)); }

SharedMenu assemble_app_menu(const SharedMenu& app_menu, const qel_core::i18n::MenuStrings* labels) {
  if (!app_menu) return nullptr;
  services::MenuItems items = *app_menu;
  if (!items.empty()) {
    // A Quit item at the end of the first top-level menu.
    const std::uint8_t quit[] = {kRoleQuit};
    if (!tree_has_role(items, quit)) {
      for (services::MenuItem& item : items) {
        services::Submenu* first = top_level_menu(item);
        if (first == nullptr) continue;
        if (!first->items.empty()) first->items.push_back({services::Separator{}});
        first->items.push_back(role_item(kRoleQuit));
        break;
      }
    }
    // The standard Edit menu after the first menu.
    const bool has_edit_menu = std::ranges::any_of(items, [](services::MenuItem& item) {
      const services::Submenu* submenu = top_level_menu(item);
      return submenu != nullptr && is_edit_menu_label(title_of(*submenu));
    });
    if (!has_edit_menu && !tree_has_role(items, kEditRoles)) {
      services::Submenu edit;
      for (const std::uint8_t role : kEditRoles) {
        edit.items.push_back(role_item(role));
        if (role == kRoleRedo) edit.items.push_back({services::Separator{}});
      }
      items.insert(items.begin() + 1, services::MenuItem{std::move(edit)});
    }
    // Names for the top-level menus without one.
    for (services::MenuItem& item : items) {
      auto* submenu = std::get_if<services::Submenu>(&item.item);
      if (submenu == nullptr || !title_of(*submenu).empty()) continue;
      const bool window_menu = std::ranges::any_of(submenu->items, [](const services::MenuItem& child) {
        const auto* entry = std::get_if<services::Entry>(&child.item);
        return entry != nullptr &&
               (entry->role == kRoleMinimize || entry->role == kRoleZoom || entry->role == kRoleClose);
      });
      const std::optional<std::string>* chosen = nullptr;
      if (labels != nullptr) chosen = window_menu ? &labels->window : &labels->edit;
      const std::string title = chosen != nullptr && chosen->has_value() ? **chosen : (window_menu ? "Window" : "Edit");
      submenu->title = std::make_shared<const std::string>(title);
    }
  }
  return std::make_shared<const services::MenuItems>(std::move(items));
}

bool uses_icons(const services::MenuItems& items) {
  for (const services::MenuItem& item : items) {
    if (const auto* entry = std::get_if<services::Entry>(&item.item)) {
      if (entry->icon) return true;
    } else if (const auto* submenu = std::get_if<services::Submenu>(&item.item)) {
      if (submenu->icon || uses_icons(submenu->items)) return true;
    }
  }
  return false;
}

}  // namespace qel_platform_windows::menu
