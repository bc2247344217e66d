/*
 * Chooses and caches the locale records that formatters use. `add_language` admits an
 * application's data after trial builds of its listed regions and numbering systems, and
 * `get_or_build` later builds from that data or from the English data. The two share the data map
 * and the cache: storing a language empties the cache, so later lookups build anew. The tag
 * helpers at the top reduce a tag to the language and region keys that both maps of data are read
 * by.
 */
#include "qel_js/web/format/locale_registry.h"

#include <fmt/format.h>

#include "qel_util/panic.h"

namespace qel_js::web::format::locale {

namespace {

// Plain ASCII arithmetic, so the result does not depend on the C locale and the bytes of non-ASCII
// UTF-8 pass through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The subtags of a tag, split at "-" and "_".
template <class Visit>
void for_each_subtag(std::string_view tag, Visit visit) {
  size_t start = 0;
  // With `<=` an empty last subtag is visited too: "en-" gives "en" and then "". After the last
  // subtag `start` is size + 1, which ends the loop.
  while (start <= tag.size()) {
    size_t end = tag.find_first_of("-_", start);
    if (end == std::string_view::npos) end = tag.size();
    // A visitor stops the walk by returning false.
    if (!visit(tag.substr(start, end - start))) return;
    start = end + 1;
  }
}

}  // namespace

CalendarChoice parse_calendar(std::string_view text) {
  if (equal_ignoring_case(text, "gregory")) return CalendarChoice::Gregory;
  if (equal_ignoring_case(text, "buddhist")) return CalendarChoice::Buddhist;
  return CalendarChoice::Unspecified;
}

std::string language_of(std::string_view tag) {
  // Without a separator the search gives `npos`, and `substr` then takes the whole tag.
  std::string out(tag.substr(0, tag.find_first_of("-_")));
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string region_key(std::string_view tag) {
  std::string region;
  bool hant = false;
  bool first = true;
  // The first subtag is the language and is skipped, since "en" would otherwise pass the length
  // test as a region. In "zh-Hant-HK", "Hant" has four characters and just sets the flag, then
  // "HK" is taken and ends the walk; "zh-Hant" runs out of subtags and falls back to "TW".
  for_each_subtag(tag, [&](std::string_view subtag) {
    if (first) {
      first = false;
      return true;
    }
    if (subtag.size() == 2 || subtag.size() == 3) {
      region.assign(subtag);
      return false;
    }
    if (equal_ignoring_case(subtag, "Hant")) hant = true;
    return true;
  });
  if (region.empty()) return hant ? "TW" : "";
  for (char& c : region) c = ascii_upper(c);
  return region;
}

std::string language_data_warning(std::string_view language, std::string_view region, std::string_view message) {
  return fmt::format("language data of `{}`{}: {}", language,
                     region.empty() ? std::string() : fmt::format(" (region {})", region), message);
}

bool LocaleRegistry::is_supported(std::string_view tag) const {
  const std::string language = language_of(tag);
  return language == "en" || data_.contains(language);
}

ResolvedLocale LocaleRegistry::get_or_build(const LanguageTag& tag,
                                            const std::optional<numbering::NumberingSystem>& system,
                                            CalendarChoice calendar) {
  // The calendar does not influence the build below, but it is part of the key because the
  // resolved locale carries it. The system name is a view, so its text has to outlive the cache
  // entry.
  Key key{tag.bytes, tag.length, system ? system->name : std::string_view(), calendar};
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;

  const std::string_view text = tag.view();
  const std::string region = region_key(text);
  auto entry = data_.find(language_of(text));
  // A language without data gets the English data, still built for the region of the requested
  // tag.
  const JsonValue& data = entry != data_.end() ? entry->second : english_data();
  auto built = build_locale_data(data, region, system);
  if (!built) {
    // The fallback also drops the numbering system, so the records use the native digits while the
    // locale text below still names the requested system. If English fails as well, there is
    // nothing left to fall back to.
    built = build_locale_data(english_data(), region, std::nullopt);
    if (!built) qel_util::invariant_stop("English data: " + built.error());
  }
  std::string locale_text(text);
  if (system) locale_text += fmt::format("-u-nu-{}", system->name);

  ResolvedLocale resolved{
      qel_util::Rc<Shared<std::string>>::make(std::move(locale_text)),
      qel_util::Rc<Shared<Numbers>>::make(std::move(built->numbers)),
      qel_util::Rc<Shared<Dates>>::make(std::move(built->dates)),
      qel_util::Rc<Shared<Lists>>::make(std::move(built->lists)),
      qel_util::Rc<Shared<Relative>>::make(std::move(built->relative)),
      tag,
      calendar,
  };
  // The cached copy and the returned one hold the same counted records, which is how formatters
  // come to share them.
  cache_.emplace(key, resolved);
  return resolved;
}

std::expected<std::vector<NamedSystem>, std::string> read_numbering_systems(const JsonValue* value) {
  std::vector<NamedSystem> out;
  const JsonValue* member = value != nullptr ? value->get("numberingSystems") : nullptr;
  if (member == nullptr) return out;
  const auto* systems = member->as_object();
  if (systems == nullptr) return std::unexpected(std::string("numberingSystems: an object by numbering system"));
  for (const auto& [name, fields] : *systems) {
    auto system = numbering::by_name(name);
    // `by_name` ignores case, so the comparison with the table's spelling is what rejects "Arab"
    // for "arab".
    if (!system || system->name != name || !fields.is_object()) {
      return std::unexpected(fmt::format(
          "numberingSystems: `{}` is not a numbering system CLDR has the digits of, as it writes its name, with an "
          "object of the numbers fields",
          name));
    }
    for (std::string_view own : {"digits", "numberingSystem"}) {
      if (fields.get(own) != nullptr) {
        return std::unexpected(fmt::format(
            "numberingSystems: `{}` states `{}`: the digits of a numbering system are CLDR's, by its name", name, own));
      }
    }
    // `fields` points into the value that was passed in, so that value must outlive the result and
    // stay unmodified.
    out.push_back({*system, &fields});
  }
  return out;
}

std::optional<std::string> LocaleRegistry::add_language(std::string_view language, JsonValue data) {
  std::vector<std::string> regions{""};
  const JsonValue* section = data.get("regions");
  if (section != nullptr && section->is_object()) {
    for (const auto& [key, entry] : *section->as_object()) {
      // The empty key is already first in the list, so an entry for it in `regions` must not add a
      // second round of builds.
      if (!key.empty()) regions.push_back(key);
    }
  }
  for (const std::string& region : regions) {
    const JsonValue* overrides = region.empty() || section == nullptr ? nullptr : section->get(region);
    std::vector<NamedSystem> systems;
    // The cast gives both list elements one pointer type, as the braced list needs. `overrides` is
    // null for the base, and null reads as no systems.
    for (const JsonValue* holder : {static_cast<const JsonValue*>(&data), overrides}) {
      auto named = read_numbering_systems(holder);
      if (!named) return language_data_warning(language, region, named.error());
      systems.insert(systems.end(), named->begin(), named->end());
    }
    // Makes a trial build and discards the result; just the error matters. With regions CA and GB
    // and a root that names one system, the loop makes six builds: three region keys, each without
    // and with the system.
    auto check = [&](const std::optional<numbering::NumberingSystem>& system) -> std::optional<std::string> {
      auto built = build_locale_data(data, region, system);
      if (!built) return language_data_warning(language, region, built.error());
      return std::nullopt;
    };
    if (auto warning = check(std::nullopt)) return warning;
    for (const NamedSystem& named : systems) {
      if (auto warning = check(named.system)) return warning;
    }
  }
  std::string key(language);
  for (char& c : key) c = ascii_lower(c);
  // Reached after every check has passed, so a rejected update leaves the language's earlier data
  // in place.
  data_.insert_or_assign(std::move(key), std::move(data));
  // Cached locales may come from the replaced data, or from English because the language had none.
  // Formatters that hold the old records keep them alive through their own references.
  cache_.clear();
  return std::nullopt;
}

}  // namespace qel_js::web::format::locale
