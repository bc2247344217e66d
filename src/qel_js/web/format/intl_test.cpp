#include "qel_js/web/format/intl.h"

#include <gtest/gtest.h>

#include "qel_js/context/state.h"
#include "qel_js/web/format/format.h"
#include "qel_js/test_support.h"

namespace qel_js::web::format::intl {
namespace {

using qel_js::testing::HostFixture;

constexpr const char* kHarness = R"(
  globalThis.out = [];
  globalThis.log = (...a) => out.push(a.map(String).join(' '));
  globalThis.attempt = (f) => { try { return f(); } catch (e) { log('throws ' + e.name + ': ' + e.message); } };
)";

class IntlTest : public HostFixture {
 protected:
  std::string logs(const std::string& script) {
    run(kHarness);
    return eval_string("{ " + script + "\n}; out.join('|')");
  }
};

TEST_F(IntlTest, GetCanonicalLocalesAndSupportedValuesOf) {
  struct Case {
    const char* script;
    const char* result;
  };
  const Case cases[] = {
      {"log(JSON.stringify(Intl.getCanonicalLocales(['EN-us', 'en-US'])))", R"(["en-US"])"},
      {"log(Intl.getCanonicalLocales('en-u-ca-GREGORY-nu-ARAB'), Intl.getCanonicalLocales('en-u-ca-chinese'))",
       "en-u-ca-gregory-nu-arab en"},
      {"log(Intl.getCanonicalLocales('EN_us.UTF-8'), Intl.getCanonicalLocales('zh-hant-tw'),"
       "  Intl.getCanonicalLocales('es-419'), Intl.getCanonicalLocales('en-u-nu-foo-ca-buddhist'))",
       "en-US zh-Hant-TW es-419 en-u-ca-buddhist-nu-foo"},
      {"log(Intl.getCanonicalLocales().length, Intl.getCanonicalLocales(undefined).length)", "0 0"},
      {"attempt(() => Intl.getCanonicalLocales('e')); attempt(() => Intl.getCanonicalLocales(1));"
       "attempt(() => Intl.getCanonicalLocales(null)); attempt(() => Intl.getCanonicalLocales(['en', 'e1']))",
       "throws RangeError: Incorrect locale information provided: e|"
       "throws RangeError: Incorrect locale information provided: 1|"
       "throws RangeError: Incorrect locale information provided: null|"
       "throws RangeError: Incorrect locale information provided: e1"},
      {"const many = { length: 100 }; for (let i = 0; i < 100; i++) many[i] = 'en-' + String(100 + i);"
       "log(Intl.getCanonicalLocales(many).length);"
       "log(Intl.getCanonicalLocales({ length: -3, 0: 'en' }).length, Intl.getCanonicalLocales({ length: 1.9, 0: 'fr' }))",
       "64|0 fr"},
      {"const reads = []; const p = new Proxy(['en', 'de'], { get(t, k) { reads.push(String(k)); return t[k]; } });"
       "Intl.getCanonicalLocales(p); log(reads.join())",
       "length,0,1"},
      {"attempt(() => Intl.getCanonicalLocales({ get length() { throw new TypeError('no length'); } }));"
       "attempt(() => Intl.getCanonicalLocales([{ toString() { throw new Error('no text'); } }]))",
       "throws TypeError: no length|throws Error: no text"},
      {"log(Intl.getCanonicalLocales.length, Intl.supportedValuesOf.length, Intl.getCanonicalLocales.name)",
       "1 1 getCanonicalLocales"},
      {"attempt(() => Intl.supportedValuesOf('calendar')); log(Array.isArray(Intl.supportedValuesOf('timeZone')))",
       "throws RangeError: Invalid key: calendar|true"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logs(c.script), c.result) << c.script;
  }
}

TEST_F(IntlTest, PartsBecomeAnArrayOfTypeAndValue) {
  with("globalThis", [&](JSContext* cx, JSValueConst global) {
    for (const auto& [name, parts] : {std::pair{"none", std::vector<FormatPart>{}},
                                      std::pair{"two", std::vector<FormatPart>{{"integer", "12"}, {"literal", " "}}}}) {
      auto array = parts_to_array(cx, parts);
      ASSERT_TRUE(array);
      ASSERT_GE(JS_SetPropertyStr(cx, global, name, array->release()), 0);
    }
  });
  EXPECT_EQ(eval_string("JSON.stringify([none, two]) + ' ' + Array.isArray(two) +"
                        "  ' ' + JSON.stringify(Object.getOwnPropertyDescriptor(two[0], 'value'))"),
            R"([[],[{"type":"integer","value":"12"},{"type":"literal","value":" "}]] true )"
            R"({"value":"12","writable":true,"enumerable":true,"configurable":true})");
}

TEST(UnicodeExtension, ValuesAndTheirRules) {
  struct Case {
    const char* tag;
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"en-US-u-nu-arab", "nu", "arab"},
      {"en-U-NU-Thai", "nu", "Thai"},  // case kept
      {"en-u-ca-gregory-nu-arab", "ca", "gregory"},
      {"en-x-u-nu-arab", "nu", std::nullopt},          // private use ends the walk
      {"en-u-nu-arab-thai", "nu", std::nullopt},       // two values
      {"en-u-nu-ab", "nu", std::nullopt},              // a key, not a value
      {"en-u-nu-toolongvalue", "nu", std::nullopt},    // more than 8 characters
      {"en-u-nu", "nu", std::nullopt},                 // no value
      {"en-t-nu-arab", "nu", std::nullopt},            // not the u extension
      {"en-u-nu-arab-t-ca-gregory", "ca", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unicode_extension_value(c.tag, c.key), c.value) << c.tag << " " << c.key;
  }
}

