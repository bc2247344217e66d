/*
 * Tests the backend against a headless output that a test renders itself, so sound can be checked
 * frame by frame. The sources are generated WAV files whose samples all hold one value: the level
 * heard then shows the volume, and the first zero sample shows where the sound stopped. Requests
 * go in on the test's thread and answers come back on an AudioChannel, which `events` polls and
 * `event_text` turns into strings to compare. Decoding runs on another thread, so a test that
 * renders first waits for the answer to its load, open or seek.
 */
#include "qel_platform_windows/sound/sound_backend.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace qel_platform_windows::sound {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace sc = qel_core::executor::sound_command;
namespace ev = qel_core::executor::audio_event;
using qel_core::executor::AudioChannel;
using qel_core::executor::AudioChannelRef;
using qel_core::records::Duration;

// A 16-bit PCM WAV file of `frames` mono frames, every sample `value`.
std::vector<std::uint8_t> wav(std::uint32_t rate, std::uint32_t frames, std::int16_t value) {
  std::vector<std::uint8_t> out;
  // Appends the low `bytes` bytes of `v`, lowest first, because RIFF fields are little-endian:
  // put(800, 2) appends 0x20, then 0x03.
  auto put = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // Copies exactly four characters, the length of a chunk tag, which is why "fmt " carries a
  // trailing space.
  auto text = [&out](const char* s) { out.insert(out.end(), s, s + 4); };
  const std::uint32_t data = frames * 2;
  text("RIFF");
  // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the fmt chunk with its
  // header, 8 of the data header, then the samples. For 800 frames that is 36 + 1600 = 1636.
  put(36 + data, 4);
  text("WAVE");
  text("fmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(rate, 4);
  // Bytes per second, then bytes per frame and bits per sample, must agree with one channel of two
  // bytes.
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  text("data");
  put(data, 4);
  for (std::uint32_t i = 0; i < frames; ++i) put(static_cast<std::uint16_t>(value), 2);
  return out;
}

// Durations are printed in milliseconds, so a whole sequence of events compares as a vector of
// strings and a mismatch is readable in the test's output.
std::string event_text(const qel_core::executor::AudioEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ev::Loaded>) {
          return fmt::format("loaded {}ms {} bytes{}", e.duration.as_secs_f64() * 1000, e.bytes,
                             e.truncated ? " truncated" : "");
        } else if constexpr (std::is_same_v<T, ev::Load>) {
          // A file that declares no length prints as -1ms, which keeps it apart from an empty one
          // at 0ms.
          return fmt::format("load {}ms", e.duration ? e.duration->as_secs_f64() * 1000 : -1);
        } else if constexpr (std::is_same_v<T, ev::Playing>) {
          return "playing";
        } else if constexpr (std::is_same_v<T, ev::Paused>) {
          return "paused";
        } else if constexpr (std::is_same_v<T, ev::Progress>) {
          return fmt::format("progress {}ms", e.position.as_secs_f64() * 1000);
        } else if constexpr (std::is_same_v<T, ev::Buffer>) {
          return "buffer";
        } else if constexpr (std::is_same_v<T, ev::Ended>) {
          return "ended";
        } else {
          // Any alternative not named above lands here and must have `error` and `message`, or the
          // visitor does not compile.
          return fmt::format("failed {} {}", qel_core::executor::event_code(e.error), e.message);
        }
      },
      event);
}

