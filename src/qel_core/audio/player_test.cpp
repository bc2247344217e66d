/*
 * Drives audio players on an in-process executor whose request runner writes each sound command
 * down as a line of text. A test starts a player, runs the executor so that the driver task opens
 * the source, then sends platform events through the channel taken from the Open command and runs
 * again. Commands are recorded when the executor runs, so a test decides what is already queued at
 * the first run. The tests without the fixture check source normalisation, error mapping, grants,
 * the count of live sounds and the event channel with no player at all.
 */
#include "qel_core/audio/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/reactive/reactive.h"

namespace qel_core::audio {
namespace {

namespace cmd = executor::sound_command;
namespace ev = executor::audio_event;

// The engine thread in miniature: an executor whose queued sound commands
// are recorded (the platform's side), and the runtime it belongs to.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_.executor = executor_;
    reactive::set_current_runtime(&rt_);
    // The lambda returns void because ASSERT_TRUE needs that. A failed assertion leaves the lambda
    // alone, so that record goes unrecorded and the test body carries on.
    executor_->set_request_runner([this](executor::TaskRecord record) {
      auto* request = std::get_if<std::shared_ptr<executor::SoundRequest>>(&record.payload);
      ASSERT_TRUE(request && *request);
      const executor::SoundCommand& command = (*request)->command;
      std::string line = fmt::format("{} {}", executor::command_name(command), executor::command_id(command));
      if (const auto* open = std::get_if<cmd::Open>(&command)) {
        line += " " + open->src;
        // The Open command carries the channel on which the platform answers. Keeping it here lets
        // report() play the platform's part.
        channel_ = open->channel;
      }
      // The nanoseconds are printed without padding: {3, 500} becomes "3.500" and means 3 s and
      // 500 ns, not three and a half seconds.
      if (const auto* seek = std::get_if<cmd::Seek>(&command)) line += fmt::format(" {}.{}", seek->position.secs, seek->position.nanos);
      if (const auto* set = std::get_if<cmd::Set>(&command)) line += fmt::format(" volume {}", set->settings.volume);
      sent_.push_back(line);
    });
  }
  // The runtime is a member of the fixture, so the global pointer to it is cleared before the
  // fixture is destroyed.
  void TearDown() override { reactive::set_current_runtime(nullptr); }

  // A player and its driver task.
  PlayerRef start(std::string src) {
    PlayerRef player = std::make_shared<AudioPlayerState>(std::move(src));
    // Inserting the task does not open the source; that waits for the next run(). The driver holds
    // a reference of its own, so the player can outlive the test's pointer.
    executor_->insert_task(executor::kCoreOwnerTag, drive_player(player));
    return player;
  }
  void run() { executor_->run_ready(); }
  // Needs an earlier run() that recorded an Open, since channel_ is null until then. The run
  // afterwards lets the driver take the event before the test looks at the player.
  void report(executor::AudioEvent event) {
    channel_->send(std::move(event));
    run();
  }

  std::shared_ptr<executor::TaskExecutor> executor_ = std::make_shared<executor::TaskExecutor>();
  reactive::ReactiveRuntime rt_;
  std::vector<std::string> sent_;
  executor::AudioChannelRef channel_;
};

// The lines without their ids (the id counter is process-wide).
std::vector<std::string> names(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::string text = line.substr(0, line.find(' '));
    // Finds the space after the id. "Seek 7 3.500" becomes "Seek 3.500", while "Resume 7" has no
    // second space and becomes "Resume".
    const std::size_t rest = line.find(' ', line.find(' ') + 1);
    if (rest != std::string::npos) text += line.substr(rest);
    out.push_back(text);
  }
  return out;
}

TEST_F(PlayerTest, CommandsMadeBeforeTheFirstRunFollowOpenInOrder) {
  PlayerRef player = start("./music/a.ogg");
  const auto waiter = play(*player);
  seek(*player, {3, 500});
  send_command(*player, PlayerCommand{0, kPauseWord});
  // play() has already moved the state although no command has reached the platform.
  EXPECT_EQ(player->state, PlayerState::Loading);
  EXPECT_EQ(player->position, (records::Duration{3, 500})) << "a seek moves the position at once";
  EXPECT_TRUE(sent_.empty());
  run();
  EXPECT_EQ(names(sent_), (std::vector<std::string>{"Open asset:/music/a.ogg", "Resume", "Seek 3.500", "Pause"}));
  ASSERT_TRUE(player->link);
  // The id is the second word of a line. With id 7, "Seek 7 3.500" is cut after its first space to
  // the one character "7", which shows that the queued commands carry the id the player was opened
  // with.
  for (const std::string& line : sent_) {
    EXPECT_EQ(line.substr(line.find(' ') + 1, std::to_string(player->link->id).size()),
              std::to_string(player->link->id))
        << line;
  }
  // Later commands go out as they are made.
  sent_.clear();
  // The two calls pass equal settings, so a single Set line is expected from them.
  set_settings(*player, {0.5f, 1.0f, false});
  set_settings(*player, {0.5f, 1.0f, false});
  run();
  EXPECT_EQ(names(sent_), (std::vector<std::string>{"Set volume 0.5"})) << "unchanged settings are not sent again";
}

