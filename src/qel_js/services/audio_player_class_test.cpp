// The `AudioPlayer` class as the script calls it, against a scripted
// platform that records the commands and reports on the player's channel.
#include "qel_js/services/audio_player_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/executor/audio.h"
#include "qel_js/services/service_fixture.h"

namespace qel_js::services {
namespace {

namespace task = qel_core::executor;
namespace cmd = qel_core::executor::sound_command;
namespace ev = qel_core::executor::audio_event;

// Drives a script against a fake platform. `pump` drains the engine's queued sound requests into
// `sent`, one text line per command, and `report` plays the platform's part by sending events the
// other way. Both rest on `channel`, which is filled when an Open command is drained, so a test
// has to construct a player and pump before it can report.
class AudioPlayerClass : public testing_support::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    install_class("AudioPlayer", audio_player_class::audio_player_class());
  }

  // Runs the engine and records the commands it sends ("Open src 0.5 1",
  // with " loop" when looped; "Seek 1.5", "Set 0.5" ...).
  void pump() {
    // Settling can queue new commands and handling those can lead to more, so the loop settles
    // again until nothing is left. The limit of eight passes keeps an engine that never falls
    // quiet from hanging the test.
    for (int pass = 0; pass < 8; ++pass) {
      settle();
      if (records.empty()) return;
      while (!records.empty()) {
        task::TaskRecord record = std::move(records.front());
        records.pop_front();
        auto* request = std::get_if<std::shared_ptr<task::SoundRequest>>(&record.payload);
        // A failed ASSERT returns from `pump` alone; the calling test goes on with whatever `sent`
        // holds by then.
        ASSERT_TRUE(request && *request);
        const task::SoundCommand& command = (*request)->command;
        std::string line(task::command_name(command));
        if (const auto* open = std::get_if<cmd::Open>(&command)) {
          line += " " + open->src + fmt::format(" {} {}", open->settings.volume, open->settings.rate);
          if (open->settings.looped) line += " loop";
          // The latest Open wins: with two players in one test, reports would go to the one opened
          // last.
          channel = open->channel;
        } else if (const auto* seek = std::get_if<cmd::Seek>(&command)) {
          line += fmt::format(" {}", seek->position.as_secs_f64());
        } else if (const auto* set = std::get_if<cmd::Set>(&command)) {
          // Only the volume is written, so a change of rate or loop shows up as a Set with the
          // volume unchanged.
          line += fmt::format(" {}", set->settings.volume);
        }
        sent.push_back(line);
      }
    }
  }
  void report(task::AudioEvent event) {
    channel->send(std::move(event));
    pump();
  }
  // Runs the code inside a function with its own try block, so several statements and local
  // `const` names are fine. The result is "no error" or "Class: message", with " [code]" added
  // when the error has one. It sees synchronous throws only; a rejected promise counts as "no
  // error".
  std::string thrown(const std::string& code) {
    return eval_string("(() => { try { " + code +
                       "; return 'no error'; } catch (e) { return e.constructor.name + ': ' + e.message + (e.code ? ' [' "
                       "+ e.code + ']' : ''); } })()");
  }

  std::vector<std::string> sent;
  task::AudioChannelRef channel;
};

