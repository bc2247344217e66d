/*
 * Tests placeholder filling and language negotiation as plain functions, and the script calls
 * through small modules run in a fixture's context. A module leaves its result in
 * `globalThis.out`, which comes back as text behind "ok: ", so most checks compare one string. One
 * fixture covers lookup, language changes and added texts, the other covers bundles and the
 * warnings they log. Runs within a test share one context, so the catalogue, the revision and
 * script globals carry over and the order of statements matters.
 */
#include "qel_js/ui/i18n.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel_core/ambient/ambient.h"
#include "qel_core/i18n/menu_strings.h"
#include "qel_js/test_support.h"
#include "qel_js/ui/environment.h"
#include "qel_js/web/format/locale.h"
#include "qel_util/json.h"
#include "testing/capturing_logger.h"

namespace qel_js::inline ui::i18n {
namespace {

namespace ambient = qel_core::ambient;

TEST(Interpolate, FillsNamedPlaceholdersAndLeavesTheRest) {
  const std::vector<std::pair<std::string, std::string>> args = {{"name", "Ada"}, {"n", "3"}};
  // The empty name in "%{}" matches no argument, so it stays and the scan goes on behind its
  // brace. In "100% {name}" the space parts "%" from "{", so no placeholder opens.
  const std::pair<const char*, const char*> cases[] = {
      {"Hello %{name}", "Hello Ada"},
      {"%{n} of %{n}", "3 of 3"},
      {"%{who} and %{name}", "%{who} and Ada"},
      {"no placeholder", "no placeholder"},
      {"cut %{name", "cut %{name"},
      {"%{}%{name}", "%{}Ada"},
      {"100% {name}", "100% {name}"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(interpolate(text, args), expected) << text;
}

TEST(NegotiateLanguage, TheWholePreferredTagWinsAndTheFallbacksFollow) {
  using qel_core::i18n::negotiate_language;
  const std::vector<std::string> zh_en = {"en", "zh-Hant"};
  // The set has only "zh-Hant", yet the answer is the whole tag that it covers.
  EXPECT_EQ(negotiate_language(zh_en, std::vector<std::string>{"zh-Hant-TW", "fr"}, "en-US"), "zh-Hant-TW");
  // Without any translations the given locale is the answer.
  EXPECT_EQ(negotiate_language({}, std::vector<std::string>{"fr"}, "de-DE"), "de-DE");
  // Translations exist, but they cover neither "fr" nor "de-DE", so the result is "en-US". `t`
  // differs here: it keeps the environment's locale when no preferred language is covered.
  EXPECT_EQ(negotiate_language(std::vector<std::string>{"ja"}, std::vector<std::string>{"fr"}, "de-DE"), "en-US");
}

// Runs script snippets against `qel/i18n` and can replace the device's environment between them.
class I18nModuleTest : public testing::ModuleFixture {
 protected:
  std::string run(const std::string& body) {
    return run_module(
        "import { t, setLocale, addTranslations, availableLocales } from 'qel/i18n';\n"
        "import { effect } from 'qel';\n" +
        body);
  }
  // Turns a throw into text, so success and refusal are read the same way: "ok: returned" or, say,
  // "ok: RangeError: ..." with the message.
  std::string attempt(const std::string& call) {
    return run("try { " + call +
               "; globalThis.out = 'returned'; } catch (e) { globalThis.out = e.constructor.name + ': ' + "
               "e.message; }");
  }
  // Languages go in best first. The loop does not check the array's size, so a caller must pass no
  // more than eight.
  void apply(const char* locale, std::vector<const char*> languages) {
    ambient::AmbientEnvironment env;
    env.locale = ambient::ShortText<15>::of(locale);
    for (const char* l : languages)
      env.locale_settings.languages[env.locale_settings.language_count++] = ambient::ShortText<15>::of(l);
    host::environment_snapshot(host(), env, ++generation);
  }
  // Raised before each use, so the first snapshot carries 1 and no two snapshots of a test share a
  // number.
  uint64_t generation = 0;
};

TEST_F(I18nModuleTest, LooksUpThroughTheLocaleChainAndNamesWhatIsMissing) {
  ASSERT_EQ(run(R"(addTranslations({
    en: { hello: 'Hello', only_en: 'English', greet: 'Hi %{name}' },
    fr: { hello: 'Bonjour', greet: 'Bonjour %{name}' },
    'fr-CA': { hello: 'Allo' },
    'zh-Hant': { hello: '你好' },
  }); globalThis.out = availableLocales().join(',');)"),
            "ok: en,fr,fr-CA,zh-Hant");
  struct Case {
    const char* call;
    const char* text;
  };
  // For "fr-CA", `hello` is found at once, `greet` one step up in "fr", and `only_en` at the end
  // in "en". The number 42 is converted and looked up as the key "42".
  const Case cases[] = {
      {"t('hello', { locale: 'fr-CA' })", "Allo"},
      {"t('greet', { locale: 'fr-CA', name: 'Ada' })", "Bonjour Ada"},
      {"t('only_en', { locale: 'fr-CA' })", "English"},
      {"t('absent', { locale: 'zh-CN' })", "zh-CN.absent"},
      {"t('greet', { locale: 'en', other: 1 })", "Hi %{name}"},
      // A getter that throws is left out; the call goes on.
      {"t('greet', { locale: 'en', get name() { throw new Error('x'); } })", "Hi %{name}"},
      {"t(42, { locale: 'en' })", "en.42"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(std::string("globalThis.out = ") + c.call + ";"), std::string("ok: ") + c.text) << c.call;
  // Without a locale option: the first preferred language covered, whole.
  apply("de-DE", {"zh-Hant-TW", "fr"});
  // "zh-Hant-TW" has no texts of its own and shortens to "zh-Hant", which has this one.
  EXPECT_EQ(run("globalThis.out = t('hello');"), "ok: 你好");
  EXPECT_EQ(run("globalThis.out = t('absent');"), "ok: zh-Hant-TW.absent");
  // None covered: the environment's locale as it is.
  apply("zh-CN", {"ja"});
  // The set has neither "zh-CN" nor "zh", so the lookup ends in "en".
  EXPECT_EQ(run("globalThis.out = t('hello');"), "ok: Hello");
  EXPECT_EQ(run("globalThis.out = t('absent');"), "ok: zh-CN.absent");
}

TEST_F(I18nModuleTest, AComputationCallingTRerunsAfterAdditionsAndSetLocale) {
  // Fixes the locale, because the first expected text, "en-US.hello", contains it.
  apply("en-US", {"en-US"});
  // The effect runs three times: at first with no text, then after the added texts raise the
  // revision, then after the locale signal changes. The join follows in the same script, so the
  // reruns must happen within the calls and not at some later time.
  EXPECT_EQ(run(R"(
    globalThis.seen = [];
    effect(() => { seen.push(t('hello')); });
    addTranslations({ en: { hello: 'Hello' }, fr: { hello: 'Bonjour' } });
    setLocale('fr');
    globalThis.out = seen.join(',');
  )"),
            "ok: en-US.hello,Hello,Bonjour");
}

TEST_F(I18nModuleTest, SetLocaleReadsSystemNamesAndPutsTheTagFirst) {
  // Fills all eight slots, so that a further language has to push one out.
  apply("en-US", {"en-US", "fr-FR", "de", "es", "it", "pt", "ja", "ko"});
  EXPECT_EQ(attempt("setLocale('zh_cn.UTF-8')"), "ok: returned");
  // Copies the current record at each call. A view into that copy lasts only to the end of its
  // full expression, so longer uses must store a string.
  auto env = [&] { return *environment::environment_record(context()); };
  EXPECT_EQ(env().locale.view(), "zh-CN");
  ASSERT_EQ(env().locale_settings.language_count, 8);
  EXPECT_EQ(env().locale_settings.languages[0].view(), "zh-CN");
  // "ko" fell off the end, and "ja" moved from index 6 to 7.
  EXPECT_EQ(env().locale_settings.languages[7].view(), "ja");
  // fr-FR moves to the front without a second copy.
  EXPECT_EQ(attempt("setLocale('fr-FR')"), "ok: returned");
  std::vector<std::string> languages;
  for (size_t i = 0; i < env().locale_settings.language_count; ++i)
    languages.emplace_back(env().locale_settings.languages[i].view());
  // "fr-FR" was already in the list, so all eight languages stay and only the order changes.
  EXPECT_EQ(languages, (std::vector<std::string>{"fr-FR", "zh-CN", "en-US", "de", "es", "it", "pt", "ja"}));
  // Again: nothing changes; null takes the choice back; the refusals.
  EXPECT_EQ(attempt("setLocale('fr-FR')"), "ok: returned");
  // "zh-CN" is still second, so the repeated call did not rebuild the list.
  EXPECT_EQ(env().locale_settings.languages[1].view(), "zh-CN");
  EXPECT_EQ(attempt("setLocale(null)"), "ok: returned");
  // Taking the choice back leaves the script's record alone; that request goes to the core.
  EXPECT_EQ(env().locale.view(), "fr-FR");
  // The number is converted to "5" and refused as a tag, and the script's own error "no" does not
  // come through.
  for (const char* bad : {"'english'", "''", "5", "{ toString() { throw new Error('no'); } }"}) {
    EXPECT_EQ(attempt(std::string("setLocale(") + bad + ")"),
              "ok: RangeError: setLocale: expected a BCP 47 language tag (\"zh-CN\") or null")
        << bad;
  }
  // The refusals return before the record is replaced.
  EXPECT_EQ(env().locale.view(), "fr-FR");
}

TEST_F(I18nModuleTest, AddTranslationsRefusesOtherShapesAndChangesNothing) {
  // Brings the revision to 1, which the last check expects to find unchanged.
  ASSERT_EQ(run("addTranslations({ en: { a: 'A' } }); globalThis.out = 1;"), "ok: 1");
  // Two of the cases put a valid text for "fr" before the bad part, so a table applied piece by
  // piece would show up in the checks below.
  const std::pair<const char*, const char*> cases[] = {
      {"[]", "TypeError: addTranslations: expected an object of { [locale]: { [key]: string } }"},
      {"() => {}", "TypeError: addTranslations: expected an object of { [locale]: { [key]: string } }"},
      {"undefined", "TypeError: addTranslations: expected an object of { [locale]: { [key]: string } }"},
      {"{ fr: 'Bonjour' }", "TypeError: addTranslations: expected an object of translations for each locale"},
      {"{ fr: { a: 'B' }, de: [] }", "TypeError: addTranslations: expected an object of translations for each locale"},
      {"{ fr: { a: 'B', n: 5 } }", "TypeError: addTranslations: expected string translation values"},
      {"{ fr: { a: new String('B') } }", "TypeError: addTranslations: expected string translation values"},
      {"{ get fr() { throw new RangeError('read'); } }", "RangeError: read"},
      {"{}", "returned"},
  };
  for (const auto& [argument, outcome] : cases) {
    EXPECT_EQ(attempt(std::string("addTranslations(") + argument + ")"), std::string("ok: ") + outcome) << argument;
  }
  // "fr" did not enter the set, so its lookup falls back to the English text.
  EXPECT_EQ(run("globalThis.out = availableLocales().join(',') + ' ' + t('a', { locale: 'fr' });"), "ok: en A");
  // Not even `{}`, which returns normally, raises the revision.
  EXPECT_EQ(context_state().translations_revision, 1u);
}

}  // namespace
}  // namespace qel_js::ui::i18n

namespace qel_js::inline ui::i18n {
namespace {

// The English data with `decimal` in place of ".", as a JSON text.
std::string english_with_decimal(const char* decimal) {
  // Starts from the complete English data, because a language must build by itself: the tests
  // below see a bare `{}` refused.
  qel_util::JsonValue data = web::format::locale::english_data();
  (*data.as_object())["numbers"].as_object()->insert_or_assign("decimal", decimal);
  return qel_util::json::to_string(data);
}

// A JS string literal of a text.
std::string quoted(const std::string& text) { return qel_util::json::to_string(qel_util::JsonValue(text)); }

// Runs scripts that hand bundles to `i18n` of `qel:rt`, next to the calls that show their effect.
class BundleModuleTest : public testing::ModuleFixture {
 protected:
  std::string run(const std::string& body) {
    return run_module("import { t, addTranslations } from 'qel/i18n';\nimport { effect } from 'qel';\nimport { i18n } from 'qel:rt';\n" +
                      body);
  }
  // Counts the catalogue changes so far, which tells a catalogue that was kept from one that was
  // replaced.
  uint64_t revision() { return context_state().translations_revision; }
};

TEST_F(BundleModuleTest, TextThatIsNoBundleIsLoggedAndChangesNothing) {
  qel_testing::CapturingLogger log;
  // Five calls give four warnings, since the argument whose `toString` throws is dropped silently.
  // The missing argument and the plain object become the texts "undefined" and "[object Object]",
  // neither of which is JSON.
  EXPECT_EQ(run(R"(i18n(); i18n({ translations: {} });
    i18n('{"zones":[],"zones":[]}'); i18n('{"translations":{"fr":{"k":1}}}');
    globalThis.out = i18n({ toString() { throw new Error('no'); } }) === undefined;)"),
            "ok: true");
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "WARN qel_js::i18n: locales: expected value at line 1 column 0",
                           "WARN qel_js::i18n: locales: expected value at line 1 column 1",
                           "WARN qel_js::i18n: locales: duplicate field `zones` at line 1 column 20",
                           "WARN qel_js::i18n: locales: invalid type: integer `1`, expected a string at line 1 column 27",
                       }));
  // None of the calls reached the step that replaces the catalogue.
  EXPECT_EQ(revision(), 0u);
}

