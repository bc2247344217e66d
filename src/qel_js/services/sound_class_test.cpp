// The `Sound` class as the script calls it, against a scripted platform:
// the test answers the availability question and each Load in place of the
// sound backend and reads the commands the objects send.
#include "qel_js/services/sound_class.h"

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

// Adds the `Sound` global and a scripted platform to the fixture. start() runs the script's call,
// platform() answers the records it queued, and outcome() reads how the promise ended.
class SoundClass : public testing_support::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    install_class("Sound", sound_class::sound_class());
  }

  // Plays the platform until nothing is asked: availability answered 1,
  // each Load answered Loaded (0.25 s, 1000 bytes) unless `answer_loads` is
  // off, the other commands recorded by name.
  void platform() {
    // An answer can let the script go on and queue more, so rounds repeat until settle() leaves no
    // record. The bound of 8 ends the loop for a script that never comes to rest.
    for (int pass = 0; pass < 8; ++pass) {
      settle();
      if (records.empty()) return;
      while (!records.empty()) {
        task::TaskRecord record = std::move(records.front());
        records.pop_front();
        if (auto* question = std::get_if<task::ByteQuestion>(&record.payload)) {
          task::complete_reply<std::uint8_t>(std::move(question->reply), 1);
          continue;
        }
        // Whatever is not a byte question has to be a sound request; another payload fails the
        // test here.
        auto* request = std::get_if<std::shared_ptr<task::SoundRequest>>(&record.payload);
        ASSERT_TRUE(request && *request);
        const task::SoundCommand& command = (*request)->command;
        std::string line(task::command_name(command));
        if (const auto* load = std::get_if<cmd::Load>(&command)) {
          // With `answer_loads` off the load stays pending, but its "Load" line is still recorded
          // below. The duration is given as seconds and nanoseconds, so {0, 250'000'000} is 0.25
          // s.
          if (answer_loads) load->channel->send(ev::Loaded{{0, 250'000'000}, 1000, false});
        } else if (const auto* play = std::get_if<cmd::Play>(&command)) {
          line += fmt::format(" {} {}", play->volume, play->rate);
        }
        sent.push_back(line);
      }
    }
  }
  // Unlike settled(), this plays the platform between start and reading, which a load needs in
  // order to finish.
  std::string loaded(const std::string& expression) {
    start(expression);
    platform();
    return outcome();
  }

  // Commands in the order they arrived, cleared by the tests between steps. A Play line carries
  // its volume and rate, as in "Play 0.5 1".
  std::vector<std::string> sent;
  bool answer_loads = true;
};

TEST_F(SoundClass, LoadsPlaysAndStops) {
  // The content of the bytes does not matter here, because platform() answers any Load with
  // Loaded.
  EXPECT_EQ(loaded("Sound.load(new Uint8Array([82, 73, 70, 70])).then(s => { globalThis.s = s; return s.duration; })"),
            "ok: 0.25");
  EXPECT_EQ(sent, (std::vector<std::string>{"Load"}));
  sent.clear();
  // The second play sits on the lower bound of both ranges, which is allowed. The third shows that
  // an undefined rate falls back to 1.
  run("s.play(); s.play({ volume: 0, rate: 0.5 }); s.play({ volume: 0.5, rate: undefined }); s.stop();");
  platform();
  EXPECT_EQ(sent, (std::vector<std::string>{"Play 1 1", "Play 0 0.5", "Play 0.5 1", "Stop"}));
}