TEST_F(AudioPlayerClass, ThePlayerFollowsThePlatformsReports) {
  run("globalThis.heard = []; globalThis.p = new AudioPlayer('tune.ogg', { volume: 0.5 });"
      "p.on('load', e => heard.push('load ' + e.duration)); p.on('end', () => heard.push('end'));");
  EXPECT_EQ(eval_string("p.state + ' ' + p.duration"), "idle NaN");
  run("p.seek(1.5); globalThis.played = 'pending'; p.play().then(() => { played = 'played'; });");
  // Nothing has been pumped yet, so 1.5 is the player's own record of the seek and not a position
  // the platform gave.
  EXPECT_EQ(eval_string("p.state + ' ' + p.currentTime"), "loading 1.5") << "the target reads at once";
  pump();
  EXPECT_EQ(sent, (std::vector<std::string>{"Open asset:/tune.ogg 0.5 1", "Seek 1.5", "Resume"}));
  report(ev::Load{qel_core::records::Duration{2, 0}});
  report(ev::Playing{});
  EXPECT_EQ(eval_string("played + ' ' + p.state"), "played playing");
  report(ev::Ended{});
  // After the end the position reads 2, the duration from the load report, and no longer the 1.5
  // that was sought.
  EXPECT_EQ(eval_string("heard.join(',') + ' ' + p.state + ' ' + p.currentTime"), "load 2,end ended 2");

  sent.clear();
  // The first volume equals the opening one and is dropped. The second gives the first "Set 0.25";
  // the loop change gives the other, since the line shows only the volume.
  run("p.volume = 0.5; p.volume = 0.25; p.loop = true; p.dispose();");
  pump();
  EXPECT_EQ(sent, (std::vector<std::string>{"Set 0.25", "Set 0.25", "Close"})) << "an equal volume sends nothing";
  EXPECT_EQ(thrown("p.state"), "TypeError: AudioPlayer is disposed");
}

TEST_F(AudioPlayerClass, ArgumentsAreChecked) {
  run("globalThis.p = new AudioPlayer('a.ogg');");
  struct Case {
    const char* code;
    const char* error;
  };
  // The first two rows bracket the tolerance at the upper bound: 1.00000001 passes and 1.001 does
  // not. NaN has its own row because it compares false with everything, so a bare "less than 0"
  // test would let it through.
  const Case cases[] = {
      {"new AudioPlayer('a.ogg', { volume: 1.00000001 })", "no error"},
      {"new AudioPlayer('a.ogg', { volume: 1.001 })", "RangeError: `volume` must be from 0 to 1, not 1.001"},
      {"new AudioPlayer('a.ogg', { rate: 0.5 }); new AudioPlayer('a.ogg', { rate: 2 })", "no error"},
      {"new AudioPlayer('a.ogg', { rate: 2.5 })", "RangeError: `rate` must be from 0.5 to 2, not 2.5"},
      {"new AudioPlayer('a.ogg', { pan: 0 })", "TypeError: new AudioPlayer: `options`: unknown field `pan`"},
      {"new AudioPlayer(3)", "TypeError: new AudioPlayer: `src`: expected a string, got 3"},
      {"p.seek(0)", "no error"},
      {"p.seek(-0.001)", "RangeError: `seek` takes a time of 0 seconds or more, not -0.001"},
      {"p.seek(NaN)", "RangeError: `seek` takes a time of 0 seconds or more, not NaN"},
      {"p.seek('1')", "TypeError: AudioPlayer.seek: `seconds`: expected a number, got \"1\""},
      {"p.volume = 2", "RangeError: `volume` must be from 0 to 1, not 2"},
      {"p.loop = 1", "TypeError: AudioPlayer.loop: `value`: expected a boolean, got 1"},
      {"p.on('ended', () => {})",
       "TypeError: AudioPlayer.on: `event`: expected one of \"load\" | \"progress\" | \"buffer\" | \"end\" | "
       "\"error\", got \"ended\""},
      {"p.on('end', 5)", "TypeError: AudioPlayer.on: `listener`: expected a function, got 5"},
      {"AudioPlayer.prototype.pause.call({})", "TypeError: AudioPlayer.pause: Illegal invocation: not a AudioPlayer"},
  };
  for (const Case& c : cases) EXPECT_EQ(thrown(c.code), c.error) << c.code;
}

TEST_F(AudioPlayerClass, SixtyFourListenersPerEvent) {
  run("globalThis.p = new AudioPlayer('a.ogg'); globalThis.offs = [];"
      "for (let i = 0; i < 64; i++) offs.push(p.on('progress', () => {}));");
  EXPECT_EQ(thrown("p.on('progress', () => {})"), "Error: a player takes at most 64 listeners per event [ERR_QEL_QUOTA_EXCEEDED]");
  EXPECT_EQ(thrown("p.on('end', () => {})"), "no error");
  // Calling the same remover twice must not throw. It leaves 63 listeners, so one more fits within
  // the 64.
  EXPECT_EQ(thrown("offs[0](); offs[0](); p.on('progress', () => {})"), "no error");
}

