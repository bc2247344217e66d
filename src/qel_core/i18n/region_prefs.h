// The user's regional conventions: hour cycle, first day of the week,
// measurement system and temperature unit, from the defaults of the
// language and region and from the Unicode extension keywords of the
// locale tag ("-u-hc-h23", "-u-rg-usnyc"), which win over the defaults.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qel_core::i18n {

inline constexpr std::uint8_t kCelsius = 0, kFahrenheit = 1;
inline constexpr std::uint8_t kMetric = 0, kUsSystem = 1, kUkSystem = 2;
inline constexpr std::uint8_t kH11 = 0, kH12 = 1, kH23 = 2, kH24 = 3;
// Days count from Monday (1) to Sunday (7).
inline constexpr std::uint8_t kMonday = 1, kFriday = 5, kSaturday = 6, kSunday = 7;

struct RegionConventions {
  std::uint8_t temperature_unit = kCelsius;
  std::uint8_t measurement_system = kMetric;
  std::uint8_t hour_cycle = kH23;
  std::uint8_t first_day_of_week = kMonday;
  friend bool operator==(const RegionConventions&, const RegionConventions&) = default;
};

// What the extension keywords of a tag give; each member starts not given.
struct LocaleKeywords {
  bool region_override = false;
  std::array<char, 3> region{};
  std::uint8_t region_length = 0;
  std::uint8_t temperature_unit = 2;      // not given
  std::uint8_t measurement_system = 255;  // not given
  std::uint8_t hour_cycle = 255;          // not given
  std::uint8_t first_day_of_week = 0;     // not given
  std::string_view region_code() const { return {region.data(), region_length}; }
  friend bool operator==(const LocaleKeywords&, const LocaleKeywords&) = default;
};

// The defaults of a primary language subtag (lower case) and a region
// subtag (2 letters upper case, or 3 digits; "001" when the tag has none).
RegionConventions region_defaults(std::string_view language, std::string_view region);

// Applies one extension keyword ("hc"/"hours", "fw", "ms"/"measure", "mu",
// "rg"), its key and value matched without regard to ASCII case; a key or a
// value that is not recognised changes nothing.
void apply_extension_keyword(LocaleKeywords& keywords, std::string_view key, std::string_view value);

// The keywords of a tag's "-u-" extension, up to the next singleton.
LocaleKeywords extension_keywords(std::string_view tag);

// A language tag's conventions: the defaults of its language and region
// (or of the region that an "rg" keyword names), with the given keywords
// over them.
RegionConventions tag_conventions(std::string_view tag);

}  // namespace qel_core::i18n
