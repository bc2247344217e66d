/*
 * Works out regional conventions in layers: defaults chosen by language and region, then the
 * keywords of the tag laid over them. tag_conventions scans the tag for its language and region,
 * then has extension_keywords scan it again, which gathers key and value pairs and hands each to
 * apply_extension_keyword. The keywords must be read before the defaults are chosen, because an
 * "rg" keyword replaces the region that the defaults depend on. Values outside the valid codes
 * mark a keyword as not given, since 0 is a real code for most of them.
 */
#include "qel_core/i18n/region_prefs.h"

#include <algorithm>
#include <optional>
#include <string>

namespace qel_core::i18n {

namespace {

// Sorted in byte order (digits before letters), as the binary search needs.
constexpr std::string_view kTwelveHour[] = {
    "419", "AE", "AG", "AL", "AR", "AS", "AU", "BB", "BD", "BH", "BM", "BN", "BO", "BS", "BT", "CA", "CL", "CO",
    "CR",  "CU", "CY", "DJ", "DM", "DO", "DZ", "EC", "EG", "EH", "ER", "ET", "FJ", "FM", "GD", "GH", "GM", "GR",
    "GT",  "GU", "GY", "HK", "HN", "IN", "IQ", "JM", "JO", "KH", "KI", "KN", "KP", "KR", "KW", "KY", "LB", "LC",
    "LR",  "LS", "LY", "MH", "MO", "MP", "MR", "MW", "MX", "MY", "NA", "NI", "NZ", "OM", "PA", "PE", "PG", "PH",
    "PK",  "PR", "PS", "PW", "PY", "QA", "SA", "SB", "SD", "SG", "SL", "SO", "SS", "SV", "SY", "SZ", "TC", "TD",
    "TN",  "TO", "TT", "TW", "UM", "US", "UY", "VC", "VE", "VG", "VI", "VU", "WS", "YE", "ZM"};
constexpr std::string_view kSundayFirst[] = {
    "AG", "AS", "BD", "BR", "BS", "BT", "BW", "BZ", "CA", "CO", "DM", "DO", "ET", "GT", "GU", "HK", "HN", "ID", "IL",
    "IN", "IS", "JM", "JP", "KE", "KH", "KR", "LA", "MH", "MM", "MO", "MT", "MX", "MZ", "NI", "NP", "PA", "PE", "PH",
    "PK", "PR", "PT", "PY", "SA", "SG", "SV", "TH", "TT", "TW", "UM", "US", "VE", "VI", "WS", "YE", "ZA", "ZW"};
constexpr std::string_view kSaturdayFirst[] = {"AF", "BH", "DJ", "DZ", "EG", "IQ", "IR",
                                               "JO", "KW", "LY", "OM", "QA", "SD", "SY"};
// The counts make an entry lost or added by accident a compile error; a deliberate change to a
// list must update its number here.
static_assert(std::size(kTwelveHour) == 105 && std::size(kSundayFirst) == 56 && std::size(kSaturdayFirst) == 14);
// In an unsorted list the binary search would miss some regions without any error, so the order is
// checked at compile time.
static_assert(std::ranges::is_sorted(kTwelveHour) && std::ranges::is_sorted(kSundayFirst) &&
              std::ranges::is_sorted(kSaturdayFirst));

template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view region) {
  // The comparison is by exact bytes: "US" is found, "us" is not, so callers pass the region in
  // upper case.
  return std::ranges::binary_search(list, region);
}

// Handles ASCII only and does not depend on the C locale; other bytes pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Lengths must agree too, so "h1" does not match "h11".
bool same(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

// The code of `value` among `names` (matched without case), or none.
template <std::size_t N>
std::optional<std::uint8_t> code_of(std::string_view value, const std::pair<std::string_view, std::uint8_t> (&names)[N]) {
  for (const auto& [name, code] : names) {
    if (same(value, name)) return code;
  }
  return std::nullopt;
}

constexpr std::pair<std::string_view, std::uint8_t> kHourCycles[] = {
    {"h11", kH11}, {"h12", kH12}, {"h23", kH23}, {"h24", kH24}};
constexpr std::pair<std::string_view, std::uint8_t> kDays[] = {{"mon", 1}, {"tue", 2}, {"wed", 3}, {"thu", 4},
                                                               {"fri", 5}, {"sat", 6}, {"sun", 7}};
constexpr std::pair<std::string_view, std::uint8_t> kSystems[] = {
    {"metric", kMetric}, {"ussystem", kUsSystem}, {"uksystem", kUkSystem}};
// A subtag holds at most eight characters, so within a tag the unit is cut to "fahrenhe"; the full
// word is accepted as well.
constexpr std::pair<std::string_view, std::uint8_t> kUnits[] = {
    {"celsius", kCelsius}, {"fahrenheit", kFahrenheit}, {"fahrenhe", kFahrenheit}};

}  // namespace

RegionConventions region_defaults(std::string_view language, std::string_view region) {
  RegionConventions out;
  const bool two_letter_language = language.size() == 2;
  // Must come before the list lookup, as the list holds both CA and SY and would give the 12-hour
  // cycle.
  if (two_letter_language && ((language == "fr" && region == "CA") || (language == "ku" && region == "SY"))) {
    out.hour_cycle = kH23;
  } else if (two_letter_language && region == "001" && (language == "ar" || language == "en")) {
    // "001" is not in the 12-hour list, so without this branch plain "en" and "ar" would get the
    // 23-hour cycle.
    out.hour_cycle = kH12;
  } else {
    out.hour_cycle = listed(kTwelveHour, region) ? kH12 : kH23;
  }
  if (listed(kSundayFirst, region)) {
    out.first_day_of_week = kSunday;
  } else if (listed(kSaturdayFirst, region)) {
    out.first_day_of_week = kSaturday;
  } else if (region == "MV") {
    out.first_day_of_week = kFriday;
  } else {
    out.first_day_of_week = kMonday;
  }
  // Numeric regions such as "419" keep metric and Celsius.
  if (region.size() == 2) {
    if (region == "LR" || region == "US") {
      out.measurement_system = kUsSystem;
    } else if (region == "GB" || region == "MM") {
      out.measurement_system = kUkSystem;
    }
    // The unit is chosen apart from the measurement system: BS gets Fahrenheit with metric, LR
    // gets Celsius with the US system.
    for (std::string_view f : {"BS", "BZ", "KY", "PR", "PW", "US"}) {
      if (region == f) out.temperature_unit = kFahrenheit;
    }
  }
  return out;
}

void apply_extension_keyword(LocaleKeywords& keywords, std::string_view key, std::string_view value) {
  if (same(key, "hc") || same(key, "hours")) {
    // An unknown value leaves the member alone, so an earlier valid keyword stays in force, while
    // a later valid one replaces it.
    if (auto code = code_of(value, kHourCycles)) keywords.hour_cycle = *code;
  } else if (same(key, "fw")) {
    if (auto code = code_of(value, kDays)) keywords.first_day_of_week = *code;
  } else if (same(key, "ms") || same(key, "measure")) {
    if (auto code = code_of(value, kSystems)) keywords.measurement_system = *code;
  } else if (same(key, "mu")) {
    if (auto code = code_of(value, kUnits)) keywords.temperature_unit = *code;
  } else if (same(key, "rg")) {
    // Only the start of the value names the region and the rest is dropped: "419zzzz" gives "419",
    // "usnyc" gives "US". "4x" fits neither form and is ignored.
    if (value.size() >= 3 && is_digit(value[0]) && is_digit(value[1]) && is_digit(value[2])) {
      keywords.region = {value[0], value[1], value[2]};
      keywords.region_length = 3;
      keywords.region_override = true;
    } else if (value.size() >= 2 && is_letter(value[0]) && is_letter(value[1])) {
      // The third character is set to 0 to clear what an earlier three-digit region may have left,
      // which the comparison of two records would otherwise see.
      keywords.region = {upper(value[0]), upper(value[1]), 0};
      keywords.region_length = 2;
      keywords.region_override = true;
    }
  }
}

LocaleKeywords extension_keywords(std::string_view tag) {
  LocaleKeywords keywords;
  bool in_extension = false;
  std::string_view key;
  // The key is a view into the tag, but a value may be joined from several subtags and needs its
  // own storage.
  std::string value;
  // A value is complete only when the next key, a singleton or the end of the tag is reached, so
  // the pending pair is applied at each of these three points.
  auto flush = [&] {
    if (!key.empty()) apply_extension_keyword(keywords, key, value);
    key = {};
    value.clear();
  };
  while (!tag.empty()) {
    const std::size_t cut = tag.find_first_of("-_");
    const std::string_view part = tag.substr(0, cut);
    // Without the npos case, cut + 1 would wrap to 0, nothing would be removed and the loop would
    // not end.
    tag.remove_prefix(cut == std::string_view::npos ? tag.size() : cut + 1);
    if (part.size() == 1) {
      // A singleton opens an extension; only "u" is read.
      flush();
      in_extension = same(part, "u");
      continue;
    }
    if (!in_extension) continue;
    if (part.size() == 2 && is_letter(part[1])) {
      // A key: two characters, the second a letter.
      flush();
      key = part;
    } else if (!key.empty()) {
      // Subtags of one value are joined with "-" even where the tag used "_"; those before the
      // first key are skipped.
      if (!value.empty()) value.push_back('-');
      value.append(part);
    }
  }
  flush();
  return keywords;
}

RegionConventions tag_conventions(std::string_view tag) {
  // The language, then the region: the first 2-letter or 3-digit subtag
  // before any singleton.
  std::string language;
  std::string region = "001";
  std::string_view rest = tag;
  bool first = true;
  while (!rest.empty()) {
    const std::size_t cut = rest.find_first_of("-_");
    const std::string_view part = rest.substr(0, cut);
    rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
    if (first) {
      // region_defaults compares the language exactly, so "EN" has to become "en" first.
      for (char c : part) language.push_back(lower(c));
      first = false;
      continue;
    }
    // Stopping here keeps extension keys from passing for regions: in "en-u-hc-h12" the "hc" has
    // two letters. An empty subtag ends the search too.
    if (part.size() <= 1) break;
    // Other subtags are passed over, so "zh-Hant-TW" skips the script and finds "TW".
    if ((part.size() == 2 && is_letter(part[0]) && is_letter(part[1])) ||
        (part.size() == 3 && std::ranges::all_of(part, is_digit))) {
      region.clear();
      for (char c : part) region.push_back(upper(c));
      break;
    }
  }
  const LocaleKeywords keywords = extension_keywords(tag);
  // For "de-DE-u-rg-usnyc" the defaults are those of "US", not "DE": Fahrenheit, US system,
  // 12-hour cycle and Sunday.
  RegionConventions out =
      region_defaults(language, keywords.region_override ? keywords.region_code() : std::string_view(region));
  // The numbers tested here are the initial values of LocaleKeywords and must change together with
  // them.
  if (keywords.temperature_unit != 2) out.temperature_unit = keywords.temperature_unit;
  if (keywords.measurement_system != 255) out.measurement_system = keywords.measurement_system;
  if (keywords.hour_cycle != 255) out.hour_cycle = keywords.hour_cycle;
  if (keywords.first_day_of_week != 0) out.first_day_of_week = keywords.first_day_of_week;
  return out;
}

}  // namespace qel_core::i18n