TEST_F(AudioPlayerClass, ConstructionNeedsTheGrant) {
  qel_core::access::Capabilities no_audio = qel_core::access::allow_all_capabilities();
  no_audio.audio = false;
  grant(no_audio);
  EXPECT_EQ(thrown("new AudioPlayer('a.ogg')"),
            "Error: sound is not granted: add `\"audio\": true` to capabilities in qel.json [ERR_ACCESS_DENIED]");
  // The refusal has to come before any request is queued, so even after a pump there is no Open.
  pump();
  EXPECT_TRUE(sent.empty());
}

TEST_F(AudioPlayerClass, ActionsAndSettingsBeforeTheOpeningFollowIt) {
  // No pump runs between these calls, so the player is still unopened for all of them. The three
  // settings fold into the Open line, while play and the later pause are both sent and do not
  // cancel out.
  run("globalThis.p = new AudioPlayer('./music/a.ogg');"
      "p.volume = 0.25; p.rate = 2; p.loop = true; p.preload(); p.pause(); p.seek(2); p.play(); p.pause();");
  EXPECT_EQ(eval_string("p.state"), "loading");
  pump();
  EXPECT_EQ(sent, (std::vector<std::string>{"Open asset:/music/a.ogg 0.25 2 loop", "Preload", "Pause", "Seek 2",
                                            "Resume", "Pause"}))
      << "the settings travel with the opening; the actions follow it in call order";
  sent.clear();
  run("p.rate = 2; p.loop = true; p.volume = 0.25;");
  pump();
  EXPECT_TRUE(sent.empty()) << "settings equal to those opened with send nothing";
  // Loop goes from true to false, which is a real change; the 0.25 in the expected line is just
  // the current volume.
  run("p.loop = false;");
  pump();
  EXPECT_EQ(sent, (std::vector<std::string>{"Set 0.25"}));
}

TEST_F(AudioPlayerClass, TheRuntimesTeardownClosesItsPlayers) {
  // The 64 listeners fill the limit for "progress" on purpose: if closing kept them, the `p.on`
  // after the teardown would throw.
  run("globalThis.p = new AudioPlayer('a.ogg'); globalThis.r = 'pending'; globalThis.heard = [];"
      "p.on('end', () => heard.push('end'));"
      "for (let i = 0; i < 64; i++) p.on('progress', () => {});");
  pump();
  // No Playing report is ever sent, so this promise is still pending at the teardown, which must
  // reject it.
  run("p.play().then(() => { r = 'played'; }, e => { r = e.message; });");
  pump();
  ASSERT_EQ(sent, (std::vector<std::string>{"Open asset:/a.ogg 1 1", "Resume"}));
  sent.clear();

  tear_down_services();
  pump();
  EXPECT_EQ(sent, (std::vector<std::string>{"Close"}));
  // Unlike after `dispose`, where reading `state` throws, a player closed by the teardown stays
  // readable and reports "idle".
  EXPECT_EQ(eval_string("r + ' ' + p.state"), "the player was closed idle");
  EXPECT_EQ(thrown("const off = p.on('progress', () => {}); off(); off()"), "no error")
      << "a closed player keeps no listeners, so its limit is never reached";
  EXPECT_EQ(settled("p.play()"), "Error: the player was closed");
  run("p.seek(1); p.pause();");
  channel->send(ev::Ended{});
  pump();
  EXPECT_EQ(sent, (std::vector<std::string>{"Close"})) << "a closed player sends nothing more";
  EXPECT_EQ(eval_string("heard.length + ' ' + p.currentTime"), "0 0") << "nobody hears a report after the close";
}

TEST_F(AudioPlayerClass, APlayOfAClosedPlayerIsRejected) {
  // Play and dispose happen in one script run, before the platform has seen anything. Without a
  // rejection on dispose, `r` would stay "pending" for good.
  run("globalThis.p = new AudioPlayer('a.ogg'); globalThis.r = 'pending';"
      "p.play().then(() => { r = 'played'; }, e => { r = e.message; }); p.dispose();");
  pump();
  EXPECT_EQ(eval_string("r"), "the player was closed");
}

}  // namespace
}  // namespace qel_js::services