TEST_F(PlayerTest, TwoPlaysResolveOnOnePlayingReport) {
  PlayerRef player = start("a.wav");
  run();
  const auto first = play(*player);
  const auto second = play(*player);
  std::vector<std::string> settled;
  for (const auto& waiter : {first, second}) {
    // Each waiter gets a task of its own. The callback holds settled by reference, which works
    // because the tasks finish within this test's runs.
    executor_->insert_task(executor::kCoreOwnerTag, await_play(waiter, [&](PlayResult result) {
                             settled.push_back(result ? "ok" : result.error().message);
                           }));
  }
  run();
  // Sending Resume settles nothing; the plays wait for the platform to say that it is playing.
  EXPECT_TRUE(settled.empty());
  report(ev::Playing{});
  EXPECT_EQ(settled, (std::vector<std::string>{"ok", "ok"}));
  EXPECT_EQ(player->state, PlayerState::Playing);
  EXPECT_TRUE(player->play_waiters.empty());
}

TEST_F(PlayerTest, ReportsMoveTheStateAndReachTheListeners) {
  PlayerRef player = start("a.wav");
  run();
  std::vector<std::string> heard;
  // The listener outlives this call, so it copies the name and refers to heard, which lives as
  // long as the test body.
  const auto listen = [&](PlayerEvent event, std::string name) {
    (void)add_listener(*player, event, std::make_shared<std::function<void(PlayerEventPayload)>>(
                                           [&heard, name](PlayerEventPayload p) {
                                             // An empty code and message still leave their
                                             // separating spaces, hence the two blanks that end
                                             // most expected lines below.
                                             heard.push_back(fmt::format("{} {} {} {} {} {}", name, p.duration,
                                                                         p.current_time, p.buffering, p.code,
                                                                         p.message));
                                           }));
  };
  listen(PlayerEvent::Load, "load");
  listen(PlayerEvent::Progress, "progress");
  listen(PlayerEvent::Buffer, "buffer");
  listen(PlayerEvent::End, "end");
  listen(PlayerEvent::Error, "error");
  struct Step {
    executor::AudioEvent event;
    PlayerState state;
    std::string heard;  // "" when no listener hears it
  };
  // The rows run in order on one player and build on each other. The duration is nan before any
  // Load, inf after a Load without one, and 10 once known, which the next Progress repeats
  // although it brings none. Buffering turns Playing into Loading and back, but leaves Idle and
  // Paused as they are.
  const std::vector<Step> steps = {
      {ev::Progress{{1, 0}, std::nullopt}, PlayerState::Idle, "progress nan 1 false  "},
      {ev::Load{std::nullopt}, PlayerState::Idle, "load inf 0 false  "},
      {ev::Load{records::Duration{10, 0}}, PlayerState::Idle, "load 10 0 false  "},
      {ev::Progress{{2, 500'000'000}, std::nullopt}, PlayerState::Idle, "progress 10 2.5 false  "},
      {ev::Buffer{true}, PlayerState::Idle, "buffer 0 0 true  "},
      {ev::Playing{}, PlayerState::Playing, ""},
      {ev::Buffer{true}, PlayerState::Loading, "buffer 0 0 true  "},
      {ev::Buffer{false}, PlayerState::Playing, "buffer 0 0 false  "},
      {ev::Paused{}, PlayerState::Paused, ""},
      {ev::Buffer{true}, PlayerState::Paused, "buffer 0 0 true  "},
      {ev::Loaded{{1, 0}, 10, false}, PlayerState::Paused, ""},
      {ev::Ended{}, PlayerState::Ended, "end 0 0 false  "},
      {ev::Failed{executor::AudioErrorKind::Decode, "bad data"}, PlayerState::Idle, "error 0 0 false decode bad data"},
  };
  for (const Step& step : steps) {
    // Clearing before each report makes the comparison below exact: one line from one listener, or
    // none.
    heard.clear();
    report(step.event);
    EXPECT_EQ(player->state, step.state) << step.heard;
    EXPECT_EQ(heard, step.heard.empty() ? std::vector<std::string>{} : std::vector<std::string>{step.heard});
  }
  // The last Progress stood at 2.5 s; the Ended row moved the position to 10 s and the Failed row
  // after it did not move it back.
  EXPECT_EQ(player->position, (records::Duration{10, 0})) << "an end with a known duration moves there";
}

