// The application language and the standard menu labels, through the
// environment the platform reports.
#include "qel_core/state/app_language.h"

#include <gtest/gtest.h>

#include "qel_core/state/environment.h"
#include "qel_core/frame/frame_test_support.h"

namespace qel_core::core::components::inline services {
namespace {

namespace ambient = element::ambient;

// Drives the core through reported environments and reads the results back from the dispatcher's
// recorded view commands. The helpers return everything recorded since the list was last cleared,
// so tests compare running totals or clear the list first.
struct AppLanguage : frame::testing::CoreFixture, ::testing::Test {
  void report(ambient::PlatformOs os, const char* locale, ambient::Idiom idiom = ambient::Idiom::Desktop) {
    // Starts from a copy of the current environment, so a report changes only the system, the
    // idiom and the locale and keeps the preferred languages.
    ambient::AmbientEnvironment env = core.environment;
    env.os = os;
    env.idiom = idiom;
    env.locale = decltype(env.locale)::of(locale);
    set_environment(core, env);
  }
  // The menu label commands queued for the window shell so far.
  std::vector<std::shared_ptr<const i18n::MenuStrings>> menus() {
    std::vector<std::shared_ptr<const i18n::MenuStrings>> out;
    for (const op_record::ViewCommand& c : core.dispatcher.view_commands()) {
      const auto* w = std::get_if<op_record::WindowCommand>(&c.data);
      // Desktop commands can carry other window forms; all of these conditions together single out
      // the menu labels.
      if (c.kind == op_record::ViewCommandKind::Desktop && c.node == node_id::kRootNode && w &&
          w->form == op_record::kMenuStringsForm) {
        out.push_back(w->menu_strings);
      }
    }
    return out;
  }
  std::vector<std::string> text_locales() {
    std::vector<std::string> out;
    for (const op_record::ViewCommand& c : core.dispatcher.view_commands()) {
      if (const auto* t = std::get_if<op_record::TextLocaleCommand>(&c.data)) out.push_back(t->tag);
    }
    return out;
  }
  static std::string role(const i18n::MenuStrings& m, i18n::MenuRole r) {
    auto it = m.roles.find(static_cast<std::uint8_t>(r));
    // A missing role becomes a visible text, so the comparison fails with a readable message
    // instead of dereferencing the end iterator.
    return it == m.roles.end() ? "<none>" : it->second;
  }
};

TEST_F(AppLanguage, WindowsGetsTheMenuLabelsOfTheNegotiatedLanguage) {
  report(ambient::PlatformOs::Windows, "zh-TW");
  ASSERT_EQ(menus().size(), 1u);
  EXPECT_EQ(role(*menus()[0], i18n::MenuRole::Copy), "複製");
  EXPECT_EQ(menus()[0]->edit, "編輯");
  report(ambient::PlatformOs::Windows, "fr-CA");
  // The list was not cleared, so the second report raises the total to two and its labels are at
  // index 1.
  ASSERT_EQ(menus().size(), 2u);
  EXPECT_EQ(role(*menus()[1], i18n::MenuRole::Minimize), "Réduire");
  EXPECT_EQ(role(*menus()[1], i18n::MenuRole::Undo), "Annuler");
}

TEST_F(AppLanguage, OnlyDesktopAndPhonePlatformsGetLabels) {
  struct Case {
    ambient::PlatformOs os;
    ambient::Idiom idiom;
    std::size_t menus;
  };
  // The last column is the number of menu commands expected for each report, not for the whole
  // case.
  const Case cases[] = {
      {ambient::PlatformOs::Linux, ambient::Idiom::Desktop, 0},
      {ambient::PlatformOs::Web, ambient::Idiom::Desktop, 0},
      {ambient::PlatformOs::Windows, ambient::Idiom::Terminal, 0},
      {ambient::PlatformOs::Macos, ambient::Idiom::Desktop, 1},
  };
  // Two different languages make each report a real change: macOS must queue 1 * 2 = 2 commands,
  // the other rows 0 * 2 = 0.
  const char* locales[] = {"de-DE", "it-IT"};
  for (const Case& c : cases) {
    // Drops what the previous case queued, so each total belongs to one platform.
    core.dispatcher.view_commands().clear();
    for (const char* l : locales) report(c.os, l, c.idiom);
    EXPECT_EQ(menus().size(), c.menus * 2) << int(c.os);
  }
  // macOS in a language the catalog lacks: English, with the app's name
  // left to the window shell.
  core.dispatcher.view_commands().clear();
  report(ambient::PlatformOs::Macos, "nl");
  ASSERT_EQ(menus().size(), 1u);
  EXPECT_EQ(menus()[0]->roles.size(), 4u);
  // The placeholder has to arrive unfilled, since the core does not put the name in.
  EXPECT_EQ(role(*menus()[0], i18n::MenuRole::About), "About %{app}");
}

TEST_F(AppLanguage, PhonesGetTheLanguageOnceAndTextIsMeasuredAgainOnAChange) {
  paragraph(2, 3, "hello");
  insert(1, 2);
  report(ambient::PlatformOs::Android, "ja-JP");
  // Finds phone_language already equal to the negotiated language and returns before dispatching,
  // which is why a single ja-JP is expected below.
  localize_app_menu(core);  // the same language again
  EXPECT_EQ(text_locales(), (std::vector<std::string>{"ja-JP"}));
  EXPECT_TRUE(menus().empty());
  EXPECT_EQ(core.language.app_language, "ja-JP");

  (void)core.tree().take_dirty_nodes();
  // Clears the marks left by the inserts and the first report, so a mark seen later can come only
  // from the change to Korean.
  core.tree().element_mut(key(2)).dirty = 0;
  report(ambient::PlatformOs::Android, "ko-KR");
  EXPECT_EQ(text_locales(), (std::vector<std::string>{"ja-JP", "ko-KR"}));
  // Only one bit is tested, so other marks set by the same change do not matter.
  EXPECT_EQ(core.tree().element(key(2)).dirty & 0x4u, 0x4u) << "the text is measured in the new language";
  (void)core.tree().take_dirty_nodes();
  core.tree().element_mut(key(2)).dirty = 0;
  // The report already stored ko-KR in app_language, so this call finds no difference and returns
  // before marking text.
  watch_app_language(core);
  EXPECT_EQ(core.tree().element(key(2)).dirty, 0u) << "no change, no marks";
}

// The application's translations decide the language: without any it is
// the environment's locale; with some, the first preferred language they
// cover, else the locale when they cover it, else "en-US". A change
// switches menus and text; a table that changes nothing of the
// negotiation, or an empty one, leaves everything; a replaced state is
// compared with the one it replaced.
TEST_F(AppLanguage, TranslationsChooseAmongThePreferredLanguages) {
  paragraph(2, 3, "hello");
  insert(1, 2);
  ambient::AmbientEnvironment env = core.environment;
  env.os = ambient::PlatformOs::Windows;
  env.locale = decltype(env.locale)::of("de-DE");
  // The first preferred language differs from the locale on purpose: fr-CA or de-DE as the result
  // tells which of the two inputs decided.
  env.locale_settings.languages[0] = decltype(env.locale)::of("fr-CA");
  env.locale_settings.languages[1] = decltype(env.locale)::of("de-DE");
  // Negotiation reads only this many entries, so both slots above count.
  env.locale_settings.language_count = 2;
  set_environment(core, env);
  ASSERT_EQ(menus().size(), 1u);
  EXPECT_EQ(core.language.app_language, "de-DE") << "no translations: the locale";

  const element::reactive::ReactiveHandle signal = language_state_signal(core);
  // The slot holds a live handle by now, so asking again returns the same signal instead of making
  // a second one.
  EXPECT_EQ(language_state_signal(core), signal) << "one signal for the core";
  EXPECT_TRUE(language_state(core, false)->locales.empty());

  auto table = [](std::initializer_list<const char*> locales) {
    i18n::Translations t;
    for (const char* l : locales) t.locales[l]["Hello"] = std::string("Hello in ") + l;
    return t;
  };
  // Covering only Italian removes every match: the preferred fr-CA and de-DE and the locale de-DE
  // are all uncovered, which leaves the en-US fallback.
  add_translations(core, table({"it"}));
  EXPECT_EQ(language_state(core, false)->locales, std::vector<std::string>{"it"});
  ASSERT_EQ(menus().size(), 2u);
  EXPECT_EQ(core.language.app_language, "en-US") << "neither a preferred language nor the locale is covered";
  EXPECT_EQ(menus()[1]->edit, "Edit");

  (void)core.tree().take_dirty_nodes();
  // Resets the element after the switch to en-US, so the mark checked below belongs to the switch
  // to fr-CA.
  core.tree().element_mut(key(2)).dirty = 0;
  add_translations(core, table({"fr", "de"}));
  // The new locales follow "it" in the table's own iteration order, de before fr, not in the order
  // they were passed. French still wins below, so the user's preference decides and not the order
  // of coverage.
  EXPECT_EQ(language_state(core, false)->locales, (std::vector<std::string>{"it", "de", "fr"}));
  ASSERT_EQ(menus().size(), 3u);
  EXPECT_EQ(core.language.app_language, "fr-CA") << "the first preferred language with translations";
  EXPECT_EQ(core.tree().element(key(2)).dirty & 0x4u, 0x4u) << "text is measured in the new language";

  // German is covered already, so this writes a new state but the language stays fr-CA; the empty
  // table on the next line returns before any write.
  add_translations(core, table({"de"}));
  add_translations(core, i18n::Translations{});
  EXPECT_EQ(menus().size(), 3u) << "the negotiation did not change";
  // Still it, de and fr: adding German again neither duplicated it nor dropped the other tables.
  EXPECT_EQ(language_state(core, false)->translations->locales.size(), 3u);

  // A fresh state covers no locale and negotiates to the locale de-DE, while the signal's state
  // gives fr-CA. The difference queues one more set of labels although the signal itself was not
  // written.
  language_state_replaced(core, LanguageState{});
  EXPECT_EQ(menus().size(), 4u) << "the replaced state spoke de-DE";
  // Both sides are the same state, so the languages are equal and the total stays at four.
  language_state_replaced(core, *language_state(core, false));
  EXPECT_EQ(menus().size(), 4u);
}

}  // namespace
}  // namespace qel_core::core::components::services
