#include "qel_js/ui/i18n.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel_core/ambient/ambient.h"
#include "qel_core/i18n/menu_strings.h"
#include "qel_js/test_support.h"
#include "qel_js/ui/environment.h"

namespace qel_js::inline ui::i18n {
namespace {

namespace ambient = qel_core::ambient;

TEST(Interpolate, FillsNamedPlaceholdersAndLeavesTheRest) {
  const std::vector<std::pair<std::string, std::string>> args = {{"name", "Ada"}, {"n", "3"}};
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
  EXPECT_EQ(negotiate_language(zh_en, std::vector<std::string>{"zh-Hant-TW", "fr"}, "en-US"), "zh-Hant-TW");
  EXPECT_EQ(negotiate_language({}, std::vector<std::string>{"fr"}, "de-DE"), "de-DE");
  EXPECT_EQ(negotiate_language(std::vector<std::string>{"ja"}, std::vector<std::string>{"fr"}, "de-DE"), "en-US");
}

class I18nModuleTest : public testing::ModuleFixture {
 protected:
  std::string run(const std::string& body) {
    return run_module(
        "import { t, setLocale, addTranslations, availableLocales } from 'qel/i18n';\n"
        "import { effect } from 'qel';\n" +
        body);
  }
  std::string attempt(const std::string& call) {
    return run("try { " + call +
               "; globalThis.out = 'returned'; } catch (e) { globalThis.out = e.constructor.name + ': ' + "
               "e.message; }");
  }
  void apply(const char* locale, std::vector<const char*> languages) {
    ambient::AmbientEnvironment env;
    env.locale = ambient::ShortText<15>::of(locale);
    for (const char* l : languages)
      env.locale_settings.languages[env.locale_settings.language_count++] = ambient::ShortText<15>::of(l);
    host::environment_snapshot(host(), env, ++generation);
  }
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
  EXPECT_EQ(run("globalThis.out = t('hello');"), "ok: 你好");
  EXPECT_EQ(run("globalThis.out = t('absent');"), "ok: zh-Hant-TW.absent");
  // None covered: the environment's locale as it is.
  apply("zh-CN", {"ja"});
  EXPECT_EQ(run("globalThis.out = t('hello');"), "ok: Hello");
  EXPECT_EQ(run("globalThis.out = t('absent');"), "ok: zh-CN.absent");
}

TEST_F(I18nModuleTest, AComputationCallingTRerunsAfterAdditionsAndSetLocale) {
  apply("en-US", {"en-US"});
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
  apply("en-US", {"en-US", "fr-FR", "de", "es", "it", "pt", "ja", "ko"});
  EXPECT_EQ(attempt("setLocale('zh_cn.UTF-8')"), "ok: returned");
  auto env = [&] { return *environment::environment_record(context()); };
  EXPECT_EQ(env().locale.view(), "zh-CN");
  ASSERT_EQ(env().locale_settings.language_count, 8);
  EXPECT_EQ(env().locale_settings.languages[0].view(), "zh-CN");
  EXPECT_EQ(env().locale_settings.languages[7].view(), "ja");
  // fr-FR moves to the front without a second copy.
  EXPECT_EQ(attempt("setLocale('fr-FR')"), "ok: returned");
  std::vector<std::string> languages;
  for (size_t i = 0; i < env().locale_settings.language_count; ++i)
    languages.emplace_back(env().locale_settings.languages[i].view());
  EXPECT_EQ(languages, (std::vector<std::string>{"fr-FR", "zh-CN", "en-US", "de", "es", "it", "pt", "ja"}));
  // Again: nothing changes; null takes the choice back; the refusals.
  EXPECT_EQ(attempt("setLocale('fr-FR')"), "ok: returned");
  EXPECT_EQ(env().locale_settings.languages[1].view(), "zh-CN");
  EXPECT_EQ(attempt("setLocale(null)"), "ok: returned");
  EXPECT_EQ(env().locale.view(), "fr-FR");
  for (const char* bad : {"'english'", "''", "5", "{ toString() { throw new Error('no'); } }"}) {
    EXPECT_EQ(attempt(std::string("setLocale(") + bad + ")"),
              "ok: RangeError: setLocale: expected a BCP 47 language tag (\"zh-CN\") or null")
        << bad;
  }
  EXPECT_EQ(env().locale.view(), "fr-FR");
}

TEST_F(I18nModuleTest, AddTranslationsRefusesOtherShapesAndChangesNothing) {
  ASSERT_EQ(run("addTranslations({ en: { a: 'A' } }); globalThis.out = 1;"), "ok: 1");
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
  EXPECT_EQ(run("globalThis.out = availableLocales().join(',') + ' ' + t('a', { locale: 'fr' });"), "ok: en A");
  EXPECT_EQ(context_state().translations_revision, 1u);
}

}  // namespace
}  // namespace qel_js::ui::i18n
