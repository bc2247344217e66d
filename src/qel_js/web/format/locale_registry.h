// The locale registry of one script context: the application's locale data
// by language and the cache of resolved locales, whose records every
// formatter made for the same key shares.
//
// Engine thread only; the records are counted without atomics.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <array>
#include <compare>
#include <expected>
#include <vector>
#include <unordered_map>

#include "qel_core/ambient/ambient.h"
#include "qel_js/web/format/locale.h"
#include "qel_js/web/format/numbering.h"
#include "qel_util/rc.h"

namespace qel_js::web::format::locale {

// A locale tag kept inline: at most 15 bytes of UTF-8.
using LanguageTag = qel_core::ambient::ShortText<15>;

enum class CalendarChoice : uint8_t { Unspecified, Gregory, Buddhist };

// "gregory" or "buddhist" (ASCII case-insensitive, the whole text); else
// unspecified.
CalendarChoice parse_calendar(std::string_view text);

// A record shared by the cache and the formatters; nobody changes it.
template <class T>
struct Shared : qel_util::RcCounted {
  explicit Shared(T v) : value(std::move(v)) {}
  T value;
};

// A locale chosen for a formatter.
struct ResolvedLocale {
  qel_util::Rc<Shared<std::string>> locale;  // what `resolvedOptions` reports
  qel_util::Rc<Shared<Numbers>> numbers;
  qel_util::Rc<Shared<Dates>> dates;
  qel_util::Rc<Shared<Lists>> lists;
  qel_util::Rc<Shared<Relative>> relative;
  LanguageTag tag;  // without extensions
  CalendarChoice calendar = CalendarChoice::Unspecified;
};

// The language of a tag: the text before the first "-" or "_", ASCII
// lower-cased ("zh" for "zh-Hant-TW").
std::string language_of(std::string_view tag);
// The key of the tag's entries in `regions` and `currencyRegions`: the
// first later subtag of 2 or 3 characters, upper-cased ("GB", "419"); "TW"
// for a tag of the script Hant without one; else empty.
std::string region_key(std::string_view tag);

// "language data of `{}`{}: {}": the language, " (region {})" for a
// region key that is not empty, and the build's message.
std::string language_data_warning(std::string_view language, std::string_view region, std::string_view message);

// The numbering systems a language's data object or a region object names
// in its `numberingSystems` member: each a system of the table, written
// as the table writes it, with an object of numbers fields that states no
// `digits` and no `numberingSystem` of its own. In byte order of the
// names; empty for a value that is no object or has no such member.
struct NamedSystem {
  numbering::NumberingSystem system;
  const JsonValue* fields = nullptr;  // within the value read
};
std::expected<std::vector<NamedSystem>, std::string> read_numbering_systems(const JsonValue* value);

class LocaleRegistry {
 public:
  // The records for (tag, numbering system, calendar), from the cache or
  // built: from the language's data, else the built-in English data; a
  // build that fails falls back to the English data silently. Never fails.
  ResolvedLocale get_or_build(const LanguageTag& tag, const std::optional<numbering::NumberingSystem>& system,
                              CalendarChoice calendar);

  // Builds `data` for the empty region key and every key of its `regions`,
  // each with no numbering system and then with every system that the
  // root's and then the region's `numberingSystems` names. On success it
  // replaces the entry of `language` (ASCII lower-cased) and empties the
  // cache; the first failure keeps nothing and answers the warning text.
  std::optional<std::string> add_language(std::string_view language, JsonValue data);

  // Drops every resolved locale, so the next formatter reads the data anew.
  void clear_cache() { cache_.clear(); }

  // True for English and for a language the application gave data for.
  bool is_supported(std::string_view tag) const;

  size_t cache_size() const { return cache_.size(); }

 private:
  // Small and inline: the tag's bytes, the table's own name of the system
  // (empty: none) and the calendar.
  struct Key {
    std::array<char, 15> tag{};
    uint8_t tag_length = 0;
    std::string_view system;
    CalendarChoice calendar = CalendarChoice::Unspecified;
    friend auto operator<=>(const Key&, const Key&) = default;
  };
  std::unordered_map<std::string, JsonValue> data_;
  std::map<Key, ResolvedLocale> cache_;
};

}  // namespace qel_js::web::format::locale
