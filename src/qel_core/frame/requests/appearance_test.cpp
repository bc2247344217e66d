// The run queue's appearance and language records on a core: the colour
// scheme the application chooses, its theme tokens, its translations, the
// system's languages and the language it puts first.
#include "qel_core/frame/requests/appearance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/events/reports/environment_reports.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/i18n/menu_strings.h"
#include "qel_core/i18n/translations.h"
#include "qel_core/services/calls.h"
#include "qel_core/state/app_language.h"
#include "qel_core/state/theme_application.h"
#include "qel_core/tree/node_events.h"

namespace qel_core::frame {
namespace {

using records::TaskKind;

struct AppearanceRecords : testing::CoreFixture, ::testing::Test {
  // Runs the queue before returning, so what a record does at once can be checked right after the
  // call. What waits for the op batch needs apply_environment_again as well.
  void queue(TaskKind kind, records::AppearanceRequest request) {
    executor::TaskRecord record;
    record.kind = kind;
    record.payload = std::move(request);
    executor->enqueue_and_notify(std::move(record));
    services::run_queued_core_tasks(core);
  }
  // The platform's record: Windows, its locale and languages, its scheme;
  // what the application forced lays over it.
  void report(bool dark, std::vector<std::string> languages = {"en-US"}) {
    // Starts from the stored record, so fields not set below keep what the last report gave them.
    ambient::AmbientEnvironment record = core.environment_stored;
    record.os = ambient::PlatformOs::Windows;
    record.window_size = {400, 300};
    record.locale = ambient::ShortText<15>::of("en-US");
    record.color_scheme = dark;
    // The count alone says which entries are valid; tags from an earlier, longer list may remain
    // behind it. The loop below does not check the array's size, so callers pass at most 8 tags.
    record.locale_settings.language_count = 0;
    for (const std::string& tag : languages) {
      record.locale_settings.languages[record.locale_settings.language_count++] = ambient::ShortText<15>::of(tag);
    }
    events::reports::environment_report(nullptr, core, record);
  }
  // The scheme updates for the platform queued since the last frame.
  std::vector<std::uint64_t> scheme_events() const {
    std::vector<std::uint64_t> words;
    for (const tree::NodeEvent& e : core.dispatcher.node_events().events()) {
      if (e.kind == tree::kNodeEventAppearance && e.node == records::kRootNode) words.push_back(e.word);
    }
    return words;
  }
  // Reads the environment in force, not environment_stored, so a list that still waits for the op
  // batch does not show here.
  std::vector<std::string> languages() const {
    std::vector<std::string> out;
    const ambient::LocaleSettings& s = core.environment.locale_settings;
    for (std::size_t i = 0; i < s.language_count; ++i) out.emplace_back(s.languages[i].view());
    return out;
  }
  // The label of the standard Copy item in each menu label command so far.
  std::vector<std::string> copy_labels() const {
    std::vector<std::string> out;
    for (const messages::ViewCommand& c : core.dispatcher.view_commands()) {
      const auto* w = std::get_if<messages::WindowCommand>(&c.data);
      if (c.kind != messages::ViewCommandKind::Desktop || !w || w->form != messages::kMenuStringsForm) continue;
      auto it = w->menu_strings->roles.find(static_cast<std::uint8_t>(i18n::MenuRole::Copy));
      out.push_back(it == w->menu_strings->roles.end() ? "<none>" : it->second);
    }
    return out;
  }
  static i18n::TranslationsRef translations(i18n::TranslationTable table) {
    return i18n::build_translations(std::move(table));
  }
};

TEST_F(AppearanceRecords, TheChosenSchemeLaysOverTheSystemsAndEveryNodeFollows) {
  create(2);
  insert(1, 2);
  apply(messages::OpRecord{messages::SetNativeProp(2, [] {
    messages::PropValue v;
    v.kind = messages::to_byte(messages::PropKind::Class);
    v.payload = std::make_shared<const std::string>("bg-white dark:bg-black");
    return v;
  }())});
  auto background = [&] { return core.tree().element(key(2)).computed_style->background_color; };
  report(false);
  // The light colour is taken as the baseline, so the steps compare against it and do not depend
  // on how a colour is packed.
  const css::PackedColor light = background();

  struct Step {
    bool system_dark;
    std::uint8_t scheme;
    bool dark;
    std::vector<std::uint64_t> events;  // the platform's scheme updates
  };
  // Traced: choice 2 turns a light system dark and sends 2. Choosing 2 again ends in
  // set_appearance, so no event follows. 0 returns to the light system and sends 0. With the
  // system now dark, 0 is no new choice, yet the report alone makes the scheme dark. Finally 1
  // gives light over the dark system and sends 1.
  const Step steps[] = {
      {false, 2, true, {2}},
      {false, 2, true, {}},   // the same choice again: nothing new
      {false, 0, false, {0}},  // 0 follows the system
      {true, 0, true, {}},     // ... also when the system's changes
      {true, 1, false, {1}},
  };
  for (const Step& s : steps) {
    // The system's change is reported before the choice is queued, so a step with both sees the
    // new system scheme when the choice is worked out.
    if (s.system_dark != core.dispatcher.root_settings().system_dark) report(s.system_dark);
    queue(TaskKind::ColorScheme, {records::ColorSchemeRequest{s.scheme}});
    SCOPED_TRACE(::testing::Message() << "scheme " << int(s.scheme) << " system dark " << s.system_dark);
    // Checked before step(), because the list holds the events queued since the last frame.
    EXPECT_EQ(scheme_events(), s.events);
    (void)step();
    EXPECT_EQ(core.environment.color_scheme, s.dark) << "the components' environment";
    EXPECT_EQ(core.tree().class_context().environment.dark, s.dark ? 1 : 0);
    EXPECT_EQ(background() == light, !s.dark);
  }
}

TEST_F(AppearanceRecords, ASchemeChosenBeforeAnyRecordIsLaidOverTheFirst) {
  queue(TaskKind::ColorScheme, {records::ColorSchemeRequest{2}});
  // The class context takes the choice from the dispatcher at once. set_color_scheme then returns
  // early, as environment_applications is still 0, and so neither builds an environment nor sets
  // environment_again.
  EXPECT_EQ(core.tree().class_context().environment.dark, 1);
  EXPECT_FALSE(core.reactive_runtime->ambient.environment_present) << "no record is made up before the platform's";
  EXPECT_FALSE(core.environment_again);
  report(false);
  // The report says light and the earlier choice of 2 still wins.
  EXPECT_TRUE(core.environment.color_scheme);
}

TEST_F(AppearanceRecords, TheThemeRecordReplacesTheBaseTokensUnderThePlatformsOverride) {
  // Both schemes get the same colour, so reading [0][0], the red of the first scheme, is enough to
  // tell two sets apart. The reds 0.5 and 0.25 are exact in binary, which allows plain equality.
  auto tokens_with = [](std::string name, float red) {
    auto t = std::make_shared<tokens::Tokens>();
    t->colors[std::move(name)] = tokens::SchemeColors{{{red, 0, 0, 1}, {red, 0, 0, 1}}};
    return std::shared_ptr<const tokens::Tokens>(std::move(t));
  };
  auto token_commands = [&] {
    std::size_t n = 0;
    for (const messages::ViewCommand& c : core.dispatcher.view_commands()) n += c.kind == messages::ViewCommandKind::Tokens;
    return n;
  };
  const auto first = tokens_with("brand", 0.5f);
  queue(TaskKind::Theme, {records::ThemeRequest{first}});
  // This compares pointers: the base is the very set the record carried, not a copy.
  EXPECT_EQ(core.theme.base, first);
  ASSERT_TRUE(core.theme.tokens);
  EXPECT_EQ(core.theme.tokens->colors.at("brand")[0][0], 0.5f);
  EXPECT_EQ(token_commands(), 1u) << "the platform's copy";

  // A new object with the same contents. The count stays at 1, so the sets are compared by value
  // and not by address.
  queue(TaskKind::Theme, {records::ThemeRequest{tokens_with("brand", 0.5f)}});
  EXPECT_EQ(token_commands(), 1u) << "equal tokens change nothing";

  state::set_override_tokens(core, tokens_with("brand", 0.25f));
  // The new base has no "brand" at all. The merged set takes brand 0.25 from the override and
  // accent from the base, which shows that replacing the base lays the override over it again.
  queue(TaskKind::Theme, {records::ThemeRequest{tokens_with("accent", 1)}});
  EXPECT_EQ(core.theme.tokens->colors.at("brand")[0][0], 0.25f) << "the override stays laid over";
  EXPECT_EQ(core.theme.tokens->colors.count("accent"), 1u);
}

// The system prefers French, then German; the application's translations
// decide which of them it speaks, and the menus follow each change.
TEST_F(AppearanceRecords, TranslationsAndSystemLanguagesRebuildTheMenusWhenTheLanguageChanges) {
  report(false, {"fr-FR", "de-DE"});
  // Drops what the first report queued, so copy_labels() begins empty and the lists below count
  // from here.
  core.dispatcher.view_commands().clear();
  struct Step {
    TaskKind kind;
    records::AppearanceRequest request;
    std::string language;
    std::vector<std::string> copy_labels;  // menu label commands so far
    std::uint64_t rebuilds;                // menu rebuilds since the start
  };
  const std::uint64_t start = core.app_menu_rebuilds;
  // The language spoken is the first system preference that the translations cover. With French
  // then German preferred, a German set gives de-DE, and a French set in its place gives fr-FR.
  // When German alone is preferred and only French is held, nothing matches and en-US is the
  // fallback.
  const Step steps[] = {
      {TaskKind::MergeTranslations, {records::TranslationsRequest{translations({{"de", {{"Hello", "Hallo"}}}})}},
       "de-DE", {"Kopieren"}, 1},
      // Another key of the same language: nothing to rebuild.
      {TaskKind::MergeTranslations, {records::TranslationsRequest{translations({{"de", {{"Bye", "Tschüss"}}}})}},
       "de-DE", {"Kopieren"}, 1},
      {TaskKind::ReplaceTranslations, {records::TranslationsRequest{translations({{"fr", {{"Hello", "Bonjour"}}}})}},
       "fr-FR", {"Kopieren", "Copier"}, 2},
      // The system now prefers only German, which the application lost.
      // (The English labels leave the window shell its own texts.)
      {TaskKind::SystemLanguages, {records::SystemLanguagesRequest{{"de-DE"}}}, "en-US",
       {"Kopieren", "Copier", "<none>"}, 3},
  };
  for (const Step& s : steps) {
    queue(s.kind, s.request);
    // The translations records do their work inside queue(). The languages record changes the
    // stored environment and sets environment_again, so its language change and menu rebuild come
    // from this call.
    apply_environment_again(nullptr, core);
    SCOPED_TRACE(s.language);
    EXPECT_EQ(core.language.app_language, s.language);
    EXPECT_EQ(copy_labels(), s.copy_labels);
    EXPECT_EQ(core.app_menu_rebuilds - start, s.rebuilds);
  }
  const state::LanguageStateRef state = state::language_state(core, false);
  // replace_translations fills a new LanguageState from the set's own locales, so the "de" merged
  // earlier does not carry over.
  EXPECT_EQ(state->locales, std::vector<std::string>{"fr"}) << "the replaced set's locales";
  EXPECT_EQ(i18n::lookup_with_fallback(*state->translations, "fr", "Hello"), "Bonjour");
  EXPECT_FALSE(i18n::lookup_with_fallback(*state->translations, "de", "Bye")) << "German went with the old set";
}

TEST_F(AppearanceRecords, SystemLanguagesWaitForTheNextOpBatchAndTheApplicationsOwnListHolds) {
  report(false, {"fr-FR"});
  // Nine tags for eight places: the copy loop stops when the list is full, and "i" is left out.
  queue(TaskKind::SystemLanguages, {records::SystemLanguagesRequest{{"a", "b", "c", "d", "e", "f", "g", "h", "i"}}});
  // The stored record already has the new list, but the environment in force changes when that
  // record is applied again.
  EXPECT_EQ(languages(), std::vector<std::string>{"fr-FR"});
  apply_environment_again(nullptr, core);
  EXPECT_EQ(languages(), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"})) << "at most 8";

  // Stands for a list the application forced. While it is set, set_system_languages returns before
  // touching the stored record.
  core.environment_overrides.languages.emplace();
  core.environment_overrides.languages->tags[0] = ambient::ShortText<15>::of("ja");
  core.environment_overrides.languages->count = 1;
  report(false, {"fr-FR"});
  queue(TaskKind::SystemLanguages, {records::SystemLanguagesRequest{{"de-DE"}}});
  // The refused record did not set environment_again and no language is held, so this call returns
  // without applying anything.
  apply_environment_again(nullptr, core);
  EXPECT_EQ(languages(), std::vector<std::string>{"ja"});
}

TEST_F(AppearanceRecords, ALanguageOverrideGoesFirstAfterTheNextOpBatch) {
  struct Step {
    bool put_first;
    std::string tag;
    std::vector<std::string> system;
    std::vector<std::string> languages;
  };
  // The second case has de-DE in the system's list already, and it moves to the front instead of
  // appearing twice. In the third, "ja" and eight system tags make nine, so the last one, "8",
  // drops out.
  const Step steps[] = {
      {true, "ja", {"fr-FR", "de-DE"}, {"ja", "fr-FR", "de-DE"}},
      {true, "de-DE", {"fr-FR", "de-DE"}, {"de-DE", "fr-FR"}},  // once, first
      {true, "ja", {"1", "2", "3", "4", "5", "6", "7", "8"}, {"ja", "1", "2", "3", "4", "5", "6", "7"}},
      {false, "", {"fr-FR", "de-DE"}, {"fr-FR", "de-DE"}},  // none again
  };
  for (const Step& s : steps) {
    report(false, s.system);
    queue(TaskKind::LanguageOverride, {records::LanguageOverrideRequest{s.put_first, s.tag}});
    SCOPED_TRACE(s.tag);
    // True for the last step too, although it puts no language first. held_language is an optional
    // within an optional: the outer one says a request is waiting, the inner one whether it names
    // a tag.
    EXPECT_TRUE(core.held_language) << "held until the op batch";
    apply_environment_again(nullptr, core);
    EXPECT_EQ(languages(), s.languages);
    // Taking the held value empties it, so a request is carried out once. The choice lives on in
    // forced_language, which is why the last step has to ask for none to undo it.
    EXPECT_FALSE(core.held_language);
  }
}

}  // namespace
}  // namespace qel_core::frame