TEST_F(SoundClass, BadCallsAreRefused) {
  EXPECT_EQ(loaded("Sound.load(new Uint8Array([1])).then(s => { globalThis.s = s; })"), "ok: undefined");
  struct Case {
    const char* call;
    const char* error;
  };
  // The cases share one `s` and run in order. The last one disposes it, which the check after the
  // loop relies on.
  const Case cases[] = {
      {"s.play({ volume: 1.5 })", "RangeError: `volume` must be from 0 to 1, not 1.5"},
      {"s.play({ volume: 1.001 })", "RangeError: `volume` must be from 0 to 1, not 1.001"},
      {"s.play({ rate: 2.5 })", "RangeError: `rate` must be from 0.5 to 2, not 2.5"},
      {"s.play({ volume: NaN })", "RangeError: `volume` must be from 0 to 1, not NaN"},
      {"s.play({ pan: 1 })", "TypeError: Sound.play: `options`: unknown field `pan`"},
      {"s.play(3)", "TypeError: Sound.play: `options`: expected an object, got 3"},
      {"Sound.prototype.stop.call({})", "TypeError: Sound.stop: Illegal invocation: not a Sound"},
      {"(s.dispose(), s.duration)", "TypeError: Sound is disposed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eval_string("(() => { try { " + std::string(c.call) +
                          "; return 'no error'; } catch (e) { return e.constructor.name + ': ' + e.message; } })()"),
              c.error)
        << c.call;
  }
  // Clears only the "Load" from the start of the test. The Unload caused by the disposal is still
  // waiting in the queue, since platform() has not run since.
  sent.clear();
  // The volume rounds to 1 and passes the range check, so the call gets as far as the disposed
  // error, which the script swallows.
  run("try { s.play({ volume: 1.00000001 }); } catch (e) {}");
  platform();
  EXPECT_EQ(sent, (std::vector<std::string>{"Unload"})) << "the disposal let go of the sound; the play sent nothing";
}

TEST_F(SoundClass, LoadRejections) {
  EXPECT_EQ(settled("Sound.load(5)"), "TypeError: Sound.load: `src`: expected a string or a Uint8Array, got 5");
  // Starts from everything allowed and turns off a single grant, so the refusal can only come from
  // that one.
  qel_core::access::Capabilities no_audio = qel_core::access::allow_all_capabilities();
  no_audio.audio = false;
  grant(no_audio);
  EXPECT_EQ(settled("Sound.load('click.wav')"),
            "Error: sound is not granted: add `\"audio\": true` to capabilities in qel.json "
            "[ERR_ACCESS_DENIED audio \"click.wav\"]");
  EXPECT_TRUE(records.empty()) << "nothing reaches the platform";

  // A source the media grants refuse: no file root holds it.
  qel_core::access::Capabilities no_roots = qel_core::access::allow_all_capabilities();
  // Audio stays granted here, so the refusal has to come from the file grant, which names `fs` and
  // the path instead of `audio`.
  no_roots.fs_read.clear();
  grant(no_roots);
  EXPECT_EQ(loaded("Sound.load('/srv/sounds/a.wav')"),
            "Error: `/srv/sounds/a.wav` is not granted by capabilities.fs: a local file is read under "
            "capabilities.fs.read in qel.json: add a root that holds it [ERR_ACCESS_DENIED fs \"/srv/sounds/a.wav\"]");
  EXPECT_TRUE(sent.empty());
}

TEST_F(SoundClass, TheRuntimesTeardownLetsGoOfItsSoundsAndCancelsItsLoads) {
  // The two loads use different sources, so each gets a Load of its own and neither joins the
  // other.
  EXPECT_EQ(loaded("Sound.load('data:,a').then(s => { globalThis.s = s; return s.duration; })"), "ok: 0.25");
  answer_loads = false;
  EXPECT_EQ(loaded("Sound.load('data:,b')"), "pending");
  EXPECT_EQ(sent, (std::vector<std::string>{"Load", "Load"}));
  sent.clear();

  // Reaches both halves of clear_sound_cell: the cell behind `s` gives up its data, and the
  // pending load is woken and fails in its next poll.
  tear_down_services();
  platform();
  EXPECT_EQ(outcome(), "Error: the load was cancelled [failed]");
  EXPECT_EQ(sent, (std::vector<std::string>{"Unload", "Unload"}))
      << "the held sound is unloaded, and so is the load the platform was still answering";
  // The object was emptied but not disposed, so the getter answers 0 where a disposed `s` would
  // throw.
  EXPECT_EQ(eval_string("String(s.duration)"), "0");
  sent.clear();
  run("s.play(); s.stop();");
  platform();
  EXPECT_TRUE(sent.empty()) << "an emptied sound plays nothing";

  EXPECT_EQ(loaded("Sound.load('data:,c')"), "Error: the load was cancelled [failed]")
      << "a load begun after the teardown is cancelled at once";
  EXPECT_TRUE(sent.empty());
}

TEST_F(SoundClass, ObjectsOfOneSourceShareOneSoundUntilBothGo) {
  // Both loads start before the platform answers, so the second joins the first and a single Load
  // fills two cells.
  EXPECT_EQ(loaded("Promise.all([Sound.load('data:,a'), Sound.load('data:,a')]).then(([a, b]) => {"
                   " globalThis.a = a; globalThis.b = b; return [a.duration, b.duration]; })"),
            "ok: [0.25,0.25]");
  EXPECT_EQ(sent, (std::vector<std::string>{"Load"}));
  sent.clear();
  // Disposing `a` drops one of two references, so only the Play of `b` is sent and no Unload.
  run("a.dispose(); b.play();");
  platform();
  EXPECT_EQ(sent, (std::vector<std::string>{"Play 1 1"}));
  sent.clear();
  run("b.dispose();");
  platform();
  EXPECT_EQ(sent, (std::vector<std::string>{"Unload"}));
}

}  // namespace
}  // namespace qel_js::services
