#include "os/env/locale.h"

#include <gtest/gtest.h>
#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ulocdata.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "os/utf.h"

namespace os::env {
namespace {

// Sets the locale variables for one case and puts them back afterwards.
class LocaleVariables {
 public:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
  LocaleVariables() {
    for (std::size_t i = 0; i < 4; ++i) {
      const char* v = std::getenv(kNames[i]);
      saved_[i] = v ? std::optional<std::string>(v) : std::nullopt;
      ::unsetenv(kNames[i]);
    }
  }
  ~LocaleVariables() {
    for (std::size_t i = 0; i < 4; ++i) {
      if (saved_[i]) {
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }
  void set(const char* name, const char* value) { ::setenv(name, value, 1); }

 private:
  std::optional<std::string> saved_[4];
};

TEST(UserLocale, ReadsTheMessageLocaleAndTheInterfaceLanguages) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* language;
    std::u16string locale;
    std::vector<std::u16string> languages;
    bool rtl;
    // The name as set, keywords and all.
    std::u16string name;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, u"en-US", {u"en-US"}, false, u""},
      {nullptr, nullptr, "de_DE.UTF-8@euro", nullptr, u"de-DE", {u"de-DE"}, false, u"de_DE.UTF-8@euro"},
      {nullptr, "fr_CA.UTF-8", "de_DE.UTF-8", nullptr, u"fr-CA", {u"fr-CA"}, false, u"fr_CA.UTF-8"},
      {"ja_JP.eucJP", "fr_CA", "de_DE", nullptr, u"ja-JP", {u"ja-JP"}, false, u"ja_JP.eucJP"},
      {"C", nullptr, "de_DE.UTF-8", nullptr, u"en-US", {u"en-US"}, false, u""},  // the first set one decides
      {nullptr, nullptr, "POSIX", nullptr, u"en-US", {u"en-US"}, false, u""},
      {nullptr, nullptr, "", nullptr, u"en-US", {u"en-US"}, false, u""},  // empty is unset
      {nullptr, nullptr, "pt_BR.UTF-8", "fr:de_AT::zh_TW.UTF-8", u"pt-BR", {u"fr", u"de-AT", u"zh-TW"}, false,
       u"pt_BR.UTF-8"},
      {nullptr, nullptr, "ar_EG.UTF-8", nullptr, u"ar-EG", {u"ar-EG"}, true, u"ar_EG.UTF-8"},
      {nullptr, nullptr, "he_IL", "he", u"he-IL", {u"he"}, true, u"he_IL"},
      {nullptr, nullptr, "en_US@fw=sun", "x y", u"en-US", {u"en-US"}, false, u"en_US@fw=sun"},  // no usable language
  };
  for (const Case& c : cases) {
    LocaleVariables vars;
    if (c.lc_all) vars.set("LC_ALL", c.lc_all);
    if (c.lc_messages) vars.set("LC_MESSAGES", c.lc_messages);
    if (c.lang) vars.set("LANG", c.lang);
    if (c.language) vars.set("LANGUAGE", c.language);
    const Locale l = user_locale();
    const std::string label = std::string(c.lang ? c.lang : "-") + " / " + (c.language ? c.language : "-");
    EXPECT_EQ(l.user_locale, c.locale) << label;
    EXPECT_EQ(l.ui_languages, c.languages) << label;
    EXPECT_EQ(l.right_to_left, c.rtl) << label;
    EXPECT_EQ(l.name, c.name) << label;
  }
}

// The conventions come from the locale's own data: the hour letters of the
// time pattern, Sunday against Monday weeks, US against metric units (the
// British system counts as metric), for the environment's locale too.
TEST(UserLocale, TheLocalesConventionsFollowItsRegion) {
  struct Case {
    const char* tag;
    std::u16string time_format;
    std::uint32_t first_day;
    std::uint32_t measure;
  };
  const Case cases[] = {
      {"en-US", u"h:mm:ss\u202Fa", 6, 1},
      {"de-DE", u"HH:mm:ss", 0, 0},
      {"en-GB", u"HH:mm:ss", 0, 0},
      {"ja-JP", u"H:mm:ss", 6, 0},
      {"ar-EG", u"h:mm:ss a", 5, 0},
      {"en-LR", u"h:mm:ss\u202Fa", 0, 1},
      {"not a tag", u"h:mm:ss\u202Fa", 6, 1},  // answers as en-US
  };
  for (const Case& c : cases) {
    const LocaleConventions got = locale_conventions(c.tag);
    EXPECT_EQ(got.time_format, c.time_format) << c.tag;
    EXPECT_EQ(got.first_day, c.first_day) << c.tag;
    EXPECT_EQ(got.measure, c.measure) << c.tag;
  }
  LocaleVariables vars;
  vars.set("LANG", "de_DE.UTF-8@euro");
  const Locale german = user_locale();
  EXPECT_EQ(german.time_format, u"HH:mm:ss");
  EXPECT_EQ(german.first_day, 0u);
  EXPECT_EQ(german.measure, 0u);
}

// The conventions are read from the locale data directly; ICU's own date
// formatter and calendar give the same answers for every locale it has.
TEST(UserLocale, TheConventionsMatchTheFormatterAndCalendarOfEveryLocale) {
  const int32_t count = uloc_countAvailable();
  ASSERT_GT(count, 100);
  int differing = 0;
  for (int32_t i = 0; i < count; ++i) {
    const char* id = uloc_getAvailable(i);
    char tag[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_toLanguageTag(id, tag, sizeof(tag), true, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << id;
    // The locale as the conventions read it back from the tag.
    char read_id[ULOC_FULLNAME_CAPACITY] = {};
    uloc_forLanguageTag(tag, read_id, sizeof(read_id), nullptr, &status);
    UDateFormat* format = udat_open(UDAT_MEDIUM, UDAT_NONE, read_id, nullptr, 0, nullptr, 0, &status);
    UChar pattern[80];
    const int32_t length = udat_toPattern(format, false, pattern, 80, &status);
    udat_close(format);
    UCalendar* calendar = ucal_open(nullptr, 0, read_id, UCAL_GREGORIAN, &status);
    const int32_t day = ucal_getAttribute(calendar, UCAL_FIRST_DAY_OF_WEEK);
    ucal_close(calendar);
    ASSERT_TRUE(U_SUCCESS(status)) << id;
    const UMeasurementSystem system = ulocdata_getMeasurementSystem(read_id, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << id;
    const LocaleConventions got = locale_conventions(tag);
    const bool same = got.time_format == std::u16string(pattern, pattern + length) &&
                      got.first_day == static_cast<std::uint32_t>((day + 5) % 7) &&
                      got.measure == (system == UMS_US ? 1u : 0u);
    if (!same && ++differing <= 5) {
      ADD_FAILURE() << tag << ": not the formatter's pattern, the calendar's first day or the locale data's units";
    }
  }
  EXPECT_EQ(differing, 0);
}

// The measurement system follows the region a tag's supplemental data
// comes from, as ICU's locale data functions find it: a whole region named
// by "rg" (in either case) over the tag's own, a subdivision or a malformed
// value passed over, the likeliest region of a bare language, the world's
// data for a region without its own.
TEST(UserLocale, TheMeasurementSystemFollowsTheRegionTheLocaleDataFunctionsFind) {
  struct Case {
    const char* tag;
    std::uint32_t measure;
  };
  const Case cases[] = {
      {"en-US", 1},          {"en-GB", 0},          {"en-US-u-rg-gbzzzz", 0}, {"de-DE-u-rg-uszzzz", 1},
      {"de-DE-u-rg-USZZZZ", 1}, {"en-US-u-rg-gbeng", 1}, {"en-GB-u-rg-usca", 0},  {"en-GB-u-rg-us1234", 0},
      {"en", 1},             {"my", 0},             {"und-US", 1},            {"es-419", 0},
      {"fr-LR", 1},          {"zz-ZZ", 0},          {"en-150", 0},            {"fr-u-rg-uszzzz", 1},
  };
  for (const Case& c : cases) {
    char id[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_forLanguageTag(c.tag, id, sizeof(id), nullptr, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << c.tag;
    const UMeasurementSystem system = ulocdata_getMeasurementSystem(id, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << c.tag;
    EXPECT_EQ(system == UMS_US ? 1u : 0u, c.measure) << c.tag << ": the table disagrees with ICU";
    EXPECT_EQ(locale_conventions(c.tag).measure, c.measure) << c.tag;
  }
}

TEST(UserLocale, ATestCanSetTheWholeAnswer) {
  Locale set{u"nl-BE", {u"nl", u"fr"}, false};
  set_user_locale_for_testing(set);
  EXPECT_EQ(user_locale(), set);
  set_user_locale_for_testing(std::nullopt);
  LocaleVariables vars;
  EXPECT_EQ(user_locale().user_locale, kDefaultLocale);
}

TEST(LocaleTag, SystemLocaleNamesBecomeLanguageTagsOrNone) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"en_US.UTF-8", "en-US"},
      {"sr_RS@latin", "sr-RS"},
      {"zh_hant_tw", "zh-Hant-TW"},
      {"es_419", "es-419"},
      {"EN", "en"},
      {"de_DE_xyz", "de-DE"},  // a part that fits no rule ends the tag
      {"en_", "en"},
      {"haw_US", "haw-US"},
      {"zh-HANS-cn", "zh-Hans-CN"},
      // 15 bytes at most: "sr-Latn-RS-419" fits, one more region does not.
      {"sr_Latn_RS_419", "sr-Latn-RS-419"},
      {"sr_Latn_RS_419_US", "sr-Latn-RS-419"},
      {"", std::nullopt},
      {"C", std::nullopt},
      {"POSIX", std::nullopt},
      {"C.UTF-8", std::nullopt},
      {"english_US", std::nullopt},
      {"../etc", std::nullopt},
      {"en US", std::nullopt},
      {"_US", std::nullopt},
      {"e1_US", std::nullopt},
  };
  for (const auto& [name, tag] : cases) {
    const std::optional<std::string> got = normalize_locale_tag(name);
    EXPECT_EQ(got ? std::optional<std::string_view>(*got) : std::nullopt, tag) << name;
  }
}

TEST(LocaleNames, ResolveToTheSpecificLocaleAndItsIdentifier) {
  struct Case {
    std::u16string_view tag;
    std::optional<std::u16string_view> resolved;  // none: the call fails
    uint32_t lcid;
  };
  const Case cases[] = {
      {u"en-US", u"en-US", 0x409},
      {u"de-DE", u"de-DE", 0x407},
      {u"zh-TW", u"zh-TW", 0x404},
      {u"EN-us", u"en-US", 0x409},
      // Neutral tags take their likeliest region.
      {u"en", u"en-US", 0x409},
      {u"de", u"de-DE", 0x407},
      {u"zh-Hant", u"zh-TW", 0x404},
      // A script other than the likeliest one stays.
      {u"sr-Latn-RS", u"sr-Latn-RS", 0x241A},
      {u"en-US-u-nu-thai", u"en-US", 0x409},
      // Well-formed, but no locale has an identifier for it.
      {u"xx-YY", u"xx-YY", 0},
      {u"not a tag", std::nullopt, 0},
      {u"", std::nullopt, 0},
      {u"x-private", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const Result<std::u16string> resolved = resolve_locale_name(c.tag);
    if (c.resolved) {
      ASSERT_TRUE(resolved.has_value()) << utf8_lossy(c.tag);
      EXPECT_EQ(*resolved, *c.resolved) << utf8_lossy(c.tag);
    } else {
      ASSERT_FALSE(resolved.has_value()) << utf8_lossy(c.tag);
      EXPECT_EQ(resolved.error().code, ERROR_INVALID_PARAMETER) << utf8_lossy(c.tag);
    }
    EXPECT_EQ(locale_name_to_lcid(c.tag), c.lcid) << utf8_lossy(c.tag);
  }
  EXPECT_EQ(locale_name_to_lcid(u"en", LOCALE_ALLOW_NEUTRAL_NAMES), 0x09u);
  EXPECT_EQ(locale_name_to_lcid(u"en-US", LOCALE_ALLOW_NEUTRAL_NAMES), 0x409u);
}


// The table the start answers from says what ICU's data says, row by row;
// a tag outside it is read from the data.
TEST(KnownLocales, AnswerAsIcusLocaleData) {
  const std::vector<KnownLocale> rows = known_locales();
  ASSERT_FALSE(rows.empty());
  for (const KnownLocale& row : rows) {
    EXPECT_EQ(normalize_locale_tag(row.tag), std::string(row.tag)) << "a tag user_locale() never gives: " << row.tag;
    const LocaleConventions data = locale_conventions_from_data(row.tag);
    EXPECT_EQ(os::utf8_lossy(row.time_format), os::utf8_lossy(data.time_format)) << row.tag;
    EXPECT_EQ(row.first_day, data.first_day) << row.tag;
    EXPECT_EQ(row.measure, data.measure) << row.tag;
    EXPECT_EQ(row.right_to_left, writes_right_to_left_from_data(row.tag)) << row.tag;
    EXPECT_EQ(locale_conventions(row.tag), data) << row.tag;
  }
  EXPECT_EQ(known_locale("de-LI"), nullptr);
  EXPECT_EQ(locale_conventions("de-LI"), locale_conventions_from_data("de-LI"));
}

}  // namespace
}  // namespace os::env
