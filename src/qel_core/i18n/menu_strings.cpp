/*
 * Turns menu role codes into catalog keys and looks up their labels with language fallback, and
 * picks the application's language by matching tags against the locales it has. menu_strings
 * drives the lookups through menu_role_key and translate_label; it uses the locale as given, so
 * mapping a raw tag with menu_locale is a separate step before it. negotiate_language builds on
 * first_covered, and no function here keeps state between calls.
 */
#include "qel_core/i18n/menu_strings.h"

#include <algorithm>
#include <array>

#include "qel_core/i18n/translations.h"
#include "qel_util/utf.h"

namespace qel_core::i18n {

namespace {

constexpr std::string_view kFallbackTag = "en-US";
constexpr std::string_view kTraditionalChinese = "zh-Hant";
constexpr std::string_view kWindowsPrefix = "Windows ";

struct RoleKeys {
  std::string_view mac;
  std::string_view windows;
};
// The role's byte is the index, so the rows must stay in the order of MenuRole.
constexpr std::array<RoleKeys, kMenuRoleCount> kRoleKeys = {{
    {"About App", "About"},
    {"Hide App", "Hide"},
    {"Hide Others", "Hide Others"},
    {"Show All", "Show All"},
    {"Quit App", "Quit"},
    {"Undo", "Undo"},
    {"Redo", "Redo"},
    {"Cut", "Cut"},
    {"Copy", "Copy"},
    {"Paste", "Paste"},
    {"Select All", "Select All"},
    {"Minimize", "Minimize"},
    {"Zoom", "Zoom"},
    {"Enter Full Screen", "Toggle Full Screen"},
    {"Close", "Close"},
}};

bool valid_utf8(std::string_view text) { return qel_util::utf::utf8_to_utf16(text).has_value(); }

// Whether the tag or one of its shorter forms is among the locales.
bool covered(std::span<const std::string> locales, std::string_view tag) {
  // Drops one subtag at a time from the right: "zh-Hant-TW", "zh-Hant", "zh". Each comparison is
  // exact, case included, and an empty tag matches nothing.
  for (std::string_view level = tag; !level.empty();) {
    if (std::find(locales.begin(), locales.end(), level) != locales.end()) return true;
    const std::size_t dash = level.rfind('-');
    if (dash == std::string_view::npos) break;
    level = level.substr(0, dash);
  }
  return false;
}

std::string_view usable_tag(std::string_view tag) { return valid_utf8(tag) ? tag : kFallbackTag; }

}  // namespace

std::optional<std::string> translate_label(const Translations& catalog, std::string_view tag, bool plain_only,
                                           std::string_view key) {
  // The prefixed key goes through the whole fallback chain, English included, before the plain key
  // is tried even in the tag's own language.
  if (!plain_only) {
    std::string prefixed(kWindowsPrefix);
    prefixed += key;
    if (auto label = lookup_with_fallback(catalog, tag, prefixed)) return std::string(*label);
  }
  if (auto label = lookup_with_fallback(catalog, tag, key)) return std::string(*label);
  return std::nullopt;
}

std::string_view role_label(const RoleLabelOverrides& overrides, MenuRole role) {
  static constexpr std::array<std::string_view, kMenuRoleCount> kEnglish = {
      "About", "Hide", "Hide Others", "Show All", "Quit",  "Undo",  "Redo",  "Cut",
      "Copy",  "Paste", "Select All", "Minimize", "Zoom", "Toggle Full Screen", "Close"};
  const auto code = static_cast<std::uint8_t>(role);
  // The overrides are searched before the range check, so they can also answer for a code past the
  // last role. The returned view may point into the map, which must then outlive it.
  if (auto found = overrides.find(code); found != overrides.end()) return found->second;
  return code < kMenuRoleCount ? kEnglish[code] : std::string_view();
}

std::string_view menu_role_key(MenuRole role, bool windows_style) {
  // The role must be one of the enumerators, as its byte indexes the table directly.
  const RoleKeys& keys = kRoleKeys[static_cast<std::uint8_t>(role)];
  return windows_style ? keys.windows : keys.mac;
}

std::string menu_locale(std::string_view tag) {
  if (!valid_utf8(tag)) return std::string(kFallbackTag);
  // Cutting "zh-TW" at its dash gives "zh" and would never reach "zh-Hant", hence the explicit
  // mapping.
  if (tag == "zh-TW" || tag == "zh-HK" || tag == "zh-MO") return std::string(kTraditionalChinese);
  return std::string(tag);
}

MenuStrings menu_strings(std::string_view locale, bool windows_style) {
  const Translations& catalog = builtin_menu_catalog();
  MenuStrings out;
  for (std::uint8_t code = 0; code < kMenuRoleCount; ++code) {
    const std::string_view key = menu_role_key(static_cast<MenuRole>(code), windows_style);
    if (std::optional<std::string> label = translate_label(catalog, locale, !windows_style, key)) {
      out.roles.insert_or_assign(code, std::move(*label));
    }
  }
  out.edit = translate_label(catalog, locale, !windows_style, "Edit");
  out.window = translate_label(catalog, locale, !windows_style, "Window");
  out.del = translate_label(catalog, locale, !windows_style, "Delete");
  return out;
}

std::optional<std::string> first_covered(std::span<const std::string> locales, std::span<const std::string> preferred) {
  for (const std::string& tag : preferred) {
    // The substitute serves the matching only; the tag is returned with its original bytes.
    if (covered(locales, usable_tag(tag))) return tag;
  }
  return std::nullopt;
}

std::string negotiate_language(std::span<const std::string> locales, std::span<const std::string> preferred,
                               std::string_view fallback) {
  if (std::optional<std::string> tag = first_covered(locales, preferred)) return std::move(*tag);
  // An empty list covers nothing, so without the first test the result would be "en-US" instead of
  // the fallback.
  if (locales.empty() || covered(locales, usable_tag(fallback))) return std::string(fallback);
  return std::string(kFallbackTag);
}

}  // namespace qel_core::i18n
