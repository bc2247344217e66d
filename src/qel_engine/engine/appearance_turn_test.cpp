// The run queue's colour scheme and language records through the engine's
// turns: the script's environment follows each change once the turn's op
// batch has been applied, and the manifest's appearance is in force before
// the bundle runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/ambient/ambient.h"
#include "qel_core/executor/task.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace ee = qel_core::messages;
namespace ambient = qel_core::ambient;
namespace records = qel_core::records;
using records::TaskKind;

// Each test starts an engine on a small script whose effect logs one line when it runs, so the log
// tells what the script heard. The fixture's `start` puts a first environment into the event
// channel and then starts the engine. A test queues a colour scheme or language record on the
// executor, runs a turn and takes the new lines with `lines()`, in that order.
constexpr const char* kReader = R"(
  import { effect, colorScheme, localeSettings } from 'qel';
  effect(() => {
    const settings = localeSettings();
    console.log(`${colorScheme()} ${settings ? settings.languages.join(',') : 'none'}`);
  });
)";

ambient::AmbientEnvironment system_record() {
  ambient::AmbientEnvironment e;
  e.window_size = {800, 600};
  e.os = ambient::PlatformOs::Windows;
  e.locale = ambient::ShortText<15>::of("fr-FR");
  // The entries are in order of preference, and `language_count` says how many of them are set, so
  // the two must change together. The script joins them as "fr-FR,de-DE".
  e.locale_settings.languages[0] = ambient::ShortText<15>::of("fr-FR");
  e.locale_settings.languages[1] = ambient::ShortText<15>::of("de-DE");
  e.locale_settings.language_count = 2;
  return e;
}

class AppearanceTurns : public ::testing::Test {
 protected:
  void start(std::uint8_t manifest_appearance) {
    // The environment is sent before the engine starts, so the first effect run already finds
    // language settings and does not log `none`. Both channel ends then move into the start
    // record.
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    (void)tx.send(ee::EnvironmentProvider{std::make_shared<const ambient::AmbientEnvironment>(system_record())});
    EngineSetup setup = testing::script_setup(kReader);
    setup.appearance = manifest_appearance;
    engine.record.emplace(EngineStart{std::move(setup), sink, std::move(tx), std::move(rx)});
    engine.state = engine::start(*engine.record);
    ASSERT_TRUE(engine.state);
  }
  void TearDown() override { engine.stop(); }
  void queue(TaskKind kind, records::AppearanceRequest request) {
    qel_core::executor::TaskRecord record;
    record.kind = kind;
    record.payload = std::move(request);
    engine.state->executor->enqueue_and_notify(std::move(record));
  }
  // The script's lines since the last call.
  std::vector<std::string> lines() { return engine.new_js_lines(); }

  std::shared_ptr<testing::RecordingSink> sink = std::make_shared<testing::RecordingSink>();
  testing::ScriptEngine engine;
};

TEST_F(AppearanceTurns, TheScriptHearsEachSchemeAndLanguageChangeAfterTheTurn) {
  start(0);
  EXPECT_EQ(lines(), std::vector<std::string>{"light fr-FR,de-DE"});
  struct Step {
    TaskKind kind;
    records::AppearanceRequest request;
    std::vector<std::string> heard;
  };
  // The steps build on each other. The repeated scheme 2 changes nothing, so no line is logged.
  // The override "ja" goes in front of the system's languages, and once the system lists "ja" too
  // it appears a single time: "ja,de-DE". Dropping the override brings back the system's own
  // order, "de-DE,ja".
  const Step steps[] = {
      {TaskKind::ColorScheme, {records::ColorSchemeRequest{2}}, {"dark fr-FR,de-DE"}},
      {TaskKind::ColorScheme, {records::ColorSchemeRequest{2}}, {}},
      {TaskKind::LanguageOverride, {records::LanguageOverrideRequest{true, "ja"}}, {"dark ja,fr-FR,de-DE"}},
      {TaskKind::SystemLanguages, {records::SystemLanguagesRequest{{"de-DE", "ja"}}}, {"dark ja,de-DE"}},
      {TaskKind::LanguageOverride, {records::LanguageOverrideRequest{false, ""}}, {"dark de-DE,ja"}},
      {TaskKind::ColorScheme, {records::ColorSchemeRequest{0}}, {"light de-DE,ja"}},
  };
  for (const Step& s : steps) {
    queue(s.kind, s.request);
    run_turn(*engine.state);
    EXPECT_EQ(lines(), s.heard) << records::to_byte(s.kind);
  }
}

TEST_F(AppearanceTurns, TheManifestsAppearanceHoldsBeforeTheBundleRuns) {
  // No turn is run between the start and the check, so the line was logged while the engine
  // started.
  start(2);
  EXPECT_EQ(lines(), std::vector<std::string>{"dark fr-FR,de-DE"});
  EXPECT_EQ(engine.state->core_state->tree().class_context().environment.dark, 1);
}

}  // namespace
}  // namespace qel_engine::engine