// A bundle's translations replace the catalogue; a bundle without any
// keeps it, with what `addTranslations` added, and reruns nothing.
TEST_F(BundleModuleTest, TranslationsReplaceTheCatalogueAndRerunT) {
  // The effect's runs show the order: no texts, then the bundle's "Bonjour", then the added
  // "Salut". The last two bundles bring no translations, so they add no fourth entry.
  EXPECT_EQ(run(R"(
    globalThis.seen = [];
    effect(() => { seen.push(t('hello', { locale: 'fr' }) + '/' + t('bye', { locale: 'fr' })); });
    i18n('{"translations":{"fr":{"hello":"Bonjour"},"en":{"hello":"Hello"}}}');
    addTranslations({ fr: { bye: 'Salut' } });
    i18n('{"languages":{}}');
    i18n('[]');
    globalThis.out = seen.join(',');
  )"),
            "ok: fr.hello/fr.bye,Bonjour/fr.bye,Bonjour/Salut");
  // One step for the first bundle and one for `addTranslations`.
  EXPECT_EQ(revision(), 2u);
  // An empty `translations` object still counts as translations: it replaces the whole catalogue,
  // the added text included.
  EXPECT_EQ(run(R"(i18n('{"translations":{}}'); globalThis.out = seen.at(-1);)"), "ok: fr.hello/fr.bye");
  EXPECT_EQ(revision(), 3u);
}