TEST_F(PlayerTest, AFailureRejectsTheWaitingPlaysWithItsError) {
  PlayerRef player = start("a.wav");
  run();
  const auto waiter = play(*player);
  report(ev::Failed{executor::AudioErrorKind::NotAllowed, "the source is not granted by capabilities.fs", "fs"});
  // The result is an optional around an expected: the first test says that the play is settled,
  // the second that it is settled with an error.
  ASSERT_TRUE(waiter->result && !*waiter->result);
  const system::ServiceError& error = waiter->result->error();
  EXPECT_EQ(error.code(), "ERR_ACCESS_DENIED");
  EXPECT_EQ(error.prop("permission"), "fs");
  // The resource is the source as the caller gave it, not the "asset:/a.wav" that was opened.
  EXPECT_EQ(error.prop("resource"), "a.wav");
  EXPECT_EQ(player->state, PlayerState::Idle);
}

TEST_F(PlayerTest, ClosingSendsCloseOnceAndRejectsWaitingPlays) {
  PlayerRef player = start("a.wav");
  run();
  const auto waiter = play(*player);
  (void)add_listener(*player, PlayerEvent::End, std::make_shared<std::function<void(PlayerEventPayload)>>(
                                                    [](PlayerEventPayload) { FAIL() << "closed"; }));
  close_player(*player);
  // The second close must add no further Close line.
  close_player(*player);
  run();
  EXPECT_EQ(names(sent_), (std::vector<std::string>{"Open asset:/a.wav", "Resume", "Close"}));
  ASSERT_TRUE(waiter->result && !*waiter->result);
  EXPECT_EQ(waiter->result->error().message, "the player was closed");
  // A report after the close finds no listener; commands are dropped.
  channel_->send(ev::Ended{});
  run();
  send_command(*player, PlayerCommand{0, kPlayWord});
  run();
  // Still Open, Resume and Close: neither the late report nor the play command added a line.
  EXPECT_EQ(sent_.size(), 3u);
  // No run() follows, so the rejection has to be in the waiter when play() returns.
  const auto late = play(*player);
  ASSERT_TRUE(late->result && !*late->result) << "a closed player's play is already rejected";
}

TEST_F(PlayerTest, DroppingAnOpenPlayerSendsClose) {
  PlayerRef player = start("a.wav");
  run();
  channel_->close();
  run();  // the driver ends with the channel, and lets go of the player
  // The driver's reference went in the run before, so this drops the last one. The Close that
  // follows from it is queued and needs one more run to be recorded.
  player.reset();
  run();
  EXPECT_EQ(names(sent_), (std::vector<std::string>{"Open asset:/a.wav", "Close"}));
}

TEST_F(PlayerTest, APlayerClosedBeforeItsFirstRunNeverOpens) {
  PlayerRef player = start("a.wav");
  close_player(*player);
  run();
  // Neither an Open nor a Close is sent, as the platform never heard of this player.
  EXPECT_TRUE(sent_.empty());
}

TEST(SoundSources, AppRelativeSourcesBecomeAssetUrls) {
  struct Case {
    std::string_view src;
    std::string_view opened;
  };
  // A colon before the first slash marks a source that is kept, as in "C:/music/a.wav". In
  // "dir/x:y.wav" the colon comes after a slash, and in ":a" nothing stands before it, so both
  // count as relative. Repeated leading "./" parts are all removed.
  const Case cases[] = {
      {"./a.wav", "asset:/a.wav"},
      {"././sfx/a.wav", "asset:/sfx/a.wav"},
      {"sfx/a.wav", "asset:/sfx/a.wav"},
      {"/abs/a.wav", "/abs/a.wav"},
      {"https://cdn.example/a.mp3", "https://cdn.example/a.mp3"},
      {"asset:/a.wav", "asset:/a.wav"},
      {"C:/music/a.wav", "C:/music/a.wav"},
      {"dir/x:y.wav", "asset:/dir/x:y.wav"},
      {":a", "asset:/:a"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_source(c.src), c.opened) << c.src;
}

TEST(SoundErrors, PlatformFailuresBecomeScriptErrors) {
  using Kind = executor::AudioErrorKind;
  struct Case {
    Kind kind;
    std::string message;
    std::optional<std::string_view> permission;
    std::string code;
    std::optional<std::string> named;  // the error's permission
  };
  const std::vector<Case> cases = {
      {Kind::NotAllowed, "the source is not granted by capabilities.fs", "fs", "ERR_ACCESS_DENIED", "fs"},
      {Kind::NotAllowed, "the source is not granted by capabilities.network", "network", "ERR_ACCESS_DENIED",
       "network"},
      // The message is not read: a refusal without its grant is the sound
      // grant's.
      {Kind::NotAllowed, "the source is not granted by capabilities.fs", std::nullopt, "ERR_ACCESS_DENIED", "audio"},
      {Kind::NotAllowed, "sound is not granted", std::nullopt, "ERR_ACCESS_DENIED", "audio"},
      {Kind::NotAllowed, "sound is not granted", "fs", "ERR_ACCESS_DENIED", "fs"},
      {Kind::Network, "m", std::nullopt, "network", std::nullopt},
      {Kind::Decode, "m", std::nullopt, "decode", std::nullopt},
      {Kind::NotSupported, "m", std::nullopt, "not-supported", std::nullopt},
      {Kind::QuotaExceeded, "m", std::nullopt, "ERR_QEL_QUOTA_EXCEEDED", std::nullopt},
      {Kind::Unavailable, "m", std::nullopt, "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM", std::nullopt},
      {Kind::Failed, "m", std::nullopt, "failed", std::nullopt},
  };
  for (const Case& c : cases) {
    const system::ServiceError error = media_failure_error(c.message, c.kind, c.permission, "s.wav");
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.code(), c.code) << c.message;
    // Refusals name a permission and the resource; for the other kinds the permission property has
    // to be absent.
    if (c.named) {
      EXPECT_EQ(error.prop("permission"), *c.named) << c.message;
      EXPECT_EQ(error.prop("resource"), "s.wav");
    } else {
      EXPECT_FALSE(error.prop("permission")) << c.message;
    }
  }
}

