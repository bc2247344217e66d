/*
 * Checks the three layers of the regional conventions one by one: the defaults for a language and
 * region, the effect of a single keyword, and whole tags in which both meet. Each test walks a
 * table and compares complete records, so a member that changes when it should not fails a case
 * just as a wrong value does.
 */
#include "qel_core/i18n/region_prefs.h"

#include <gtest/gtest.h>

namespace qel_core::i18n {
namespace {

TEST(RegionDefaults, LanguageAndRegionGiveTheirConventions) {
  struct Case {
    std::string_view language, region;
    RegionConventions want;  // temperature, measurement, hour cycle, first day
  };
  // Pairs of rows isolate one rule: "ku" and "ar" share SY but differ in hour cycle, which shows
  // the exception depends on the language. LR and BS show that the measurement system and the
  // temperature unit are set independently.
  const Case cases[] = {
      {"fr", "CA", {kCelsius, kMetric, kH23, kSunday}},  // although CA is a 12-hour region
      {"en", "CA", {kCelsius, kMetric, kH12, kSunday}},
      {"ku", "SY", {kCelsius, kMetric, kH23, kSaturday}},
      {"ar", "SY", {kCelsius, kMetric, kH12, kSaturday}},
      {"en", "001", {kCelsius, kMetric, kH12, kMonday}},
      {"ar", "001", {kCelsius, kMetric, kH12, kMonday}},
      {"de", "001", {kCelsius, kMetric, kH23, kMonday}},
      {"eng", "001", {kCelsius, kMetric, kH23, kMonday}},  // special cases take 2-letter languages only
      {"es", "419", {kCelsius, kMetric, kH12, kMonday}},
      {"en", "US", {kFahrenheit, kUsSystem, kH12, kSunday}},
      {"en", "LR", {kCelsius, kUsSystem, kH12, kMonday}},
      {"en", "GB", {kCelsius, kUkSystem, kH23, kMonday}},
      {"my", "MM", {kCelsius, kUkSystem, kH23, kSunday}},
      {"ar", "AE", {kCelsius, kMetric, kH12, kMonday}},
      {"dv", "MV", {kCelsius, kMetric, kH23, kFriday}},
      {"en", "BS", {kFahrenheit, kMetric, kH12, kSunday}},
      {"de", "DE", {kCelsius, kMetric, kH23, kMonday}},
      {"ja", "JP", {kCelsius, kMetric, kH23, kSunday}},
      {"en", "ZM", {kCelsius, kMetric, kH12, kMonday}},  // the 12-hour list's last entry
  };
  for (const Case& c : cases) {
    EXPECT_EQ(region_defaults(c.language, c.region), c.want) << c.language << "-" << c.region;
  }
}

TEST(ExtensionKeywords, RecognisedKeysAndValuesSetTheirMemberAndOthersChangeNothing) {
  struct Case {
    std::string_view key, value;
    LocaleKeywords want;
  };
  // Starts from a record with nothing given and changes only what the case names, so the
  // comparison also proves that the other members were left alone.
  auto with = [](auto set) {
    LocaleKeywords k;
    set(k);
    return k;
  };
  const LocaleKeywords none;
  // "h25" and "kelvin" are unknown values of known keys, "ca" is a key that is not read, and "4x",
  // "u" and the empty value are too short or too mixed to name a region.
  const Case cases[] = {
      {"fw", "SUN", with([](LocaleKeywords& k) { k.first_day_of_week = kSunday; })},
      {"FW", "tue", with([](LocaleKeywords& k) { k.first_day_of_week = 2; })},
      {"hc", "h23", with([](LocaleKeywords& k) { k.hour_cycle = kH23; })},
      {"hours", "H11", with([](LocaleKeywords& k) { k.hour_cycle = kH11; })},
      {"hc", "h25", none},
      {"ms", "ussystem", with([](LocaleKeywords& k) { k.measurement_system = kUsSystem; })},
      {"measure", "UKSYSTEM", with([](LocaleKeywords& k) { k.measurement_system = kUkSystem; })},
      {"mu", "fahrenhe", with([](LocaleKeywords& k) { k.temperature_unit = kFahrenheit; })},
      {"mu", "celsius", with([](LocaleKeywords& k) { k.temperature_unit = kCelsius; })},
      {"mu", "kelvin", none},
      {"rg", "usnyc", with([](LocaleKeywords& k) {
         k.region_override = true;
         // The third character is 0 and takes part in the comparison, although region_length
         // leaves it out of the code.
         k.region = {'U', 'S', 0};
         k.region_length = 2;
       })},
      {"rg", "419zzzz", with([](LocaleKeywords& k) {
         k.region_override = true;
         k.region = {'4', '1', '9'};
         k.region_length = 3;
       })},
      {"rg", "gb", with([](LocaleKeywords& k) {
         k.region_override = true;
         k.region = {'G', 'B', 0};
         k.region_length = 2;
       })},
      {"rg", "4x", none},
      {"rg", "u", none},
      {"rg", "", none},
      {"ca", "gregory", none},
  };
  for (const Case& c : cases) {
    // A new record for each case keeps one keyword's result from hiding the next one's.
    LocaleKeywords k;
    apply_extension_keyword(k, c.key, c.value);
    EXPECT_EQ(k, c.want) << c.key << "=" << c.value;
  }
}

TEST(TagConventions, KeywordsOfTheUExtensionWinOverTheRegionDefaults) {
  struct Case {
    std::string_view tag;
    RegionConventions want;
  };
  // "en" and "de" have no region and read as "001", where only "en" gets the 12-hour cycle. In the
  // last row "ca" is not used, but it must still be split off as a key with its value for "hc"
  // after it to be found.
  const Case cases[] = {
      {"en-US", {kFahrenheit, kUsSystem, kH12, kSunday}},
      {"en", {kCelsius, kMetric, kH12, kMonday}},
      {"de", {kCelsius, kMetric, kH23, kMonday}},
      {"zh-Hant-TW", {kCelsius, kMetric, kH12, kSunday}},
      {"en-GB-u-hc-h12", {kCelsius, kUkSystem, kH12, kMonday}},
      {"en-US-u-fw-mon-mu-celsius", {kCelsius, kUsSystem, kH12, kMonday}},
      {"de-DE-u-rg-usnyc", {kFahrenheit, kUsSystem, kH12, kSunday}},
      {"en-US-x-hc-h23", {kFahrenheit, kUsSystem, kH12, kSunday}},  // a private use part is not read
      {"en-US-u-ca-gregory-hc-h23", {kFahrenheit, kUsSystem, kH23, kSunday}},
  };
  for (const Case& c : cases) EXPECT_EQ(tag_conventions(c.tag), c.want) << c.tag;
}

}  // namespace
}  // namespace qel_core::i18n
