#include "qel_core/i18n/translations.h"

#include <algorithm>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "qel_util/panic.h"
#include "qel_util/json.h"

namespace qel_core::i18n {

namespace {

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

void skip_space(std::string_view text, size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) ++at;
}

// Where the JSON value that begins at `at` ends (past its closing quote or
// bracket; strings are passed over with their escapes), or npos.
size_t end_of_value(std::string_view text, size_t at) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
        if (depth == 0) return i + 1;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth <= 0) return i + 1;
    } else if (depth == 0) {
      return std::string_view::npos;  // the catalog's values are objects
    }
  }
  return std::string_view::npos;
}

// Calls `member(written, key, value)` for each member of the top-level
// object of `text`, in order: its key as written (quoted) and without its
// quotes, and its value's text. False when the text is not an object of
// keys without escapes and values.
template <class Member>
bool for_each_member(std::string_view text, Member&& member) {
  size_t at = 0;
  skip_space(text, at);
  if (at >= text.size() || text[at] != '{') return false;
  ++at;
  for (;;) {
    skip_space(text, at);
    if (at < text.size() && text[at] == '}') return true;
    if (at >= text.size() || text[at] != '"') return false;
    const size_t key_start = at;
    const size_t key_end = text.find('"', at + 1);
    if (key_end == std::string_view::npos) return false;
    const std::string_view key = text.substr(at + 1, key_end - at - 1);
    if (key.find('\\') != std::string_view::npos) return false;
    at = key_end + 1;
    skip_space(text, at);
    if (at >= text.size() || text[at] != ':') return false;
    ++at;
    skip_space(text, at);
    const size_t value_end = end_of_value(text, at);
    if (value_end == std::string_view::npos) return false;
    if (!member(text.substr(key_start, key_end + 1 - key_start), key, text.substr(at, value_end - at))) return false;
    at = value_end;
    skip_space(text, at);
    if (at < text.size() && text[at] == ',') {
      ++at;
      continue;
    }
    return at < text.size() && text[at] == '}';
  }
}

bool named(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

void add_member(std::string& object, std::string_view written, std::string_view value) {
  object += object.size() > 1 ? "," : "";
  object += written;
  object += ':';
  object += value;
}

// The built-in catalog read from the text `part` makes of it; the whole
// catalog when the text does not scan or read.
TranslationsRef read_builtin_part(const std::optional<std::string>& part) {
  if (part) {
    if (auto built = build_translations(*part)) return *built;
  }
  return TranslationsRef(TranslationsRef(), &builtin_menu_catalog());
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

TranslationsRef builtin_menu_catalog_for(std::string_view locale) {
  // The levels `lookup_with_fallback` reads, in its order.
  std::vector<std::string_view> levels;
  for (std::string_view level = locale; !level.empty();) {
    levels.push_back(level);
    const std::size_t dash = level.rfind('-');
    if (dash == std::string_view::npos) break;
    level = level.substr(0, dash);
  }
  levels.push_back(kEnglish);
  std::string part = "{";
  const bool scanned = for_each_member(kBuiltinCatalog, [&](std::string_view written, std::string_view tag,
                                                           std::string_view labels) {
    if (named(levels, tag)) add_member(part, written, labels);
    return true;
  });
  part += '}';
  return read_builtin_part(scanned ? std::optional<std::string>(std::move(part)) : std::nullopt);
}

TranslationsRef builtin_menu_catalog_with_keys(std::span<const std::string_view> keys) {
  std::string part = "{";
  const bool scanned = for_each_member(kBuiltinCatalog, [&](std::string_view written, std::string_view,
                                                           std::string_view labels) {
    std::string kept = "{";
    const bool read = for_each_member(labels, [&](std::string_view key_written, std::string_view key,
                                                  std::string_view text) {
      if (named(keys, key)) add_member(kept, key_written, text);
      return true;
    });
    kept += '}';
    add_member(part, written, kept);
    return read;
  });
  part += '}';
  return read_builtin_part(scanned ? std::optional<std::string>(std::move(part)) : std::nullopt);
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
  if (locale == kEnglish) return std::nullopt;
  return find(catalog, kEnglish, key);
}

}  // namespace qel_core::i18n