TEST_F(BundleModuleTest, LanguagesAreKeptByLowerCaseTagAndABadOneIsLeftOut) {
  qel_testing::CapturingLogger log;
  // The region's 2.5 is not a whole number, so "AT" does not build, and all of "de" is left out
  // with it.
  qel_util::JsonValue german_data = web::format::locale::english_data();
  (*german_data.as_object())["regions"] = qel_util::json::JsonObject{
      {"AT", qel_util::json::JsonObject{{"numbers", qel_util::json::JsonObject{{"minGrouping", 2.5}}}}}};
  const std::string german = qel_util::json::to_string(german_data);
  // "FR" sorts before "fr", so the comma replaces the "!" under the shared tag. "EN" is skipped
  // before its empty data is checked, so it causes no warning.
  const std::string bundle = "{\"languages\":{\"EN\":{},\"FR\":" + english_with_decimal("!") +
                             ",\"fr\":" + english_with_decimal(",") + ",\"de\":" + german + "}}";
  // Without data for "de", the locale "de-AT" resolves to "en-US".
  EXPECT_EQ(run("i18n(" + quoted(bundle) +
                "); globalThis.out = [new Intl.NumberFormat('fr').format(1.5), new Intl.NumberFormat('en').format(1.5),"
                " new Intl.NumberFormat('de-AT').resolvedOptions().locale].join(' ');"),
            "ok: 1,5 1.5 en-US");
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"WARN qel_js::web::format::locale: language data of `de` (region AT): invalid "
                                      "type: floating point `2.5`, expected u8"}));
  // A second bundle replaces the data; a bad one keeps what was there.
  log.lines.clear();
  // The first bundle puts ";" in place of the comma. The second offers empty data for the same
  // tag, is refused, and leaves the ";" there.
  EXPECT_EQ(run("i18n(" + quoted("{\"languages\":{\"fr\":" + english_with_decimal(";") + "}}") +
                "); i18n('{\"languages\":{\"fr\":{}}}');"
                "globalThis.out = new Intl.NumberFormat('fr').format(1.5);"),
            "ok: 1;5");
  // Stops the test here if nothing was logged, because the next line reads the first entry.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.lines[0].starts_with("WARN qel_js::web::format::locale: language data of `fr`: ")) << log.lines[0];
}

