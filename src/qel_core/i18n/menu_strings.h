// The labels of the standard application-menu items in the user's
// language: what the window shell puts on the About, Hide, Quit, Undo,
// Copy, Minimize ... items and on the Edit and Window menus, taken from the
// built-in menu catalog. A label the catalog lacks is left out, and the
// window shell keeps its own text for that item.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel_core::i18n {

// The standard menu roles; the code is the role's byte.
enum class MenuRole : std::uint8_t {
  About = 0,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  Zoom,
  ToggleFullScreen,
  Close,
};
inline constexpr std::uint8_t kMenuRoleCount = 15;

// The catalog key of a role: its English label in the macOS or the
// Windows style (they differ for About, Hide, Quit and ToggleFullScreen).
std::string_view menu_role_key(MenuRole role, bool windows_style);

struct MenuStrings {
  std::optional<std::string> edit;
  std::optional<std::string> window;
  std::optional<std::string> del;
  // By role code; a role without a label is absent.
  std::unordered_map<std::uint8_t, std::string> roles;
  friend bool operator==(const MenuStrings&, const MenuStrings&) = default;
};

// The label of a standard role: the application's override for it, else
// the built-in English label ("Quit" for role 4).
using RoleLabelOverrides = std::unordered_map<std::uint8_t, std::string>;
std::string_view role_label(const RoleLabelOverrides& overrides, MenuRole role);

struct Translations;
// A label through the built-in menu translations for `tag` (falling back
// through its shorter forms, then "en"): the Windows wording ("Windows " +
// key) first unless `plain_only`, then the key itself; none when no
// language on the way has it.
std::optional<std::string> translate_label(const Translations& catalog, std::string_view tag, bool plain_only,
                                           std::string_view key);

// The catalog locale of a language tag: a tag that is not UTF-8 reads as
// "en-US", "zh-TW", "zh-HK" and "zh-MO" as "zh-Hant".
std::string menu_locale(std::string_view tag);

// The menu labels for a catalog locale. In the Windows style a key is
// looked up as "Windows " + key first, then as the key.
MenuStrings menu_strings(std::string_view locale, bool windows_style);

// The first of the preferred tags that the locales cover (the tag itself or
// one of its shorter forms cut at "-"), whole; none when none is covered.
std::optional<std::string> first_covered(std::span<const std::string> locales, std::span<const std::string> preferred);

// The language the application speaks: the first of the preferred tags
// that the application's translation locales cover (the tag itself or one
// of its shorter forms cut at "-"), else the fallback tag when it or a
// shorter form is covered, else "en-US"; with no translation locales, the
// fallback. A tag that is not UTF-8 is matched as "en-US".
std::string negotiate_language(std::span<const std::string> locales, std::span<const std::string> preferred,
                               std::string_view fallback);

}  // namespace qel_core::i18n
