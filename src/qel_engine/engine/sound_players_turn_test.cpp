// Sound players through the engine's turn: the driver task runs on the
// engine's executor, its commands go out as run-queue sound records that
// the core hands to the sound backend, and the backend's reports come back
// on the player's channel. The backend here is scripted: it answers Open
// with Load and Resume with Playing. A platform's report sent as an element
// event (onAudio on the root) reaches the player it names the same way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qel_core/audio/player.h"
#include "qel_core/executor/audio.h"
#include "qel_core/messages/engine_event.h"
#include "qel_core/records/element_event.h"
#include "qel_core/state/core_state.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/manifest_readers.h"
#include "qel_engine/testing/script_engine.h"

namespace qel_engine::engine {
namespace {

namespace players = qel_core::audio;
namespace sound = qel_core::executor;
namespace sound_cmd = qel_core::executor::sound_command;
namespace sound_ev = qel_core::executor::audio_event;

// Each command becomes one text line in arrival order, and the answers are sent from inside
// request, so they are already on the channel when the turn that carried the command ends.
struct ScriptedSound final : qel_core::state::SoundBackend {
  std::vector<std::string> commands;
  // Taken from the latest Open; until one arrives it is null, and a Resume is recorded without an
  // answer.
  sound::AudioChannelRef channel;
  bool available() override { return true; }
  void request(const sound::SoundCommand& command) override {
    std::string line(sound::command_name(command));
    if (const auto* open = std::get_if<sound_cmd::Open>(&command)) {
      line += " " + open->src;
      channel = open->channel;
      channel->send(sound_ev::Load{qel_core::records::Duration{10, 0}});
    }
    // Only whole seconds go into the line: a seek to {4, 0} reads "Seek 4", and a fraction would
    // not show.
    if (const auto* seek = std::get_if<sound_cmd::Seek>(&command)) line += fmt::format(" {}", seek->position.secs);
    if (std::holds_alternative<sound_cmd::Resume>(command) && channel) channel->send(sound_ev::Playing{});
    commands.push_back(line);
  }
};

// Since bring_up_script returns true even when the bundle fails, a broken test script does not
// trip ASSERT_TRUE(state); it shows only through what the test expects of the script.
struct QuietSoundSink final : SurfaceSink {
  void show_error(const error::ScriptError&) override {}
};

struct SoundPlayersTurn : ::testing::Test {
  qel_engine::testing::ScriptEngine engine;
  // Bound to the member of engine, so it has to be declared after it.
  std::unique_ptr<EngineState>& state = engine.state;
  std::shared_ptr<ScriptedSound> backend = std::make_shared<ScriptedSound>();

  // Called by each test rather than from SetUp, because the grants and the script differ; grants
  // is the JSON text of the capabilities.
  void start(std::string_view grants, std::string_view script = "") {
    EngineSetup setup = qel_engine::testing::script_setup(script);
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    setup.capabilities = qel_core::access::share_grants(
        manifest::read_capabilities(qel_util::json::parse(grants).value())->capabilities);
    engine.start_setup(std::move(setup), std::make_shared<QuietSoundSink>());
    ASSERT_TRUE(state);
    // Set after the engine has started: the core state exists only then, and start-up assigns this
    // same field from the setup's own sound entry.
    state->core_state->device_services.sound.backend = backend;
    run_turn(*state);
  }
  void TearDown() override { engine.stop(); }

  // A platform's element event, delivered as the UI side posts it.
  void send(qel_core::records::AudioPayload report, qel_core::records::NodeId target = qel_core::records::kRootNode) {
    // A failed assertion here leaves only this helper, so the test itself carries on.
    ASSERT_TRUE(dispatch_event(
        *state,
        EngineEvent(qel_core::messages::ElementEventMessage{{std::move(report), target, qel_core::records::EventKind::Audio}}),
        engine.record->receiver));
    run_turn(*state);
  }

