/*
 * Tests tag parsing, the building and sharing of locale records, and the validation of application
 * data. Most cases start from the English data, change one thing in its JSON and compare the exact
 * warning or the resulting records. Registries are created per test, or per case where one case's
 * data could affect the next, since a registry keeps both its languages and its cache.
 */
#include "qel_js/web/format/locale_registry.h"

#include <gtest/gtest.h>

#include <functional>

namespace qel_js::web::format::locale {
namespace {

// An unknown system name gives an empty optional and so behaves as if no system was asked for.
ResolvedLocale get(LocaleRegistry& registry, std::string_view tag, std::string_view system = {}) {
  std::optional<numbering::NumberingSystem> nu;
  if (!system.empty()) nu = numbering::by_name(system);
  return registry.get_or_build(LanguageTag::of(tag), nu, CalendarChoice::Unspecified);
}

TEST(RegionKey, OfTags) {
  // Covers a numeric region, the Hant default and its override by an explicit region, a script
  // that gives no region, and an underscore with lower-case letters.
  const std::pair<const char*, const char*> cases[] = {
      {"en", ""}, {"en-GB", "GB"}, {"es-419", "419"}, {"zh-Hant", "TW"},
      {"zh-Hant-HK", "HK"}, {"zh-Hans", ""}, {"en_us", "US"},
  };
  for (const auto& [tag, key] : cases) EXPECT_EQ(region_key(tag), key) << tag;
  EXPECT_EQ(language_of("ZH_Hant"), "zh");
}

TEST(Registry, EnglishRegions) {
  LocaleRegistry registry;
  struct Case {
    const char* tag;
    const char* usd_symbol;
    const char* usd_narrow;
    bool hour12;
  };
  // One set of English data yields these differences through its regions: the US dollar is "$" in
  // the base, "US$" for GB and the bare code for AU, while the narrow symbol stays "$". GB alone
  // among these uses the 24-hour clock.
  const Case cases[] = {
      {"en", "$", "$", true}, {"en-US", "$", "$", true}, {"en-GB", "US$", "$", false}, {"en-AU", "USD", "$", true},
  };
  for (const Case& c : cases) {
    const ResolvedLocale r = get(registry, c.tag);
    EXPECT_EQ(r.locale->value, c.tag);
    const CurrencySymbols& usd = r.numbers->value.currencies.at("USD");
    EXPECT_EQ(usd.symbol, c.usd_symbol) << c.tag;
    EXPECT_EQ(usd.narrow, c.usd_narrow) << c.tag;
    EXPECT_EQ(r.dates->value.hour12, c.hour12) << c.tag;
    EXPECT_EQ(r.lists->value.conjunction.long_form.end, "{0}, and {1}");
  }
  // The counterpart of the AU row above: there the plain "$" belongs to the local dollar.
  EXPECT_EQ(get(registry, "en-AU").numbers->value.currencies.at("AUD").symbol, "$");
  EXPECT_EQ(get(registry, "en-ZA").numbers->value.group, "\u00a0");
  EXPECT_TRUE(get(registry, "en-IN").numbers->value.indian);
}

TEST(Registry, NumberingSystemSymbols) {
  LocaleRegistry registry;
  const ResolvedLocale arab = get(registry, "en-US", "arab");
  // The requested system is appended to the reported locale as a Unicode extension.
  EXPECT_EQ(arab.locale->value, "en-US-u-nu-arab");
  const Numbers& n = arab.numbers->value;
  EXPECT_EQ(n.numbering_system, "arab");
  EXPECT_EQ(n.digits[0], U'\u0660');
  EXPECT_EQ(n.digits[9], U'\u0669');
  EXPECT_EQ(n.decimal, "\u066B");
  EXPECT_EQ(n.group, "\u066C");
  // The percent sign is followed by U+061C, the invisible Arabic letter mark, so the string holds
  // two code points.
  EXPECT_EQ(n.percent, "\u066A\u061C");
  EXPECT_FALSE(n.currency_before);
  EXPECT_EQ(n.currency_space, "\u00A0");

  // The temporary locale is gone after this statement; the reference stays valid because the
  // registry's cache still holds the record. Clearing the cache or adding a language here would
  // leave it dangling.
  const Numbers& ext = get(registry, "en-US", "arabext").numbers->value;
  EXPECT_EQ(ext.minus, "\u200E-\u200E");
  EXPECT_EQ(ext.percent, "\u066A");
  EXPECT_TRUE(ext.currency_before);
  EXPECT_EQ(ext.digits[0], U'\u06F0');

  // The native system asked for by name changes nothing.
  const Numbers& latn = get(registry, "en-US", "latn").numbers->value;
  EXPECT_EQ(latn.decimal, ".");
  EXPECT_EQ(latn.numbering_system, "latn");

  // Lookup by name ignores case and answers with the table's own spelling; the exact lookup at the
  // end refuses "Arab".
  const auto hanidec = numbering::by_name("HANIDEC");
  ASSERT_TRUE(hanidec);
  EXPECT_EQ(hanidec->name, "hanidec");
  EXPECT_EQ(hanidec->digits[1], U'\u4E00');
  EXPECT_EQ(numbering::names().size(), 78u);
  EXPECT_FALSE(numbering::by_exact_name("Arab"));
}

TEST(Registry, CacheSharesUntilDataChanges) {
  LocaleRegistry registry;
  const ResolvedLocale a = get(registry, "en-GB");
  const ResolvedLocale b = get(registry, "en-GB");
  EXPECT_EQ(a.numbers.get(), b.numbers.get());
  EXPECT_EQ(a.dates.get(), b.dates.get());
  // The numbering system is part of the cache key, so the same tag with "thai" gets records of its
  // own.
  EXPECT_NE(get(registry, "en-GB", "thai").numbers.get(), a.numbers.get());
  // Four lookups, but two distinct keys: "en-GB" without a system and "en-GB" with "thai".
  EXPECT_EQ(registry.cache_size(), 2u);
  // Adding French drops the English entries as well, because the whole cache is emptied.
  ASSERT_EQ(registry.add_language("fr", english_data()), std::nullopt);
  EXPECT_EQ(registry.cache_size(), 0u);
  // `a` still holds the old record, so its address cannot be reused and unequal pointers prove a
  // rebuild. The next line reads that old record to show it outlived the cache entry.
  EXPECT_NE(get(registry, "en-GB").numbers.get(), a.numbers.get());
  EXPECT_EQ(a.numbers->value.group, ",");
}

// English data with one change at the JSON level.
JsonValue english_with(const std::function<void(qel_util::json::JsonObject&)>& change) {
  // The change works on the root object of a local value. The callbacks dereference `as_object()`,
  // so a member they reach into must already be an object.
  JsonValue data = english_data();
  change(*data.as_object());
  return data;
}

TEST(Registry, ApplicationDataIsValidatedPerRegionAndSystem) {
  struct Case {
    const char* what;
    JsonValue data;
    std::optional<std::string> warning;
  };
  // A warning names a region when the failing build was for one, as with CA. The last case shows
  // that `plus` may be left out, whereas `lists` may not.
  const Case cases[] = {
      {"nine digits", english_with([](auto& root) {
         auto& numbers = *root["numbers"].as_object();
         // Nine digits, one short of the ten that a numbering system needs; the name is given so
         // that the count is the sole error.
         numbers["digits"] = "012345678";
         numbers["numberingSystem"] = "latn";
       }),
       "language data of `fr`: numbers: `digits` and `numberingSystem` come together, ten digits and their name"},
      {"a region breaks the numbers", english_with([](auto& root) {
         (*root["regions"].as_object())["CA"] = JsonValue(qel_util::json::JsonObject{
             {"numbers", qel_util::json::JsonObject{{"minGrouping", 2.0}}}});
       }),
       "language data of `fr` (region CA): invalid type: floating point `2.0`, expected u8"},
      {"a numbering system's symbols break the numbers", english_with([](auto& root) {
         // The base build without a system passes; the build with "thai" then meets a number where
         // `group` must be a string. The warning carries no region because the empty region key is
         // checked first.
         root["numberingSystems"] =
             JsonValue(qel_util::json::JsonObject{{"thai", qel_util::json::JsonObject{{"group", 5}}}});
       }),
       "language data of `fr`: invalid type: integer `5`, expected a string"},
      {"a currency of another shape", english_with([](auto& root) {
         (*root["currencies"].as_object())["AUD"] = JsonValue(qel_util::json::JsonArray{"A$"});
       }),
       "language data of `fr`: currencies: `AUD` is a symbol or [symbol, narrow symbol]"},
      {"no lists", english_with([](auto& root) { root.erase("lists"); }),
       "language data of `fr`: invalid type: null, expected struct Lists"},
      {"plus left out", english_with([](auto& root) { root["numbers"].as_object()->erase("plus"); }), std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh registry per case, so that "fr" accepted by one case cannot make a later rejected
    // one look supported.
    LocaleRegistry registry;
    EXPECT_EQ(registry.add_language("fr", c.data), c.warning) << c.what;
    // Support is decided by the language alone, so asking for "fr-CA" shows whether the data was
    // stored at all.
    EXPECT_EQ(registry.is_supported("fr-CA"), !c.warning.has_value()) << c.what;
  }
}

TEST(Registry, FailedBuildFallsBackToEnglish) {
  LocaleRegistry registry;
  // Accepted for its listed regions, but a region it does not list reads
  // the incomplete base: that locale silently gets the English records.
  JsonValue data = english_with([](auto& root) {
    // The base loses `minus` and the entry for the empty region key supplies it. That key is the
    // only one `add_language` tries here, so the data is accepted.
    root["numbers"].as_object()->erase("minus");
    root["regions"] = JsonValue(qel_util::json::JsonObject{
        {"", qel_util::json::JsonObject{{"numbers", qel_util::json::JsonObject{{"minus", "~"}}}}}});
  });
  ASSERT_EQ(registry.add_language("de", data), std::nullopt);
  EXPECT_EQ(get(registry, "de").numbers->value.minus, "~");
  // AT has no entry in `regions`, so its build sees the base without `minus` and fails. The locale
  // text keeps the requested tag and system, but the records are English ones built without a
  // system, hence "-" and "latn" below.
  const ResolvedLocale at = get(registry, "de-AT", "thai");
  EXPECT_EQ(at.locale->value, "de-AT-u-nu-thai");
  EXPECT_EQ(at.numbers->value.minus, "-");
  EXPECT_EQ(at.numbers->value.numbering_system, "latn");
}

TEST(Registry, EmptyCompactLongTakesTheShortSuffixes) {
  JsonValue data = english_with([](auto& root) {
    root["numbers"].as_object()->insert_or_assign("compactLong", qel_util::json::JsonArray{});
  });
  auto built = build_locale_data(data, "", std::nullopt);
  // Stops the test here on failure, since the lines below dereference `built`.
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->numbers.compact_long, built->numbers.compact_short);
  // Checks a concrete entry, because two empty lists would also compare equal above.
  EXPECT_EQ(built->numbers.compact_long[1], (CompactEntry{6, "M"}));
}

}  // namespace
}  // namespace qel_js::web::format::locale