// The order of the members matters: `mixer` is built before the backend that plays on it, and
// `output` gets its null before `backend` is built, so that initialisation cannot overwrite a
// pointer stored by the opener.
class SoundBackend : public ::testing::Test {
 protected:
  SoundBackend()
      : mixer(std::make_shared<os::audio::Mixer>(8'000)),
        backend(make_backend(mixer, [this](os::audio::EndedListener ended) {
          auto made = std::make_unique<os::audio::HeadlessOutput>(mixer, std::move(ended));
          // Ownership leaves with the returned pointer; `output` only observes it for rendering,
          // stays null until the opener runs, and must not be used once the owner has dropped the
          // object.
          output = made.get();
          return made;
        })) {}

  ~SoundBackend() override {
    for (const fs::path& file : files) fs::remove(file);
  }

  // The events on `channel`, waiting up to two seconds for `count` of them
  // (the decode thread answers loads).
  std::vector<std::string> events(AudioChannel& channel, std::size_t count) {
    std::vector<std::string> out;
    // The waker does nothing because the loop polls instead: 400 turns with a 5 ms sleep make the
    // two seconds. A turn that receives an event skips the sleep. Events beyond `count` stay in
    // the channel for the next call.
    const qel_core::executor::Waker waker{std::make_shared<const std::function<void()>>([] {})};
    for (int i = 0; i < 400 && out.size() < count; ++i) {
      AudioChannel::Received received = channel.receive(waker);
      if (auto* event = std::get_if<qel_core::executor::AudioEvent>(&received)) {
        out.push_back(event_text(*event));
        continue;
      }
      if (std::holds_alternative<AudioChannel::Closed>(received)) break;
      std::this_thread::sleep_for(5ms);
    }
    // After a timeout or a closed channel this is shorter than `count`, so callers check the size
    // or compare the whole vector.
    return out;
  }

  std::string file(const std::vector<std::uint8_t>& bytes) {
    // The process id keeps test processes running side by side apart, and the count keeps the
    // files of one test apart.
    const fs::path path = fs::temp_directory_path() / fmt::format("qel-sound-{}-{}.wav", getpid(), files.size());
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a player is given the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    files.push_back(path);
    return path.string();
  }

  // The largest magnitude over both channels. It is 0 for silence but also for an empty span, so a
  // test renders before it checks for silence.
  float peak(std::span<const float> samples) {
    float most = 0;
    for (float v : samples) most = std::max(most, std::abs(v));
    return most;
  }

  std::shared_ptr<os::audio::Mixer> mixer;
  os::audio::HeadlessOutput* output = nullptr;
  std::shared_ptr<qel_core::state::SoundBackend> backend;
  std::vector<fs::path> files;
};

TEST_F(SoundBackend, LoadsAnswerWithTheDecodedSoundOrTheDecodersText) {
  EXPECT_EQ(output, nullptr) << "nothing opens before the first request";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Duration max_duration;
    std::string expected;
  };
  // 800 frames at 8,000 a second last 100 ms and are counted at four bytes each, 3,200 in all. The
  // second file lasts 6 s; its 5 s limit leaves 40,000 frames, or 160,000 bytes.
  const Case cases[] = {
      {"a tenth of a second", wav(8'000, 800, 8'192), Duration::from_millis(5'000), "loaded 100ms 3200 bytes"},
      {"cut at the limit", wav(8'000, 48'000, 8'192), Duration::from_millis(5'000), "loaded 5000ms 160000 bytes truncated"},
      {"not a sound", {'n', 'o', 'p', 'e'}, Duration::from_millis(5'000), "failed decode "},
  };
  std::uint32_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = std::make_shared<AudioChannel>();
    backend->request(sc::Load{id++, std::make_shared<const std::vector<std::uint8_t>>(c.bytes), "", c.max_duration,
                              channel});
    const std::vector<std::string> got = events(*channel, 1);
    ASSERT_EQ(got.size(), 1u);
    // Only the start is compared, which leaves the decoder free in its wording after "failed
    // decode ".
    EXPECT_TRUE(got[0].starts_with(c.expected)) << got[0];
  }
  EXPECT_NE(output, nullptr);
  EXPECT_TRUE(backend->available());

  auto by_url = std::make_shared<AudioChannel>();
  backend->request(sc::LoadUrl{9, "https://sounds.test/a.wav", 1 << 20, Duration::from_millis(5'000), by_url});
  EXPECT_EQ(events(*by_url, 1), (std::vector<std::string>{"failed not-supported " + std::string(kUrlNotSupported)}));
}

TEST_F(SoundBackend, EachPlayIsAVoiceAndStopEndsThemAll) {
  auto channel = std::make_shared<AudioChannel>();
  backend->request(sc::Load{1, std::make_shared<const std::vector<std::uint8_t>>(wav(8'000, 800, 16'384)), "",
                            Duration::from_millis(5'000), channel});
  // Without this wait the plays below would race the decode thread for a sound that may not be
  // loaded yet.
  ASSERT_EQ(events(*channel, 1).size(), 1u);
  backend->request(sc::Play{1, 0.5f, 1.0f});
  backend->request(sc::Play{1, 0.25f, 1.0f});
  output->render(400);
  // A sample of 16,384 is 0.5 of full scale, so the voices add 0.5 * 0.5 and 0.5 * 0.25, which
  // makes 0.375.
  EXPECT_NEAR(peak(output->take_written()), 0.5f * 0.75f, 1e-4f) << "two voices of one sound mix";
  backend->request(sc::Stop{1});
  output->render(400);
  EXPECT_EQ(peak(output->take_written()), 0.0f);
  // One voice starts before the unload and one is asked for after it; neither may be heard.
  backend->request(sc::Play{1, 1.0f, 1.0f});
  backend->request(sc::Unload{1});
  backend->request(sc::Play{1, 1.0f, 1.0f});
  output->render(400);
  EXPECT_EQ(peak(output->take_written()), 0.0f) << "an unloaded sound plays no more";
  EXPECT_EQ(mixer->voice_count(), 0u);
}

TEST_F(SoundBackend, APlayerReportsItsLoadPlayPauseSeekAndEnd) {
  const std::string path = file(wav(8'000, 800, 8'192));  // 100 ms
  auto channel = std::make_shared<AudioChannel>();
  backend->request(sc::Open{3, path, {.volume = 1.0f, .rate = 1.0f, .looped = false}, channel});
  backend->request(sc::Resume{3});  // before the file is decoded: plays once it is
  EXPECT_EQ(events(*channel, 2), (std::vector<std::string>{"load 100ms", "playing"}));
  output->render(400);
  backend->request(sc::Pause{3});
  EXPECT_EQ(events(*channel, 1), (std::vector<std::string>{"paused"}));
  output->render(400);
  // Both blocks are taken here, so the peak comes from the one before the pause: 8,192 / 32,768 =
  // 0.25.
  EXPECT_NEAR(peak(output->take_written()), 0.25f, 1e-3f);
  // At 8,000 frames a second 75 ms is frame 600, which leaves 200 of the 800 frames to play.
  backend->request(sc::Seek{3, Duration::from_millis(75)});
  EXPECT_EQ(events(*channel, 1), (std::vector<std::string>{"progress 75ms"}));
  backend->request(sc::Set{3, {.volume = 0.5f, .rate = 1.0f, .looped = false}});
  backend->request(sc::Resume{3});
  EXPECT_EQ(events(*channel, 1), (std::vector<std::string>{"playing"}));
  // Rendering 100 frames more than remain puts the end inside this block. Samples are interleaved
  // in pairs, so `tail[2 * n]` is the first channel of frame n.
  output->render(300);
  const std::vector<float> tail = output->take_written();
  EXPECT_NEAR(tail[0], 0.125f, 1e-3f) << "the new volume";
  EXPECT_NEAR(tail[2 * 199], 0.125f, 1e-3f);
  EXPECT_EQ(tail[2 * 200], 0.0f) << "the last 25 ms were 200 frames";
  EXPECT_EQ(events(*channel, 1), (std::vector<std::string>{"ended"}));
  backend->request(sc::Resume{3});
  EXPECT_EQ(events(*channel, 1), (std::vector<std::string>{"playing"})) << "an ended player plays from the start";
  // The player is closed while it plays, so silence below shows that closing also ends its voice.
  backend->request(sc::Close{3});
  output->render(100);
  EXPECT_EQ(peak(output->take_written()), 0.0f);
}

TEST_F(SoundBackend, APlayerOfALongFilePlaysOnAsItsFileIsDecoded) {
  const std::string path = file(wav(8'000, 8'000 * 600, 8'192));  // ten minutes
  auto channel = std::make_shared<AudioChannel>();
  backend->request(sc::Open{4, path, {.volume = 1.0f, .rate = 1.0f, .looped = false}, channel});
  backend->request(sc::Resume{4});
  EXPECT_EQ(events(*channel, 2), (std::vector<std::string>{"load 600000ms", "playing"}));
  // Three seconds, more than is ever kept decoded, in blocks at about the
  // pace of a device: the decode thread keeps up and no block falls silent.
  float quietest = 1;
  // Thirty blocks of 800 frames are 3 s of sound against the 2 s of kStreamSeconds, so the test
  // cannot pass on the first fill alone.
  for (int block = 0; block < 30; ++block) {
    output->render(800);
    const std::vector<float> written = output->take_written();
    // No sample in the file is zero, so a single missing frame pulls the minimum down to 0.
    for (float v : written) quietest = std::min(quietest, std::abs(v));
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NEAR(quietest, 0.25f, 1e-3f);

  // The player is still playing here, with frames decoded for the old place. Were they kept, sound
  // would go on past frame 800 of the next render.
  backend->request(sc::Seek{4, Duration::from_millis(599'900)});
  EXPECT_EQ(events(*channel, 1), (std::vector<std::string>{"progress 599900ms"}));
  output->render(1'600);
  const std::vector<float> tail = output->take_written();
  EXPECT_NEAR(tail[2 * 799], 0.25f, 1e-3f);
  EXPECT_EQ(tail[2 * 800], 0.0f) << "the file's last 100 ms were 800 frames";
  EXPECT_EQ(events(*channel, 1), (std::vector<std::string>{"ended"}));
}

TEST_F(SoundBackend, APlayStartsWhereTheLastSeekBeforeItLeft) {
  const std::string path = file(wav(8'000, 800, 8'192));  // 100 ms
  auto channel = std::make_shared<AudioChannel>();
  // Seeks before the file is open, and again while the play waits for its
  // place to be decoded: the voice starts at the last one.
  backend->request(sc::Open{5, path, {.volume = 1.0f, .rate = 1.0f, .looped = false}, channel});
  backend->request(sc::Seek{5, Duration::from_millis(25)});
  backend->request(sc::Resume{5});
  backend->request(sc::Seek{5, Duration::from_millis(50)});
  const std::vector<std::string> got = events(*channel, 4);
  // The order of the earlier events is left open; only their number and the closing "playing" are
  // fixed.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got.back(), "playing");
  output->render(800);
  const std::vector<float> played = output->take_written();
  // From 50 ms on, frames 400 to 799 remain. Had the voice started at the first seek's 25 ms, 600
  // frames would sound.
  EXPECT_NEAR(played[2 * 399], 0.25f, 1e-3f);
  EXPECT_EQ(played[2 * 400], 0.0f) << "the last 50 ms were 400 frames";
  EXPECT_EQ(events(*channel, 1), (std::vector<std::string>{"ended"}));
}

// What a player cannot play, and where it may not read: the core names
// the folder a local file was granted beneath, and the player opens the
// file beneath it, so that a link put in the file's place (to a file or
// through a folder outside) since the check is refused; a named pipe is
// refused without a wait, beneath its folder or by its path.
TEST_F(SoundBackend, PlayersOfWhatCannotBePlayedFail) {
  const fs::path granted = fs::temp_directory_path() / fmt::format("qel-sound-granted-{}", getpid());
  const fs::path outside = fs::temp_directory_path() / fmt::format("qel-sound-outside-{}", getpid());
  // A run that stopped at an ASSERT leaves its folders behind, and creating the links and the pipe
  // again over them would fail.
  fs::remove_all(granted);
  fs::remove_all(outside);
  fs::create_directories(granted);
  fs::create_directories(outside);
  const std::vector<std::uint8_t> sound = wav(8'000, 800, 8'192);
  for (const fs::path& at : {granted / "a.wav", outside / "b.wav"}) {
    std::ofstream(at, std::ios::binary).write(reinterpret_cast<const char*>(sound.data()),
                                              static_cast<std::streamsize>(sound.size()));
  }
  // The first link is the last part of the path and the second a folder in its middle, so both
  // places where a path can leave the folder are tried.
  fs::create_symlink(outside / "b.wav", granted / "link.wav");
  fs::create_directory_symlink(outside, granted / "out");
  // Nothing writes to this pipe, so an ordinary blocking open for reading would wait forever and
  // the case would time out without an event.
  ASSERT_EQ(::mkfifo((granted / "pipe.wav").c_str(), 0600), 0);
  const std::string root = granted.string();
  const auto in = [&](std::string_view name) { return (granted / name).string(); };
  struct Case {
    const char* name;
    std::string src;
    std::string root;
    std::string expected;
  };
  // In "failed failed" the first word comes from `event_text` and the second is the event's code.
  // An empty root names no folder, so the path is opened as it stands.
  const Case cases[] = {
      {"relative", "music/a.wav", "", "failed not-supported `music/a.wav` is not a file this platform can play"},
      {"missing", "/nonexistent/qel/a.wav", "", "failed failed cannot read `/nonexistent/qel/a.wav`: the file cannot be opened"},
      {"not a sound", file({'n', 'o', 'p', 'e', '!'}), "", "failed decode "},
      {"a file beneath its folder", in("a.wav"), root, "load 100ms"},
      {"a link to a file outside", in("link.wav"), root,
       "failed failed cannot read `" + in("link.wav") + "`: a path led outside of the filesystem"},
      {"a link to a folder outside", in("out/b.wav"), root,
       "failed failed cannot read `" + in("out/b.wav") + "`: a path led outside of the filesystem"},
      {"a path not beneath the folder", (outside / "b.wav").string(), root,
       "failed failed cannot read `" + (outside / "b.wav").string() + "`: a path led outside of the filesystem"},
      {"a pipe beneath its folder", in("pipe.wav"), root,
       "failed failed cannot read `" + in("pipe.wav") + "`: not a regular file"},
      {"a pipe by its path", in("pipe.wav"), "", "failed failed cannot read `" + in("pipe.wav") + "`: not a regular file"},
  };
  std::uint32_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = std::make_shared<AudioChannel>();
    sc::Open open{id++, c.src, {}, channel};
    open.root = c.root;
    backend->request(std::move(open));
    const std::vector<std::string> got = events(*channel, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].starts_with(c.expected)) << got[0];
  }
  // remove_all deletes a symbolic link itself and does not follow it, so either folder may go
  // first.
  fs::remove_all(granted);
  fs::remove_all(outside);
}

}  // namespace
}  // namespace qel_platform_windows::sound