TEST_F(IntlTest, ResolutionGoesByLanguageThenEnvironmentThenEnglish) {
  struct Case {
    const char* locales;  // a script expression
    const char* locale;   // resolved text
    const char* decimal;
    char32_t zero;
  };
  const Case cases[] = {
      {"undefined", "en-US", ".", U'0'},
      {"['fr-CA', 'en-GB']", "en-GB", ".", U'0'},
      {"'en-ZA'", "en-ZA", ",", U'0'},
      {"'en-US-u-nu-thai'", "en-US-u-nu-thai", ".", U'\u0E50'},
      {"'en-US-u-nu-arab'", "en-US-u-nu-arab", "\u066B", U'\u0660'},
      {"'en-US-u-nu-foo'", "en-US", ".", U'0'},
      {"'zh-Hant'", "en-US", ".", U'0'},
  };
  for (const Case& c : cases) {
    with(c.locales, [&](JSContext* cx, JSValueConst value) {
      auto resolved = resolve_locale(cx, value);
      ASSERT_TRUE(resolved) << c.locales;
      EXPECT_EQ(resolved->locale->value, c.locale) << c.locales;
      EXPECT_EQ(resolved->numbers->value.decimal, c.decimal) << c.locales;
      EXPECT_EQ(resolved->numbers->value.digits[0], c.zero) << c.locales;
    });
  }
}

TEST_F(IntlTest, OneKeySharesRecordsUntilDataChanges) {
  std::optional<locale::ResolvedLocale> first, second, before, after, again;
  auto resolve = [&](const char* locales, std::optional<locale::ResolvedLocale>& into) {
    with(locales, [&](JSContext* cx, JSValueConst value) {
      auto resolved = resolve_locale(cx, value);
      ASSERT_TRUE(resolved) << locales;
      into = std::move(*resolved);
    });
  };
  resolve("'en-GB'", first);
  resolve("['en-GB']", second);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->numbers.get(), second->numbers.get());
  EXPECT_EQ(first->relative.get(), second->relative.get());
  EXPECT_EQ(first->locale.get(), second->locale.get());

  resolve("'fr-CA'", before);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->locale->value, "en-US");

  locale::JsonValue french = locale::english_data();
  (*french.as_object())["numbers"].as_object()->insert_or_assign("decimal", ",");
  EXPECT_EQ(registry(context()).add_language("fr", french), std::nullopt);
  resolve("'fr-CA'", after);
  resolve("'en-GB'", again);
  ASSERT_TRUE(after && again);
  EXPECT_EQ(after->locale->value, "fr-CA");
  EXPECT_EQ(after->numbers->value.decimal, ",");
  EXPECT_NE(again->numbers.get(), first->numbers.get());
  EXPECT_EQ(first->numbers->value.decimal, ".");
}

}  // namespace
}  // namespace qel_js::web::format::intl