namespace qel_js::web::format::locale {
namespace {

TEST(NumberingSystems, NamesMustBeTheTablesWithFieldsOfTheirOwnButNoDigits) {
  using qel_util::json::parse;
  struct Case {
    const char* value;
    const char* result;  // the names, or the error
  };
  // "thai" is written before "arab" but read back after it, as the names come in byte order. A
  // value that is not an object counts as naming no systems, while a `numberingSystems` member
  // that is not an object is an error. With both forbidden members present, `digits` is reported
  // because it is looked for first.
  const Case cases[] = {
      {R"({})", ""},
      {R"({"numberingSystems":{}})", ""},
      {R"("no object")", ""},
      {R"({"numberingSystems":{"thai":{},"arab":{"group":"x"}}})", "arab,thai"},
      {R"({"numberingSystems":[]})", "numberingSystems: an object by numbering system"},
      {R"({"numberingSystems":{"Arab":{}}})",
       "numberingSystems: `Arab` is not a numbering system CLDR has the digits of, as it writes its name, with an "
       "object of the numbers fields"},
      {R"({"numberingSystems":{"arab":1}})",
       "numberingSystems: `arab` is not a numbering system CLDR has the digits of, as it writes its name, with an "
       "object of the numbers fields"},
      {R"({"numberingSystems":{"roman":{}}})",
       "numberingSystems: `roman` is not a numbering system CLDR has the digits of, as it writes its name, with an "
       "object of the numbers fields"},
      {R"({"numberingSystems":{"deva":{"numberingSystem":"deva","digits":"0123456789"}}})",
       "numberingSystems: `deva` states `digits`: the digits of a numbering system are CLDR's, by its name"},
      {R"({"numberingSystems":{"deva":{"numberingSystem":"deva"}}})",
       "numberingSystems: `deva` states `numberingSystem`: the digits of a numbering system are CLDR's, by its name"},
  };
  for (const Case& c : cases) {
    auto value = parse(c.value);
    ASSERT_TRUE(value) << c.value;
    // The entries read point into `value`, which lives until the end of this round of the loop.
    auto read = read_numbering_systems(&*value);
    std::string got;
    if (read) {
      for (const NamedSystem& n : *read) got += (got.empty() ? "" : ",") + std::string(n.system.name);
    } else {
      got = read.error();
    }
    EXPECT_EQ(got, c.result) << c.value;
  }
  // A null value is the ordinary case of a region without overrides and gives an empty list, not
  // an error.
  EXPECT_TRUE(read_numbering_systems(nullptr).has_value());
}

TEST(NumberingSystems, ARegionsBadSystemKeepsTheWholeLanguageOut) {
  LocaleRegistry registry;
  JsonValue data = english_data();
  (*data.as_object())["regions"] = JsonValue(qel_util::json::JsonObject{
      {"CA", qel_util::json::JsonObject{{"numberingSystems", qel_util::json::JsonArray{}}}}});
  // The base is valid, yet the array under CA rejects the whole language. The warning repeats "FR"
  // as the caller wrote it, while the data is stored under "fr", as the lookups below show.
  EXPECT_EQ(registry.add_language("FR", data),
            "language data of `FR` (region CA): numberingSystems: an object by numbering system");
  EXPECT_FALSE(registry.is_supported("fr"));
  (*data.as_object())["regions"] = JsonValue(qel_util::json::JsonObject{
      {"CA", qel_util::json::JsonObject{{"numberingSystems",
                                          qel_util::json::JsonObject{{"arab", qel_util::json::JsonObject{}}}}}}});
  // `add_language` takes its data by value, so `data` can be edited and passed again. An empty
  // object is enough to name a system, as its fields are all optional overrides.
  EXPECT_EQ(registry.add_language("FR", data), std::nullopt);
  EXPECT_TRUE(registry.is_supported("fr-CA"));
}

}  // namespace
}  // namespace qel_js::web::format::locale
