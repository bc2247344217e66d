/*
 * Exercises the menu labels, the catalog lookups beneath them and the choice of language. The
 * label tests run against the built-in catalog and so pin its content as well as the code:
 * changing a translation or adding a key can fail them. Fallback rules and merging are checked on
 * small catalogs built from JSON inside the tests, where the expected text shows which locale
 * answered.
 */
#include "qel_core/i18n/menu_strings.h"

#include <set>

#include <gtest/gtest.h>

#include <string>

#include "qel_core/i18n/translations.h"

namespace qel_core::i18n {
namespace {

std::string role(const MenuStrings& m, MenuRole r) {
  auto it = m.roles.find(static_cast<std::uint8_t>(r));
  return it == m.roles.end() ? "<none>" : it->second;
}

TEST(MenuStrings, WindowsLabelsComeFromTheWindowsKeysFirst) {
  struct Case {
    const char* tag;
    MenuRole role;
    const char* label;
  };
  const Case cases[] = {
      {"zh-TW", MenuRole::Copy, "複製"},       // "Windows Copy" in zh-Hant, not "Copy"
      {"zh-HK", MenuRole::Cut, "剪下"},        // no Windows key: the base key
      {"fr-CA", MenuRole::Minimize, "Réduire"},  // "Windows Minimize" found in fr
      {"fr-CA", MenuRole::Undo, "Annuler"},      // no "Windows Undo" anywhere: "Undo" in fr
      {"de", MenuRole::Quit, "Beenden"},         // Windows style reads "Quit", not "Quit App"
      {"en-GB", MenuRole::Copy, "<none>"},       // English has no role labels for Windows
  };
  // menu_locale has to come first: menu_strings would cut a bare "zh-TW" to "zh" and answer from
  // there, not from "zh-Hant".
  for (const Case& c : cases) {
    EXPECT_EQ(role(menu_strings(menu_locale(c.tag), true), c.role), c.label) << c.tag;
  }
  // The English entries for roles are filed under the macOS keys, so Windows style finds no role,
  // while Edit, Window and Delete have the same key in both styles.
  const MenuStrings english = menu_strings("en-US", true);
  EXPECT_TRUE(english.roles.empty());
  EXPECT_EQ(english.edit, "Edit");
  EXPECT_EQ(english.window, "Window");
  EXPECT_EQ(english.del, "Delete");
}

TEST(MenuStrings, AnUncoveredLocaleOnMacosFallsBackToEnglish) {
  const MenuStrings m = menu_strings(menu_locale("nl"), false);
  // "nl" ends at "en", which has seven keys: the four roles below, and Edit, Window and Delete,
  // which are kept outside the role map.
  EXPECT_EQ(m.roles.size(), 4u);
  EXPECT_EQ(role(m, MenuRole::About), "About %{app}");
  EXPECT_EQ(role(m, MenuRole::Hide), "Hide %{app}");
  EXPECT_EQ(role(m, MenuRole::Quit), "Quit %{app}");
  EXPECT_EQ(role(m, MenuRole::ToggleFullScreen), "Enter Full Screen");
}

TEST(MenuStrings, TheCatalogHoldsEveryKeyForEveryTranslatedLocale) {
  const Translations& catalog = builtin_menu_catalog();
  // These 22 keys are the three menu words, the four keys that only the macOS style uses and the
  // fifteen Windows-style role keys.
  const char* keys[] = {"Edit", "Window", "Delete", "About App", "Hide App", "Quit App", "Enter Full Screen",
                        "About", "Hide", "Hide Others", "Show All", "Quit", "Undo", "Redo", "Cut", "Copy",
                        "Paste", "Select All", "Minimize", "Zoom", "Toggle Full Screen", "Close"};
  // "en" is left out because it holds only seven of the keys, as the last check states.
  for (const char* locale : {"ja", "zh", "zh-Hant", "ko", "es", "fr", "de", "pt", "ru", "it"}) {
    const auto& labels = catalog.locales.at(locale);
    for (const char* key : keys) EXPECT_TRUE(labels.contains(key)) << locale << " " << key;
    for (const char* app_key : {"About App", "Hide App", "Quit App"}) {
      EXPECT_NE(labels.at(app_key).find("%{app}"), std::string::npos) << locale << " " << app_key;
    }
  }
  EXPECT_EQ(catalog.locales.at("en").size(), 7u);
}

TEST(Translations, LookupFallsBackThroughShorterTagsThenEnglish) {
  // "only" exists in "zh" alone, so finding it from "zh-Hant-TW" takes two cuts, past a "zh-Hant"
  // that exists but lacks the key.
  auto built = build_translations(R"({"en":{"k":"E"},"zh":{"k":"Z","only":"z"},"zh-Hant":{"k":"H"}})");
  ASSERT_TRUE(built);
  const Translations& t = **built;
  EXPECT_EQ(lookup_with_fallback(t, "zh-Hant-TW", "k"), "H");
  EXPECT_EQ(lookup_with_fallback(t, "zh-Hant-TW", "only"), "z");
  EXPECT_EQ(lookup_with_fallback(t, "fr", "k"), "E");
  EXPECT_EQ(lookup_with_fallback(t, "fr", "none"), std::nullopt);
  // In order: a root that is not an object, a locale that is not an object, a label that is not a
  // string, and JSON that ends too early.
  for (const char* bad : {"[]", R"({"en":[]})", R"({"en":{"k":1}})", "{"}) {
    EXPECT_FALSE(build_translations(bad)) << bad;
  }
}

TEST(Translations, TheBuiltInCatalogAnswersByLocale) {
  const Translations& catalog = builtin_menu_catalog();
  struct Case {
    std::string_view locale;
    std::string_view key;
    std::optional<std::string_view> text;
  };
  // These lookups use the key as it stands: "Windows Copy" finds nothing for French because
  // retrying with the plain key is the work of translate_label. "zh-TW" is not mapped here either,
  // so it answers from "zh" with another text than "zh-Hant-HK".
  const Case cases[] = {
      {"de-AT", "Quit App", "%{app} beenden"},
      {"fr-FR", "Windows Copy", std::nullopt},
      {"fr-FR", "Copy", "Copier"},
      {"en-GB", "Zoom", std::nullopt},
      {"xx", "Edit", "Edit"},
      {"en", "Zoom", std::nullopt},
      {"zh-Hant-HK", "Quit App", "\xE7\xB5\x90\xE6\x9D\x9F %{app}"},
      {"zh-TW", "Quit App", "\xE9\x80\x80\xE5\x87\xBA %{app}"},
      {"ja", "About", "\xE6\x83\x85\xE5\xA0\xB1"},
      {"pt-BR", "Windows Quit", "Sair"},
      {"zh-Hant-TW", "Windows Zoom", "\xE6\x9C\x80\xE5\xA4\xA7\xE5\x8C\x96"},
  };
  for (const Case& c : cases) EXPECT_EQ(lookup_with_fallback(catalog, c.locale, c.key), c.text) << c.locale << " " << c.key;
  std::set<std::string> keys;
  for (const auto& [locale, labels] : catalog.locales) {
    for (const auto& [key, text] : labels) {
      keys.insert(key);
      // The placeholder must appear in the texts of these three keys and in no others, so a
      // translation that drops it or adds it elsewhere fails.
      const bool app_text = key == "About App" || key == "Hide App" || key == "Quit App";
      EXPECT_EQ(text.find("%{app}") != std::string::npos, app_text) << locale << " " << key;
    }
  }
  // The count is of distinct keys over all locales: the 22 checked in the catalog test above and
  // 12 more, such as "Windows Quit" and "Windows Zoom".
  EXPECT_EQ(keys.size(), 34u);
}

TEST(MenuLabels, RolesTakeTheirOverrideAndLabelsTheWindowsWordingUnlessPlainIsAsked) {
  // 4 is the code of Quit, counting from About = 0.
  RoleLabelOverrides overrides{{4, "Exit Editor"}};
  EXPECT_EQ(role_label(overrides, MenuRole::Quit), "Exit Editor");
  EXPECT_EQ(role_label(overrides, MenuRole::Undo), "Undo");
  EXPECT_EQ(role_label({}, MenuRole::ToggleFullScreen), "Toggle Full Screen");
  EXPECT_EQ(role_label({}, MenuRole::Close), "Close");

  const Translations& catalog = builtin_menu_catalog();
  struct Case {
    std::string_view tag;
    bool plain_only;
    std::string_view key;
    std::optional<std::string_view> label;
  };
  // Japanese Undo and Portuguese Quit have different texts under the two keys, so the result tells
  // which key was used.
  const Case cases[] = {
      {"ja", false, "Undo", "\u5143\u306B\u623B\u3059"},        // the Windows wording
      {"ja", true, "Undo", "\u53D6\u308A\u6D88\u3059"},         // the plain one
      {"zh-Hant-TW", false, "Zoom", "\u6700\u5927\u5316"},       // found in zh-Hant
      {"pt-BR", false, "Quit", "Sair"},
      {"pt-BR", true, "Quit", "Encerrar"},
      {"fr", false, "Copy", "Copier"},                              // no Windows wording: the key
      {"fr", false, "Nothing Like It", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translate_label(catalog, c.tag, c.plain_only, c.key), c.label) << c.tag << " " << c.key;
  }
}

TEST(Translations, MergingLaysTextsOverACopyAndKeepsLocalesSorted) {
  const TranslationsRef base = build_translations(R"({"fr":{"Quit":"Quitter","Copy":"Copier"},"pt":{"Quit":"Sair"}})").value();
  EXPECT_EQ(merge_translations(base, {}), base);  // the very same record
  // "fr" exists and has one text replaced, while "pt-BR" is new and must be placed after "pt".
  const TranslationsRef merged = merge_translations(base, {{"fr", {{"Quit", "Fermer"}}}, {"pt-BR", {{"Quit", "Q"}}}});
  ASSERT_NE(merged, base);
  EXPECT_EQ(lookup_with_fallback(*merged, "fr", "Quit"), "Fermer");
  EXPECT_EQ(lookup_with_fallback(*merged, "fr", "Copy"), "Copier");
  EXPECT_EQ(lookup_with_fallback(*base, "fr", "Quit"), "Quitter");  // holders of the old record see it unchanged
  // The tags are collected in the map's own iteration order, so the comparison checks the sorting
  // as well as the content.
  std::vector<std::string> tags;
  for (const auto& [locale, labels] : merged->locales) tags.push_back(locale);
  EXPECT_EQ(tags, (std::vector<std::string>{"fr", "pt", "pt-BR"}));
  // A locale that brings no texts is still added.
  const TranslationsRef empty_locale = merge_translations(base, {{"de", {}}});
  EXPECT_TRUE(empty_locale->locales.contains("de"));
}

TEST(NegotiateLanguage, PrefersTheFirstCoveredLanguage) {
  struct Case {
    std::vector<std::string> locales;
    std::vector<std::string> preferred;
    const char* fallback;
    const char* result;
  };
  // In the second row "it" is not covered, then "fr-CA" is cut to "fr" and wins before the
  // fallback is looked at. In the third no preferred tag matches, and "fr-BE" passes by the same
  // cut.
  const Case cases[] = {
      {{}, {"fr-CA"}, "de-DE", "de-DE"},                   // no translations: the environment's locale
      {{"fr", "de"}, {"it", "fr-CA"}, "de-DE", "fr-CA"},   // covered by a shorter form: the whole tag
      {{"fr"}, {"it"}, "fr-BE", "fr-BE"},                  // the fallback covered
      {{"fr"}, {"it"}, "ja-JP", "en-US"},                  // nothing covered
      {{"en"}, {"\xff\xfe", "it"}, "it", "\xff\xfe"},       // not UTF-8: matched as en-US
  };
  for (const Case& c : cases) {
    EXPECT_EQ(negotiate_language(c.locales, c.preferred, c.fallback), c.result) << c.fallback;
  }
}

}  // namespace
}  // namespace qel_core::i18n
