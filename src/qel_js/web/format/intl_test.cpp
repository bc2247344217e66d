/*
 * Checks the Intl object both from script and from C++ against one fixture. The script tables
 * compare the text gathered from log and attempt calls, one piece per call with "|" between
 * pieces, while the other tests call resolve_locale, parts_to_array and unicode_extension_value
 * directly. Languages added through registry(context()) stay in force for later steps of the same
 * test, so the order of steps inside those tests is part of what they check.
 */
#include "qel_js/web/format/intl.h"

#include <gtest/gtest.h>

#include "qel_js/context/state.h"
#include "qel_js/web/format/format.h"
#include "qel_js/web/format/script_test.h"

namespace qel_js::web::format::intl {
namespace {

using IntlTest = testing::IntlScriptTest;

TEST_F(IntlTest, GetCanonicalLocalesAndSupportedValuesOf) {
  struct Case {
    const char* script;
    const char* result;
  };
  // Tags are put in canonical form before duplicates are dropped, so 'EN-us' and 'en-US' leave one
  // entry. Extension keys come out sorted, ca before nu; the value chinese is dropped but the
  // unknown nu value foo stays. The array-like of 100 distinct tags, en-100 to en-199, yields 64,
  // which pins the cap on the list. A length of -3 reads nothing and 1.9 reads one item. The proxy
  // row pins that each property is read once and in order.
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
    // The script is streamed because rows have no name of their own, and EXPECT lets the remaining
    // rows run after a mismatch.
    EXPECT_EQ(logs(c.script), c.result) << c.script;
  }
}

TEST_F(IntlTest, PartsBecomeAnArrayOfTypeAndValue) {
  // The expression globalThis makes the callback receive the global object, so arrays built in C++
  // become the script variables none and two that the later eval_string reads.
  with("globalThis", [&](JSContext* cx, JSValueConst global) {
    for (const auto& [name, parts] : {std::pair{"none", std::vector<FormatPart>{}},
                                      std::pair{"two", std::vector<FormatPart>{{"integer", "12"}, {"literal", " "}}}}) {
      auto array = parts_to_array(cx, parts);
      // An ASSERT inside the lambda leaves the lambda alone, not the test; the script below would
      // then fail on the missing variable.
      ASSERT_TRUE(array);
      // JS_SetPropertyStr takes ownership of the value even when it fails, hence release() rather
      // than get(). A negative result means an exception is pending.
      ASSERT_GE(JS_SetPropertyStr(cx, global, name, array->release()), 0);
    }
  });
  // No parts must give an empty array, not undefined. The descriptor shows that value is an
  // ordinary data property which scripts may change or delete.
  EXPECT_EQ(eval_string("JSON.stringify([none, two]) + ' ' + Array.isArray(two) +"
                        "  ' ' + JSON.stringify(Object.getOwnPropertyDescriptor(two[0], 'value'))"),
            R"([[],[{"type":"integer","value":"12"},{"type":"literal","value":" "}]] true )"
            R"({"value":"12","writable":true,"enumerable":true,"configurable":true})");
}

// Needs no script context, since the function works on the tag's text alone. The key is matched
// without regard to case, as the row with NU shows.
TEST(UnicodeExtension, ValuesAndTheirRules) {
  struct Case {
    const char* tag;
    const char* key;
    // nullopt covers both a missing key and a value that breaks the rules; the caller can't tell
    // them apart.
    std::optional<std::string> value;
  };
  // In the last row ca comes after the t singleton, which has already ended the u extension, so it
  // isn't found although nu before it would be.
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
    // The first entry of the resolved digits, which shows which numbering system won.
    char32_t zero;
  };
  // fr-CA is skipped because no French data is loaded here, so the list settles on en-GB. A known
  // nu value stays in the tag and changes the digits; arab changes the decimal mark as well, thai
  // does not. The unknown value foo is removed from the tag. A request with no matching language,
  // such as zh-Hant, ends at en-US.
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
      // Stops this row alone, because the return leaves the lambda; without it the lines below
      // would read through an empty result.
      ASSERT_TRUE(resolved) << c.locales;
      EXPECT_EQ(resolved->locale->value, c.locale) << c.locales;
      EXPECT_EQ(resolved->numbers->value.decimal, c.decimal) << c.locales;
      EXPECT_EQ(resolved->numbers->value.digits[0], c.zero) << c.locales;
    });
  }
}

