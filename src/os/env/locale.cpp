#include "os/env/locale.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "os/env/env.h"
#include "os/icu/icu.h"
#include "os/utf.h"

namespace os::env {

namespace {

std::mutex& override_lock() {
  static std::mutex m;
  return m;
}
std::optional<Locale>& override_slot() {
  static std::optional<Locale> slot;
  return slot;
}

// ICU's locale id of a tag ("de-DE" is "de_DE"); none when ICU cannot
// read the tag.
std::optional<std::string> icu_locale_id(const std::string& tag) {
  char id[os::icu::kLocaleFullnameCapacity] = {};
  os::icu::ErrorCode status = os::icu::kZeroError;
  int32_t parsed = 0;
  os::icu::locale_for_language_tag(tag.c_str(), id, sizeof(id), &parsed, &status);
  if (os::icu::failed(status) || status == os::icu::kStringNotTerminatedWarning) return std::nullopt;
  // A tag ICU read only in part ("not a tag" is read as "not") is no tag.
  if (parsed != static_cast<int32_t>(tag.size())) return std::nullopt;
  return std::string(id);
}

// The table's rows, as ICU's data answers them: the tag as user_locale()
// spells it, whether its language writes right to left, the medium time
// pattern, the first day of the week and the measurement system.
constexpr KnownLocale kKnownLocales[] = {
    {"en-US", false, u"h:mm:ss\u202Fa", 6, 1},
    {"en-GB", false, u"HH:mm:ss", 0, 0},
    {"en-CA", false, u"h:mm:ss\u202Fa", 6, 0},
    {"en-AU", false, u"h:mm:ss\u202Fa", 0, 0},
    {"en-IN", false, u"h:mm:ss\u202Fa", 6, 0},
    {"en-IE", false, u"HH:mm:ss", 0, 0},
    {"de-DE", false, u"HH:mm:ss", 0, 0},
    {"de-AT", false, u"HH:mm:ss", 0, 0},
    {"de-CH", false, u"HH:mm:ss", 0, 0},
    {"fr-FR", false, u"HH:mm:ss", 0, 0},
    {"fr-CA", false, u"HH 'h' mm 'min' ss 's'", 6, 0},
    {"fr-BE", false, u"HH:mm:ss", 0, 0},
    {"es-ES", false, u"H:mm:ss", 0, 0},
    {"es-MX", false, u"HH:mm:ss", 6, 0},
    {"es-AR", false, u"HH:mm:ss", 0, 0},
    {"it-IT", false, u"HH:mm:ss", 0, 0},
    {"pt-BR", false, u"HH:mm:ss", 6, 0},
    {"pt-PT", false, u"HH:mm:ss", 6, 0},
    {"nl-NL", false, u"HH:mm:ss", 0, 0},
    {"nl-BE", false, u"HH:mm:ss", 0, 0},
    {"sv-SE", false, u"HH:mm:ss", 0, 0},
    {"da-DK", false, u"HH.mm.ss", 0, 0},
    {"nb-NO", false, u"HH:mm:ss", 0, 0},
    {"fi-FI", false, u"H.mm.ss", 0, 0},
    {"pl-PL", false, u"HH:mm:ss", 0, 0},
    {"cs-CZ", false, u"H:mm:ss", 0, 0},
    {"ru-RU", false, u"HH:mm:ss", 0, 0},
    {"uk-UA", false, u"HH:mm:ss", 0, 0},
    {"tr-TR", false, u"HH:mm:ss", 0, 0},
    {"el-GR", false, u"h:mm:ss\u202Fa", 0, 0},
    {"hu-HU", false, u"H:mm:ss", 0, 0},
    {"ro-RO", false, u"HH:mm:ss", 0, 0},
    {"ja-JP", false, u"H:mm:ss", 6, 0},
    {"ko-KR", false, u"a h:mm:ss", 6, 0},
    {"zh-CN", false, u"HH:mm:ss", 0, 0},
    {"zh-TW", false, u"Bh:mm:ss", 6, 0},
    {"he-IL", true, u"H:mm:ss", 6, 0},
    {"ar-SA", true, u"h:mm:ss a", 6, 0},
    {"hi-IN", false, u"h:mm:ss a", 6, 0},
    {"id-ID", false, u"HH.mm.ss", 6, 0},
    {"vi-VN", false, u"HH:mm:ss", 0, 0},
    {"th-TH", false, u"HH:mm:ss", 6, 0},
};

struct BundleClose {
  void operator()(os::icu::ResourceBundle* b) const { os::icu::res_close(b); }
};
using Bundle = std::unique_ptr<os::icu::ResourceBundle, BundleClose>;

// Longest time pattern we keep; ICU's medium patterns are far shorter.
constexpr int32_t kPatternCapacity = 80;

// The longest locale id a parent walk keeps.
constexpr std::size_t kIdCapacity = os::icu::kLocaleFullnameCapacity;

// The measurement data's value for the US system.
constexpr int32_t kUnitedStatesSystem = 1;

// The locale a bundle's lookups fall back to: the one its data names
// ("%%Parent", es_AR's is es_419), else the id without its last part.
std::string parent_locale(const std::string& actual) {
  os::icu::ErrorCode status = os::icu::kZeroError;
  Bundle direct(os::icu::res_open_direct(nullptr, actual.c_str(), &status));
  int32_t length = 0;
  const char16_t* named =
      os::icu::succeeded(status) ? os::icu::res_string_by_key(direct.get(), "%%Parent", &length, &status) : nullptr;
  if (os::icu::succeeded(status) && named != nullptr && length > 0 && static_cast<std::size_t>(length) < kIdCapacity) {
    std::string parent;
    for (int32_t i = 0; i < length; ++i) parent.push_back(static_cast<char>(named[i]));
    return parent;
  }
  char parent[kIdCapacity] = {};
  status = os::icu::kZeroError;
  os::icu::locale_parent(actual.c_str(), parent, sizeof(parent), &status);
  return os::icu::succeeded(status) && parent[0] != '\0' ? std::string(parent) : std::string("root");
}

// The medium time pattern of the Gregorian calendar, read from the
// locale's data (the third of its date-time patterns). A locale whose
// calendar table lacks the patterns takes its parent's, up to the root.
// Reading the resource takes a fraction of the memory of opening a date
// formatter, which loads number formats, time zones and calendars too.
std::u16string time_pattern(const char* id) {
  std::string locale = id;
  for (int depth = 0; depth < 16; ++depth) {
    os::icu::ErrorCode status = os::icu::kZeroError;
    Bundle bundle(os::icu::res_open(nullptr, locale.c_str(), &status));
    if (os::icu::failed(status) || !bundle) return {};
    os::icu::ErrorCode actual_status = os::icu::kZeroError;
    const char* actual_id = os::icu::res_locale_by_type(bundle.get(), os::icu::kActualLocale, &actual_status);
    const std::string actual = os::icu::succeeded(actual_status) && actual_id != nullptr ? actual_id : "root";
    Bundle calendar(os::icu::res_by_key(bundle.get(), "calendar", nullptr, &status));
    Bundle gregorian(os::icu::res_by_key(calendar.get(), "gregorian", nullptr, &status));
    Bundle patterns(os::icu::res_by_key(gregorian.get(), "DateTimePatterns", nullptr, &status));
    int32_t length = 0;
    const char16_t* pattern = os::icu::res_string_by_index(patterns.get(), 2, &length, &status);
    if (os::icu::succeeded(status) && pattern != nullptr) {
      if (length > kPatternCapacity) return {};
      return std::u16string(pattern, pattern + length);
    }
    if (actual == "root" || actual.empty()) return {};
    locale = parent_locale(actual);
  }
  return {};
}

// The first day of the week of the locale's region (its likeliest one when
// the id names none), from the week data; the world's ("001") for a region
// without its own. The data counts from Sunday (1) to Saturday (7); the
// answer counts from Monday (0) to Sunday (6).
std::uint32_t first_day_of_week(const char* id) {
  os::icu::ErrorCode status = os::icu::kZeroError;
  char full[kIdCapacity] = {};
  os::icu::locale_add_likely_subtags(id, full, sizeof(full), &status);
  if (os::icu::failed(status) || status == os::icu::kStringNotTerminatedWarning) return 0;
  char region[os::icu::kLocaleCountryCapacity] = {};
  os::icu::locale_country(full, region, sizeof(region), &status);
  if (os::icu::failed(status)) return 0;
  Bundle supplemental(os::icu::res_open_direct(nullptr, "supplementalData", &status));
  Bundle weeks(os::icu::res_by_key(supplemental.get(), "weekData", nullptr, &status));
  if (os::icu::failed(status)) return 0;
  os::icu::ErrorCode region_status = os::icu::kZeroError;
  Bundle week(region[0] != '\0' ? os::icu::res_by_key(weeks.get(), region, nullptr, &region_status) : nullptr);
  if (!week || os::icu::failed(region_status)) {
    region_status = os::icu::kZeroError;
    week.reset(os::icu::res_by_key(weeks.get(), "001", nullptr, &region_status));
  }
  int32_t length = 0;
  const int32_t* values = os::icu::res_int_vector(week.get(), &length, &region_status);
  if (os::icu::failed(region_status) || values == nullptr || length < 1) return 0;
  const int32_t day = values[0];
  if (day < 1 || day > 7) return 0;
  return static_cast<std::uint32_t>((day + 5) % 7);
}

// The region whose supplemental data a locale follows: the "rg" keyword's
// region when it names a whole one ("en_US@rg=gbzzzz" follows GB; a
// subdivision such as "gbeng" is passed over), else the id's own, else the
// likeliest one for its language. Empty when there is none.
std::string supplemental_region(const char* id) {
  os::icu::ErrorCode status = os::icu::kZeroError;
  char keyword[os::icu::kLocaleKeywordAndValuesCapacity] = {};
  const int32_t length = os::icu::locale_keyword_value(id, "rg", keyword, sizeof(keyword), &status);
  if (os::icu::succeeded(status) && status != os::icu::kStringNotTerminatedWarning && length == 6) {
    std::string value(keyword, 6);
    for (char& c : value) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (value.ends_with("ZZZZ")) return value.substr(0, 2);
  }
  status = os::icu::kZeroError;
  char region[os::icu::kLocaleCountryCapacity] = {};
  os::icu::locale_country(id, region, sizeof(region), &status);
  if (os::icu::failed(status)) return {};
  if (region[0] != '\0') return region;
  char full[kIdCapacity] = {};
  os::icu::locale_add_likely_subtags(id, full, sizeof(full), &status);
  if (os::icu::failed(status) || status == os::icu::kStringNotTerminatedWarning) return {};
  os::icu::locale_country(full, region, sizeof(region), &status);
  return os::icu::succeeded(status) ? std::string(region) : std::string();
}

// The measurement system of the locale's region from the measurement data
// (0 metric, 1 US, 2 British), the world's ("001") for a region without
// its own; the answer is 1 for the US system and 0 otherwise. Read from the
// common library's data rather than the locale data functions of ICU's
// i18n library, which the start would otherwise load for this one value.
std::uint32_t measurement_system(const char* id) {
  const std::string region = supplemental_region(id);
  os::icu::ErrorCode status = os::icu::kZeroError;
  Bundle supplemental(os::icu::res_open_direct(nullptr, "supplementalData", &status));
  Bundle measurement(os::icu::res_by_key(supplemental.get(), "measurementData", nullptr, &status));
  if (os::icu::failed(status)) return 0;
  auto system_of = [&](const char* key) -> std::optional<int32_t> {
    os::icu::ErrorCode key_status = os::icu::kZeroError;
    Bundle data(os::icu::res_by_key(measurement.get(), key, nullptr, &key_status));
    Bundle system(os::icu::res_by_key(data.get(), "MeasurementSystem", nullptr, &key_status));
    const int32_t value = os::icu::res_int(system.get(), &key_status);
    if (os::icu::failed(key_status)) return std::nullopt;
    return value;
  };
  std::optional<int32_t> system = region.empty() ? std::nullopt : system_of(region.c_str());
  if (!system) system = system_of("001");
  return system == kUnitedStatesSystem ? 1 : 0;
}

}  // namespace

std::optional<std::string> normalize_locale_tag(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  auto letters = [](std::string_view part) {
    return std::ranges::all_of(part, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
  };
  auto digits = [](std::string_view part) {
    return std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
  };
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  std::string tag;
  bool first = true;
  while (true) {
    const std::size_t cut = name.find_first_of("_-");
    const std::string_view part = name.substr(0, cut);
    if (first) {
      if (part.size() < 2 || part.size() > 3 || !letters(part)) return std::nullopt;
      for (char c : part) tag.push_back(lower(c));
      first = false;
    } else {
      if (tag.size() + 1 + part.size() > kMaxLocaleTagBytes) break;
      if (part.size() == 2 && letters(part)) {
        tag.push_back('-');
        for (char c : part) tag.push_back(upper(c));
      } else if (part.size() == 3 && digits(part)) {
        tag.push_back('-');
        tag.append(part);
      } else if (part.size() == 4 && letters(part)) {
        tag.push_back('-');
        tag.push_back(upper(part[0]));
        for (char c : part.substr(1)) tag.push_back(lower(c));
      } else {
        break;
      }
    }
    if (cut == std::string_view::npos) break;
    name.remove_prefix(cut + 1);
  }
  return tag;
}

Locale user_locale() {
  {
    std::lock_guard lock(override_lock());
    if (override_slot()) return *override_slot();
  }
  std::optional<std::string> tag;
  std::string name;
  for (std::string_view variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const Read r = get(variable);
    if (!r.has_value()) continue;
    tag = normalize_locale_tag(r.value);
    if (tag) name = r.value;
    // The first variable that is set decides, as with setlocale.
    break;
  }
  Locale out;
  out.user_locale = tag ? utf16_lossy(*tag) : std::u16string(kDefaultLocale);
  out.name = utf16_lossy(name);
  if (const Read languages = get("LANGUAGE"); languages.has_value()) {
    std::string_view rest = languages.value;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      if (std::optional<std::string> t = normalize_locale_tag(rest.substr(0, colon))) out.ui_languages.push_back(utf16_lossy(*t));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (out.ui_languages.empty()) out.ui_languages.push_back(out.user_locale);
  const std::string tag_text = utf8_lossy(out.user_locale);
  const KnownLocale* known = known_locale(tag_text);
  out.right_to_left = known ? known->right_to_left : writes_right_to_left_from_data(tag_text);
  LocaleConventions conventions = locale_conventions(tag_text);
  out.time_format = std::move(conventions.time_format);
  out.first_day = conventions.first_day;
  out.measure = conventions.measure;
  return out;
}

const KnownLocale* known_locale(std::string_view tag) {
  for (const KnownLocale& row : kKnownLocales) {
    if (row.tag == tag) return &row;
  }
  return nullptr;
}

std::vector<KnownLocale> known_locales() { return {std::begin(kKnownLocales), std::end(kKnownLocales)}; }

bool writes_right_to_left_from_data(std::string_view tag) {
  const std::optional<std::string> id = icu_locale_id(std::string(tag));
  return id && os::icu::locale_is_right_to_left(id->c_str()) != 0;
}

LocaleConventions locale_conventions(std::string_view tag) {
  if (const KnownLocale* known = known_locale(tag)) {
    return {std::u16string(known->time_format), known->first_day, known->measure};
  }
  return locale_conventions_from_data(tag);
}

LocaleConventions locale_conventions_from_data(std::string_view tag) {
  // An empty id would be ICU's default locale, which follows the process
  // environment: a tag ICU cannot read answers as the default tag does.
  std::string id = icu_locale_id(std::string(tag)).value_or(std::string());
  if (id.empty()) id = *icu_locale_id(std::string(utf8_lossy(kDefaultLocale)));
  return {time_pattern(id.c_str()), first_day_of_week(id.c_str()), measurement_system(id.c_str())};
}

namespace {

// ICU's id of a tag that names a language, or none.
std::optional<std::string> language_locale_id(std::u16string_view tag) {
  const std::optional<std::string> text = utf8_strict(tag);
  if (!text || text->empty()) return std::nullopt;
  std::optional<std::string> id = icu_locale_id(*text);
  if (!id) return std::nullopt;
  char language[os::icu::kLocaleLanguageCapacity] = {};
  os::icu::ErrorCode status = os::icu::kZeroError;
  os::icu::locale_language(id->c_str(), language, sizeof(language), &status);
  if (os::icu::failed(status) || language[0] == '\0') return std::nullopt;
  return id;
}

std::string likely_id(const std::string& id) {
  char full[os::icu::kLocaleFullnameCapacity] = {};
  os::icu::ErrorCode status = os::icu::kZeroError;
  os::icu::locale_add_likely_subtags(id.c_str(), full, sizeof(full), &status);
  if (os::icu::failed(status) || status == os::icu::kStringNotTerminatedWarning) return id;
  return full;
}

std::string script_of(const std::string& id) {
  char script[os::icu::kLocaleScriptCapacity] = {};
  os::icu::ErrorCode status = os::icu::kZeroError;
  os::icu::locale_script(id.c_str(), script, sizeof(script), &status);
  return os::icu::succeeded(status) ? std::string(script) : std::string();
}

// The specific locale's id: language, the script only when it is not the
// likeliest one, region.
std::string specific_id(const std::string& id) {
  const std::string full = likely_id(id);
  char language[os::icu::kLocaleLanguageCapacity] = {};
  char region[os::icu::kLocaleCountryCapacity] = {};
  os::icu::ErrorCode status = os::icu::kZeroError;
  os::icu::locale_language(full.c_str(), language, sizeof(language), &status);
  os::icu::locale_country(full.c_str(), region, sizeof(region), &status);
  if (os::icu::failed(status)) return id;
  std::string out = language;
  const std::string without_script = region[0] != '\0' ? out + "_" + region : out;
  const std::string script = script_of(full);
  if (!script.empty() && script_of(likely_id(without_script)) != script) out += "_" + script;
  if (region[0] != '\0') out += std::string("_") + region;
  return out;
}

}  // namespace

Result<std::u16string> resolve_locale_name(std::u16string_view tag) {
  const std::optional<std::string> id = language_locale_id(tag);
  if (!id) return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  const std::string specific = specific_id(*id);
  char name[os::icu::kLocaleFullnameCapacity] = {};
  os::icu::ErrorCode status = os::icu::kZeroError;
  const int32_t length = os::icu::locale_to_language_tag(specific.c_str(), name, sizeof(name), true, &status);
  if (os::icu::failed(status) || status == os::icu::kStringNotTerminatedWarning) {
    return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  }
  return utf16_lossy(std::string_view(name, static_cast<size_t>(length)));
}

std::uint32_t locale_name_to_lcid(std::u16string_view tag, std::uint32_t flags) {
  const std::optional<std::string> id = language_locale_id(tag);
  if (!id) return 0;
  if ((flags & LOCALE_ALLOW_NEUTRAL_NAMES) != 0) return os::icu::locale_lcid(id->c_str());
  return os::icu::locale_lcid(specific_id(*id).c_str());
}

void set_user_locale_for_testing(std::optional<Locale> locale) {
  std::lock_guard lock(override_lock());
  override_slot() = std::move(locale);
}

}  // namespace os::env
