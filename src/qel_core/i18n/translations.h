// Translations: per locale, a table from a key (the English text) to its
// label in that locale's language, and the lookup that falls back from a
// locale to its shorter forms and then to English. One atomically counted
// record serves the application's own translations and the built-in menu
// catalog, which is kept in the program and read once.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qel_core::i18n {

inline constexpr std::string_view kEnglish = "en";
inline constexpr std::string_view kCatalogInvalid = "the built-in menu translations are valid";

struct Translations {
  using Labels = std::map<std::string, std::string, std::less<>>;
  // Every locale the record holds (one without keys included), in ascending
  // byte order of its tag. Tags and keys match exactly.
  std::map<std::string, Labels, std::less<>> locales;
};
// Never changed once built, so both threads read a shared one unlocked.
using TranslationsRef = std::shared_ptr<const Translations>;
using TranslationTable = std::map<std::string, Translations::Labels, std::less<>>;

// Reads a catalog from JSON text: an object whose members are locales, each
// an object from key to label text. What is not of that form is refused
// with a message naming the place.
std::expected<TranslationsRef, std::string> build_translations(std::string_view json_text);
TranslationsRef build_translations(TranslationTable table);

// A new record with the addition laid over the current one (a key it names
// takes its text; other keys and locales keep theirs); an addition without
// locales gives the current record itself. Holders of the current record
// keep seeing it unchanged.
TranslationsRef merge_translations(const TranslationsRef& current, const TranslationTable& addition);

// The built-in menu catalog (locales "en", "ja", "zh", "zh-Hant", "ko",
// "es", "fr", "de", "pt", "ru", "it"), read on first use; a catalog that
// does not read stops the thread with kCatalogInvalid.
const Translations& builtin_menu_catalog();

// The label of `key` for `locale`: the locale itself, then the locale cut
// at its last "-" again and again ("zh-Hant-TW", "zh-Hant", "zh"), then
// "en" (unless that was the locale); none when no level has the key.
std::optional<std::string_view> lookup_with_fallback(const Translations& catalog, std::string_view locale,
                                                     std::string_view key);

}  // namespace qel_core::i18n
