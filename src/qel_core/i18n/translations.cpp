/*
 * Builds immutable translation records from JSON text or a ready table, and looks labels up in
 * them. Each new record is filled while still private and only then returned as a pointer to
 * const, which is what lets readers share it without a lock. A merge goes through the same table
 * builder, so it leaves the current record alone. Lookups hand out views into the record, so the
 * caller must keep it alive while using them.
 */
#include "qel_core/i18n/translations.h"

#include <fmt/format.h>

#include "qel_util/panic.h"
#include "qel_util/json.h"

namespace qel_core::i18n {

namespace {

// The included file has to expand to string literal text, since it stands as the initialiser
// between the equals sign and the lone semicolon.
constexpr std::string_view kBuiltinCatalog =
#include "qel_core/i18n/menu_catalog.inc"
    ;

std::optional<std::string_view> find(const Translations& catalog, std::string_view locale, std::string_view key) {
  auto labels = catalog.locales.find(locale);
  if (labels == catalog.locales.end()) return std::nullopt;
  auto label = labels->second.find(key);
  if (label == labels->second.end()) return std::nullopt;
  return std::string_view(label->second);
}

}  // namespace

std::expected<TranslationsRef, std::string> build_translations(std::string_view json_text) {
  auto parsed = qel_util::json::parse(json_text);
  if (!parsed) return std::unexpected(parsed.error().to_string());
  const qel_util::json::JsonObject* root = parsed->as_object();
  if (!root) return std::unexpected(std::string("translations: not an object"));
  auto out = std::make_shared<Translations>();
  for (const auto& [locale, labels] : *root) {
    const qel_util::json::JsonObject* entries = labels.as_object();
    if (!entries) return std::unexpected(fmt::format("translations: `{}` is not an object", locale));
    // Indexing creates the table even when the locale has no keys, so an empty locale still
    // appears in the record.
    Translations::Labels& table = out->locales[locale];
    for (const auto& [key, label] : *entries) {
      const std::string* text = label.as_string();
      if (!text) return std::unexpected(fmt::format("translations: `{}` of `{}` is not a text", key, locale));
      table.emplace(key, *text);
    }
  }
  return out;
}

TranslationsRef build_translations(TranslationTable table) {
  auto out = std::make_shared<Translations>();
  out->locales = std::move(table);
  return out;
}

TranslationsRef merge_translations(const TranslationsRef& current, const TranslationTable& addition) {
  if (addition.empty()) return current;
  // A null current record counts as empty; otherwise the whole table is copied, so the additions
  // below touch only the copy.
  TranslationTable merged = current ? current->locales : TranslationTable{};
  for (const auto& [locale, labels] : addition) {
    Translations::Labels& table = merged[locale];
    for (const auto& [key, text] : labels) table.insert_or_assign(key, text);
  }
  return build_translations(std::move(merged));
}

const Translations& builtin_menu_catalog() {
  static const TranslationsRef catalog = [] {
    auto built = build_translations(kBuiltinCatalog);
    if (!built) qel_util::invariant_stop(kCatalogInvalid);
    return *built;
  }();
  return *catalog;
}

std::optional<std::string_view> lookup_with_fallback(const Translations& catalog, std::string_view locale,
                                                     std::string_view key) {
  std::string_view level = locale;
  while (!level.empty()) {
    if (std::optional<std::string_view> label = find(catalog, level, key)) return label;
    const std::size_t dash = level.rfind('-');
    if (dash == std::string_view::npos) break;
    level = level.substr(0, dash);
  }
  // The loop has already searched "en" here. For "pt-BR" it tries "pt-BR" and "pt", stops for lack
  // of a dash, and "en" is searched last.
  if (locale == kEnglish) return std::nullopt;
  return find(catalog, kEnglish, key);
}

}  // namespace qel_core::i18n
