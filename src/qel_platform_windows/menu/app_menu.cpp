#include "qel_platform_windows/menu/app_menu.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "os/icu/icu.h"
#include "qel_core/i18n/translations.h"
#include "qel_platform_windows/menu/native_menu.h"
#include "qel_util/utf.h"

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

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The white space that ICU's trim takes off an ASCII text's ends: the
// controls from tab to carriage return, the four separators 0x1C-0x1F and
// the space.
bool is_trimmed_ascii(char c) { return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20); }

// The comparable form of an ASCII label, as ICU's trim and root lower
// casing give it, without ICU.
std::string comparable_ascii(std::string_view bare) {
  while (!bare.empty() && is_trimmed_ascii(bare.front())) bare.remove_prefix(1);
  while (!bare.empty() && is_trimmed_ascii(bare.back())) bare.remove_suffix(1);
  std::string out(bare);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Every language's label of the Edit menu, comparable: those written in
// ASCII, and the others. No label outside ASCII has an ASCII comparable
// form (AppMenu.EditLabelsOutsideAsciiStayOutsideIt), so an ASCII label is
// looked up among the first alone, and only a label outside ASCII makes
// the second set with ICU's case mapping.
const std::unordered_set<std::string>& edit_menu_labels(bool ascii) {
  auto labels_of = [](bool want_ascii) {
    std::unordered_set<std::string> out;
    const qel_core::i18n::Translations& catalog = qel_core::i18n::builtin_menu_catalog();
    for (const auto& [locale, entries] : catalog.locales) {
      for (const std::string_view key : {"Edit", "Windows Edit"}) {
        if (auto label = qel_core::i18n::lookup_with_fallback(catalog, locale, key)) {
          if (is_ascii(*label) == want_ascii) out.insert(comparable_label(*label));
        }
      }
    }
    return out;
  };
  if (ascii) {
    static const std::unordered_set<std::string> in_ascii = labels_of(true);
    return in_ascii;
  }
  static const std::unordered_set<std::string> others = labels_of(false);
  return others;
}

}  // namespace

std::string comparable_label(std::string_view label) {
  std::string bare;
  for (const char c : label) {
    if (c != '&') bare += c;
  }
  return is_ascii(bare) ? comparable_ascii(bare) : comparable_by_icu(bare);
}

std::string comparable_by_icu(std::string_view bare) {
  const std::u16string text = qel_util::utf::utf8_to_utf16_lossy(bare);
  // Trimmed of the space and ICU's white space at both ends (surrogates are
  // none of them).
  size_t first = 0;
  size_t last = text.size();
  auto blank = [](char16_t c) { return c == u' ' || os::icu::is_whitespace(c); };
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  const std::u16string_view trimmed(text.data() + first, last - first);
  // Lower-cased by the root locale's full mappings.
  const std::optional<std::u16string> lower = os::icu::lower_case(trimmed);
  return qel_util::utf::utf16_to_utf8_lossy(lower ? std::u16string_view(*lower) : trimmed);
}

bool is_edit_menu_label(std::string_view label) {
  return edit_menu_labels(is_ascii(label)).contains(comparable_label(label));
}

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