TEST(SoundGrants, SoundNeedsTheAudioFlagAndAnHttpSourceTheNetwork) {
  access::Capabilities caps = access::deny_all_capabilities();
  access::GrantScope scope{.main = caps};
  std::optional<system::ServiceError> refused = check_sound_grant(scope, "a.wav");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, "sound is not granted: add `\"audio\": true` to capabilities in qel.json");
  EXPECT_EQ(refused->prop("permission"), "audio");
  EXPECT_EQ(refused->prop("resource"), "a.wav");

  // The audio flag alone is enough for a relative source, while the https source below still needs
  // the network grant.
  scope.main.audio = true;
  EXPECT_FALSE(check_sound_grant(scope, "a.wav"));
  EXPECT_FALSE(check_sound_grant(scope, "HTTP://x.example/a.mp3")) << "the prefix is matched exactly";
  refused = check_sound_grant(scope, "https://x.example/a.mp3");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, "`https://x.example/a.mp3` is not granted by capabilities.network in qel.json");
  EXPECT_EQ(refused->prop("permission"), "network");
}

TEST(SoundTable, OnlyLoadsInProgressAndHeldSoundsCount) {
  executor::SoundCache sounds;
  EXPECT_EQ(executor::count_live_entries(sounds), 0u);
  std::vector<std::shared_ptr<executor::SoundData>> held;
  for (int i = 0; i < 64; ++i) {
    auto sound = std::make_shared<executor::SoundData>();
    // The cache gets a weak pointer and sound is the one strong reference, so the entry is dead as
    // soon as the iteration ends.
    sounds.entries.emplace(fmt::format("dead{}", i), executor::SoundCache::Entry{std::weak_ptr(sound)});
  }
  EXPECT_EQ(executor::count_live_entries(sounds), 0u) << "nobody holds any of the 64";
  held.push_back(std::make_shared<executor::SoundData>());
  sounds.entries.emplace("held", executor::SoundCache::Entry{std::weak_ptr(held.back())});
  sounds.entries.emplace("loading", executor::SoundCache::Entry{std::make_shared<executor::PendingSoundLoad>()});
  // One held sound and one pending load make 2; the 64 dead entries are still in the map but add
  // nothing.
  EXPECT_EQ(executor::count_live_entries(sounds), 2u);
}

TEST(AudioChannel, EventsInOrderThenClosed) {
  executor::AudioChannel channel;
  int woken = 0;
  const executor::Waker waker{std::make_shared<const std::function<void()>>([&] { ++woken; })};
  // Receiving from an empty channel also stores the waker, which the first send below uses up.
  EXPECT_TRUE(std::holds_alternative<executor::AudioChannel::Pending>(channel.receive(waker)));
  channel.send(ev::Playing{});
  channel.send(ev::Ended{});
  EXPECT_EQ(woken, 1) << "the stored waker is taken by the first send";
  // Closing keeps what is already queued: both events still come out in order, and Closed is
  // reported after them.
  channel.close();
  channel.send(ev::Paused{});  // dropped
  EXPECT_EQ(std::get<executor::AudioEvent>(channel.receive(waker)), executor::AudioEvent(ev::Playing{}));
  EXPECT_EQ(std::get<executor::AudioEvent>(channel.receive(waker)), executor::AudioEvent(ev::Ended{}));
  EXPECT_TRUE(std::holds_alternative<executor::AudioChannel::Closed>(channel.receive(waker)));
}

}  // namespace
}  // namespace qel_core::audio