TEST_F(BundleModuleTest, ZoneRecordsReachTheDateFormatter) {
  qel_testing::CapturingLogger log;
  // The second record has a string where a sequence is expected, and the third has a transition at
  // 5 after one at 10. The good records around them must still be added.
  const std::string bundle = R"({"zones":[
    {"name":"Test/Plus3","types":[[0,"LMT"]],"transitions":[],"rule":"<+03>-3"},
    ["Test/East","types",[],null],
    {"name":"Test/Bad","types":[[0,"A"],[1,"B"]],"transitions":[[10,1],[5,0]]},
    {"name":"Test/NewYork","types":[[-18000,"EST"]],"transitions":[],"rule":"EST5EDT"}]})";
  // Offsets in a zone rule count westward, so "<+03>-3" lies three hours ahead of UTC and time 0
  // reads 03:00. `Date.UTC` counts months from 0: noon UTC on 1 July is 08:00 in daylight time (12
  // - 4), and on 1 January 07:00 in standard time (12 - 5). The lower-case "test/plus3" shows that
  // names match without regard to case.
  EXPECT_EQ(run("i18n(" + quoted(bundle) + R"();
    const f = (zone, at) => new Intl.DateTimeFormat('en-US', { timeZone: zone, hour: 'numeric', minute: 'numeric',
      hourCycle: 'h23', timeZoneName: 'short' }).format(at);
    globalThis.out = [f('test/plus3', 0), f('Test/NewYork', Date.UTC(2024, 6, 1, 12)),
                      f('Test/NewYork', Date.UTC(2024, 0, 1, 12))].join(' | ');)"),
            "ok: 03:00 GMT+3 | 08:00 EDT | 07:00 EST");
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "WARN qel_js::web::format::zone: time zone data: invalid type: string \"types\", expected a "
                           "sequence",
                           "WARN qel_js::web::format::zone: time zone data: `Test/Bad`: transitions out of time order"}));
  // The accepted zones are listed under the names as written in their records, in sorted order.
  EXPECT_EQ(run("globalThis.out = Intl.supportedValuesOf('timeZone').filter((z) => z.startsWith('Test')).join();"),
            "ok: Test/NewYork,Test/Plus3");
}

}  // namespace
}  // namespace qel_js::ui::i18n