TEST_F(IntlTest, OneKeySharesRecordsUntilDataChanges) {
  // Declared outside the callbacks so that the records outlive each resolution and can be compared
  // across the change of data.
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
  // Compares addresses, not contents: a string and a one-element array are different script values
  // but lead to the same key, so they must share the very same records.
  EXPECT_EQ(first->numbers.get(), second->numbers.get());
  EXPECT_EQ(first->relative.get(), second->relative.get());
  EXPECT_EQ(first->locale.get(), second->locale.get());

  resolve("'fr-CA'", before);
  ASSERT_TRUE(before);
  // The starting point for the check after the addition: with no French data fr-CA falls back to
  // en-US.
  EXPECT_EQ(before->locale->value, "en-US");

  // A full copy of the English data with one changed field. The data stays complete, so it is
  // accepted, and the comma alone tells the French records from the English ones.
  locale::JsonValue french = locale::english_data();
  (*french.as_object())["numbers"].as_object()->insert_or_assign("decimal", ",");
  // nullopt means the language was accepted; a failure would carry a value here.
  EXPECT_EQ(registry(context()).add_language("fr", french), std::nullopt);
  resolve("'fr-CA'", after);
  resolve("'en-GB'", again);
  ASSERT_TRUE(after && again);
  // The data was added for fr, yet the resolved tag keeps the region that was asked for.
  EXPECT_EQ(after->locale->value, "fr-CA");
  EXPECT_EQ(after->numbers->value.decimal, ",");
  // Adding any language, even an unrelated one, makes en-GB resolve to new records. The comparison
  // is sound because first still holds the old record, so its address can't have been reused.
  EXPECT_NE(again->numbers.get(), first->numbers.get());
  // The old record stays readable for those who hold it, as a formatter made before the change
  // would.
  EXPECT_EQ(first->numbers->value.decimal, ".");
}