  // The driver task is only filed here; it needs turns to make progress, which lets a test queue
  // plays and seeks before the first one.
  players::PlayerRef player(std::string src) {
    players::PlayerRef made = std::make_shared<players::AudioPlayerState>(std::move(src));
    state->executor->insert_task(sound::kCoreOwnerTag, players::drive_player(made));
    return made;
  }
};

TEST_F(SoundPlayersTurn, CommandsMadeBeforeTheFirstTurnFollowOpenAndBothPlaysResolveOnOnePlaying) {
  start(R"({"audio": true})");
  players::PlayerRef p = player("./a.wav");
  const auto first = players::play(*p);
  const auto second = players::play(*p);
  players::seek(*p, {4, 0});
  run_turn(*state);
  // The backend answers while the first turn hands it the commands; the second gives the driver a
  // turn to take in Load and Playing.
  run_turn(*state);
  EXPECT_EQ(backend->commands, (std::vector<std::string>{"Open asset:/a.wav", "Resume", "Resume", "Seek 4"}));
  // The outer optional is empty until the play settles, so it is checked before the inner result
  // is read.
  ASSERT_TRUE(first->result && second->result);
  EXPECT_TRUE(*first->result);
  EXPECT_TRUE(*second->result);
  EXPECT_EQ(p->state, players::PlayerState::Playing);
  EXPECT_EQ(p->duration_seconds(), 10.0);

  players::close_player(*p);
  run_turn(*state);
  EXPECT_EQ(backend->commands.back(), "Close");
  EXPECT_TRUE(state->core_state->device_services.sound.players.empty());
}

TEST_F(SoundPlayersTurn, WithoutTheAudioGrantThePlaysAreRejectedForAudio) {
  // An empty capabilities object is still a set of grants, one that lacks audio; with no grants
  // object at all the core would grant everything.
  start("{}");
  players::PlayerRef p = player("a.wav");
  const auto waiting = players::play(*p);
  run_turn(*state);
  run_turn(*state);
  // Not even Open gets out: the refusal comes before the backend sees anything.
  EXPECT_TRUE(backend->commands.empty());
  ASSERT_TRUE(waiting->result && !*waiting->result);
  EXPECT_EQ(waiting->result->error().code(), "ERR_ACCESS_DENIED");
  EXPECT_EQ(waiting->result->error().prop("permission"), "audio");
  EXPECT_EQ(p->state, players::PlayerState::Idle);
}

TEST_F(SoundPlayersTurn, ASoundReportOnTheRootReachesThePlayerItNames) {
  // The root listener is a probe: a report handed on to the script leaves one "root onAudio" line.
  start(R"({"audio": true})", R"(
    import { prop } from 'qel:rt';
    prop(root, 'onAudio', () => console.log('root onAudio'));
  )");
  players::PlayerRef p = player("./tune.ogg");
  std::vector<std::string> errors;
  players::add_listener(*p, players::PlayerEvent::Error,
                        std::make_shared<std::function<void(players::PlayerEventPayload)>>(
                            [&](players::PlayerEventPayload e) { errors.push_back(e.code + ": " + e.message); }));
  const auto waiting = players::play(*p);
  run_turn(*state);
  run_turn(*state);
  // The link carries the id that the reports below use to name this player.
  ASSERT_TRUE(p->link);
  ASSERT_EQ(p->state, players::PlayerState::Playing);

  qel_core::records::AudioPayload paused{p->link->id, 3};
  send(paused);
  EXPECT_EQ(p->state, players::PlayerState::Paused);
  qel_core::records::AudioPayload progress{p->link->id, 4};
  // 3 seconds and 500,000,000 nanoseconds read back as 3.5.
  progress.position = {3, 500'000'000};
  send(progress);
  EXPECT_EQ(p->position.as_secs_f64(), 3.5);
  EXPECT_EQ(p->duration_seconds(), 10.0) << "a progress report without a duration keeps the one loaded";
  send({p->link->id, 7, 3, "this sound cannot play here"});
  EXPECT_EQ(errors, (std::vector<std::string>{"not-supported: this sound cannot play here"}));
  EXPECT_EQ(p->state, players::PlayerState::Idle);
  EXPECT_TRUE(engine.js_lines().empty()) << "the core takes the reports it routes";

  // The link is still read after the error, so it has to outlive the return to Idle. The shifted
  // id belongs to no player here.
  send({p->link->id + 1000, 6});
  EXPECT_TRUE(engine.js_lines().empty()) << "a report for nobody is dropped, not handed on";
  send({p->link->id, 9});
  // The same 7 was read above with 3 beside it; with 200 it does not read, so the script gets it
  // and the player's error count stays at one.
  send({p->link->id, 7, 200, "no such kind"});
  EXPECT_EQ(engine.js_lines(), (std::vector<std::string>{"root onAudio", "root onAudio"}))
      << "a report that does not read goes on to the script";
  EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
}  // namespace qel_engine::engine
