// Sound players through the engine's turn: the driver task runs on the
// engine's executor, its commands go out as run-queue sound records that
// the core hands to the sound backend, and the backend's reports come back
// on the player's channel. The backend here is scripted: it answers Open
// with Load and Resume with Playing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qel_core/audio/player.h"
#include "qel_core/executor/audio.h"
#include "qel_core/state/core_state.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/manifest_readers.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace audio = qel_core::audio;
namespace task = qel_core::executor;
namespace cmd = qel_core::executor::sound_command;
namespace ev = qel_core::executor::audio_event;

struct ScriptedSound final : qel_core::state::SoundBackend {
  std::vector<std::string> commands;
  task::AudioChannelRef channel;
  bool available() override { return true; }
  void request(const task::SoundCommand& command) override {
    std::string line(task::command_name(command));
    if (const auto* open = std::get_if<cmd::Open>(&command)) {
      line += " " + open->src;
      channel = open->channel;
      channel->send(ev::Load{qel_core::records::Duration{10, 0}});
    }
    if (const auto* seek = std::get_if<cmd::Seek>(&command)) line += fmt::format(" {}", seek->position.secs);
    if (std::holds_alternative<cmd::Resume>(command) && channel) channel->send(ev::Playing{});
    commands.push_back(line);
  }
};

struct QuietSink final : SurfaceSink {
  void show_error(const error::ScriptError&) override {}
};

struct SoundPlayersTurn : ::testing::Test {
  qel_engine::testing::ScriptEngine engine;
  std::unique_ptr<EngineState>& state = engine.state;
  std::shared_ptr<ScriptedSound> backend = std::make_shared<ScriptedSound>();

  void start(std::string_view grants) {
    EngineSetup setup = qel_engine::testing::script_setup("");
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    setup.capabilities = qel_core::access::share_grants(
        manifest::read_capabilities(qel_util::json::parse(grants).value())->capabilities);
    engine.start_setup(std::move(setup), std::make_shared<QuietSink>());
    ASSERT_TRUE(state);
    state->core_state->device_services.sound.backend = backend;
    run_turn(*state);
  }
  void TearDown() override { engine.stop(); }

  audio::PlayerRef player(std::string src) {
    audio::PlayerRef made = std::make_shared<audio::AudioPlayerState>(std::move(src));
    state->executor->insert_task(task::kCoreOwnerTag, audio::drive_player(made));
    return made;
  }
};

TEST_F(SoundPlayersTurn, CommandsMadeBeforeTheFirstTurnFollowOpenAndBothPlaysResolveOnOnePlaying) {
  start(R"({"audio": true})");
  audio::PlayerRef p = player("./a.wav");
  const auto first = audio::play(*p);
  const auto second = audio::play(*p);
  audio::seek(*p, {4, 0});
  run_turn(*state);
  run_turn(*state);
  EXPECT_EQ(backend->commands, (std::vector<std::string>{"Open asset:/a.wav", "Resume", "Resume", "Seek 4"}));
  ASSERT_TRUE(first->result && second->result);
  EXPECT_TRUE(*first->result);
  EXPECT_TRUE(*second->result);
  EXPECT_EQ(p->state, audio::PlayerState::Playing);
  EXPECT_EQ(p->duration_seconds(), 10.0);

  audio::close_player(*p);
  run_turn(*state);
  EXPECT_EQ(backend->commands.back(), "Close");
  EXPECT_TRUE(state->core_state->device_services.sound.players.empty());
}

TEST_F(SoundPlayersTurn, WithoutTheAudioGrantThePlaysAreRejectedForAudio) {
  start("{}");
  audio::PlayerRef p = player("a.wav");
  const auto waiting = audio::play(*p);
  run_turn(*state);
  run_turn(*state);
  EXPECT_TRUE(backend->commands.empty());
  ASSERT_TRUE(waiting->result && !*waiting->result);
  EXPECT_EQ(waiting->result->error().code(), "ERR_ACCESS_DENIED");
  EXPECT_EQ(waiting->result->error().prop("permission"), "audio");
  EXPECT_EQ(p->state, audio::PlayerState::Idle);
}

}  // namespace
}  // namespace qel_engine::engine