// One table for behaviour the formatter classes share, so a change to the common constructor or
// accessor code shows up here for several classes at once.
TEST_F(IntlTest, TheFormatterClassesFollowOneConstructorPattern) {
  // In the row on reading order, RelativeTimeFormat asks for style then numeric, ListFormat for
  // type then style; with both a bad locale and null options the locale's RangeError wins. In the
  // resolved options ListFormat drops nu-arab from its tag while RelativeTimeFormat keeps it and
  // reports arab. In the receiver row a ListFormat would pass its own class's check, so the number
  // 1 stands in for it there.
  const testing::ScriptCase cases[] = {
      // Called with or without `new`; the shape of every class.
      {"for (const C of [Intl.NumberFormat, Intl.DateTimeFormat, Intl.ListFormat, Intl.RelativeTimeFormat]) {"
       "  const p = C.prototype, d = Object.getOwnPropertyDescriptor(p, 'format');"
       "  log(C.name, C.length, p.formatToParts.length, p.resolvedOptions.length, d.enumerable, d.configurable,"
       "      d.set, Object.prototype.toString.call(C()), C() instanceof C, new C() instanceof C); }",
       "NumberFormat 0 1 0 true true undefined [object NumberFormat] true true|"
       "DateTimeFormat 0 1 0 true true undefined [object DateTimeFormat] true true|"
       "ListFormat 0 1 0 true true undefined [object ListFormat] true true|"
       "RelativeTimeFormat 0 2 0 true true undefined [object RelativeTimeFormat] true true"},
      // One supportedLocalesOf for the four classes.
      {"const f = Intl.NumberFormat.supportedLocalesOf;"
       "log(f === Intl.DateTimeFormat.supportedLocalesOf, f === Intl.ListFormat.supportedLocalesOf,"
       "  f === Intl.RelativeTimeFormat.supportedLocalesOf, f.length);"
       "log(JSON.stringify(f(['en-US', 'xx', 'EN-gb', 'en-US'])), JSON.stringify(f()));"
       "attempt(() => f('e'))",
       R"(true true true 1|["en-US","en-GB"] []|throws RangeError: Incorrect locale information provided: e)"},
      // Options: null throws, other primitives are no options; string
      // options are checked exactly.
      {"attempt(() => new Intl.ListFormat('en', null)); log(JSON.stringify(new Intl.ListFormat('en', 'x').resolvedOptions()));"
       "attempt(() => new Intl.ListFormat('en', {type: 'Unit'})); attempt(() => Intl.RelativeTimeFormat(undefined, {numeric: 'never'}))",
       R"(throws TypeError: options must be an object|{"locale":"en","type":"conjunction","style":"long"}|)"
       "throws RangeError: Value Unit out of range for option type|"
       "throws RangeError: Value never out of range for option numeric"},
      // The locales are read before the options, and in order.
      {"const reads = [];"
       "const options = new Proxy({}, {get(t, k) { reads.push(String(k)); }});"
       "const locales = {get length() { reads.push('length'); return 0; }};"
       "new Intl.RelativeTimeFormat(locales, options); new Intl.ListFormat(locales, options); log(reads.join());"
       "attempt(() => new Intl.ListFormat('e', null))",
       "length,style,numeric,length,type,style|throws RangeError: Incorrect locale information provided: e"},
      // The prototype of new.target when it is an object, else the class's.
      {"function F() {} F.prototype = {mark: 1}; const a = Reflect.construct(Intl.ListFormat, [], F);"
       "F.prototype = 5; const b = Reflect.construct(Intl.ListFormat, [], F);"
       "log(a.mark, Object.getPrototypeOf(b) === Intl.ListFormat.prototype, b.format(['x']));"
       "const G = function () {}.bind(); Object.defineProperty(G, 'prototype', {get() { throw new Error('no prototype'); }});"
       "attempt(() => Reflect.construct(Intl.ListFormat, [], G))",
       "1 true x|throws Error: no prototype"},
      // Resolved options with the defaults, the chosen values and the
      // locale's numbering system.
      {"log(JSON.stringify(new Intl.RelativeTimeFormat().resolvedOptions()));"
       "log(JSON.stringify(Intl.RelativeTimeFormat('en-GB-u-nu-arab', {style: 'narrow', numeric: 'auto'}).resolvedOptions()));"
       "log(JSON.stringify(Intl.ListFormat('en-GB-u-nu-arab', {type: 'unit', style: 'short'}).resolvedOptions()))",
       R"({"locale":"en-US","style":"long","numeric":"always","numberingSystem":"latn"}|)"
       R"({"locale":"en-GB-u-nu-arab","style":"narrow","numeric":"auto","numberingSystem":"arab"}|)"
       R"({"locale":"en-GB","type":"unit","style":"short"})"},
      // Receiver checks, and the one cached `format` function.
      {"const lf = new Intl.ListFormat(); log(lf.format === lf.format, lf.format.length, (0, lf.format)(['a']));"
       "for (const C of [Intl.NumberFormat, Intl.ListFormat, Intl.RelativeTimeFormat]) {"
       "  attempt(() => Object.getOwnPropertyDescriptor(C.prototype, 'format').get.call({}));"
       "  attempt(() => C.prototype.resolvedOptions.call(new Intl.ListFormat() instanceof C ? 1 : new Intl.ListFormat())); }",
       "true 1 a|throws TypeError: Illegal invocation: not a NumberFormat|"
       "throws TypeError: Illegal invocation: not a NumberFormat|"
       "throws TypeError: Illegal invocation: not a ListFormat|throws TypeError: Illegal invocation: not a ListFormat|"
       "throws TypeError: Illegal invocation: not a RelativeTimeFormat|"
       "throws TypeError: Illegal invocation: not a RelativeTimeFormat"},
  };
  check(cases);
}

TEST_F(IntlTest, SupportedLocalesFollowTheLanguagesGiven) {
  // Asks before the data exists, so the second query also proves that an earlier answer doesn't
  // stick.
  EXPECT_EQ(logs("log(Intl.ListFormat.supportedLocalesOf(['xx-YY', 'en']).join())"), "en");
  // Must come between the two queries. Any complete data will do, since the test looks at tags and
  // not at formatted text.
  EXPECT_EQ(intl::registry(context()).add_language("xx", locale::english_data()), std::nullopt);
  EXPECT_EQ(logs("log(Intl.ListFormat.supportedLocalesOf(['xx-YY', 'en']).join(), new Intl.ListFormat('xx-YY').resolvedOptions().locale)"),
            "xx-YY,en xx-YY");
}

}  // namespace
}  // namespace qel_js::web::format::intl
